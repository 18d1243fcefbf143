/*
 * Turns a setting's text into a number or a reason for refusing it. Both readers trim blanks, walk
 * the whole word by hand and check the range last, so the output argument is written only on
 * success. The two fault functions then turn the refusal and the same bounds into a message for
 * the user.
 */
#include "server/NumberText.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The text without the blanks at either end.
std::string trimmed(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

} // namespace

NumberRead ReadWholeNumber(const std::string& text, int64_t low, int64_t high, int64_t& value)
{
    const std::string word = trimmed(text);
    size_t i = 0;
    const bool negative = i < word.size() && word[i] == '-';
    if (i < word.size() && (word[i] == '+' || word[i] == '-'))
        ++i;
    // Catches an empty or blank text as well as a lone sign.
    if (i == word.size())
        return NumberRead::NotANumber;
    // Exact up to 2^64; beyond it the number only needs to be known as too large.
    uint64_t magnitude = 0;
    bool huge = false;
    for (; i < word.size(); ++i) {
        // The scan goes on after an overflow, so a long digit string with a letter in it is
        // reported as no number rather than as out of range.
        if (!isDigit(word[i]))
            return NumberRead::NotANumber;
        const uint64_t digit = static_cast<uint64_t>(word[i] - '0');
        // Tests before multiplying, as unsigned overflow would wrap silently. With magnitude
        // 1844674407370955161 a digit 5 still fits and gives 2^64 - 1, while a digit 6 sets huge.
        if (magnitude > (UINT64_MAX - digit) / 10)
            huge = true;
        else
            magnitude = magnitude * 10 + digit;
    }
    // The negative side reaches one further: 9223372036854775808 is accepted only with a minus
    // sign.
    const uint64_t limit = static_cast<uint64_t>(INT64_MAX) + (negative ? 1u : 0u);
    if (huge || magnitude > limit)
        return NumberRead::OutOfRange;
    // Negated while still unsigned, because the magnitude of INT64_MIN has no positive int64_t.
    // For "-5" this gives 2^64 - 5, which converts to -5.
    const int64_t number = negative ? static_cast<int64_t>(0 - magnitude)
                                    : static_cast<int64_t>(magnitude);
    if (number < low || number > high)
        return NumberRead::OutOfRange;
    value = number;
    return NumberRead::Read;
}

NumberRead ReadDecimalNumber(const std::string& text, double low, double& value)
{
    const std::string word = trimmed(text);
    // The form is checked here, so that strtod reads no hexadecimal number,
    // infinity or NaN and no locale's decimal separator matters.
    size_t i = 0;
    if (i < word.size() && (word[i] == '+' || word[i] == '-'))
        ++i;
    // Digits on both sides of the point share one count, so "5." and ".5" pass and "." does not.
    size_t digits = 0;
    for (; i < word.size() && isDigit(word[i]); ++i)
        ++digits;
    if (i < word.size() && word[i] == '.') {
        for (++i; i < word.size() && isDigit(word[i]); ++i)
            ++digits;
    }
    if (digits == 0)
        return NumberRead::NotANumber;
    if (i < word.size() && (word[i] == 'e' || word[i] == 'E')) {
        ++i;
        if (i < word.size() && (word[i] == '+' || word[i] == '-'))
            ++i;
        size_t exponent = 0;
        for (; i < word.size() && isDigit(word[i]); ++i)
            ++exponent;
        // Refuses "1e" and "1e+", where strtod would stop early and return 1.
        if (exponent == 0)
            return NumberRead::NotANumber;
    }
    if (i != word.size())
        return NumberRead::NotANumber;
    const double number = std::strtod(word.c_str(), nullptr);
    // A well-formed text such as "1e999" overflows to infinity in strtod and is refused here.
    if (!std::isfinite(number))
        return NumberRead::OutOfRange;
    if (number < low)
        return NumberRead::OutOfRange;
    value = number;
    return NumberRead::Read;
}

std::string WholeNumberFault(NumberRead read, const std::string& what, const std::string& text,
                             int64_t low, int64_t high)
{
    std::ostringstream out;
    out << "the value \"" << text << "\" of " << what;
    // Any other result gets the second wording, even Read, so this is meant to be called only
    // after a refusal.
    if (read == NumberRead::OutOfRange)
        out << " lies outside " << low << " to " << high << ".";
    else
        out << " is not a whole number.";
    return out.str();
}

std::string DecimalNumberFault(NumberRead read, const std::string& what, const std::string& text,
                               double low)
{
    std::ostringstream out;
    out << "the value \"" << text << "\" of " << what;
    if (read != NumberRead::OutOfRange)
        out << " is not a number.";
    else if (std::isinf(low))
        out << " is not a finite number.";
    else
        out << " is not a finite number of at least " << low << ".";
    return out.str();
}
