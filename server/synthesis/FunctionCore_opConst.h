// Expression-tree leaf: a number, or a named variable whose value its owner
// writes into m_value before each evaluation.
#pragma once

#include "server/synthesis/FunctionCore.h"

namespace FuncParser {

class FunctionCore_opConst : public FunctionCore {
public:
    explicit FunctionCore_opConst(double value = 0.0);

    double eval(FunctionParam* param) const override;
    /// 1 with respect to itself (or a node of its id), else 0; 0 when constant.
    double deval(const FunctionCore& v, FunctionParam* param) const override;
    FunctionCore* d(const FunctionCore& v) const override;
    /// The variable name, or the number printed with "%g".
    char* str() const override;
    FunctionCore* copy() const override;
    bool dependsOn(const FunctionCore& v) const override;

protected:
    FunctionCore_opConst(const FunctionCore_opConst& source) = default;
};

} // namespace FuncParser
