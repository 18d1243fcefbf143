// Expression-tree node: sin(A), A in radians.
#pragma once

#include "server/synthesis/FunctionCore_unary.h"

namespace FuncParser {

// Pairs with the cosine node under differentiation: d builds cos(A) times the derivative of A over
// the shared argument, and differentiating that cosine leads back to a sine.
class FunctionCore_opSin : public FunctionCore_unary {
public:
    explicit FunctionCore_opSin(const Function& arg);

    double eval(FunctionParam* param) const override;
    double deval(const FunctionCore& v, FunctionParam* param) const override;
    FunctionCore* d(const FunctionCore& v) const override;
    char* str() const override;
    FunctionCore* copy() const override;

protected:
    FunctionCore_opSin(const FunctionCore_opSin& source) = default;
};

} // namespace FuncParser
