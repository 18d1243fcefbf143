/*
 * Checks the conversions between HSV and RGB colours, by construction and by assignment, and the
 * arithmetic, comparison and opacity rules of the colour classes. Hue, saturation and value are
 * floats with 1 as a full turn or full strength, while RGB channels are bytes, so most of the care
 * goes into how a float becomes a byte. The tables hold results computed elsewhere, and a coarse
 * grid then checks that RGB to HSV and back loses nothing.
 */
#include "lib/core/HSVColor.h"
#include "lib/core/RGBAColor.h"
#include "lib/core/RGBColor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using orvi::HSVColor;
using orvi::RGBAColor;
using orvi::RGBColor;

// The hue is in turns, not degrees, and may lie outside 0 to 1; the bytes are the exact expected
// channels.
struct HsvCase {
    const char* name;
    float h, s, v;
    unsigned char rgb[3];
};

// Compares channel by channel, so that a failure shows which one is off and by how much.
void expectRgb(const HsvCase& c)
{
    const RGBColor color(HSVColor(c.h, c.s, c.v));
    EXPECT_EQ(color.r(), c.rgb[0]) << c.name;
    EXPECT_EQ(color.g(), c.rgb[1]) << c.name;
    EXPECT_EQ(color.b(), c.rgb[2]) << c.name;
}

// Expected bytes from tests/core/gen_hsv_cases.py: colorsys's channels with a
// grey truncated and other channels rounded half up, in cases where float
// arithmetic cannot move a byte.
TEST(HSVToRGB, MatchesColorsys)
{
    // In random 12 the hue times 6 is 1.0788, so the sector is 1 and the fraction 0.0788. Green is
    // the value, 0.8650 * 255 = 220.6, giving 221. Blue is v * (1 - s) = 0.2315, or 59.04, giving
    // 59. Red is v * (1 - s * f) = 0.8151, or 207.8, giving 208. The two 0.5 rows show the
    // rounding rule: 127.5 becomes 127 for a grey but 128 for a pure red.
    const HsvCase cases[] = {
        {"red", 0.0f, 1.0f, 1.0f, {255, 0, 0}},
        {"green", 0.333333343f, 1.0f, 1.0f, {0, 255, 0}},
        {"blue", 0.666666687f, 1.0f, 1.0f, {0, 0, 255}},
        {"grey truncates", 0.0f, 0.0f, 0.5f, {127, 127, 127}},
        {"half red rounds up", 0.0f, 1.0f, 0.5f, {128, 0, 0}},
        {"hue 1 is red", 1.0f, 1.0f, 1.0f, {255, 0, 0}},
        {"hue 1.5 is cyan", 1.5f, 1.0f, 1.0f, {0, 255, 255}},
        {"yellow", 0.166666672f, 1.0f, 1.0f, {255, 255, 0}},
        {"magenta", 0.833333313f, 1.0f, 1.0f, {255, 0, 255}},
        {"black", 0.25f, 1.0f, 0.0f, {0, 0, 0}},
        {"white", 0.0f, 0.0f, 1.0f, {255, 255, 255}},
        {"random 11", 0.729402006f, 0.782363296f, 0.258848995f, {34, 14, 66}},
        {"random 12", 0.179808259f, 0.732331216f, 0.865003765f, {208, 221, 59}},
        {"random 13", 0.401587963f, 0.270021558f, 0.677999139f, {126, 173, 145}},
        {"random 14", 1.08153498f, 0.168050215f, 0.0499371924f, {13, 12, 11}},
        {"random 15", 0.429751784f, 0.334473789f, 0.601732433f, {102, 153, 132}},
        {"random 16", 0.21801202f, 0.0794671029f, 0.326705128f, {81, 83, 77}},
        {"random 17", 0.281895459f, 0.336043835f, 0.415073216f, {81, 106, 70}},
        {"random 18", 0.252130002f, 0.975072026f, 0.621805131f, {79, 159, 4}},
        {"random 19", 0.87621218f, 0.405683219f, 0.935510218f, {239, 142, 214}},
        {"random 20", 1.00771821f, 0.284254014f, 0.710851371f, {181, 132, 130}},
        {"random 22", 0.45249176f, 0.842253149f, 0.534217477f, {21, 136, 104}},
        {"random 23", 1.12217879f, 0.70217967f, 0.81821084f, {209, 170, 62}},
        {"random 24", 0.79897207f, 0.407336503f, 0.328989357f, {77, 50, 84}},
        {"random 25", 1.15088022f, 0.713898778f, 0.406208754f, {104, 97, 30}},
        {"random 26", 0.114394978f, 0.44432953f, 0.717023492f, {183, 157, 102}},
        {"random 27", 0.397389561f, 0.885005295f, 0.116490833f, {3, 30, 14}},
        {"random 28", 0.723964095f, 0.69980222f, 0.0622798204f, {9, 5, 16}},
        {"random 29", 0.792687535f, 0.686490357f, 0.713746965f, {152, 57, 182}},
        {"random 30", 0.871728003f, 0.717152953f, 0.975129843f, {249, 70, 208}},
        {"random 31", 1.09475732f, 0.367712706f, 0.541995406f, {138, 116, 87}},
        {"random 32", 1.14011812f, 0.285904408f, 0.359387636f, {92, 87, 65}},
        {"random 33", 0.926256955f, 0.739919305f, 0.425930947f, {109, 28, 64}},
        {"random 34", 0.0546951182f, 0.77833885f, 0.915784776f, {234, 111, 52}},
        {"random 35", 1.06906676f, 0.755904198f, 0.870838344f, {222, 124, 54}},
        {"random 36", 0.925250947f, 0.299606562f, 0.62435174f, {159, 112, 133}},
        {"random 37", 0.544590294f, 0.640840709f, 0.618654549f, {57, 131, 158}},
        {"random 38", 0.10395854f, 0.865856409f, 0.314366281f, {80, 54, 11}},
        {"random 39", 0.526682079f, 0.407121003f, 0.0780140981f, {12, 19, 20}},
    };
    for (const HsvCase& c : cases)
        expectRgb(c);
}

