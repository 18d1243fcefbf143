// One named component of a synthesized transfer function: how it is given
// (expressions or tables), the name the synthesis expression calls it by,
// and the volume equations that drive its colour and its opacity.
#pragma once

#include "server/synthesis/ExtendedTransferFunction.h"

#include <string>

class NamedTransferFunction : public ExtendedTransferFunction {
public:
    /// Given by the resolution and the four expressions.
    static constexpr int kExpressions = 0;
    /// Given by the tables of the transfer-function part.
    static constexpr int kTables = 1;

    /// A default ExtendedTransferFunction, type 0 and empty names.
    NamedTransferFunction();
    NamedTransferFunction(const NamedTransferFunction& other) = default;
    NamedTransferFunction& operator=(const NamedTransferFunction& other) = default;
    ~NamedTransferFunction() override;

    /// 0: expressions; 1: tables; no transfer function is built for others.
    int m_type;
    /// The name the synthesis expression and the bind maps use (t1, t2, ...).
    std::string m_name;
    /// Name of the volume equation that drives the colour.
    std::string m_color_variable;
    /// Name of the volume equation that drives the opacity.
    std::string m_opacity_variable;
};
