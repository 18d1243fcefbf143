// Expression-tree node: log(A), the natural logarithm.
#pragma once

#include "server/synthesis/FunctionCore_unary.h"

namespace FuncParser {

class FunctionCore_opLog : public FunctionCore_unary {
public:
    explicit FunctionCore_opLog(const Function& arg);

    double eval(FunctionParam* param) const override;
    double deval(const FunctionCore& v, FunctionParam* param) const override;
    FunctionCore* d(const FunctionCore& v) const override;
    char* str() const override;
    FunctionCore* copy() const override;

protected:
    FunctionCore_opLog(const FunctionCore_opLog& source) = default;
};

/// A new log node over the node of `arg` (shared), unsimplified.
Function Log(const Function& arg);

} // namespace FuncParser
