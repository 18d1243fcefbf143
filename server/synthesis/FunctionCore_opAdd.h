// Expression-tree node: the sum of two operands, printed (L + R).
#pragma once

#include "server/synthesis/Function.h"
#include "server/synthesis/FunctionCore.h"

namespace FuncParser {

class FunctionCore_opAdd : public FunctionCore {
public:
    FunctionCore_opAdd(const Function& left, const Function& right);

    double eval(FunctionParam* param) const override;
    double deval(const FunctionCore& v, FunctionParam* param) const override;
    FunctionCore* d(const FunctionCore& v) const override;
    char* str() const override;
    FunctionCore* copy() const override;
    int level() const override;
    bool dependsOn(const FunctionCore& v) const override;

    Function m_left;
    Function m_right;

protected:
    FunctionCore_opAdd(const FunctionCore_opAdd& source) = default;
};

} // namespace FuncParser
