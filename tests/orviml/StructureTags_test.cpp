/*
 * Checks how the tag classes for the structural elements of an ORVIML document turn XML attributes
 * into typed values and back. The reading tests run a tag's read() on a parsed fragment with
 * standard error captured, then compare the result, the has-flags, the values and the report
 * together, so a refused value has to be visible in all of them. The writing tests append elements
 * below a parent and look at their attributes in order. Tags are chained through node(): a tag
 * must be read or written before its node() can serve as the parent of the next one, and the round
 * trip at the end follows that chain from the root down to the leaves.
 */
#include "lib/orviml/CellTag.h"
#include "lib/orviml/ConnectionTag.h"
#include "lib/orviml/CoordTag.h"
#include "lib/orviml/NodeTag.h"
#include "lib/orviml/ORVIMLTag.h"
#include "lib/orviml/ObjectTag.h"
#include "lib/orviml/UnstructuredVolumeObjectTag.h"
#include "lib/orviml/ValueTag.h"
#include "lib/orviml/XMLDeclaration.h"
#include "lib/orviml/XMLDocument.h"
#include "lib/orviml/XMLElement.h"
#include "tests/orviml/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using namespace orvi::orviml;
using orvi::Vector3;
using orvi_test::attributes;
using orvi_test::holds;
using orvi_test::stderrOf;
using Texts = std::vector<std::string>;

// Copies the components into a std::array, so that EXPECT_EQ compares element by element and a
// mismatch prints all three numbers.
std::array<float, 3> xyz(const Vector3<float>& v)
{
    return {v.x(), v.y(), v.z()};
}

using orvi_test::Parsed;

TEST(StructureTags, CountAttributes)
{
    struct Case {
        const char* xml;
        bool ok;
        bool has;
        std::uint64_t count;
        // A part of the expected standard error; an empty string demands that nothing at all is
        // reported.
        const char* report;
    };
    // The number is taken from the front of the text: a leading blank is skipped and trailing
    // letters are dropped, so "12abc" gives 12, while "abc" gives 0 and still counts as present.
    // An empty attribute is treated like a missing one. With two Node siblings the first one wins,
    // hence 5 and not 6. The search covers direct children, so a Node inside Other is not found.
    // The largest count accepted is 2147483647.
    const Case cases[] = {
        {"<Node nnodes=\"12\"/>", true, true, 12, ""},
        {"<Node nnodes=\" 7\"/>", true, true, 7, ""},
        {"<Node nnodes=\"12abc\"/>", true, true, 12, ""},
        {"<Node nnodes=\"abc\"/>", true, true, 0, ""},
        {"<Node nnodes=\"2147483647\"/>", true, true, 2147483647, ""},
        {"<Node nnodes=\"\"/>", true, false, 0, ""},
        {"<Node/>", true, false, 0, ""},
        {"<Node nnodes=\"5\"/><Node nnodes=\"6\"/>", true, true, 5, ""},
        // Counts the format cannot hold are refused instead of widened.
        {"<Node nnodes=\"-1\"/>", false, false, 0, "Invalid 'nnodes' value '-1' in <Node>."},
        {"<Node nnodes=\"2147483648\"/>", false, false, 0,
         "Invalid 'nnodes' value '2147483648' in <Node>."},
        {"<Node nnodes=\"99999999999999999999\"/>", false, false, 0, "Invalid 'nnodes' value"},
        {"<Other><Node nnodes=\"1\"/></Other>", false, false, 0, "Cannot find <Node>."},
    };
    for (const Case& c : cases) {
        Parsed parsed(c.xml);
        NodeTag tag;
        // Starts as the opposite of the expected result, so the comparison fails unless the lambda
        // really assigned it.
        bool ok = !c.ok;
        const std::string report = stderrOf([&] { ok = tag.read(parsed.parent); });
        EXPECT_EQ(ok, c.ok) << c.xml;
        EXPECT_EQ(tag.hasNNodes(), c.has) << c.xml;
        EXPECT_EQ(tag.nnodes(), c.count) << c.xml;
        // An empty expectation needs its own exact comparison, because holds() finds an empty part
        // in whatever text it is given.
        if (*c.report)
            EXPECT_TRUE(holds(report, c.report)) << c.xml;
        else
            EXPECT_EQ(report, "") << c.xml;
    }

    // The other counts follow the same rule.
    Parsed parsed("<Cell ncells=\"-3\"/><Value veclen=\"-3\"/>");
    CellTag cell;
    ValueTag value;
    // The inner EXPECT_FALSE runs while standard error is captured, so one statement checks both
    // the failing return and the text that explains it.
    EXPECT_TRUE(holds(stderrOf([&] { EXPECT_FALSE(cell.read(parsed.parent)); }),
                      "Invalid 'ncells' value '-3' in <Cell>."));
    EXPECT_TRUE(holds(stderrOf([&] { EXPECT_FALSE(value.read(parsed.parent)); }),
                      "Invalid 'veclen' value '-3' in <Value>."));
    // A refused count leaves its flag unset, just as if the attribute were absent.
    EXPECT_FALSE(cell.hasNCells());
    EXPECT_FALSE(value.hasVeclen());
}

