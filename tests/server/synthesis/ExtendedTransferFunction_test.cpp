/*
 * Checks how four expression texts for red, green, blue and alpha are sampled over a value range
 * into a colour table and an opacity table, and what happens when a text or an entry count is not
 * accepted. The tests construct an ExtendedTransferFunction and read its maps back through colorAt
 * and opacityMap(). Problems are reported on stderr during construction, so capturing has to start
 * before the constructor runs. The last tests cover taking over an existing transfer function and
 * copying a NamedTransferFunction, where tables are shared instead of duplicated.
 */
#include "server/synthesis/NamedTransferFunction.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The index counts entries, not bytes of the table: one entry holds three channels, so i must stay
// below resolution().
orvi::RGBColor colorAt(const orvi::TransferFunction& f, size_t i)
{
    return f.colorMap()[i];
}

} // namespace

TEST(ExtendedTransferFunction, SamplesRampsIntoEveryEntry)
{
    // 256 samples over 0 to 255 are 255 steps of exactly 1, so entry j is evaluated at x = j.
    // Entry 10, for example, becomes red 10, green 0, blue 245 and opacity 10/255.
    const ExtendedTransferFunction f("x", "0", "255-x", "x/255", 256, 0.0f, 255.0f);
    ASSERT_EQ(f.colorMap().resolution(), 256u);
    ASSERT_EQ(f.opacityMap().resolution(), 256u);
    ASSERT_EQ(f.colorMap().table().size(), 3u * 256);
    ASSERT_EQ(f.opacityMap().table().size(), 256u);
    for (size_t j = 0; j < 256; ++j) {
        const orvi::RGBColor c = colorAt(f, j);
        EXPECT_EQ(c.r(), j) << j;
        EXPECT_EQ(c.g(), 0) << j;
        EXPECT_EQ(c.b(), 255 - j) << j;
        EXPECT_EQ(f.opacityMap()[j], static_cast<float>(static_cast<double>(j) / 255.0)) << j;
    }
    EXPECT_EQ(f.colorMap().minValue(), 0.0f);
    EXPECT_EQ(f.colorMap().maxValue(), 255.0f);
    EXPECT_EQ(f.opacityMap().minValue(), 0.0f);
    EXPECT_EQ(f.opacityMap().maxValue(), 255.0f);
}

// Channels keep the low byte of their integer part; opacities are limited.
TEST(ExtendedTransferFunction, ChannelsWrapAndOpacitiesClamp)
{
    struct Case {
        const char* name;
        const char* red;
        const char* alpha;
        unsigned char byte;
        float opacity;
    };
    // A channel is first cut towards zero to an integer and then reduced to its low byte: 300 =
    // 256 + 44 gives 44, and -1 has its low eight bits set and gives 255. NaN and 1e10 have no int
    // value and give 0, while -2^31 still fits and gives 0 through its low byte. Opacities 2 and
    // -1 are limited to 1 and 0.
    const Case cases[] = {
        {"300 wraps", "300", "0.5", 44, 0.5f},
        {"255.9 truncates", "255.9", "1", 255, 1.0f},
        {"256 wraps to 0", "256", "0", 0, 0.0f},
        {"-0.5 truncates to 0", "-0.5", "2", 0, 1.0f},
        {"-1 wraps to 255", "-1", "-1", 255, 0.0f},
        {"NaN gives 0", "sqrt(-1)", "0.25", 0, 0.25f},
        {"beyond int gives 0", "1e10", "0.75", 0, 0.75f},
        {"-2^31 keeps its low byte", "-2147483648", "0", 0, 0.0f},
        {"2^31 - 1", "2147483647", "0", 255, 0.0f},
    };
    for (const Case& c : cases) {
        // The expressions are constants, so neither the sample position nor interpolation between
        // entries can change the expected value.
        const ExtendedTransferFunction f(c.red, "0", "0", c.alpha, 4, 0.0f, 3.0f);
        for (size_t j = 0; j < 4; ++j) {
            EXPECT_EQ(colorAt(f, j).r(), c.byte) << c.name << " entry " << j;
            EXPECT_EQ(f.opacityMap()[j], c.opacity) << c.name << " entry " << j;
        }
    }
}

TEST(ExtendedTransferFunction, EqualRangeEndsSampleAtTheMinimum)
{
    // Every sample lies at 5, so the maps' entries (laid over 0 to n - 1)
    // meet no point but the one at 5 and interpolate towards their end points.
    const ExtendedTransferFunction f("x", "0", "0", "1", 8, 5.0f, 5.0f);
    EXPECT_EQ(f.colorMap().table().size(), 3u * 8);
    EXPECT_EQ(colorAt(f, 5).r(), 5);
    EXPECT_EQ(f.colorMap().minValue(), 5.0f);
    EXPECT_EQ(f.colorMap().maxValue(), 5.0f);
}

// A rejected text is reported and sampled as the parser left it: the
// variable y is not known, so "y" reads as the number 0.
TEST(ExtendedTransferFunction, RejectedExpressionIsReportedAndReadsAsBuilt)
{
    testing::internal::CaptureStderr();
    const ExtendedTransferFunction f("y", "x+(", "0", "1", 3, 0.0f, 2.0f);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("in the red expression \"y\""), std::string::npos) << err;
    EXPECT_NE(err.find("in the green expression \"x+(\""), std::string::npos) << err;
    // Blue is a plain 0 and parses, so it must not appear in the report.
    EXPECT_EQ(err.find("blue"), std::string::npos) << err;
    for (size_t j = 0; j < 3; ++j)
        EXPECT_EQ(colorAt(f, j).r(), 0) << j;
}

