// The part that the two-operand nodes share: the operands, the depth, the
// text and the dependence on a variable, and the level rule of sums and
// differences. Each node adds its value, its derivatives and its copy.
#pragma once

#include "server/synthesis/Function.h"
#include "server/synthesis/FunctionCore.h"

namespace FuncParser {

class FunctionCore_binary : public FunctionCore {
public:
    bool dependsOn(const FunctionCore& v) const override;

    Function m_left;
    Function m_right;

protected:
    FunctionCore_binary(const Function& left, const Function& right);
    FunctionCore_binary(const FunctionCore_binary& source) = default;

    /// Text `open` L `middle` R `close`, or the value of a constant node.
    char* operandsText(const char* open, const char* middle, const char* close) const;
    /// Level of a sum or difference: an operand printed "0" leaves the
    /// other's level; two such operands give 0, none gives 100.
    int sumLevel() const;
};

} // namespace FuncParser