// Cases where rounding each product on its own instead of fusing it with the
// following addition changes a byte (bytes from the exact model in
// tests/core/gen_hsv_cases.py).
TEST(HSVToRGB, FusedMultiplyAddsDecideTheRounding)
{
    // These channels lie almost on a rounding boundary. In fused 4 red comes to about 98.499997,
    // less than one float step below 98.5, so it must give 98; one extra rounding on the way could
    // lift it to 98.5 and give 99. Rewriting the arithmetic in a form that is equal on paper can
    // therefore break this test.
    const HsvCase cases[] = {
        {"fused 0", 0.868164062f, 0.569824219f, 0.456298828f, {116, 50, 102}},
        {"fused 1", 0.799346387f, 0.905882359f, 0.796078444f, {165, 19, 203}},
        {"fused 2", 0.805175781f, 0.961181641f, 0.807617188f, {173, 8, 206}},
        {"fused 3", 0.918212891f, 0.421875f, 0.926513672f, {236, 137, 185}},
        {"fused 4", 0.326904297f, 0.158203125f, 0.455566406f, {98, 116, 98}},
        {"fused 5", 0.0952148438f, 0.476074219f, 0.0270996094f, {7, 6, 4}},
        {"fused 6", 0.312011719f, 0.926269531f, 0.418212891f, {21, 107, 8}},
        {"fused 7", 0.55859375f, 0.750488281f, 0.620605469f, {39, 116, 158}},
    };
    for (const HsvCase& c : cases)
        expectRgb(c);
}

TEST(HSVToRGB, OutOfRangeInputStaysDefined)
{
    // Not clamped: a channel of 2 is 510 modulo 256; hues beyond one wrap take
    // the last sector. Huge and NaN inputs must not hit undefined conversions.
    const HsvCase cases[] = {
        {"grey value 2", 0.0f, 0.0f, 2.0f, {254, 254, 254}},
        {"negative hue", -0.5f, 1.0f, 1.0f, {255, 0, 255}},
    };
    for (const HsvCase& c : cases)
        expectRgb(c);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float huge = 1e30f;
    // C++ leaves the conversion of a NaN or of an out-of-range float to an integer undefined. No
    // bytes are expected here: the conversions only have to finish, and a build with an
    // undefined-behaviour sanitizer would report a bad one.
    for (const HSVColor& hsv : {HSVColor(huge, 1, 1), HSVColor(nan, 1, 1), HSVColor(0, 0, huge),
                                HSVColor(0, 0, nan), HSVColor(0.5f, 1, -huge)}) {
        const RGBColor color(hsv);
        (void)color;
    }
}

TEST(HSVToRGB, AssignmentConverts)
{
    // The starting channels all differ from the result, so each one has to be replaced.
    RGBColor color(1, 2, 3);
    color = HSVColor(0.6666667f, 1, 1);
    EXPECT_EQ(color, RGBColor(0, 0, 255));
}

// The expected values are doubles so that they add no float rounding to the comparison.
struct RgbCase {
    const char* name;
    unsigned char rgb[3];
    double h, s, v;
};

