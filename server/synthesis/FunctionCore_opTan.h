// Expression-tree node: tan(A), A in radians.
#pragma once

#include "server/synthesis/FunctionCore_unary.h"

namespace FuncParser {

class FunctionCore_opTan : public FunctionCore_unary {
public:
    explicit FunctionCore_opTan(const Function& arg);

    double eval(FunctionParam* param) const override;
    // The derivative by v as a number, for the operand's current value.
    double deval(const FunctionCore& v, FunctionParam* param) const override;
    // Returns a new tree that shares this node's operand.
    FunctionCore* d(const FunctionCore& v) const override;
    char* str() const override;
    FunctionCore* copy() const override;

protected:
    // Protected, so outside code duplicates a node through copy().
    FunctionCore_opTan(const FunctionCore_opTan& source) = default;
};

} // namespace FuncParser