TEST(StructureTags, ObjectBoxes)
{
    // The external corners of a new ObjectTag. Each case in which no external box is accepted
    // expects to find them unchanged.
    const Vector3<float> fresh_min(-3, -3, -3), fresh_max(3, 3, 3);
    struct Case {
        const char* name;
        const char* attributes;
        bool ok;
        bool hasExternal;
        Vector3<float> externalMin, externalMax;
        // Of the object box this table checks the flag alone; its corners are compared in the
        // write test further down.
        bool hasObject;
        const char* report;
    };
    // Six numbers form a box, the first three being the minimum corner and the last three the
    // maximum; a seventh is ignored. Runs of blanks and line ends separate numbers, so the third
    // case yields (0.5, 1, 2) and (3, 4, 50). Commas do not separate, which makes "0,1,2,3,4,5" a
    // single token and too few components. The external box is handled first: when it is bad, the
    // read ends and the valid object_coord beside it is not taken.
    const Case cases[] = {
        {"six", "external_coord=\"0 1 2 3 4 5\"", true, true, {0, 1, 2}, {3, 4, 5}, false, ""},
        {"seven", "external_coord=\"0 1 2 3 4 5 6\"", true, true, {0, 1, 2}, {3, 4, 5}, false,
         ""},
        {"blank runs and lines", "external_coord=\"  0.5   1\n2\n\n3 4   5e1 \"", true, true,
         {0.5f, 1, 2}, {3, 4, 50}, false, ""},
        {"five", "external_coord=\"0 1 2 3 4\"", false, false, fresh_min, fresh_max, false,
         "6 components are required for 'external_coord' in <Object>\n"},
        {"commas", "external_coord=\"0,1,2,3,4,5\"", false, false, fresh_min, fresh_max, false,
         "6 components are required for 'external_coord' in <Object>\n"},
        {"bad external stops before object", "external_coord=\"1\" object_coord=\"0 0 0 1 1 1\"",
         false, false, fresh_min, fresh_max, false, "'external_coord'"},
        {"object only", "object_coord=\"0 0 0 1 1 1\"", true, false, fresh_min, fresh_max, true,
         ""},
        {"bad object", "object_coord=\"0 0 0 1 1\"", false, false, fresh_min, fresh_max, false,
         "6 components are required for 'object_coord' in <Object>\n"},
        {"empty", "external_coord=\"\"", true, false, fresh_min, fresh_max, false, ""},
    };
    for (const Case& c : cases) {
        Parsed parsed(std::string("<Object type=\"UnstructuredVolumeObject\" ") + c.attributes +
                      "/>");
        ObjectTag tag;
        bool ok = !c.ok;
        const std::string report = stderrOf([&] { ok = tag.read(parsed.parent); });
        EXPECT_EQ(ok, c.ok) << c.name;
        // Expected in the failing cases as well, so the type has to be stored before either box is
        // parsed.
        EXPECT_EQ(tag.type(), "UnstructuredVolumeObject") << c.name;
        EXPECT_EQ(tag.hasExternalCoord(), c.hasExternal) << c.name;
        EXPECT_EQ(xyz(tag.minExternalCoord()), xyz(c.externalMin)) << c.name;
        EXPECT_EQ(xyz(tag.maxExternalCoord()), xyz(c.externalMax)) << c.name;
        EXPECT_EQ(tag.hasObjectCoord(), c.hasObject) << c.name;
        if (*c.report)
            EXPECT_TRUE(holds(report, c.report)) << c.name;
        else
            EXPECT_EQ(report, "") << c.name;
    }
}

