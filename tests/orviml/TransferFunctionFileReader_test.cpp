/*
 * Checks that TransferFunction::read() fills a transfer function from an ORVIML file and that a
 * failed read leaves it as it was. The good files come from ORVIMLTransferFunction, once holding
 * control points and once holding tables, and are read into an object built with another
 * resolution, so that a value which was not loaded shows up. The failing cases remember table
 * pointers and compare them after the call: an unchanged pointer means the table was not exchanged
 * for a new one.
 */
#include "lib/object/TransferFunction.h"

#include "lib/core/RGBColor.h"
#include "lib/core/ValueArray.h"
#include "lib/object/ColorMap.h"
#include "lib/object/OpacityMap.h"
#include "lib/orviml/ORVIMLTransferFunction.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using orvi::ColorMap;
using orvi::OpacityMap;
using orvi::ORVIMLTransferFunction;
using orvi::RGBColor;
using orvi::TransferFunction;
using orvi::ValueArray;

// Packs each color into one integer as red * 65536 + green * 256 + blue, so that points compare
// and print as plain pairs. RGBColor(255, 0, 0) becomes 255 * 65536, which is 0xff0000.
std::vector<std::pair<float, int>> colorPoints(const ColorMap& map)
{
    std::vector<std::pair<float, int>> points;
    for (const ColorMap::Point& p : map.points())
        points.push_back({p.first, p.second.r() * 65536 + p.second.g() * 256 + p.second.b()});
    return points;
}

// Copies the points in the map's own order, so a test can compare them with a literal list.
std::vector<std::pair<float, float>> opacityPoints(const OpacityMap& map)
{
    return std::vector<std::pair<float, float>>(map.points().begin(), map.points().end());
}

TEST(TransferFunctionFileReader, ReadLoadsControlPointsWrittenByTheFileWriter)
{
    const testsupport::ScratchDir dir("tfread_");
    const std::string path = dir.file("points.orviml");
    ORVIMLTransferFunction written;
    written.setResolution(64);
    written.setRange(0.0f, 10.0f);
    written.addColorPoint(0.0f, RGBColor(0, 0, 255));
    written.addColorPoint(10.0f, RGBColor(255, 0, 0));
    written.addOpacityPoint(0.0f, 0.25f);
    written.addOpacityPoint(10.0f, 2.0f);
    ASSERT_TRUE(written.write(path));

    // Built with 16 entries, so the 64 expected below can come from nowhere but the file.
    TransferFunction tf(16);
    ASSERT_TRUE(tf.read(path));
    EXPECT_TRUE(tf.hasRange());
    EXPECT_EQ(tf.minValue(), 0.0f);
    EXPECT_EQ(tf.maxValue(), 10.0f);
    EXPECT_EQ(tf.colorMap().resolution(), 64u);
    EXPECT_EQ(tf.resolution(), 64u);
    EXPECT_EQ(colorPoints(tf.colorMap()),
              (std::vector<std::pair<float, int>>{{0.0f, 0x0000ff}, {10.0f, 0xff0000}}));
    // The opacity map clamps what the file gives.
    EXPECT_EQ(opacityPoints(tf.opacityMap()),
              (std::vector<std::pair<float, float>>{{0.0f, 0.25f}, {10.0f, 1.0f}}));
    // Tables were built from the points over the file's range.
    ASSERT_EQ(tf.colorMap().table().size(), 3u * 64);
    // The first entry lies on the minimum of the range and the last on its maximum, where the two
    // control points sit, so both ends show the exact colors without interpolation.
    EXPECT_EQ(tf.colorMap()[0], RGBColor(0, 0, 255));
    EXPECT_EQ(tf.colorMap()[63], RGBColor(255, 0, 0));
    ASSERT_EQ(tf.opacityMap().table().size(), 64u);
    EXPECT_EQ(tf.opacityMap().table()[0], 0.25f);
    // The table follows the clamped point: its end is 1, not the 2 that was written.
    EXPECT_EQ(tf.opacityMap().table()[63], 1.0f);
}