// Expected values from colorsys (tests/core/gen_hsv_cases.py); the library
// takes colours within 1e-6 as equal.
TEST(RGBToHSV, MatchesColorsys)
{
    // In the row with blue above green the largest channel is 200 and the smallest 10, a range of
    // 190. The hue is (10 - 60) / 190 / 6 = -0.0439, which wraps to 0.9561; the saturation is 190
    // / 200 = 0.95 and the value 200 / 255 = 0.7843. Greys have no range and black has no maximum
    // to divide by, so the hue is 0 for both and black's saturation is 0 too.
    const RgbCase cases[] = {
        {"red", {255, 0, 0}, 0.000000000, 1.000000000, 1.000000000},
        {"blue", {0, 0, 255}, 0.666666667, 1.000000000, 1.000000000},
        {"grey", {128, 128, 128}, 0.000000000, 0.000000000, 0.501960784},
        {"red and green tie", {255, 255, 0}, 0.166666667, 1.000000000, 1.000000000},
        {"green and blue tie", {0, 255, 255}, 0.500000000, 1.000000000, 1.000000000},
        {"red and blue tie", {255, 0, 255}, 0.833333333, 1.000000000, 1.000000000},
        {"black", {0, 0, 0}, 0.000000000, 0.000000000, 0.000000000},
        {"red, blue above green", {200, 10, 60}, 0.956140351, 0.950000000, 0.784313725},
        {"mix 8", {165, 77, 202}, 0.784000000, 0.618811881, 0.792156863},
        {"mix 9", {24, 37, 48}, 0.576388889, 0.500000000, 0.188235294},
        {"mix 10", {187, 29, 109}, 0.915611814, 0.844919786, 0.733333333},
        {"mix 11", {19, 44, 222}, 0.646141215, 0.914414414, 0.870588235},
        {"mix 12", {214, 35, 123}, 0.918063315, 0.836448598, 0.839215686},
        {"mix 13", {46, 217, 30}, 0.319073084, 0.861751152, 0.850980392},
        {"mix 14", {63, 114, 31}, 0.269076305, 0.728070175, 0.447058824},
        {"mix 15", {203, 25, 113}, 0.917602996, 0.876847291, 0.796078431},
        {"mix 16", {23, 68, 148}, 0.606666667, 0.844594595, 0.580392157},
        {"mix 17", {214, 73, 60}, 0.014069264, 0.719626168, 0.839215686},
        {"mix 18", {157, 92, 52}, 0.063492063, 0.668789809, 0.615686275},
        {"mix 19", {96, 190, 49}, 0.277777778, 0.742105263, 0.745098039},
        {"mix 20", {32, 30, 105}, 0.671111111, 0.714285714, 0.411764706},
        {"mix 21", {254, 218, 160}, 0.102836879, 0.370078740, 0.996078431},
        {"mix 22", {238, 232, 185}, 0.147798742, 0.222689076, 0.933333333},
        {"mix 23", {153, 127, 92}, 0.095628415, 0.398692810, 0.600000000},
        {"mix 24", {124, 41, 153}, 0.790178571, 0.732026144, 0.600000000},
        {"mix 25", {253, 175, 229}, 0.884615385, 0.308300395, 0.992156863},
        {"mix 26", {147, 37, 60}, 0.965151515, 0.748299320, 0.576470588},
        {"mix 27", {214, 84, 175}, 0.883333333, 0.607476636, 0.839215686},
        {"mix 28", {77, 250, 215}, 0.466281310, 0.692000000, 0.980392157},
        {"mix 29", {20, 39, 160}, 0.644047619, 0.875000000, 0.627450980},
    };
    for (const RgbCase& c : cases) {
        const HSVColor hsv(RGBColor(c.rgb));
        EXPECT_NEAR(hsv.hue(), c.h, 1e-6) << c.name;
        EXPECT_NEAR(hsv.saturation(), c.s, 1e-6) << c.name;
        EXPECT_NEAR(hsv.value(), c.v, 1e-6) << c.name;
    }
}

TEST(RGBToHSV, AssignmentConverts)
{
    HSVColor hsv(0.1f, 0.2f, 0.3f);
    hsv = RGBColor(0, 0, 255);
    // 2/3 has no exact float, so the hue needs a tolerance, whereas saturation and value are
    // exactly 1.
    EXPECT_NEAR(hsv.hue(), 2.0 / 3, 1e-6);
    EXPECT_EQ(hsv.saturation(), 1.0f);
    EXPECT_EQ(hsv.value(), 1.0f);
}

