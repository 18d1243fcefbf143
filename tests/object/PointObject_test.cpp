/*
 * Exercises a point object built from shared arrays of coordinates, colours, normals and sizes.
 * Colours and sizes hold either one element for the whole object or one per point, and much of the
 * file checks how constructors and add choose between the two forms. Equal pointers and share
 * counts show where arrays are shared, while contents() compares them by value. Histogram tables
 * follow rules of their own: they belong to one object and are not carried along by copying,
 * assigning or clearing. Casting from the base class and the printed form are checked last.
 */
#include "lib/object/PointObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

using orvi::FrequencyTable;
using orvi::ObjectBase;
using orvi::PointObject;
using orvi::RGBColor;
using orvi::ValueArray;
using Vec = orvi::Vector3<float>;

// Lets a test write a braced list where an array of floats is needed.
ValueArray<float> floats(std::vector<float> values)
{
    return ValueArray<float>(values);
}

ValueArray<unsigned char> bytes(std::vector<unsigned char> values)
{
    return ValueArray<unsigned char>(values);
}

// Copies the elements out, so that EXPECT_EQ compares values; comparing pointer() instead tells
// whether two objects use the same buffer.
template <typename T>
std::vector<T> contents(const ValueArray<T>& array)
{
    return std::vector<T>(array.begin(), array.end());
}

// A point object that fills its histograms the way the samplers do.
class Histograms : public PointObject {
public:
    using PointObject::PointObject;
    using PointObject::colorHistogramTable;
    using PointObject::opacityHistogramTable;

    // Gives both histogram arrays the same length. Assigning new arrays drops the old ones, so
    // table pointers taken before a call no longer refer to the object's tables.
    void makeTables(size_t count)
    {
        m_colorHistogram = ValueArray<FrequencyTable>(count);
        m_opacityHistogram = ValueArray<FrequencyTable>(count);
    }
};

// An object that is no geometry at all, to fail the first check in DownCast.
class OtherObject : public ObjectBase {
public:
    OtherObject() : ObjectBase(true) {}
    ObjectType objectType() const override { return Volume; }
};

// A geometry object whose type value 3 is not Point. It passes the geometry check in DownCast and
// fails the point check.
class OtherGeometry : public orvi::GeometryObjectBase {
public:
    GeometryType geometryType() const override { return static_cast<GeometryType>(3); }
};

