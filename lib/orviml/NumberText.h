// Number parsing and printing shared by the ORVIML tags and data arrays:
// atol- and strtod-style parsing without undefined results, the checked
// narrowing of parsed numbers to an element type, and the "%g" text form.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

namespace orvi {
namespace orviml {

/// The leading decimal integer of `text` as atol reads it (leading white
/// space, an optional sign, digits up to the first other character; 0 when
/// there are no digits). A number beyond the range of long gives 0.
long ParseInteger(const char* text);
inline long ParseInteger(const std::string& text) { return ParseInteger(text.c_str()); }

/// The leading real number of `text` as strtod reads it; 0 when there is none.
double ParseReal(const char* text);
inline double ParseReal(const std::string& text) { return ParseReal(text.c_str()); }

/// A count attribute: the leading decimal integer as ParseInteger reads it
/// (a text without digits gives 0). False, `count` untouched, when the
/// number is negative or beyond the signed 32-bit range of the format.
bool ParseCount(const std::string& text, std::uint64_t* count);

/// `value` rounded to the nearest float; beyond the float range it gives the
/// infinity (or the largest float) that IEEE rounding gives, never an
/// undefined conversion.
float ToFloat(double value);

/// A parsed real number stored as T. Floating types round to the nearest
/// value. Integer types truncate toward zero to a signed intermediate (32-bit
/// for the 8-bit types, 64-bit for the others) and keep its low bits, so -1
/// gives 255 as unsigned char and 4294967295 as unsigned int; NaN and values
/// beyond the intermediate's range give 0.
template <typename T>
T ConvertReal(double value)
{
    if constexpr (std::is_same_v<T, float>) {
        return ToFloat(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(value);
    } else {
        using Wide = std::conditional_t<(sizeof(T) == 1), std::int32_t, std::int64_t>;
        // -2^31 or -2^63, exact as a double; the range is [lower, -lower).
        const double lower = static_cast<double>(std::numeric_limits<Wide>::min());
        const double truncated = std::trunc(value);
        if (!(truncated >= lower && truncated < -lower))
            return 0;
        const Wide wide = static_cast<Wide>(truncated);
        return static_cast<T>(static_cast<std::make_unsigned_t<T>>(wide));
    }
}

/// A parsed real number stored as T, range-checked against T itself:
/// floating types round to the nearest value; integer types truncate toward
/// zero, and NaN or a truncation outside T's range gives 0 (-1 as unsigned
/// int gives 0, 3e9 as int gives 0).
template <typename T>
T ConvertRealInRange(double value)
{
    if constexpr (std::is_floating_point_v<T>) {
        return ConvertReal<T>(value);
    } else {
        // Both bounds are exact as doubles: min is 0 or -2^k, max + 1 is 2^k.
        const double lower = static_cast<double>(std::numeric_limits<T>::min());
        const double upper = static_cast<double>(std::numeric_limits<T>::max() / 2 + 1) * 2;
        const double truncated = std::trunc(value);
        if (!(truncated >= lower && truncated < upper))
            return 0;
        return static_cast<T>(truncated);
    }
}

/// An integer's decimal low 8 bits, as the colour and 8-bit readers keep them.
inline unsigned char LowByte(long value)
{
    return static_cast<unsigned char>(static_cast<unsigned long>(value));
}

/// `value` with 6 significant digits in printf's "%g" form, as a standard
/// output stream prints it by default (0.1, 1e+06, 3.14159).
std::string RealText(double value);

} // namespace orviml
} // namespace orvi
