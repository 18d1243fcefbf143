// Small synthesizers, transfer functions and one-cell volumes shared by the
// synthesis tests.
#pragma once

#include "lib/cell/TetrahedralCell.h"
#include "lib/core/ValueArray.h"
#include "lib/object/AnyValueArray.h"
#include "lib/object/ColorMap.h"
#include "lib/object/OpacityMap.h"
#include "lib/object/TransferFunction.h"
#include "lib/object/UnstructuredVolumeObject.h"
#include "server/synthesis/TransferFunctionSynthesizer.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace synthtest {

using V3 = orvi::Vector3<float>;

/// A transfer function over the given tables, both maps on [min, max].
inline orvi::TransferFunction tableFunction(const std::vector<unsigned char>& colors,
                                            const std::vector<float>& opacities, float min,
                                            float max)
{
    return orvi::TransferFunction(
        orvi::ColorMap(orvi::ValueArray<unsigned char>(colors), min, max),
        orvi::OpacityMap(orvi::ValueArray<float>(opacities), min, max));
}

/// Opacities 0, 0.1, ..., 0.4 and colours (0, 10, 250), (60, 70, 190), ...,
/// (240, 250, 10) on [0, 4].
inline orvi::TransferFunction rampFunction(float min = 0.0f, float max = 4.0f)
{
    std::vector<unsigned char> colors;
    for (int i = 0; i < 5; ++i) {
        colors.push_back(static_cast<unsigned char>(60 * i));
        colors.push_back(static_cast<unsigned char>(60 * i + 10));
        colors.push_back(static_cast<unsigned char>(250 - 60 * i));
    }
    return tableFunction(colors, {0.0f, 0.1f, 0.2f, 0.3f, 0.4f}, min, max);
}

/// One transfer function of a synthesizer description.
struct Component {
    std::string name;
    orvi::TransferFunction function;
    std::string color_variable;
    std::string opacity_variable;
};

/// A built synthesizer, filled as the creator fills one: cleared, maps,
/// equations, synthesis text, quantities q1 .. qN, then create().
inline std::unique_ptr<TransferFunctionSynthesizer>
makeSynthesizer(const std::vector<Component>& components,
                const std::map<std::string, std::string>& equations, const std::string& synthesis,
                int quantities)
{
    auto s = std::make_unique<TransferFunctionSynthesizer>();
    s->clear();
    std::map<std::string, orvi::TransferFunction> functions;
    std::map<std::string, std::string> color_bindings;
    std::map<std::string, std::string> opacity_bindings;
    for (const Component& c : components) {
        functions.insert_or_assign(c.name, c.function);
        color_bindings[c.name] = c.color_variable;
        opacity_bindings[c.name] = c.opacity_variable;
    }
    s->setTransferFunctionMap(functions);
    s->setColorTransfuncQuantityBindMap(color_bindings);
    s->setOpacityTransfuncQuantityBindMap(opacity_bindings);
    s->setVolumeFunctionStringMap(equations);
    s->setSynthFunctionString(synthesis);
    std::map<std::string, unsigned long> quantity_map;
    for (int k = 0; k < quantities; ++k)
        quantity_map["q" + std::to_string(k + 1)] = static_cast<unsigned long>(k);
    s->setQuantityMap(quantity_map);
    s->create();
    return s;
}

/// One unit tetrahedron (local and global coordinates agree) whose
/// component c holds node values 10 c + 1, 10 c + 2, 10 c + 3, 10 c + 4;
/// the cell object starts bound to component 0.
struct OneTetra {
    explicit OneTetra(std::size_t veclen = 3)
    {
        const float xyz[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        std::vector<float> values;
        for (std::size_t c = 0; c < veclen; ++c)
            for (int i = 0; i < 4; ++i)
                values.push_back(static_cast<float>(10 * c + i + 1));
        orvi::AnyValueArray array;
        void* data = array.allocate<float>(values.size());
        std::memcpy(data, values.data(), values.size() * sizeof(float));
        volume = std::make_unique<orvi::UnstructuredVolumeObject>(
            orvi::VolumeObjectBase::Tetrahedra, 4, 1, veclen, orvi::ValueArray<float>(xyz, 12),
            orvi::ValueArray<unsigned int>(std::vector<unsigned int>{0, 1, 2, 3}), array);
        cell = std::make_unique<orvi::TetrahedralCell<float>>(volume.get());
        cell->bindCell(0, 0);
    }
    /// Moves the cell's current point to `local`.
    void at(const V3& local) { cell->setLocalPoint(local); }

    std::unique_ptr<orvi::UnstructuredVolumeObject> volume;
    std::unique_ptr<orvi::TetrahedralCell<float>> cell;
};

} // namespace synthtest
