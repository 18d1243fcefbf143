// Expression-tree node: the sum of two operands, printed (L + R).
#pragma once

#include "server/synthesis/FunctionCore_binary.h"

namespace FuncParser {

// Adds the values or derivatives of its operands, and doubles a single result when both handles
// hold the same node. Its level ignores an operand that prints as "0", through the shared sum
// rule.
class FunctionCore_opAdd : public FunctionCore_binary {
public:
    FunctionCore_opAdd(const Function& left, const Function& right);

    double eval(FunctionParam* param) const override;
    double deval(const FunctionCore& v, FunctionParam* param) const override;
    FunctionCore* d(const FunctionCore& v) const override;
    char* str() const override;
    FunctionCore* copy() const override;
    int level() const override;

protected:
    FunctionCore_opAdd(const FunctionCore_opAdd& source) = default;
};

} // namespace FuncParser