TEST(RGBToHSV, RoundTripsThroughRGB)
{
    // Every colour on a coarse grid comes back unchanged.
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 17)
            for (int b = 0; b < 256; b += 5) {
                // The steps 15, 17 and 5 all divide 255, so both ends of each channel are covered,
                // 18 * 16 * 52 = 14976 colours in total. The only greys among them are black and
                // white, because 0 and 255 are the only multiples that 15 and 17 share in this
                // range.
                const RGBColor rgb(r, g, b);
                EXPECT_EQ(RGBColor(HSVColor(rgb)), rgb) << r << " " << g << " " << b;
            }
}

// Channels wrap and don't saturate: 200 + 100 = 300 becomes 44, then 44 - 50 = -6 becomes 250 and
// 5 - 10 = -5 becomes 251.
TEST(RGBColor, ChannelArithmeticWrapsModulo256)
{
    RGBColor color(200, 0, 10);
    color += RGBColor(100, 5, 0);
    EXPECT_EQ(color, RGBColor(44, 5, 10));
    color -= RGBColor(50, 10, 10);
    EXPECT_EQ(color, RGBColor(250, 251, 0));
}

TEST(RGBColor, ConstructionAndComparison)
{
    const unsigned char bytes[] = {7, 8, 9};
    const RGBColor color(bytes);
    EXPECT_EQ(color.red(), 7);
    EXPECT_EQ(color.green(), 8);
    EXPECT_EQ(color.blue(), 9);
    EXPECT_EQ(RGBColor(), RGBColor(0, 0, 0));
    // This pair differs only in blue and the next only in red, so a comparison that skipped either
    // channel would fail.
    EXPECT_FALSE(RGBColor(1, 2, 3) == RGBColor(1, 2, 4));
    EXPECT_FALSE(RGBColor(1, 2, 3) == RGBColor(0, 2, 3));
}

// The numbers are multiples of 1/4, which floats hold exactly, so the sums can be compared with
// EXPECT_EQ. The hue may pass 1 or fall below 0 and isn't wrapped when stored: 1.5 + 0.75 gives
// 2.25, and subtracting 3 gives -0.75.
TEST(HSVColor, StoresAndAddsWithoutClamping)
{
    HSVColor hsv(1.5f, -0.25f, 2.0f);
    EXPECT_EQ(hsv.h(), 1.5f);
    EXPECT_EQ(hsv.s(), -0.25f);
    EXPECT_EQ(hsv.intensity(), 2.0f);
    hsv += HSVColor(0.75f, 0.5f, 0.5f);
    EXPECT_EQ(hsv.hue(), 2.25f);
    EXPECT_EQ(hsv.saturation(), 0.25f);
    EXPECT_EQ(hsv.value(), 2.5f);
    hsv -= HSVColor(3.0f, 1.0f, 0.5f);
    EXPECT_EQ(hsv.hue(), -0.75f);
    EXPECT_EQ(hsv.saturation(), -0.75f);
    EXPECT_EQ(hsv.value(), 2.0f);
    EXPECT_STREQ(hsv.className(), "orvi::HSVColor");
}

TEST(RGBAColor, OpacityIsKeptOrDropped)
{
    const unsigned char bytes[] = {1, 2, 3};
    // An opacity alone gives black. Comparing with a plain colour looks at the three channels and
    // ignores the opacity, which is why the opacity is checked separately.
    EXPECT_EQ(RGBAColor(0.5f), RGBColor(0, 0, 0));
    EXPECT_EQ(RGBAColor(0.5f).opacity(), 0.5f);
    EXPECT_EQ(RGBAColor(bytes, 0.25f), RGBColor(1, 2, 3));
    EXPECT_EQ(RGBAColor(bytes, 0.25f).a(), 0.25f);

    RGBAColor rgba(RGBColor(4, 5, 6), 0.75f);
    // Starts with an opacity different from that of rgba, so the check below proves that
    // assignment copies it.
    RGBAColor other(7, 8, 9, 0.125f);
    other = rgba;
    EXPECT_EQ(other, RGBColor(4, 5, 6));
    EXPECT_EQ(other.alpha(), 0.75f);

    // A plain colour has full opacity.
    other = RGBColor(10, 11, 12);
    EXPECT_EQ(other, RGBColor(10, 11, 12));
    // The 0.75 left by the previous assignment must not survive.
    EXPECT_EQ(other.alpha(), 1.0f);

    // Assigned to a plain colour, the opacity is dropped.
    RGBColor plain;
    plain = rgba;
    EXPECT_EQ(plain, RGBColor(4, 5, 6));
}

} // namespace
