// Expression-tree node: the difference of two operands, printed (L - R);
// a node minus itself is 0.
#pragma once

#include "server/synthesis/FunctionCore_binary.h"

namespace FuncParser {

class FunctionCore_opSub : public FunctionCore_binary {
public:
    FunctionCore_opSub(const Function& left, const Function& right);

    double eval(FunctionParam* param) const override;
    double deval(const FunctionCore& v, FunctionParam* param) const override;
    FunctionCore* d(const FunctionCore& v) const override;
    char* str() const override;
    FunctionCore* copy() const override;
    int level() const override;

protected:
    FunctionCore_opSub(const FunctionCore_opSub& source) = default;
};

} // namespace FuncParser