// Counts below 2, above the cap, and negative counts widened to 64 bits are
// refused: the default transfer function stays, never an empty table.
TEST(ExtendedTransferFunction, OutOfRangeResolutionIsRefused)
{
    // Converted to unsigned, -1 becomes the largest unsigned long, so negative counts fail at the
    // upper bound and not at the lower one.
    const unsigned long counts[] = {0, 1, 65537, static_cast<unsigned long>(-1L),
                                    static_cast<unsigned long>(-256L)};
    for (unsigned long n : counts) {
        testing::internal::CaptureStderr();
        const ExtendedTransferFunction f("x", "x", "x", "1", n, 0.0f, 1.0f);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("refused"), std::string::npos) << n;
        EXPECT_EQ(f.colorMap().resolution(), 256u) << n;
        EXPECT_EQ(f.colorMap().table().size(), 3u * 256) << n;
        EXPECT_EQ(f.opacityMap().table().size(), 256u) << n;
    }
    // Two entries are the least that can stand for both ends of the range.
    const ExtendedTransferFunction smallest("x", "x", "x", "1", 2, 0.0f, 1.0f);
    EXPECT_EQ(smallest.opacityMap().table().size(), 2u);
    EXPECT_EQ(smallest.opacityMap()[1], 1.0f);
}

TEST(ExtendedTransferFunction, CheckResolutionBounds)
{
    EXPECT_TRUE(ExtendedTransferFunction::checkResolution(2, "t1"));
    EXPECT_TRUE(ExtendedTransferFunction::checkResolution(65536, "t1"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ExtendedTransferFunction::checkResolution(1, "t1"));
    EXPECT_FALSE(ExtendedTransferFunction::checkResolution(-5, "t2"));
    EXPECT_FALSE(ExtendedTransferFunction::checkResolution(65537, "t3"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("'t2' refused: resolution -5"), std::string::npos) << err;
}

TEST(ExtendedTransferFunction, FromTransferFunctionTakesItsResolutionAndRanges)
{
    orvi::TransferFunction source(64);
    orvi::ColorMap color = source.colorMap();
    // The two maps get different ranges so that a mix-up of colour and opacity limits would show.
    color.setRange(-1.0f, 3.0f);
    orvi::OpacityMap opacity = source.opacityMap();
    opacity.setRange(10.0f, 20.0f);
    source.setColorMap(color);
    source.setOpacityMap(opacity);

    const ExtendedTransferFunction f(source);
    EXPECT_EQ(f.m_resolution, 64);
    EXPECT_EQ(f.m_color_min, -1.0f);
    EXPECT_EQ(f.m_color_max, 3.0f);
    EXPECT_EQ(f.m_opacity_min, 10.0f);
    EXPECT_EQ(f.m_opacity_max, 20.0f);
    // A table cannot be turned back into expression texts, so these stay empty.
    EXPECT_TRUE(f.m_red_expression.empty());
    // The tables are shared with the source.
    EXPECT_EQ(f.colorMap().table().pointer(), source.colorMap().table().pointer());
    EXPECT_EQ(f.opacityMap().table().pointer(), source.opacityMap().table().pointer());
}

TEST(NamedTransferFunction, DefaultAndCopy)
{
    NamedTransferFunction f;
    EXPECT_EQ(f.m_type, 0);
    EXPECT_TRUE(f.m_name.empty());
    EXPECT_TRUE(f.m_color_variable.empty());
    EXPECT_TRUE(f.m_opacity_variable.empty());
    EXPECT_TRUE(f.m_red_expression.empty() && f.m_green_expression.empty() &&
                f.m_blue_expression.empty() && f.m_alpha_expression.empty());
    EXPECT_EQ(f.m_resolution, 256);
    EXPECT_EQ(f.m_color_min, 0.0f);
    EXPECT_EQ(f.m_opacity_max, 0.0f);
    EXPECT_EQ(f.resolution(), 256u);
    const orvi::TransferFunction defaults(256);
    // Steps of 51 visit 0, 51 and so on up to 255, which includes both end entries.
    for (size_t j = 0; j < 256; j += 51) {
        EXPECT_EQ(colorAt(f, j), colorAt(defaults, j)) << j;
        EXPECT_EQ(f.opacityMap()[j], defaults.opacityMap()[j]) << j;
    }
    EXPECT_STREQ(f.className(), "orvi::TransferFunction");

    // Values that differ from the defaults make a field left out by the copy visible.
    f.m_type = 1;
    f.m_name = "t2";
    f.m_color_variable = "_t2_var_c";
    f.m_opacity_variable = "_t2_var_o";
    f.m_alpha_expression = "x";
    f.m_color_max = 9.0f;
    const NamedTransferFunction copy(f);
    EXPECT_EQ(copy.m_type, 1);
    EXPECT_EQ(copy.m_name, "t2");
    EXPECT_EQ(copy.m_color_variable, "_t2_var_c");
    EXPECT_EQ(copy.m_opacity_variable, "_t2_var_o");
    EXPECT_EQ(copy.m_alpha_expression, "x");
    EXPECT_EQ(copy.m_color_max, 9.0f);
    EXPECT_EQ(copy.colorMap().table().pointer(), f.colorMap().table().pointer());

    NamedTransferFunction assigned;
    assigned = copy;
    EXPECT_EQ(assigned.m_name, "t2");
    // assigned was filled from copy, not from f, so sharing survives two hand-overs.
    EXPECT_EQ(assigned.opacityMap().table().pointer(), f.opacityMap().table().pointer());
}
