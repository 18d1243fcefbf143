/*
 * Checks clamping of unsigned long values against a table of bounds and results, including values
 * on a bound, bounds in reverse order and the largest value the type holds.
 */
#include "lib/core/Math.h"

#include <gtest/gtest.h>

namespace {

TEST(Math, Clamp)
{
    struct Case { unsigned long value, min, max, expected; };
    const Case cases[] = {
        {5, 0, 10, 5}, {0, 0, 10, 0}, {10, 0, 10, 10}, {12, 0, 10, 10},
        // min > max: the lower bound is tested first.
        {3, 5, 1, 5}, {5, 5, 1, 5}, {7, 5, 1, 1},
        {~0ul, 0, ~0ul - 1, ~0ul - 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(orvi::Math::Clamp(c.value, c.min, c.max), c.expected)
            << "Clamp(" << c.value << ", " << c.min << ", " << c.max << ")";
}

} // namespace
