/*
 * Holds what mapping a volume needs, a transfer function, a borrowed volume pointer and a success
 * flag, and prepares them for derived mappers. The setters replace the transfer function whole or
 * one of its maps at a time. A volume has to be attached before the boxes are copied, because the
 * copy reads the attached volume and not the one passed in.
 */
#include "lib/mapper/MapperBase.h"

#include "lib/core/Vector3.h"
#include "lib/object/AnyValue.h"
#include "lib/object/ObjectBase.h"
#include "lib/object/VolumeObjectBase.h"

#include <typeinfo>

namespace orvi {

MapperBase::MapperBase() : m_transfer_function(256), m_volume(nullptr), m_success(false) {}

MapperBase::MapperBase(const TransferFunction& transfer_function)
    : m_transfer_function(transfer_function), m_volume(nullptr), m_success(false)
{
}

const char* MapperBase::className() const
{
    return "orvi::MapperBase";
}

MapperBase::~MapperBase() = default;

void MapperBase::setTransferFunction(const TransferFunction& transfer_function)
{
    m_transfer_function = transfer_function;
}

void MapperBase::setColorMap(const ColorMap& color_map)
{
    m_transfer_function.setColorMap(color_map);
}

void MapperBase::setOpacityMap(const OpacityMap& opacity_map)
{
    m_transfer_function.setOpacityMap(opacity_map);
}

void MapperBase::attach_volume(const VolumeObjectBase* volume)
{
    m_volume = volume;
}

void MapperBase::set_range(const VolumeObjectBase* volume)
{
    if (!volume)
        return;
    // Done ahead of the early return below, so the volume gets its value range even when the
    // transfer function already has one.
    if (!volume->hasMinMaxValues())
        volume->updateMinMaxValues();
    if (m_transfer_function.hasRange())
        return;

    // 8-bit values take the whole range of their type, whatever the volume's.
    const AnyValue::TypeInfo* type_info = volume->values().typeInfo();
    // A null type_info fails both tests and falls through to the volume's own range.
    if (type_info && type_info->type() == typeid(char))
        m_transfer_function.setRange(-128.0f, 127.0f);
    else if (type_info && type_info->type() == typeid(unsigned char))
        m_transfer_function.setRange(0.0f, 255.0f);
    else if (volume->hasMinMaxValues())
        m_transfer_function.setRange(volume);
}

void MapperBase::set_min_max_coords(const VolumeObjectBase* volume, ObjectBase* object)
{
    if (volume && !volume->hasMinMaxObjectCoords() &&
        volume->volumeType() == VolumeObjectBase::Unstructured) {
        // The box is a cache of the node coordinates, filled on first use;
        // mappers are handed the volume as const.
        const_cast<VolumeObjectBase*>(volume)->updateMinMaxCoords();
    }
    // The argument above only decides whether a box is computed; the boxes copied are those of
    // m_volume, so both have to be the same volume.
    if (!m_volume || !object)
        return;
    object->setMinMaxObjectCoords(m_volume->minObjectCoord(), m_volume->maxObjectCoord());
    object->setMinMaxExternalCoords(m_volume->minExternalCoord(), m_volume->maxExternalCoord());
}

} // namespace orvi
