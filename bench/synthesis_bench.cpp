// Cost of the synthesized transfer function per particle on one thread: one
// CalculateOpacity and one CalculateColor at a point of a bound tetrahedron,
// as the Metropolis and rejection samplers make them for each particle.
// Synthesizers are filled as the creator fills one from a request with one
// transfer function and with five (each with its colour and opacity equation).
#include "lib/cell/TetrahedralCell.h"
#include "lib/core/ValueArray.h"
#include "lib/object/AnyValueArray.h"
#include "lib/object/UnstructuredVolumeObject.h"
#include "lib/object/VolumeObjectBase.h"
#include "server/synthesis/TransferFunctionSynthesizer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using orvi::UnstructuredVolumeObject;
using orvi::VolumeObjectBase;

constexpr unsigned int kCells = 1024;

// Separate tetrahedra with `components` float values per node.
std::unique_ptr<UnstructuredVolumeObject> makeVolume(std::size_t components)
{
    const float reference[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    const std::size_t nnodes = 4 * kCells;
    std::vector<float> coords;
    std::vector<unsigned int> connections;
    orvi::AnyValueArray values;
    float* value = static_cast<float*>(values.allocate<float>(nnodes * components));
    for (unsigned int id = 0; id < nnodes; ++id) {
        for (std::size_t k = 0; k < 3; ++k)
            coords.push_back(reference[3 * (id % 4) + k] + float((id / 4) % 16));
        connections.push_back(id);
        for (std::size_t c = 0; c < components; ++c)
            value[c * nnodes + id] = 0.5f + 0.5f * std::cos(0.1f * float(id) + float(c));
    }
    return std::make_unique<UnstructuredVolumeObject>(
        VolumeObjectBase::Tetrahedra, nnodes, kCells, components,
        orvi::ValueArray<float>(coords), orvi::ValueArray<unsigned int>(connections), values);
}

// Transfer functions t1 .. tn with 256-entry tables on [0, 1], ti driven by
// the equations _ti_var_c = qi and _ti_var_o = qi * qi, combined by the
// product of all of them (one: t1 alone); the data set's components are
// the quantities q1 .. q`components`.
std::unique_ptr<TransferFunctionSynthesizer> makeSynthesizer(int n, std::size_t components)
{
    auto s = std::make_unique<TransferFunctionSynthesizer>();
    s->clear();
    std::map<std::string, orvi::TransferFunction> functions;
    std::map<std::string, std::string> color_bindings;
    std::map<std::string, std::string> opacity_bindings;
    std::map<std::string, std::string> equations;
    std::map<std::string, unsigned long> quantities;
    std::string synthesis;
    for (int i = 1; i <= n; ++i) {
        const std::string name = "t" + std::to_string(i);
        const std::string q = "q" + std::to_string(i);
        orvi::TransferFunction f(256);
        f.setRange(0.0f, 1.0f);
        functions.insert_or_assign(name, f);
        color_bindings[name] = "_" + name + "_var_c";
        opacity_bindings[name] = "_" + name + "_var_o";
        equations["_" + name + "_var_c"] = q;
        equations["_" + name + "_var_o"] = q + "*" + q;
        synthesis += (i > 1 ? "*" : "") + name;
    }
    for (std::size_t c = 0; c < components; ++c)
        quantities["q" + std::to_string(c + 1)] = c;
    s->setColorTransferFunctionMap(functions);
    s->setOpacityTransferFunctionMap(functions);
    s->setColorTransfuncQuantityBindMap(color_bindings);
    s->setOpacityTransfuncQuantityBindMap(opacity_bindings);
    s->setVolumeFunctionStringMap(equations);
    s->setSynthFunctionString(synthesis);
    s->setQuantityMap(quantities);
    s->optimize();
    s->create();
    return s;
}

void opacityAndColor(benchmark::State& state)
{
    const int functions = static_cast<int>(state.range(0));
    const std::size_t components = static_cast<std::size_t>(state.range(1));
    auto volume = makeVolume(components);
    orvi::TetrahedralCell<float> cell(volume.get());
    auto synthesizer = makeSynthesizer(functions, components);
    cell.setLocalPoint(orvi::Vector3<float>(0.2f, 0.3f, 0.1f));
    const orvi::Vector3<float> point(0.2f, 0.3f, 0.1f);
    unsigned long index = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(synthesizer->CalculateOpacity(&cell, index, point));
        benchmark::DoNotOptimize(synthesizer->CalculateColor(&cell, index, point));
        index = (index + 1) % kCells;
    }
    state.SetLabel(std::to_string(functions) + " transfer function(s), " +
                   std::to_string(components) + " component(s)");
}

} // namespace

// Arguments: transfer functions, data components (every component is a
// quantity that each evaluation binds and interpolates).
BENCHMARK(opacityAndColor)->Args({1, 1})->Args({1, 5})->Args({5, 5});

BENCHMARK_MAIN();
