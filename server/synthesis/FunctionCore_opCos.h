// Expression-tree node: cos(A), A in radians.
#pragma once

#include "server/synthesis/FunctionCore_unary.h"

namespace FuncParser {

// Applies the chain rule to a cosine: the tree from d multiplies -1 * sin(A) by the derivative of
// A and shares A instead of cloning it.
class FunctionCore_opCos : public FunctionCore_unary {
public:
    explicit FunctionCore_opCos(const Function& arg);

    double eval(FunctionParam* param) const override;
    double deval(const FunctionCore& v, FunctionParam* param) const override;
    FunctionCore* d(const FunctionCore& v) const override;
    char* str() const override;
    FunctionCore* copy() const override;

protected:
    FunctionCore_opCos(const FunctionCore_opCos& source) = default;
};

} // namespace FuncParser
