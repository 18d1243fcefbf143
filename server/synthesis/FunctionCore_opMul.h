// Expression-tree node: the product of two operands, printed L * R.
#pragma once

#include "server/synthesis/FunctionCore_binary.h"

namespace FuncParser {

// Multiplies its operands and applies the product rule, with a shorter path when both handles hold
// one node. Its level is 0 beside a printed "0", and a printed "1" passes on the other operand's
// level.
class FunctionCore_opMul : public FunctionCore_binary {
public:
    FunctionCore_opMul(const Function& left, const Function& right);

    double eval(FunctionParam* param) const override;
    double deval(const FunctionCore& v, FunctionParam* param) const override;
    FunctionCore* d(const FunctionCore& v) const override;
    char* str() const override;
    FunctionCore* copy() const override;
    int level() const override;

protected:
    FunctionCore_opMul(const FunctionCore_opMul& source) = default;
};

} // namespace FuncParser
