// A transfer function together with what defines it: a sample count, red,
// green, blue and alpha expressions in the variable x, and a colour range
// and an opacity range.
#pragma once

#include "lib/object/TransferFunction.h"

#include <string>

/// All members are public and are read and written directly by their users.
class ExtendedTransferFunction : public orvi::TransferFunction {
public:
    /// Fewest and most table entries accepted for a sampled or read table.
    static constexpr long long kMinResolution = 2;
    static constexpr long long kMaxResolution = orvi::TransferFunction::MaxResolution;

    /// True when `resolution` lies in [kMinResolution, kMaxResolution];
    /// otherwise reports that the transfer function `name` is refused.
    static bool checkResolution(long long resolution, const std::string& name);

    /// A 256-entry transfer function with the default tables and no range;
    /// resolution 256, empty expressions, every range [0, 0].
    ExtendedTransferFunction();
    /// A copy of `f`, whose resolution and colour and opacity ranges the
    /// members take; empty expressions.
    explicit ExtendedTransferFunction(const orvi::TransferFunction& f);
    /// Tables of `resolution` entries sampled from the four expressions at
    /// min, min + step, ... (step = (max - min) / (resolution - 1) in float),
    /// both maps given the range [min, max]. Red, green and blue (0 to 255)
    /// are truncated to integers whose low 8 bits are kept (300 gives 44; a
    /// NaN or a value beyond the int range gives 0); alpha is limited to
    /// [0, 1]. An expression that does not parse is reported on standard
    /// error and sampled as far as it was built. A resolution outside
    /// [kMinResolution, kMaxResolution] is reported and refused: the
    /// transfer function is then that of the default constructor. The
    /// expressions are not kept; the members are as the default constructor
    /// leaves them.
    ExtendedTransferFunction(std::string red, std::string green, std::string blue,
                             std::string alpha, unsigned long resolution, float min, float max);
    ExtendedTransferFunction(const ExtendedTransferFunction& other) = default;
    ExtendedTransferFunction& operator=(const ExtendedTransferFunction& other) = default;
    ~ExtendedTransferFunction() override;

    /// Number of samples taken from the expressions.
    int m_resolution;
    /// Red, green and blue as expressions in x, values 0 to 255.
    std::string m_red_expression;
    std::string m_green_expression;
    std::string m_blue_expression;
    /// Opacity as an expression in x, values 0 to 1.
    std::string m_alpha_expression;
    float m_color_min;
    float m_color_max;
    float m_opacity_min;
    float m_opacity_max;
};
