#include "lib/orviml/NumberText.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace orvi {
namespace orviml {

long ParseInteger(const char* text)
{
    errno = 0;
    const long value = std::strtol(text, nullptr, 10);
    return errno == ERANGE ? 0 : value;
}

double ParseReal(const char* text)
{
    return std::strtod(text, nullptr);
}

bool ParseCount(const std::string& text, std::uint64_t* count)
{
    errno = 0;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value < 0 || value > INT32_MAX)
        return false;
    *count = static_cast<std::uint64_t>(value);
    return true;
}

float ToFloat(double value)
{
    if (std::isnan(value) || std::fabs(value) <= FLT_MAX)
        return static_cast<float>(value);
    // Halfway between FLT_MAX and the next power of two: from there on, IEEE
    // rounding to nearest (ties to even) gives infinity.
    constexpr double halfway = 0x1.ffffffp127;
    const float magnitude = std::fabs(value) < halfway ? FLT_MAX : HUGE_VALF;
    return value < 0 ? -magnitude : magnitude;
}

std::string RealText(double value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

} // namespace orviml
} // namespace orvi
