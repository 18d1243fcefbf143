/*
 * Estimates variable ranges by evaluating two private copies of the synthesizer, one with its
 * inputs at their minima and one at their maxima. Each copy gets its inputs first, then its volume
 * equations, and only then are the variables bound to the transfer functions read from both and
 * merged into one result.
 */
#include "server/RangeEstimater.h"

#include "server/FilterInfo.h"
#include "server/synthesis/TransferFunctionSynthesizer.h"

#include <limits>
#include <map>
#include <string>

namespace {

// The minimum (or maximum) of component `c` at `step`; NaN when the index
// holds no such entry.
float componentBound(const FilterInfo& index, size_t step, unsigned long c, bool maximum)
{
    // The step is tested first, since the second test already indexes valueRanges with it.
    if (step >= index.valueRanges.size() || c >= index.valueRanges[step].ranges.size())
        return std::numeric_limits<float>::quiet_NaN();
    const FilterInfo::ingredientsMinMax& range = index.valueRanges[step].ranges[c];
    return maximum ? range.max : range.min;
}

// Sets the coordinates and quantities of one corner, then evaluates every
// volume equation into its variable in name order.
void evaluateCorner(TransferFunctionSynthesizer& corner, size_t step, const FilterInfo& index,
                    bool maximum)
{
    const orvi::Vector3<float>& box = maximum ? index.maxObjectCoord : index.minObjectCoord;
    corner.setValue("X", box.x());
    corner.setValue("Y", box.y());
    corner.setValue("Z", box.z());
    for (const auto& [name, component] : corner.quantity_map())
        corner.setValue(name, componentBound(index, step, component, maximum));
    // Runs after the inputs are set because equations may read them; each result is stored at
    // once, so equations later in name order can use it.
    for (const auto& [name, equation] : corner.func_map())
        corner.setValue(name, static_cast<float>(equation->eval(nullptr)));
}

// Widens "<T><suffix>" by both corners' values of the variable bound to T.
void record(VariableRange& result, const std::map<std::string, orvi::TransferFunction>& functions,
            const std::map<std::string, std::string>& bindings, const char* suffix,
            const TransferFunctionSynthesizer& low, const TransferFunctionSynthesizer& high)
{
    for (const auto& function : functions) {
        const auto bound = bindings.find(function.first);
        if (bound == bindings.end())
            continue;
        // The suffix keeps a colour and an opacity function of the same name apart: T gives
        // T_var_c and T_var_o.
        const std::string name = function.first + suffix;
        // Both corners go in because either may be the larger: 5 at the low corner and 2 at the
        // high one give the range 2 to 5.
        result.setValue(name, low.getValue(bound->second));
        result.setValue(name, high.getValue(bound->second));
    }
}

} // namespace

VariableRange RangeEstimater::Estimation(size_t step, const FilterInfo& index,
                                         const TransferFunctionSynthesizer& synthesizer)
{
    TransferFunctionSynthesizer low(synthesizer);
    TransferFunctionSynthesizer high(synthesizer);
    evaluateCorner(low, step, index, false);
    evaluateCorner(high, step, index, true);

    VariableRange result;
    result.clear();
    record(result, synthesizer.color_transfunc_map(), synthesizer.color_transfunc_bind_map(),
           "_var_c", low, high);
    record(result, synthesizer.opacity_transfunc_map(), synthesizer.opacity_transfunc_bind_map(),
           "_var_o", low, high);
    return result;
}
