// Abstract base of every mapper, which turns a volume and a transfer function
// into a point object: the mapper's own transfer function, the volume being
// mapped, a success flag, and the set-up steps every mapper runs first.
#pragma once

#include "lib/object/ColorMap.h"
#include "lib/object/OpacityMap.h"
#include "lib/object/TransferFunction.h"

namespace orvi {

class ObjectBase;
class PointObject;
class VolumeObjectBase;

/// The volume is not owned. Mappers run attach_volume, set_range and
/// set_min_max_coords in this order with the same volume before mapping.
class MapperBase {
public:
    /// A transfer function of 256 entries with its default tables, no range;
    /// no volume; not successful.
    MapperBase();
    /// A copy of `transfer_function`; no volume; not successful.
    explicit MapperBase(const TransferFunction& transfer_function);

    virtual const char* className() const;
    virtual ~MapperBase();
    /// Maps `object`; the mapper's point object, or null (after a report)
    /// when the object is missing or not a volume.
    virtual PointObject* exec(const ObjectBase* object) = 0;

    void setTransferFunction(const TransferFunction& transfer_function);
    void setColorMap(const ColorMap& color_map);
    void setOpacityMap(const OpacityMap& opacity_map);

    const TransferFunction& transferFunction() const { return m_transfer_function; }
    const ColorMap& colorMap() const { return m_transfer_function.colorMap(); }
    const OpacityMap& opacityMap() const { return m_transfer_function.opacityMap(); }
    /// The attached volume; null before attach_volume.
    const VolumeObjectBase* volume() const { return m_volume; }

    bool isSuccess() const { return m_success; }
    bool isFailure() const { return !m_success; }

protected:
    /// Stores the volume to map; nothing is checked.
    void attach_volume(const VolumeObjectBase* volume);
    /// Gives the transfer function a range when it has none: (-128, 127) for
    /// char values, (0, 255) for unsigned char values, otherwise the
    /// volume's value range (computed first when the volume has none; ends
    /// beyond float held at -FLT_MAX and FLT_MAX). A volume whose range
    /// cannot be computed (no nodes, no numeric values) gives no range. The
    /// tables are not rebuilt. Nothing for a null volume.
    void set_range(const VolumeObjectBase* volume);
    /// Computes the box of an unstructured `volume` that has none, then
    /// copies the attached volume's object and external boxes to `object`.
    /// Nothing is copied when no volume is attached or `object` is null.
    void set_min_max_coords(const VolumeObjectBase* volume, ObjectBase* object);

private:
    TransferFunction m_transfer_function;
    const VolumeObjectBase* m_volume;

protected:
    /// Set by the derived mapper's work; false from construction.
    bool m_success;
};

} // namespace orvi
