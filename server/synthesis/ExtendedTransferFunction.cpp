/*
 * Builds transfer functions whose colour and opacity tables come from the defaults, from an
 * existing function, or from sampling four expressions in x. Sampling parses each text once into a
 * tree, then steps x across the range, evaluates the four trees at every step and adds the results
 * as points to two local maps. Those maps reach the base class only after the last point.
 * Resolution limits are enforced before any table is sized, and a refusal leaves the default
 * tables in place.
 */
#include "server/synthesis/ExtendedTransferFunction.h"

#include "lib/core/Message.h"
#include "lib/core/RGBColor.h"
#include "server/synthesis/Function.h"
#include "server/synthesis/FunctionParser.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kDefaultResolution = 256;

/// The low 8 bits of `value` truncated toward zero to a 32-bit integer; 0
/// for a NaN or a value whose integer part does not fit into 32 bits.
unsigned char channelByte(double value)
{
    // Written as a negated test so that a NaN, which fails both comparisons, also returns 0. The
    // bounds lie one beyond the lowest int and one beyond the highest because truncation comes
    // later: 2147483647.9 still fits.
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return 0;
    // The step through a signed integer keeps negative values defined: -1.5 truncates to -1, whose
    // low 8 bits give 255.
    return static_cast<unsigned char>(static_cast<std::uint32_t>(static_cast<std::int32_t>(value)));
}

/// Parses `text` over `vars` into `tree`; a rejected text is reported.
void parseChannel(const std::string& text, const char* channel,
                  const std::vector<FuncParser::Function>& vars, FuncParser::Function& tree)
{
    FuncParser::FunctionParser parser(text);
    const int code = parser.express(tree, vars);
    if (code != 0) {
        // Codes other than 1 to 4 share the text of entry 4, which keeps the index within the
        // known messages.
        const std::string& reason =
            code > 0 && code < 5 ? FuncParser::FunctionParser::error_type_to_string[code]
                                 : FuncParser::FunctionParser::error_type_to_string[4];
        std::fprintf(stderr, "%s in the %s expression \"%s\".\n", reason.c_str(), channel,
                     text.c_str());
    }
}

int resolutionMember(std::size_t resolution)
{
    // Capped before narrowing, so a count above INT_MAX cannot turn negative.
    return resolution > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(resolution);
}

} // namespace

bool ExtendedTransferFunction::checkResolution(long long resolution, const std::string& name)
{
    // Both ends are inclusive: 2 passes, 1 is refused.
    if (resolution >= kMinResolution && resolution <= kMaxResolution)
        return true;
    ORVI_ERROR("Transfer function '%s' refused: resolution %lld is out of range (%lld to %lld).",
               name.c_str(), resolution, kMinResolution, kMaxResolution);
    return false;
}

ExtendedTransferFunction::ExtendedTransferFunction()
    : orvi::TransferFunction(kDefaultResolution),
      m_resolution(kDefaultResolution),
      m_color_min(0.0f),
      m_color_max(0.0f),
      m_opacity_min(0.0f),
      m_opacity_max(0.0f)
{
}

ExtendedTransferFunction::ExtendedTransferFunction(const orvi::TransferFunction& f)
    : orvi::TransferFunction(f),
      m_resolution(resolutionMember(f.resolution())),
      m_color_min(f.colorMap().minValue()),
      m_color_max(f.colorMap().maxValue()),
      m_opacity_min(f.opacityMap().minValue()),
      m_opacity_max(f.opacityMap().maxValue())
{
}

ExtendedTransferFunction::ExtendedTransferFunction(std::string red, std::string green,
                                                   std::string blue, std::string alpha,
                                                   unsigned long resolution, float min, float max)
    : ExtendedTransferFunction()
{
    // Compared unsigned: a negative count widened to 64 bits is huge here.
    if (resolution < static_cast<unsigned long>(kMinResolution) ||
        resolution > static_cast<unsigned long>(kMaxResolution)) {
        ORVI_ERROR("Expression transfer function refused: resolution %lu is out of range "
                   "(%lld to %lld).",
                   resolution, kMinResolution, kMaxResolution);
        // The delegated default constructor has already finished, so returning here leaves a
        // complete object.
        return;
    }
    const std::size_t n = resolution;

    orvi::ColorMap color_map(n, min, max);
    orvi::OpacityMap opacity_map(n, min, max);

    static const char kX[] = "x";
    // This one leaf carries x for all four trees: the loop sets its value before evaluating them.
    FuncParser::Function x_leaf;
    x_leaf->m_name = kX;
    const std::vector<FuncParser::Function> vars{x_leaf};

    FuncParser::Function trees[4];
    parseChannel(red, "red", vars, trees[0]);
    parseChannel(green, "green", vars, trees[1]);
    parseChannel(blue, "blue", vars, trees[2]);
    parseChannel(alpha, "alpha", vars, trees[3]);

    // The resolution check guarantees n - 1 is at least 1. With n = 5 over 0 to 1 the step is
    // 0.25; equal ends give step 0 and sample the same x throughout.
    const float step = (max - min) / static_cast<float>(n - 1);
    float x = min;
    for (std::size_t i = 0; i < n; ++i) {
        x_leaf->m_value = static_cast<double>(x);
        const double r = trees[0]->eval(nullptr);
        const double g = trees[1]->eval(nullptr);
        const double b = trees[2]->eval(nullptr);
        const double a = trees[3]->eval(nullptr);
        color_map.addPoint(x, orvi::RGBColor(channelByte(r), channelByte(g), channelByte(b)));
        opacity_map.addPoint(x, static_cast<float>(a));
        x += step;
    }
    color_map.create();
    opacity_map.create();

    orvi::TransferFunction::setColorMap(color_map);
    orvi::TransferFunction::setOpacityMap(opacity_map);
    orvi::TransferFunction::setRange(min, max);
}

ExtendedTransferFunction::~ExtendedTransferFunction() = default;
