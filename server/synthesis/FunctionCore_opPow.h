// Expression-tree node: the left operand raised to the right one, printed
// pow(L, R). An exponent that does not depend on the variable of
// differentiation is differentiated by the power rule R * L^(R - 1) * L',
// which stays finite where log(L) does not (x^2 at x <= 0).
#pragma once

#include "server/synthesis/FunctionCore_binary.h"

namespace FuncParser {

class FunctionCore_opPow : public FunctionCore_binary {
public:
    FunctionCore_opPow(const Function& left, const Function& right);

    double eval(FunctionParam* param) const override;
    double deval(const FunctionCore& v, FunctionParam* param) const override;
    FunctionCore* d(const FunctionCore& v) const override;
    char* str() const override;
    FunctionCore* copy() const override;

protected:
    FunctionCore_opPow(const FunctionCore_opPow& source) = default;
};

} // namespace FuncParser
