/*
 * Checks the tags for the transfer function element, its two maps and the control points in them,
 * first on parsed fragments and finally through a file. A transfer function tag holds optional
 * attributes with a flag for each, whereas a point tag requires its attributes and resets itself
 * on every read, so that one tag can walk over many elements. Point tags can be read in two ways,
 * from the element itself or from a parent whose children are searched, and the static type of the
 * pointer decides which.
 */
#include "lib/orviml/ColorMapTag.h"
#include "lib/orviml/ColorMapValueTag.h"
#include "lib/orviml/OpacityMapTag.h"
#include "lib/orviml/OpacityMapValueTag.h"
#include "lib/orviml/TransferFunctionTag.h"
#include "lib/orviml/XMLDocument.h"
#include "lib/orviml/XMLElement.h"
#include "tests/orviml/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using namespace orvi::orviml;
using orvi_test::attributes;
using orvi_test::holds;
using orvi_test::stderrOf;
using Texts = std::vector<std::string>;

using orvi_test::Parsed;

// Turns a color into three ints, which EXPECT_EQ can compare and print as numbers.
std::array<int, 3> rgb(const orvi::RGBColor& c)
{
    return {c.r(), c.g(), c.b()};
}

TEST(TransferFunctionTags, TransferFunctionAttributes)
{
    struct Case {
        const char* xml;
        bool ok;
        bool hasResolution;
        size_t resolution;
        bool hasMin;
        float min;
        bool hasFile;
        const char* report;
    };
    // Numbers are read in decimal from the front of the text: "256abc" gives 256, and "0x10" stops
    // at the x and gives 0 while still counting as present. An empty attribute counts as absent.
    // The value 4294967552 is 2 to the power of 32 plus 256; cut to 32 bits it would pass for 256,
    // so the range has to be checked before the value is narrowed.
    const Case cases[] = {
        {"<TransferFunction resolution=\"\"/>", true, false, 0, false, 0, false, ""},
        {"<TransferFunction resolution=\"256abc\" min_value=\"1e3\"/>", true, true, 256, true,
         1000, false, ""},
        {"<TransferFunction resolution=\"0x10\" file=\" t.txt\"/>", true, true, 0, false, 0, true,
         ""},
        {"<TransferFunction resolution=\"-1\"/>", false, false, 0, false, 0, false,
         "Invalid 'resolution' value '-1' in <TransferFunction>."},
        {"<TransferFunction resolution=\"4294967552\"/>", false, false, 0, false, 0, false,
         "Invalid 'resolution' value"},
        {"<X><TransferFunction resolution=\"1\"/></X>", false, false, 0, false, 0, false,
         "Cannot find <TransferFunction>."},
    };
    for (const Case& c : cases) {
        Parsed parsed(c.xml);
        TransferFunctionTag tag;
        bool ok = !c.ok;
        const std::string report = stderrOf([&] { ok = tag.read(parsed.parent); });
        EXPECT_EQ(ok, c.ok) << c.xml;
        EXPECT_EQ(tag.hasResolution(), c.hasResolution) << c.xml;
        EXPECT_EQ(tag.resolution(), c.resolution) << c.xml;
        EXPECT_EQ(tag.hasMinValue(), c.hasMin) << c.xml;
        EXPECT_EQ(tag.minValue(), c.min) << c.xml;
        // No case supplies max_value, so this flag must stay unset whatever else was read.
        EXPECT_FALSE(tag.hasMaxValue()) << c.xml;
        EXPECT_EQ(tag.hasFile(), c.hasFile) << c.xml;
        // Text is taken as it stands: the blank in front of the name is kept, while blanks before
        // numbers are skipped.
        EXPECT_EQ(tag.file(), c.hasFile ? " t.txt" : "") << c.xml;
        if (*c.report)
            EXPECT_TRUE(holds(report, c.report)) << c.xml;
        else
            EXPECT_EQ(report, "") << c.xml;
    }
}