TEST(TransferFunctionFileReader, ReadLoadsTablesWrittenByTheFileWriter)
{
    const testsupport::ScratchDir dir("tfread_");
    const std::string path = dir.file("tables.orviml");
    // Nine bytes make three colors of three channels, which matches the resolution of 3 and the
    // three opacities.
    const std::vector<unsigned char> colors = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::vector<float> opacities = {0.0f, 0.5f, 1.0f};
    ORVIMLTransferFunction written;
    written.setResolution(3);
    written.setRange(-1.0f, 1.0f);
    written.setWritingDataType(ORVIMLTransferFunction::ExternalBinary);
    written.setColors(ValueArray<unsigned char>(colors));
    written.setOpacities(ValueArray<float>(opacities));
    ASSERT_TRUE(written.write(path));

    TransferFunction tf(256);
    ASSERT_TRUE(tf.read(path));
    EXPECT_EQ(tf.minValue(), -1.0f);
    EXPECT_EQ(tf.maxValue(), 1.0f);
    EXPECT_EQ(tf.colorMap().resolution(), 3u);
    // A file of tables brings no control points, so the color map ends up with a table and an
    // empty point list.
    EXPECT_TRUE(tf.colorMap().points().empty());
    const ValueArray<unsigned char>& colorTable = tf.colorMap().table();
    EXPECT_EQ(std::vector<unsigned char>(colorTable.pointer(),
                                         colorTable.pointer() + colorTable.size()),
              colors);
    const ValueArray<float>& opacityTable = tf.opacityMap().table();
    EXPECT_EQ(std::vector<float>(opacityTable.pointer(), opacityTable.pointer() + opacityTable.size()),
              opacities);
}

TEST(TransferFunctionFileReader, AFileTheReaderRejectsLeavesTheTransferFunction)
{
    const testsupport::ScratchDir dir("tfread_");
    const std::string path = dir.file("bad.orviml");
    std::FILE* out = std::fopen(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    // The file gives a resolution of 4 and a color map but no opacity map. Since tf must still
    // report 8 afterwards, no part of a file may be applied before the whole of it has been
    // accepted.
    std::fputs("<ORVIML><TransferFunction resolution=\"4\"><ColorMap/></TransferFunction></ORVIML>",
               out);
    std::fclose(out);

    TransferFunction tf(8);
    const unsigned char* table = tf.colorMap().table().pointer();
    // GoogleTest allows one capture of standard error at a time, so it has to be ended by
    // GetCapturedStderr() before another can begin.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(tf.read(path));
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("Cannot find <OpacityMap>."), std::string::npos) << report;
    EXPECT_EQ(tf.colorMap().table().pointer(), table);
    EXPECT_EQ(tf.resolution(), 8u);
}

TEST(TransferFunction, ReadOfAnUnreadableFileFailsAndChangesNothing)
{
    ColorMap color_map(11, 0.0f, 1.0f);
    color_map.addPoint(0.25f, RGBColor(255, 0, 0));
    color_map.addPoint(1.0f, RGBColor(0, 0, 255));
    color_map.create();
    OpacityMap opacity_map(11, 0.0f, 1.0f);
    opacity_map.addPoint(0.25f, 0.5f);
    opacity_map.addPoint(1.0f, 0.9f);
    opacity_map.create();
    TransferFunction tf(color_map, opacity_map);
    const auto points = colorPoints(tf.colorMap());
    const unsigned char* colors = tf.colorMap().table().pointer();
    const float* opacities = tf.opacityMap().table().pointer();
    // The directory does not exist, so the read already fails at opening the file.
    const std::string name = "/nonexistent/dir/tf.orviml";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(tf.read(name));
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("Failed to open file"), std::string::npos) << report;
    EXPECT_EQ(tf.colorMap().table().pointer(), colors);
    EXPECT_EQ(tf.opacityMap().table().pointer(), opacities);
    EXPECT_EQ(colorPoints(tf.colorMap()), points);
    // Two points were added, but the map inside tf holds three. The list was copied before the
    // read, so the extra point is not an effect of the failed call.
    EXPECT_EQ(points.size(), 3u);
    EXPECT_EQ(tf.minValue(), 0.0f);
    EXPECT_EQ(tf.maxValue(), 1.0f);
    EXPECT_EQ(tf.resolution(), 11u);
}

} // namespace
