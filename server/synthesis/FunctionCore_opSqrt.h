// Expression-tree node: sqrt(A), the IEEE square root.
#pragma once

#include "server/synthesis/Function.h"
#include "server/synthesis/FunctionCore.h"

namespace FuncParser {

class FunctionCore_opSqrt : public FunctionCore {
public:
    explicit FunctionCore_opSqrt(const Function& arg);

    double eval(FunctionParam* param) const override;
    double deval(const FunctionCore& v, FunctionParam* param) const override;
    FunctionCore* d(const FunctionCore& v) const override;
    char* str() const override;
    FunctionCore* copy() const override;
    bool dependsOn(const FunctionCore& v) const override;

    Function m_arg;

protected:
    FunctionCore_opSqrt(const FunctionCore_opSqrt& source) = default;
};

/// A new sqrt node over the node of `arg` (shared), unsimplified.
Function Sqrt(const Function& arg);

} // namespace FuncParser
