// Expression-tree node: sqrt(A), the IEEE square root.
#pragma once

#include "server/synthesis/FunctionCore_unary.h"

namespace FuncParser {

class FunctionCore_opSqrt : public FunctionCore_unary {
public:
    explicit FunctionCore_opSqrt(const Function& arg);

    double eval(FunctionParam* param) const override;
    double deval(const FunctionCore& v, FunctionParam* param) const override;
    FunctionCore* d(const FunctionCore& v) const override;
    char* str() const override;
    FunctionCore* copy() const override;

protected:
    FunctionCore_opSqrt(const FunctionCore_opSqrt& source) = default;
};

/// A new sqrt node over the node of `arg` (shared), unsimplified.
Function Sqrt(const Function& arg);

} // namespace FuncParser