TEST(PointObject, ConstructorsFillColoursNormalsAndSizes)
{
    // Two points, so a full colour or normal array has six elements and a full size array has two.
    const ValueArray<float> coords = floats({0, 0, 0, 1, 1, 1});
    const ValueArray<float> normals = floats({0, 0, 1, 0, 1, 0});
    const ValueArray<unsigned char> colors = bytes({1, 2, 3, 4, 5, 6});
    const ValueArray<float> sizes = floats({2, 3});
    const RGBColor red(255, 0, 0);

    struct Case {
        const char* name;
        PointObject object;
        std::vector<unsigned char> colors;
        size_t normals;
        std::vector<float> sizes;
    };
    // The element type picks the constructor: an array of bytes in second place is colours, an
    // array of floats is normals. A single colour or size is stored once and not repeated for the
    // points. Leaving out the sizes gives one size of 1. Colours differ: coordinates alone give
    // white, while the form with normals and sizes leaves the colours empty. The normals column
    // counts floats, so 6 means two vectors.
    const Case cases[] = {
        {"colors normals sizes", PointObject(coords, colors, normals, sizes), {1, 2, 3, 4, 5, 6},
         6, {2, 3}},
        {"colors normals size", PointObject(coords, colors, normals, 4.0f), {1, 2, 3, 4, 5, 6}, 6,
         {4}},
        {"color normals sizes", PointObject(coords, red, normals, sizes), {255, 0, 0}, 6, {2, 3}},
        {"normals sizes", PointObject(coords, normals, sizes), {}, 6, {2, 3}},
        {"color normals size", PointObject(coords, red, normals, 4.0f), {255, 0, 0}, 6, {4}},
        {"colors sizes", PointObject(coords, colors, sizes), {1, 2, 3, 4, 5, 6}, 0, {2, 3}},
        {"color sizes", PointObject(coords, red, sizes), {255, 0, 0}, 0, {2, 3}},
        {"colors size", PointObject(coords, colors, 4.0f), {1, 2, 3, 4, 5, 6}, 0, {4}},
        {"color size", PointObject(coords, red, 4.0f), {255, 0, 0}, 0, {4}},
        {"coords", PointObject(coords), {255, 255, 255}, 0, {1}},
        {"none", PointObject(), {}, 0, {1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(contents(c.object.colors()), c.colors) << c.name;
        EXPECT_EQ(c.object.normals().size(), c.normals) << c.name;
        EXPECT_EQ(contents(c.object.sizes()), c.sizes) << c.name;
        EXPECT_EQ(c.object.getColorHistogram().size(), 0u) << c.name;
        EXPECT_EQ(c.object.getOpacityHistogram().size(), 0u) << c.name;
    }
    // The constructor takes a share of the array and does not copy its elements.
    EXPECT_EQ(PointObject(coords, normals, sizes).sizes().pointer(), sizes.pointer());
    EXPECT_EQ(PointObject().nvertices(), 0u);
    // Even an object without points has a size at index 0.
    EXPECT_FLOAT_EQ(PointObject().size(0), 1.0f);
    EXPECT_STREQ(PointObject().className(), "orvi::PointObject");
    EXPECT_EQ(PointObject().geometryType(), orvi::GeometryObjectBase::Point);
    EXPECT_EQ(PointObject().objectType(), ObjectBase::Geometry);
}

TEST(PointObject, SetSizeAndClearKeepTheHistograms)
{
    Histograms object(floats({0, 0, 0, 1, 1, 1}), RGBColor(1, 2, 3), floats({5, 6}));
    object.makeTables(5);
    // One size replaces the two given at construction and applies to the whole object.
    object.setSize(2.5f);
    EXPECT_EQ(object.nsizes(), 1u);
    EXPECT_FLOAT_EQ(object.size(0), 2.5f);

    const ValueArray<float> sizes = floats({7, 8});
    object.setSizes(sizes);
    // The argument is the object's own array. Setting it must neither lose the buffer nor leave an
    // extra share, so the count below stays at two: the local array and the object.
    object.setSizes(object.sizes());
    EXPECT_EQ(object.sizes().pointer(), sizes.pointer());
    EXPECT_EQ(sizes.counter()->value(), 2u);

    object.setMinMaxObjectCoords(Vec(0, 0, 0), Vec(1, 1, 1));
    // Clearing gives up the vertex arrays, which drops the share count of sizes to one. The size
    // array ends up empty, not back at the default of 1, and the box and both histogram arrays
    // stay.
    object.clear();
    EXPECT_EQ(object.nvertices(), 0u);
    EXPECT_EQ(object.nsizes(), 0u);
    EXPECT_EQ(object.ncolors(), 0u);
    EXPECT_EQ(sizes.counter()->value(), 1u);
    EXPECT_TRUE(object.hasMinMaxObjectCoords());
    EXPECT_EQ(object.getColorHistogram().size(), 5u);
    EXPECT_EQ(object.getOpacityHistogram().size(), 5u);
}

TEST(PointObject, CopiesShareArraysButNeverHistograms)
{
    Histograms source(floats({1, 2, 3}), bytes({9, 9, 9}), floats({0, 0, 1}), floats({4}));
    source.makeTables(5);
    source.setName("cloud");

    const Histograms copy(source);
    EXPECT_EQ(copy.name(), "cloud");
    EXPECT_EQ(copy.coords().pointer(), source.coords().pointer());
    EXPECT_EQ(copy.colors().pointer(), source.colors().pointer());
    EXPECT_EQ(copy.normals().pointer(), source.normals().pointer());
    EXPECT_EQ(copy.sizes().pointer(), source.sizes().pointer());
    // The source has five tables in each array, but a copy starts with none.
    EXPECT_EQ(copy.getColorHistogram().size(), 0u);
    EXPECT_EQ(copy.getOpacityHistogram().size(), 0u);

    Histograms assigned(floats({5, 5, 5, 6, 6, 6}));
    // A table count different from the source's shows below that assignment leaves the target's
    // own histograms alone.
    assigned.makeTables(2);
    assigned = source;
    // Self-assignment must keep the arrays just taken over and the number of shares; the count of
    // 3 below would reveal a share lost or gained.
    assigned = assigned;
    EXPECT_EQ(assigned.coords().pointer(), source.coords().pointer());
    EXPECT_EQ(assigned.sizes().pointer(), source.sizes().pointer());
    EXPECT_EQ(assigned.getColorHistogram().size(), 2u);
    EXPECT_NE(assigned.getColorHistogram().pointer(), source.getColorHistogram().pointer());
    // One share each: the source, the copy and the assigned object.
    EXPECT_EQ(source.sizes().counter()->value(), 3u);

    // A change to an element is seen through every holder.
    const_cast<float&>(source.coords()[0]) = 42;
    // The write above went through the source, yet copy and assigned read 42, since all three use
    // one coordinate buffer. Code that edits elements in place must reckon with this.
    EXPECT_FLOAT_EQ(copy.coord(0).x(), 42);
    EXPECT_FLOAT_EQ(assigned.coord(0).x(), 42);

    Histograms deep;
    deep.makeTables(1);
    // deepCopy gives the target buffers of its own with equal contents, and takes the name too.
    // The one histogram table made before stays: it is neither replaced by the source's five nor
    // removed.
    deep.deepCopy(source);
    EXPECT_NE(deep.sizes().pointer(), source.sizes().pointer());
    EXPECT_NE(deep.coords().pointer(), source.coords().pointer());
    EXPECT_EQ(contents(deep.sizes()), contents(source.sizes()));
    EXPECT_EQ(contents(deep.coords()), contents(source.coords()));
    EXPECT_EQ(deep.name(), "cloud");
    EXPECT_EQ(deep.getColorHistogram().size(), 1u);
}

TEST(PointObject, AddIntoAnEmptyObjectSharesTheOthersArraysAndBoxes)
{
    PointObject other(floats({1, 2, 3, 4, 5, 6}), RGBColor(1, 1, 1), floats({0, 0, 1, 0, 1, 0}),
                      floats({2, 3}));
    other.setMinMaxObjectCoords(Vec(1, 2, 3), Vec(4, 5, 6));
    other.setMinMaxExternalCoords(Vec(0, 0, 0), Vec(10, 10, 10));

    PointObject object;
    // With no points of its own, the object takes over the other's arrays by sharing and builds no
    // merged ones.
    object += other;
    EXPECT_EQ(object.coords().pointer(), other.coords().pointer());
    EXPECT_EQ(object.normals().pointer(), other.normals().pointer());
    EXPECT_EQ(object.colors().pointer(), other.colors().pointer());
    EXPECT_EQ(object.sizes().pointer(), other.sizes().pointer());
    // The boxes are taken over too, not merged with the default -3..3; a merge would give -3 here
    // in place of 3.
    EXPECT_EQ(object.minObjectCoord()[2], 3);
    EXPECT_EQ(object.maxExternalCoord()[0], 10);
    EXPECT_TRUE(object.hasMinMaxExternalCoords());
}

TEST(PointObject, AddMergesColoursSizesAndNormals)
{
    // Two points plus three points make the five that the loop expects, in that order.
    const ValueArray<float> two = floats({0, 0, 0, 1, 1, 1});
    const ValueArray<float> three = floats({2, 2, 2, 3, 3, 3, 4, 4, 4});
    const RGBColor red(255, 0, 0), blue(0, 0, 255);
    const ValueArray<float> none;
    using UC = std::vector<unsigned char>;
    using F = std::vector<float>;

    struct Case {
        const char* name;
        PointObject a, b;
        UC colors;
        F sizes;
        F normals;
    };
    // One colour or size survives the merge if both sides have a single equal one. Otherwise the
    // result holds one per point, with a single value repeated for its side: sizes {5, 6} and 7
    // become {5, 6, 7, 7, 7}. If one side alone has normals, the other's points get zero vectors,
    // so two points without normals add six zeros. An empty colour array counts as white and an
    // empty size array as 1. NaN differs from itself, so two single NaN sizes are spread over all
    // five points.
    const Case cases[] = {
        {"equal colours, different sizes", PointObject(two, red, 1.0f),
         PointObject(three, red, 2.0f), {255, 0, 0}, {1, 1, 2, 2, 2}, {}},
        {"different colours, equal sizes", PointObject(two, red, 3.0f),
         PointObject(three, blue, 3.0f), UC{255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255},
         {3}, {}},
        {"normals only first", PointObject(two, red, floats({0, 0, 1, 0, 1, 0}), 1.0f),
         PointObject(three, red, 1.0f), {255, 0, 0}, {1},
         {0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"normals only second", PointObject(two, red, 1.0f),
         PointObject(three, red, floats({1, 0, 0, 2, 0, 0, 3, 0, 0}), 1.0f), {255, 0, 0}, {1},
         {0, 0, 0, 0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0}},
        {"per point and one", PointObject(two, bytes({1, 1, 1, 2, 2, 2}), floats({5, 6})),
         PointObject(three, blue, 7.0f), UC{1, 1, 1, 2, 2, 2, 0, 0, 255, 0, 0, 255, 0, 0, 255},
         {5, 6, 7, 7, 7}, {}},
        {"one and per point", PointObject(two, blue, 7.0f),
         PointObject(three, bytes({1, 1, 1, 2, 2, 2, 3, 3, 3}), floats({4, 5, 6})),
         UC{0, 0, 255, 0, 0, 255, 1, 1, 1, 2, 2, 2, 3, 3, 3}, {7, 7, 4, 5, 6}, {}},
        {"no colours count as white", PointObject(two, none, none),
         PointObject(three, blue, 1.0f), UC{255, 255, 255, 255, 255, 255, 0, 0, 255, 0, 0, 255,
                                            0, 0, 255}, {1}, {}},
        {"nan sizes never equal", PointObject(two, red, NAN), PointObject(three, red, NAN),
         {255, 0, 0}, {NAN, NAN, NAN, NAN, NAN}, {}},
    };
    for (const Case& c : cases) {
        // The cases are const, so the merge runs on a copy, which at this moment shares its arrays
        // with c.a.
        PointObject a(c.a);
        a.add(c.b);
        EXPECT_EQ(a.nvertices(), 5u) << c.name;
        EXPECT_EQ(contents(a.coords()),
                  (F{0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4})) << c.name;
        EXPECT_EQ(contents(a.colors()), c.colors) << c.name;
        // The count is asserted first, so that the loop below does not index past the sizes.
        ASSERT_EQ(a.nsizes(), c.sizes.size()) << c.name;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            // NaN fails any equality test, so sizes are compared one by one and not through
            // contents().
            if (std::isnan(c.sizes[i])) {
                EXPECT_TRUE(std::isnan(a.size(i))) << c.name;
            } else {
                EXPECT_FLOAT_EQ(a.size(i), c.sizes[i]) << c.name;
            }
        }
        EXPECT_EQ(contents(a.normals()), c.normals) << c.name;
        EXPECT_EQ(c.b.nvertices(), 3u) << c.name << ": the other is unchanged";
    }
}

TEST(PointObject, AddSetsBothBoxesToTheMergedBox)
{
    PointObject a(floats({0, 0, 0, 1, 1, 1}));
    // This wide external box must not survive: add overwrites it with the merged object box, which
    // is why x ends as -2..1 below and not as -50..50.
    a.setMinMaxExternalCoords(Vec(-50, -50, -50), Vec(50, 50, 50));
    PointObject b(floats({-2, 0.5f, 4}));
    // With a single vertex both corners of b's box are (-2, 0.5, 4). Merged with a's (0, 0,
    // 0)..(1, 1, 1) this gives a minimum of (-2, 0, 0) and a maximum of (1, 1, 4).
    b.updateMinMaxCoords();
    a.add(b);
    // a had no object box: its vertices give (0, 0, 0)..(1, 1, 1) first.
    EXPECT_EQ(a.minObjectCoord()[0], -2);
    EXPECT_EQ(a.minObjectCoord()[1], 0);
    EXPECT_EQ(a.maxObjectCoord()[2], 4);
    EXPECT_EQ(a.minExternalCoord()[0], -2);
    EXPECT_EQ(a.maxExternalCoord()[0], 1);
    EXPECT_EQ(a.maxExternalCoord()[2], 4);

    // An other that never got a box contributes the default -3..3.
    PointObject c(floats({0, 0, 0}));
    c.setMinMaxObjectCoords(Vec(0, 0, 0), Vec(1, 1, 1));
    c.add(PointObject(floats({0.5f, 0.5f, 0.5f})));
    // The added point at 0.5 lies inside c's box, so -3 and 3 can come from the other's default
    // box alone. Unlike the left side, the other's box is not worked out from its vertices.
    EXPECT_EQ(c.minObjectCoord()[0], -3);
    EXPECT_EQ(c.maxObjectCoord()[0], 3);

    // Adding an object to itself doubles its points.
    PointObject d(floats({1, 2, 3}), RGBColor(1, 2, 3), 2.0f);
    // Source and target are the same object here, so add must have read the old arrays before it
    // replaces them. The colour and the size equal themselves and stay single.
    d.add(d);
    EXPECT_EQ(contents(d.coords()), (std::vector<float>{1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(d.nsizes(), 1u);
    EXPECT_EQ(d.ncolors(), 1u);
}

TEST(PointObject, DownCastReportsAndReturnsNullOnAMismatch)
{
    PointObject point;
    ObjectBase* base = &point;
    // Both overloads, for plain and for const pointers, must give back the same address.
    EXPECT_EQ(PointObject::DownCast(base), &point);
    EXPECT_EQ(PointObject::DownCast(static_cast<const ObjectBase*>(base)), &point);

    OtherObject volume;
    // A mismatch is reported on stderr. Google Test allows one capture at a time, so each one is
    // ended by GetCapturedStderr before the next begins.
    testing::internal::CaptureStderr();
    EXPECT_EQ(PointObject::DownCast(&volume), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Input object is not a geometry object."), std::string::npos) << err;
    // DownCast stops at the first failed check, so the message about point objects must not appear
    // as well.
    EXPECT_EQ(err.find("point object"), std::string::npos) << err;

    OtherGeometry lines;
    testing::internal::CaptureStderr();
    EXPECT_EQ(PointObject::DownCast(static_cast<const ObjectBase*>(&lines)), nullptr);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Input object is not a point object."), std::string::npos) << err;
    EXPECT_EQ(err.find("geometry object"), std::string::npos) << err;
}

TEST(PointObject, HistogramTableOnlyForTransferFunctionsOneToFive)
{
    Histograms object;
    // Transfer functions are numbered from 1, and number n uses table n - 1. Without tables the
    // lookup returns null, not a pointer into an empty array.
    EXPECT_EQ(object.colorHistogramTable(1), nullptr) << "no tables yet";
    object.makeTables(PointObject::NumberOfHistograms);
    for (int number = 1; number <= 5; ++number) {
        EXPECT_EQ(object.colorHistogramTable(number), &object.getColorHistogram()[number - 1]);
        EXPECT_EQ(object.opacityHistogramTable(number),
                  &object.getOpacityHistogram()[number - 1]);
    }
    for (int number : {0, -1, 6, 1000}) {
        EXPECT_EQ(object.colorHistogramTable(number), nullptr) << number;
        EXPECT_EQ(object.opacityHistogramTable(number), nullptr) << number;
    }
    // With two tables, number 3 is within 1 to 5 but beyond the array, so the length has to be
    // checked as well as the number.
    object.makeTables(2);
    EXPECT_NE(object.colorHistogramTable(2), nullptr);
    EXPECT_EQ(object.colorHistogramTable(3), nullptr);

    object.makeTables(PointObject::NumberOfHistograms);
    FrequencyTable* table = object.colorHistogramTable(3);
    // The pointer leads into the object's own array: bins set through it for number 3 appear at
    // index 2, and the neighbour at index 0 keeps none.
    table->setNBins(4);
    table->allocate();
    EXPECT_EQ(object.getColorHistogram()[2].nbins(), 4u);
    EXPECT_EQ(object.getColorHistogram()[0].nbins(), 0u);
}

TEST(PointObject, PrintsTypeGeometryAndSizes)
{
    // Two sizes for one vertex show that the printed counts are plain array lengths. No box was
    // set, so the default -3..3 is printed along with the flags saying false, and the text ends
    // without a newline.
    PointObject object(floats({1, 2, 3}), RGBColor(1, 2, 3), floats({4, 5}));
    std::ostringstream os;
    os << object;
    EXPECT_EQ(os.str(),
              "Object type:  point object\n"
              "Name: unknown\n"
              "Set of min/max object coord:  false\n"
              "Set of min/max external coord:  false\n"
              "Min object coord:  -3 -3 -3\n"
              "Max object coord:  3 3 3\n"
              "Min external coord:  -3 -3 -3\n"
              "Max external coord:  3 3 3\n"
              "Object center:  0 0 0\n"
              "External position:  0 0 0\n"
              "Normalize parameter:  0 0 0\n"
              "Number of vertices:  1\n"
              "Number of colors:  1\n"
              "Number of normal vectors:  0\n"
              "Number of sizes:  2");
}

} // namespace
