// The value ranges of a data set's colour and opacity variables, estimated
// from its index alone before any particle exists: every variable evaluated
// once with all inputs at their minima and once at their maxima.
#pragma once

#include "server/synthesis/VariableRange.h"

#include <cstddef>

class FilterInfo;
class TransferFunctionSynthesizer;

class RangeEstimater {
public:
    /// For every colour transfer function T the range "T_var_c" and for every
    /// opacity transfer function "T_var_o" of its bound variable, widened by
    /// its value at the low corner (X, Y, Z at the model box's minimum, every
    /// quantity at its minimum at `step`, counted from the first step) and at
    /// the high corner; the volume equations are evaluated in name order
    /// first. Not a bound: an expression that falls as an input rises can
    /// leave it. A step or component the index does not hold counts as NaN,
    /// and so does a variable the synthesizer cannot evaluate. A transfer
    /// function without a binding records nothing. The synthesizer is not
    /// changed.
    static VariableRange Estimation(size_t step, const FilterInfo& index,
                                    const TransferFunctionSynthesizer& synthesizer);
};