TEST(TransferFunctionTags, WritesGivenAttributesInOrder)
{
    orvi::XMLElement parent("P");
    TransferFunctionTag only;
    // Attributes that were not set are left out of the element, not written as zeros.
    only.setResolution(256);
    ASSERT_TRUE(only.write(&parent));
    EXPECT_EQ(attributes(only.node()), Texts{"resolution=256"});

    TransferFunctionTag all;
    // The setters run in the reverse of the expected order, so the order in the output has to come
    // from write().
    all.setFile("tf.txt");
    all.setMaxValue(1234567.0f);
    all.setMinValue(1e-7f);
    all.setResolution(16);
    ASSERT_TRUE(all.write(&parent));
    EXPECT_EQ(attributes(all.node()), (Texts{"resolution=16", "min_value=1e-07",
                                             "max_value=1.23457e+06", "file=tf.txt"}));

    // Of two maps only the first is located; a map under the wrong parent is
    // not found.
    ColorMapTag first, second;
    ASSERT_TRUE(first.write(all.node()));
    ASSERT_TRUE(second.write(all.node()));
    EXPECT_EQ(attributes(first.node()), Texts{});
    ColorMapTag located;
    ASSERT_TRUE(located.read(all.node()));
    // The two color maps have the same content, so the node's address is the one thing that tells
    // which of them was found.
    EXPECT_EQ(located.node(), first.node());
    OpacityMapTag opacity;
    EXPECT_TRUE(holds(stderrOf([&] { EXPECT_FALSE(opacity.read(all.node())); }),
                      "Cannot find <OpacityMap>."));
    // The same tag failed to read just before; a failed read does not keep it from being written.
    ASSERT_TRUE(opacity.write(all.node()));
    EXPECT_EQ(all.node()->LastChild(), opacity.node());
}

TEST(TransferFunctionTags, ColorPointsReadWithoutStaleValues)
{
    // The elements are, in order: complete with channels out of range, without g, without s, with
    // an empty r, and complete with a b far too long for an integer.
    Parsed parsed(
        "<ColorMapValue s=\"0.25\" r=\"300\" g=\"-1\" b=\"7\"/>"
        "<ColorMapValue s=\"0.5\" r=\"1\" b=\"2\"/>"
        "<ColorMapValue r=\"1\" g=\"2\" b=\"3\"/>"
        "<ColorMapValue s=\"1\" r=\"\" g=\"2\" b=\"3\"/>"
        "<ColorMapValue s=\"0.75\" r=\"10\" g=\"20\" b=\"99999999999999999999\"/>");
    // Channels keep their low eight bits: 300 - 256 gives 44, and -1 gives 255. The color is taken
    // over only when all three channels are there, so the second element yields 0, 0, 0 although
    // it has r and b. Its scalar of 0.5 is kept, being read before the color. An empty r counts as
    // missing, and the overlong b ends as 0 without a report.
    struct Expected {
        bool ok;
        float scalar;
        std::array<int, 3> color;
        const char* report;
    };
    // One tag read over every element, as a map's reader does: a failed read
    // leaves zeros where the element gave nothing, never the point before.
    const Expected expected[] = {
        {true, 0.25f, {44, 255, 7}, ""},
        {false, 0.5f, {0, 0, 0}, "'g' is not specified in <ColorMapValue>."},
        {false, 0.0f, {0, 0, 0}, "'s' is not specified in <ColorMapValue>."},
        {false, 1.0f, {0, 0, 0}, "'r' is not specified in <ColorMapValue>."},
        {true, 0.75f, {10, 20, 0}, ""},
    };
    ColorMapValueTag tag;
    EXPECT_EQ(tag.scalar(), 0.0f);
    EXPECT_EQ(rgb(tag.color()), (std::array<int, 3>{0, 0, 0}));
    size_t i = 0;
    for (const TiXmlElement* element = parsed.parent->FirstChildElement(); element;
         element = element->NextSiblingElement(), ++i) {
        // Stops the loop before an element without an expectation could index past the table.
        ASSERT_LT(i, std::size(expected));
        const Expected& e = expected[i];
        bool ok = !e.ok;
        const std::string report = stderrOf([&] { ok = tag.read(element); });
        EXPECT_EQ(ok, e.ok) << "element " << i;
        EXPECT_EQ(tag.scalar(), e.scalar) << "element " << i;
        EXPECT_EQ(rgb(tag.color()), e.color) << "element " << i;
        if (*e.report)
            EXPECT_TRUE(holds(report, e.report)) << "element " << i;
        else
            EXPECT_EQ(report, "") << "element " << i;
    }
    // Guards the other direction: with fewer elements than expectations, the loop alone would pass
    // unnoticed.
    EXPECT_EQ(i, std::size(expected));

    // The parent form reads the first ColorMapValue child.
    ColorMapValueTag first;
    // The cast selects the overload that searches the children. Passed as a TiXmlElement pointer,
    // P itself would be taken for the point.
    ASSERT_TRUE(first.read(static_cast<const TiXmlNode*>(parsed.parent)));
    EXPECT_EQ(first.scalar(), 0.25f);
}

