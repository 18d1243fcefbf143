// Expression-tree node: the quotient of two operands, printed L / (R);
// a node over itself is 1.
#pragma once

#include "server/synthesis/FunctionCore_binary.h"

namespace FuncParser {

class FunctionCore_opDiv : public FunctionCore_binary {
public:
    FunctionCore_opDiv(const Function& left, const Function& right);

    double eval(FunctionParam* param) const override;
    double deval(const FunctionCore& v, FunctionParam* param) const override;
    FunctionCore* d(const FunctionCore& v) const override;
    char* str() const override;
    FunctionCore* copy() const override;
    int level() const override;

protected:
    FunctionCore_opDiv(const FunctionCore_opDiv& source) = default;
};

} // namespace FuncParser
