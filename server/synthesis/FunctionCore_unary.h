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
};

} // namespace FuncParser