TEST(StructureTags, RequiredAttributesOnWriting)
{
    // All writes of this test share one parent. Its first child is still null after each refused
    // write, which shows that the required attribute is checked before an element is appended.
    orvi::XMLElement parent("P");
    ObjectTag object;
    UnstructuredVolumeObjectTag volume;
    ValueTag value;
    // A label does not make a Value element complete: veclen is the attribute the write insists
    // on.
    value.setLabel("pressure");
    struct Case {
        TagBase* tag;
        const char* report;
    };
    const Case cases[] = {
        {&object, "'type' is not specified in <Object>."},
        {&volume, "'cell_type' is not specified in <UnstructuredVolumeObject>."},
        {&value, "'veclen' is not specified in <Value>."},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(holds(stderrOf([&] { EXPECT_FALSE(c.tag->write(&parent)); }), c.report));
        EXPECT_EQ(parent.FirstChild(), nullptr) << c.report;
    }

    // Optional counts are simply left out; an empty cell type is written.
    NodeTag node;
    CellTag cell;
    // Setting an empty string still marks the cell type as given, so the write that was refused
    // above now succeeds.
    volume.setCellType("");
    ASSERT_TRUE(node.write(&parent));
    ASSERT_TRUE(cell.write(&parent));
    ASSERT_TRUE(volume.write(&parent));
    EXPECT_EQ(attributes(node.node()), Texts{});
    EXPECT_EQ(attributes(cell.node()), Texts{});
    EXPECT_EQ(attributes(volume.node()), Texts{"cell_type="});
}

TEST(StructureTags, WrittenAttributesInOrderAndForm)
{
    orvi::XMLElement parent("P");
    ObjectTag object;
    object.setType("UnstructuredVolumeObject");
    // The object box is set before the external one, yet external_coord is expected first in the
    // output. The order of attributes belongs to write() and does not depend on the order of the
    // setter calls; the value tag below, filled from maximum to label, shows the same.
    object.setMinMaxObjectCoords({0.1f, -2, 1234567}, {1e-7f, 3, 4});
    object.setMinMaxExternalCoords({-3, -3, -3}, {3, 3, 3});
    ValueTag value;
    value.setMaxValue(0.123456789);
    value.setMinValue(0.1);
    value.setVeclen(3);
    value.setLabel("velocity");
    NodeTag node;
    // This is 2 to the power of 32 and does not fit 32 bits, so the count must stay wider than
    // that on its way into the text. Reading refuses such a count, and the node takes no part in
    // the read-back below.
    node.setNNodes(4294967296ull);
    ASSERT_TRUE(object.write(&parent));
    ASSERT_TRUE(value.write(&parent));
    ASSERT_TRUE(node.write(&parent));
    // Floating values are written with six significant digits: 1234567 becomes 1.23457e+06.
    EXPECT_EQ(attributes(object.node()),
              (Texts{"type=UnstructuredVolumeObject", "external_coord=-3 -3 -3 3 3 3",
                     "object_coord=0.1 -2 1.23457e+06 1e-07 3 4"}));
    EXPECT_EQ(attributes(value.node()), (Texts{"label=velocity", "veclen=3", "min_value=0.1",
                                               "max_value=0.123457"}));
    EXPECT_EQ(attributes(node.node()), Texts{"nnodes=4294967296"});

    // Read back: six significant digits survive.
    ObjectTag objectBack;
    ValueTag valueBack;
    ASSERT_TRUE(objectBack.read(&parent));
    ASSERT_TRUE(valueBack.read(&parent));
    EXPECT_EQ(xyz(objectBack.minExternalCoord()), xyz(Vector3<float>(-3, -3, -3)));
    EXPECT_EQ(xyz(objectBack.maxObjectCoord()), xyz(Vector3<float>(1e-7f, 3, 4)));
    // The text 1.23457e+06 stands for 1234570, so the value comes back 3 larger than the 1234567
    // that was set.
    EXPECT_EQ(objectBack.minObjectCoord().z(), 1234570.0f);
    EXPECT_EQ(valueBack.minValue(), 0.1);
    EXPECT_EQ(valueBack.maxValue(), 0.123457);
    EXPECT_EQ(valueBack.label(), "velocity");
    EXPECT_EQ(valueBack.veclen(), 3u);
}

