// Expression-tree node: exp(A), the natural exponential.
#pragma once

#include "server/synthesis/FunctionCore_unary.h"

namespace FuncParser {

class FunctionCore_opExp : public FunctionCore_unary {
public:
    explicit FunctionCore_opExp(const Function& arg);

    double eval(FunctionParam* param) const override;
    double deval(const FunctionCore& v, FunctionParam* param) const override;
    FunctionCore* d(const FunctionCore& v) const override;
    char* str() const override;
    FunctionCore* copy() const override;

protected:
    FunctionCore_opExp(const FunctionCore_opExp& source) = default;
};

/// A new exp node over the node of `arg` (shared), unsimplified.
Function Exp(const Function& arg);

} // namespace FuncParser