TEST(TransferFunctionTags, OpacityPointsReadWithoutStaleValues)
{
    Parsed parsed(
        "<OpacityMapValue s=\"0.5\" a=\"1.5\"/>"
        "<OpacityMapValue s=\"0.75\"/>"
        "<OpacityMapValue a=\"0.5\"/>");
    OpacityMapValueTag tag;
    EXPECT_EQ(tag.opacity(), 0.0f);
    const TiXmlElement* element = parsed.parent->FirstChildElement();
    ASSERT_TRUE(tag.read(element));
    EXPECT_EQ(tag.scalar(), 0.5f);
    EXPECT_EQ(tag.opacity(), 1.5f); // not clamped

    element = element->NextSiblingElement();
    EXPECT_TRUE(holds(stderrOf([&] { EXPECT_FALSE(tag.read(element)); }),
                      "'a' is not specified in <OpacityMapValue>."));
    // The scalar is present and replaces the old one, while the opacity falls back to 0 and does
    // not keep the 1.5 of the element before.
    EXPECT_EQ(tag.scalar(), 0.75f);
    EXPECT_EQ(tag.opacity(), 0.0f);

    element = element->NextSiblingElement();
    EXPECT_TRUE(holds(stderrOf([&] { EXPECT_FALSE(tag.read(element)); }),
                      "'s' is not specified in <OpacityMapValue>."));
    EXPECT_EQ(tag.scalar(), 0.0f);
    // The element does have an opacity of 0.5, but without a scalar it is not taken.
    EXPECT_EQ(tag.opacity(), 0.0f);

    Parsed none("<Other/>");
    // FirstChild() returns a TiXmlNode pointer, so this is the parent form: it looks below Other,
    // which has no children.
    EXPECT_TRUE(holds(stderrOf([&] { EXPECT_FALSE(tag.read(none.parent->FirstChild())); }),
                      "Cannot find <OpacityMapValue>."));
}

TEST(TransferFunctionTags, PointsRoundTrip)
{
    orvi_test::ScratchDir dir;
    const std::string path = dir.file("tf.orviml");
    {
        orvi::XMLDocument document;
        orvi::XMLElement root("ORVIML");
        // The points are hung below the node that insert() returns, the one belonging to the
        // document, not below root.
        TiXmlNode* parent = document.insert(root);
        ColorMapValueTag color;
        color.setScalar(0.5f);
        color.setColor(orvi::RGBColor(255, 128, 0));
        ASSERT_TRUE(color.write(parent));
        EXPECT_EQ(attributes(color.node()), (Texts{"s=0.5", "r=255", "g=128", "b=0"}));
        OpacityMapValueTag opacity;
        // Six significant digits reach the file, so 0.123457 is what the read at the end gets
        // back.
        opacity.setScalar(0.123456789f);
        opacity.setOpacity(1.0f);
        ASSERT_TRUE(opacity.write(parent));
        EXPECT_EQ(attributes(opacity.node()), (Texts{"s=0.123457", "a=1"}));
        ASSERT_TRUE(document.write(path));
    }
    EXPECT_TRUE(orvi_test::wellFormed(path));

    orvi::XMLDocument document;
    ASSERT_TRUE(document.read(path));
    const TiXmlNode* root = document.FirstChildElement("ORVIML");
    ColorMapValueTag color;
    OpacityMapValueTag opacity;
    ASSERT_TRUE(color.read(root));
    // The opacity point is the second child, so its tag has to pass over the color point in front
    // of it.
    ASSERT_TRUE(opacity.read(root));
    EXPECT_EQ(color.scalar(), 0.5f);
    EXPECT_EQ(rgb(color.color()), (std::array<int, 3>{255, 128, 0}));
    EXPECT_EQ(opacity.scalar(), 0.123457f);
    EXPECT_EQ(opacity.opacity(), 1.0f);
}

} // namespace
