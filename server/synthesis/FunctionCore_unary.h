// The part that the one-operand nodes f(A) share: the operand, the depth,
// the text f(A) and the dependence on a variable. Each node adds its value,
// its derivatives and its copy.
#pragma once

#include "server/synthesis/Function.h"
#include "server/synthesis/FunctionCore.h"

namespace FuncParser {

class FunctionCore_unary : public FunctionCore {
public:
    bool dependsOn(const FunctionCore& v) const override;

    Function m_arg;

protected:
    explicit FunctionCore_unary(const Function& arg);
    FunctionCore_unary(const FunctionCore_unary& source) = default;

    /// Text `name`(A), or the value of a constant node.
    char* callText(const char* name) const;

    /// The node's value: the constant's when it is constant, else f of the
    /// operand's value.
    template <typename F>
    double valueOf(FunctionParam* param, F f) const
    {
        if (m_constant)
            return constantValue(param);
        return f(m_arg->eval(param));
    }
    /// The derivative by `v`: 0 for a constant node, 1 by the node itself,
    /// else chain(a, da) of the operand's value and its derivative by `v`.
    template <typename Chain>
    double derivativeOf(const FunctionCore& v, FunctionParam* param, Chain chain) const
    {
        if (m_constant)
            return 0;
        if (v.id() == id())
            return 1.0;
        const double a = m_arg->eval(param);
        const double da = m_arg->deval(v, param);
        return chain(a, da);
    }
};

} // namespace FuncParser
