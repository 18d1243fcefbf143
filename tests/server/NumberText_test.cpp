/*
 * Checks the reading of whole and decimal numbers from text and the wording of the messages for
 * text that is refused. A reader returns Read, OutOfRange or NotANumber and writes its output only
 * on Read. The fault functions then turn the two failing results, with the name and text of the
 * setting, into a sentence for the user.
 */
#include "server/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace {

TEST(NumberText, WholeNumbers)
{
    struct Case {
        const char* text;
        int64_t low, high;
        NumberRead read;
        int64_t value;
    };
    // Both bounds belong to the range: 1 is read with the range 1 to 1. Blanks around the number,
    // one sign and leading zeros are accepted. Well-formed digits that are too large count as
    // OutOfRange, not NotANumber. The value 18446744073709551658 is 2^64 + 42, so wrapped
    // arithmetic would turn it into an acceptable 42.
    const Case cases[] = {
        {"42", 1, 100, NumberRead::Read, 42},
        {" +42\t", 1, 100, NumberRead::Read, 42},
        {"-3", -5, 5, NumberRead::Read, -3},
        {"007", 1, 100, NumberRead::Read, 7},
        {"1", 1, 1, NumberRead::Read, 1},
        {"9223372036854775807", 0, INT64_MAX, NumberRead::Read, INT64_MAX},
        {"-9223372036854775808", INT64_MIN, 0, NumberRead::Read, INT64_MIN},
        {"0", 1, 100, NumberRead::OutOfRange, 0},
        {"101", 1, 100, NumberRead::OutOfRange, 0},
        {"9223372036854775808", 0, INT64_MAX, NumberRead::OutOfRange, 0},
        // Beyond 64 bits: would wrap into the range if kept modulo 2^64.
        {"18446744073709551658", 1, 100, NumberRead::OutOfRange, 0},
        {"99999999999999999999999", 1, 100, NumberRead::OutOfRange, 0},
        {"", 1, 100, NumberRead::NotANumber, 0},
        {" ", 1, 100, NumberRead::NotANumber, 0},
        {"+", 1, 100, NumberRead::NotANumber, 0},
        {"1.5", 1, 100, NumberRead::NotANumber, 0},
        {"1e8", 1, 100, NumberRead::NotANumber, 0},
        {"4x", 1, 100, NumberRead::NotANumber, 0},
        {"4 4", 1, 100, NumberRead::NotANumber, 0},
        {"0x10", 1, 100, NumberRead::NotANumber, 0},
        {"--4", -5, 5, NumberRead::NotANumber, 0},
    };
    for (const Case& c : cases) {
        // No row expects -77, so finding it after a failed read shows that the output was not
        // touched.
        int64_t value = -77;
        EXPECT_EQ(ReadWholeNumber(c.text, c.low, c.high, value), c.read) << '"' << c.text << '"';
        EXPECT_EQ(value, c.read == NumberRead::Read ? c.value : -77) << '"' << c.text << '"';
    }
}

TEST(NumberText, DecimalNumbers)
{
    struct Case {
        const char* text;
        // The only bound, itself allowed; -HUGE_VAL leaves any finite number acceptable.
        double low;
        NumberRead read;
        double value;
    };
    // The accepted values are exact in binary, so they can be compared with ==. The text -1e999
    // overflows to minus infinity, which is not below a bound of -HUGE_VAL, so finiteness needs
    // its own check. The strtod family would accept inf, nan and 0x1p3, yet all three are refused
    // here.
    const Case cases[] = {
        {"0.25", 0.0, NumberRead::Read, 0.25},
        {".5", 0.0, NumberRead::Read, 0.5},
        {"5.", 0.0, NumberRead::Read, 5.0},
        {" -2.5e-1 ", -HUGE_VAL, NumberRead::Read, -0.25},
        {"1E3", 0.0, NumberRead::Read, 1000.0},
        {"0", 0.0, NumberRead::Read, 0.0},
        {"-1", 0.0, NumberRead::OutOfRange, 0.0},
        {"1e999", -HUGE_VAL, NumberRead::OutOfRange, 0.0},
        {"-1e999", -HUGE_VAL, NumberRead::OutOfRange, 0.0},
        {"", 0.0, NumberRead::NotANumber, 0.0},
        {".", 0.0, NumberRead::NotANumber, 0.0},
        {"abc", 0.0, NumberRead::NotANumber, 0.0},
        {"1x", 0.0, NumberRead::NotANumber, 0.0},
        {"1e", 0.0, NumberRead::NotANumber, 0.0},
        {"1e+", 0.0, NumberRead::NotANumber, 0.0},
        {"1.2.3", 0.0, NumberRead::NotANumber, 0.0},
        {"inf", -HUGE_VAL, NumberRead::NotANumber, 0.0},
        {"nan", -HUGE_VAL, NumberRead::NotANumber, 0.0},
        {"0x1p3", 0.0, NumberRead::NotANumber, 0.0},
        {"1,5", 0.0, NumberRead::NotANumber, 0.0},
    };
    for (const Case& c : cases) {
        double value = -77.0;
        EXPECT_EQ(ReadDecimalNumber(c.text, c.low, value), c.read) << '"' << c.text << '"';
        EXPECT_EQ(value, c.read == NumberRead::Read ? c.value : -77.0) << '"' << c.text << '"';
    }
}

TEST(NumberText, FaultsNameTheValueAndTheRange)
{
    EXPECT_EQ(WholeNumberFault(NumberRead::NotANumber, "option -pd", "1.5", 1, 100),
              "the value \"1.5\" of option -pd is not a whole number.");
    EXPECT_EQ(WholeNumberFault(NumberRead::OutOfRange, "CROP_TYPE", "6", 0, 5),
              "the value \"6\" of CROP_TYPE lies outside 0 to 5.");
    EXPECT_EQ(DecimalNumberFault(NumberRead::NotANumber, "CROP_SRADIUS", "abc", -HUGE_VAL),
              "the value \"abc\" of CROP_SRADIUS is not a number.");
    // With no lower bound the message mentions only finiteness; with a bound of 0, as in the next
    // check, it names the bound as well.
    EXPECT_EQ(DecimalNumberFault(NumberRead::OutOfRange, "CROP_SRADIUS", "1e999", -HUGE_VAL),
              "the value \"1e999\" of CROP_SRADIUS is not a finite number.");
    EXPECT_EQ(DecimalNumberFault(NumberRead::OutOfRange, "SERVER_LATENCY", "-1", 0.0),
              "the value \"-1\" of SERVER_LATENCY is not a finite number of at least 0.");
}

} // namespace