TEST(StructureTags, SecondReadKeepsWhatTheElementLacks)
{
    // The second element has neither label nor minimum. A read overwrites what it finds and leaves
    // the rest, so "p" and -1 survive while veclen goes from 2 to 1. Use a new tag wherever values
    // of an earlier element must not show through.
    Parsed first("<Value label=\"p\" veclen=\"2\" min_value=\"-1\" max_value=\"5\"/>");
    Parsed second("<Value veclen=\"1\" max_value=\"7.5x\"/>");
    ValueTag tag;
    ASSERT_TRUE(tag.read(first.parent));
    ASSERT_TRUE(tag.read(second.parent));
    EXPECT_TRUE(tag.hasLabel());
    EXPECT_EQ(tag.label(), "p");
    EXPECT_EQ(tag.veclen(), 1u);
    EXPECT_EQ(tag.minValue(), -1.0);
    // Trailing text is dropped for floating values too: "7.5x" gives 7.5.
    EXPECT_EQ(tag.maxValue(), 7.5);
    EXPECT_TRUE(tag.hasMinValue());
}

TEST(StructureTags, VolumeDocumentRoundTrip)
{
    orvi_test::ScratchDir dir;
    const std::string path = dir.file("volume.orviml");
    {
        // The writing half has its own scope, so nothing but the file reaches the reading half.
        orvi::XMLDocument document;
        document.insert(orvi::XMLDeclaration("1.0", "", ""));
        ORVIMLTag root;
        // Each write hangs its element below the node it is given, so a parent has to be written
        // before its children can use its node().
        ASSERT_TRUE(root.write(&document));
        ObjectTag object;
        object.setType("UnstructuredVolumeObject");
        ASSERT_TRUE(object.write(root.node()));
        UnstructuredVolumeObjectTag volume;
        volume.setCellType("quadratic tetrahedra");
        ASSERT_TRUE(volume.write(object.node()));
        NodeTag node;
        node.setNNodes(10);
        ASSERT_TRUE(node.write(volume.node()));
        ValueTag value;
        value.setVeclen(1);
        ASSERT_TRUE(value.write(node.node()));
        CoordTag coord;
        ASSERT_TRUE(coord.write(node.node()));
        CellTag cell;
        cell.setNCells(1);
        ASSERT_TRUE(cell.write(volume.node()));
        ConnectionTag connection;
        ASSERT_TRUE(connection.write(cell.node()));
        ASSERT_TRUE(document.write(path));
    }
    // An outside parser judges the file first, since a writer and a reader sharing one mistake
    // would still agree with each other.
    EXPECT_TRUE(orvi_test::wellFormed(path));

    orvi::XMLDocument document;
    ASSERT_TRUE(document.read(path));
    ORVIMLTag root;
    ObjectTag object;
    UnstructuredVolumeObjectTag volume;
    NodeTag node;
    ValueTag value;
    CoordTag coord;
    CellTag cell;
    ConnectionTag connection;
    ASSERT_TRUE(root.read(&document));
    ASSERT_TRUE(object.read(root.node()));
    ASSERT_TRUE(volume.read(object.node()));
    // The cell group is read before the node group: the order of siblings
    // does not matter.
    ASSERT_TRUE(cell.read(volume.node()));
    ASSERT_TRUE(connection.read(cell.node()));
    ASSERT_TRUE(node.read(volume.node()));
    ASSERT_TRUE(coord.read(node.node()));
    ASSERT_TRUE(value.read(node.node()));
    EXPECT_EQ(object.type(), "UnstructuredVolumeObject");
    // Attributes that were not set before writing must come back as absent, not as present with a
    // default value.
    EXPECT_FALSE(object.hasExternalCoord());
    EXPECT_EQ(volume.cellType(), "quadratic tetrahedra");
    EXPECT_EQ(node.nnodes(), 10u);
    EXPECT_EQ(cell.ncells(), 1u);
    EXPECT_EQ(value.veclen(), 1u);
    EXPECT_FALSE(value.hasLabel());
    EXPECT_FALSE(value.hasMinValue());
    // Coord is under Node, not under the volume.
    EXPECT_TRUE(holds(stderrOf([&] { EXPECT_FALSE(coord.read(volume.node())); }),
                      "Cannot find <Coord>."));
}

} // namespace
