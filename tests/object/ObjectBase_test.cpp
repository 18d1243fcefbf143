/*
 * Checks how an object derives its centre, external position and scaling factors from two boxes,
 * how it maps points and applies transforms, and how geometry objects hold their arrays. Two small
 * subclasses supply the type queries: one answers with a chosen type, the other inherits the
 * geometry constructors and reports points. The tests build their own objects, so no object state
 * passes from one test to the next. Array ownership is observed from outside, by comparing data
 * pointers and by reading the reference counter of a handle that the test keeps.
 */
#include "lib/object/GeometryObjectBase.h"
#include "lib/object/ObjectBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

namespace {

using orvi::GeometryObjectBase;
using orvi::ObjectBase;
using orvi::RGBColor;
using orvi::ValueArray;
using Vec = orvi::Vector3<float>;

// Reports whatever type it was built with, so the DownCast test can use it as an object of the
// wrong kind. The default of Volume lets tests that do not depend on the type build it without
// arguments.
class PlainObject : public ObjectBase {
public:
    explicit PlainObject(ObjectType type = Volume) : ObjectBase(false), m_type(type) {}
    ObjectType objectType() const override { return m_type; }

private:
    ObjectType m_type;
};

class Geometry : public GeometryObjectBase {
public:
    using GeometryObjectBase::GeometryObjectBase;
    GeometryType geometryType() const override { return Point; }
};

// Compares axis by axis. EXPECT_FLOAT_EQ fails when either side is NaN, so an expected NaN is
// checked with isnan instead. Infinities need no branch of their own, because equal infinities
// compare as equal.
void expectVec(const Vec& actual, const Vec& expected, const std::string& what)
{
    for (size_t i = 0; i < 3; ++i) {
        if (std::isnan(expected[i])) {
            EXPECT_TRUE(std::isnan(actual[i])) << what << " axis " << i;
        } else {
            EXPECT_FLOAT_EQ(actual[i], expected[i]) << what << " axis " << i;
        }
    }
}

ValueArray<float> floats(std::initializer_list<float> values)
{
    return ValueArray<float>(std::vector<float>(values));
}

// The stream is in hex before the object is printed. The printer writes its booleans as words, yet
// the caller must find the stream's format flags just as they were.
TEST(ObjectBase, FreshObjectPrintsItsDefaultsAndRestoresTheStream)
{
    PlainObject object;
    EXPECT_EQ(object.name(), "unknown");
    EXPECT_TRUE(object.isShown());
    EXPECT_STREQ(object.className(), "orvi::ObjectBase");

    std::ostringstream os;
    os << std::hex;
    const std::ios_base::fmtflags before = os.flags();
    os << object;
    EXPECT_EQ(os.str(),
              "Name: unknown\n"
              "Set of min/max object coord:  false\n"
              "Set of min/max external coord:  false\n"
              "Min object coord:  -3 -3 -3\n"
              "Max object coord:  3 3 3\n"
              "Min external coord:  -3 -3 -3\n"
              "Max external coord:  3 3 3\n"
              "Object center:  0 0 0\n"
              "External position:  0 0 0\n"
              "Normalize parameter:  0 0 0");
    EXPECT_EQ(os.flags(), before);
    // Passing an empty string to str() clears the text but not the format flags. A leftover
    // boolalpha would now print true instead of 1, and a lost hex would print 255 instead of ff.
    os.str("");
    os << true << ' ' << 255;
    EXPECT_EQ(os.str(), "1 ff");
}

// The centre is the midpoint of the object box, the position is the midpoint of the external box,
// and the factor on an axis is external extent over object extent. In "plain" the default external
// extent is 6, so extents 2, 4 and 8 give 3, 1.5 and 0.75.
TEST(ObjectBase, BoxSettersRecomputeCentrePositionAndFactors)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        Vec minObject, maxObject;
        bool external;  // set the external box below, else keep the default -3..3
        Vec minExternal, maxExternal;
        Vec centre, position, normalize;
    };
    // An axis with an extent below 1e-6 takes the larger factor of the other two: 6/2 = 3 and 6/4
    // = 1.5 give 3 for the flat z. When no axis has an extent, the division shows through: 6/0 is
    // infinity and 0/0 is NaN. A NaN extent fails the "below 1e-6" comparison, so it is not
    // replaced and its factor stays NaN.
    const Case cases[] = {
        {"plain", {0, 0, 0}, {2, 4, 8}, false, {}, {}, {1, 2, 4}, {0, 0, 0}, {3, 1.5f, 0.75f}},
        {"flat z takes the larger other", {0, 0, 5}, {2, 4, 5}, false, {}, {}, {1, 2, 5},
         {0, 0, 0}, {3, 1.5f, 3}},
        {"flat below 1e-6", {0, 0, 0}, {2, 4, 5e-7f}, false, {}, {}, {1, 2, 2.5e-7f},
         {0, 0, 0}, {3, 1.5f, 3}},
        {"point box", {1, 1, 1}, {1, 1, 1}, false, {}, {}, {1, 1, 1}, {0, 0, 0},
         {inf, inf, inf}},
        {"point against point", {1, 1, 1}, {1, 1, 1}, true, {2, 2, 2}, {2, 2, 2}, {1, 1, 1},
         {2, 2, 2}, {nan, nan, nan}},
        {"both boxes", {0, 0, 0}, {1, 2, 4}, true, {10, 10, 10}, {12, 12, 12}, {0.5f, 1, 2},
         {11, 11, 11}, {2, 1, 0.5f}},
        {"nan range is not flat", {0, 0, nan}, {2, 4, 1}, false, {}, {}, {1, 2, nan}, {0, 0, 0},
         {3, 1.5f, nan}},
    };
    for (const Case& c : cases) {
        PlainObject object;
        // The object box is set first, so the second setter has to replace factors already derived
        // from the default external box. In "both boxes" 6 / (1, 2, 4) must become 2 / (1, 2, 4),
        // which is (2, 1, 0.5).
        object.setMinMaxObjectCoords(c.minObject, c.maxObject);
        if (c.external)
            object.setMinMaxExternalCoords(c.minExternal, c.maxExternal);
        EXPECT_TRUE(object.hasMinMaxObjectCoords()) << c.name;
        EXPECT_EQ(object.hasMinMaxExternalCoords(), c.external) << c.name;
        expectVec(object.objectCenter(), c.centre, std::string(c.name) + " centre");
        expectVec(object.externalPosition(), c.position, std::string(c.name) + " position");
        expectVec(object.normalize(), c.normalize, std::string(c.name) + " normalize");
    }
}

// The object box still has its default extent of 6 and the external box is 12 wide, so the factor
// is 12/6 = 2. Using the stored default box does not mark it as set.
TEST(ObjectBase, ExternalSetterAloneRefreshesFromTheStoredObjectBox)
{
    PlainObject object;
    object.setMinMaxExternalCoords(Vec(0, 0, 0), Vec(12, 12, 12));
    EXPECT_FALSE(object.hasMinMaxObjectCoords());
    expectVec(object.objectCenter(), Vec(0, 0, 0), "centre of the default box");
    expectVec(object.externalPosition(), Vec(6, 6, 6), "position");
    expectVec(object.normalize(), Vec(2, 2, 2), "normalize");
}

// The source has a current translation of (2, 3, 4) and a saved one of (1, 2, 3). They differ so
// that the test can tell whether assignment carried both.
TEST(ObjectBase, AssignmentCopiesTransformNameBoxesAndShownFlag)
{
    PlainObject source;
    source.setName("field");
    source.hide();
    source.disableCollision();
    source.translate(Vec(1, 2, 3));
    source.saveXform();
    source.translate(Vec(1, 1, 1));
    source.setMinMaxObjectCoords(Vec(0, 0, 0), Vec(2, 2, 2));

    PlainObject target;
    // Turned on first, so that the false read after the assignment can only have come from the
    // source.
    target.enableCollision();
    target = source;
    EXPECT_EQ(target.name(), "field");
    EXPECT_FALSE(target.isShown());
    EXPECT_FALSE(target.canCollision());
    EXPECT_TRUE(target.hasMinMaxObjectCoords());
    expectVec(target.maxObjectCoord(), Vec(2, 2, 2), "max object");
    expectVec(target.normalize(), Vec(3, 3, 3), "normalize");
    expectVec(target.translation(), Vec(2, 3, 4), "current translation");
    // Resetting returns to the saved transform, which makes the copied saved state visible through
    // translation().
    target.resetXform();
    expectVec(target.translation(), Vec(1, 2, 3), "saved translation");
}

// Acting about a centre c means moving c to the origin, applying the matrix and moving back, so an
// object at the origin ends with the translation c - M * c.
TEST(ObjectBase, RotateAndScaleActAboutTheGivenCentre)
{
    // A quarter turn about z: (x, y) -> (-y, x).
    const orvi::Matrix33<float> quarter(0, -1, 0, 1, 0, 0, 0, 0, 1);
    const Vec centre(1, 1, 0);

    PlainObject rotated;
    // Here M * c is (-1, 1, 0), and (1, 1, 0) minus that is (2, 0, 0).
    rotated.rotate(quarter, centre);
    // The centre stays put; (2, 1, 0) turns to (1, 2, 0).
    expectVec(rotated.translation(), Vec(2, 0, 0), "rotation translation");

    PlainObject scaled;
    // Here M * c is (2, 3, 0), and (1, 1, 0) minus that is (-1, -2, 0).
    scaled.scale(Vec(2, 3, 4), centre);
    expectVec(scaled.translation(), Vec(-1, -2, 0), "scaling translation");
    EXPECT_FLOAT_EQ(scaled[0][0], 2);
    EXPECT_FLOAT_EQ(scaled[1][1], 3);
    EXPECT_FLOAT_EQ(scaled[2][2], 4);
}

TEST(ObjectBase, ObjectToWorldMapsThroughBoxesShiftScaleAndTransform)
{
    PlainObject object;
    object.setMinMaxObjectCoords(Vec(0, 0, 0), Vec(2, 4, 8));
    object.setMinMaxExternalCoords(Vec(-1, -1, -1), Vec(1, 1, 1));
    // Into the external frame: (p - (1, 2, 4)) * (1, 0.5, 0.25) + 0.
    expectVec(object.object_to_world_coordinate(Vec(2, 4, 8), Vec(0, 0, 0), Vec(1, 1, 1)),
              Vec(1, 1, 1), "identity transform");
    // The shift is subtracted before scaling: ((1, 1, 1) - (1, 0, 0)) * (2, 3, 4) = (0, 3, 4).
    // Scaling first would give 1 on x.
    expectVec(object.object_to_world_coordinate(Vec(2, 4, 8), Vec(1, 0, 0), Vec(2, 3, 4)),
              Vec(0, 3, 4), "shift and scale");

    const orvi::Matrix33<float> quarter(0, -1, 0, 1, 0, 0, 0, 0, 1);
    // The qualified call picks the rotation that takes no centre. The point (2, 0, 4) becomes (1,
    // -1, 0) in the external frame, turns to (1, 1, 0) and moves to (11, 21, 30). The translation
    // is applied after the turn and is not itself rotated.
    object.XformControl::rotate(quarter);
    object.translate(Vec(10, 20, 30));
    expectVec(object.object_to_world_coordinate(Vec(2, 0, 4), Vec(0, 0, 0), Vec(1, 1, 1)),
              Vec(11, 21, 30), "rotated and moved");
}

// Arrays passed in are shared, not copied, which the pointer comparisons prove. A single colour is
// stored as three bytes of the object's own. Coordinates alone give one white colour, while
// coordinates with normals give no colour at all.
TEST(GeometryObjectBase, ConstructorsShareArraysAndStoreOneColour)
{
    const ValueArray<float> coords = floats({0, 0, 0, 1, 1, 1});
    const ValueArray<float> normals = floats({0, 0, 1, 0, 1, 0});
    const unsigned char rgb[6] = {1, 2, 3, 4, 5, 6};
    const ValueArray<unsigned char> colors(rgb, 6);
    const RGBColor red(255, 0, 0);

    struct Case {
        const char* name;
        Geometry object;
        size_t colorBytes;
        int firstRed;  // red byte of colour 0, -1 when no colour
        bool sharedColors;
        size_t normalValues;
    };
    const Case cases[] = {
        {"colors and normals", Geometry(coords, colors, normals), 6, 1, true, 6},
        {"color and normals", Geometry(coords, red, normals), 3, 255, false, 6},
        {"normals", Geometry(coords, normals), 0, -1, false, 6},
        {"colors", Geometry(coords, colors), 6, 1, true, 0},
        {"color", Geometry(coords, red), 3, 255, false, 0},
        {"coords alone", Geometry(coords), 3, 255, false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.object.coords().pointer(), coords.pointer()) << c.name;
        EXPECT_EQ(c.object.nvertices(), 2u) << c.name;
        // An assertion rather than an expectation, because color(0) is read next and needs at
        // least one stored colour.
        ASSERT_EQ(c.object.colors().size(), c.colorBytes) << c.name;
        if (c.firstRed >= 0) {
            EXPECT_EQ(c.object.color(0).r(), c.firstRed) << c.name;
        }
        EXPECT_EQ(c.object.colors().pointer() == colors.pointer(), c.sharedColors) << c.name;
        EXPECT_EQ(c.object.normals().size(), c.normalValues) << c.name;
        if (c.normalValues) {
            EXPECT_EQ(c.object.normals().pointer(), normals.pointer()) << c.name;
        }
    }
    const Geometry plain(coords);
    EXPECT_EQ(plain.color(0).g(), 255);
    EXPECT_EQ(plain.color(0).b(), 255);
    EXPECT_EQ(Geometry().nvertices(), 0u);
    EXPECT_EQ(Geometry().colors().size(), 0u);
    // Each object holds one share, dropped with the object.
    const size_t holders = coords.counter()->value();
    {
        const Geometry extra(coords, normals);
        EXPECT_EQ(coords.counter()->value(), holders + 1);
    }
    EXPECT_EQ(coords.counter()->value(), holders);
}

TEST(GeometryObjectBase, SettersSharedCopiesAndClear)
{
    ValueArray<float> coords = floats({1, 2, 3, 4, 5, 6});
    Geometry object;
    object.setCoords(coords);
    // Handing the object its own array back must neither release it nor count it twice. The two
    // shares are the local handle and the object.
    object.setCoords(object.coords());
    EXPECT_EQ(coords.counter()->value(), 2u);
    EXPECT_EQ(object.nvertices(), 2u);
    expectVec(object.coord(1), Vec(4, 5, 6), "coord 1");

    object.setNormals(floats({0, 0, 1}));
    expectVec(object.normal(0), Vec(0, 0, 1), "normal 0");
    EXPECT_EQ(object.nnormals(), 1u);
    object.setColor(RGBColor(9, 8, 7));
    EXPECT_EQ(object.ncolors(), 1u);
    EXPECT_EQ(object.color(0).b(), 7);
    object.setName("cloud");

    Geometry shared;
    // Gives the target an array of its own first, so the shallow copy has something to replace.
    shared.setCoords(floats({7, 7, 7}));
    shared.shallowCopy(object);
    EXPECT_EQ(shared.name(), "cloud");
    EXPECT_EQ(shared.coords().pointer(), coords.pointer());
    EXPECT_EQ(shared.colors().pointer(), object.colors().pointer());
    EXPECT_EQ(coords.counter()->value(), 3u);

    Geometry copy;
    copy.deepCopy(object);
    EXPECT_EQ(copy.name(), "cloud");
    EXPECT_NE(copy.coords().pointer(), coords.pointer());
    // A write through the local handle reaches the shallow copy, which reads 100, but not the deep
    // copy, which keeps 1.
    coords[0] = 100;
    EXPECT_FLOAT_EQ(shared.coord(0).x(), 100);
    EXPECT_FLOAT_EQ(copy.coord(0).x(), 1);
    EXPECT_EQ(copy.colors().size(), 3u);
    EXPECT_EQ(copy.normals().size(), 3u);

    // Clearing drops the three arrays but keeps the name and the object box. The shares left are
    // the local handle and the shallow copy, hence a count of 2.
    object.setMinMaxObjectCoords(Vec(0, 0, 0), Vec(1, 1, 1));
    object.clear();
    EXPECT_EQ(object.nvertices(), 0u);
    EXPECT_EQ(object.ncolors(), 0u);
    EXPECT_EQ(object.nnormals(), 0u);
    EXPECT_EQ(object.coords().pointer(), nullptr);
    EXPECT_TRUE(object.hasMinMaxObjectCoords());
    EXPECT_EQ(object.name(), "cloud");
    EXPECT_EQ(coords.counter()->value(), 2u);
}

// The vertices (1, 2, 3) and (-1, 5, 0) span (-1, 2, 0) to (1, 5, 3). With no external box set,
// that span is used for both boxes, so the extents match and the factors are 1.
TEST(GeometryObjectBase, VertexBoxBecomesExternalBoxOnlyWhenNoneWasSet)
{
    Geometry object(floats({1, 2, 3, -1, 5, 0}));
    object.updateMinMaxCoords();
    expectVec(object.minObjectCoord(), Vec(-1, 2, 0), "min object");
    expectVec(object.maxObjectCoord(), Vec(1, 5, 3), "max object");
    expectVec(object.minExternalCoord(), Vec(-1, 2, 0), "min external");
    expectVec(object.maxExternalCoord(), Vec(1, 5, 3), "max external");
    expectVec(object.normalize(), Vec(1, 1, 1), "normalize");
    expectVec(object.objectCenter(), Vec(0, 3.5f, 1.5f), "centre");
    expectVec(object.externalPosition(), Vec(0, 3.5f, 1.5f), "position");

    object.setCoords(floats({0, 0, 0, 2, 2, 2, 1, 9, -4}));
    // The external box now counts as set, so only the object box follows the new vertices, with
    // centre (1, 4.5, -1) from (0, 0, -4) and (2, 9, 2).
    object.calculate_min_max_coords();
    expectVec(object.minObjectCoord(), Vec(0, 0, -4), "min object after refill");
    expectVec(object.maxObjectCoord(), Vec(2, 9, 2), "max object after refill");
    expectVec(object.minExternalCoord(), Vec(-1, 2, 0), "external kept");
    expectVec(object.objectCenter(), Vec(1, 4.5f, -1), "centre after refill");
}

// Without a complete vertex there is nothing to take a minimum of, so the defaults stay and
// neither box is marked as set.
TEST(GeometryObjectBase, VertexBoxOfAnObjectWithoutVerticesStaysUnset)
{
    Geometry object;
    object.updateMinMaxCoords();
    EXPECT_FALSE(object.hasMinMaxObjectCoords());
    EXPECT_FALSE(object.hasMinMaxExternalCoords());
    expectVec(object.minObjectCoord(), Vec(-3, -3, -3), "min object");

    // Two floats are no vertex either.
    Geometry partial(floats({1, 2}));
    partial.updateMinMaxCoords();
    EXPECT_FALSE(partial.hasMinMaxObjectCoords());
}

// The cast goes by the type the object reports. A mismatch gives a null pointer and an error
// message, from the const and the non-const overload alike.
TEST(GeometryObjectBase, DownCastChecksTheObjectType)
{
    Geometry geometry;
    ObjectBase* base = &geometry;
    EXPECT_EQ(GeometryObjectBase::DownCast(base), &geometry);
    EXPECT_EQ(GeometryObjectBase::DownCast(static_cast<const ObjectBase*>(base)), &geometry);

    PlainObject volume(ObjectBase::Volume);
    testing::internal::CaptureStderr();
    EXPECT_EQ(GeometryObjectBase::DownCast(&volume), nullptr);
    EXPECT_EQ(GeometryObjectBase::DownCast(static_cast<const ObjectBase*>(&volume)), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string text = "Input object is not a geometry object.";
    const size_t first = err.find(text);
    ASSERT_NE(first, std::string::npos) << err;
    // The search restarts one character past the first hit, so it succeeds only if the text was
    // written twice.
    EXPECT_NE(err.find(text, first + 1), std::string::npos) << "one report per call";
    EXPECT_NE(err.find("ERROR"), std::string::npos);
}

TEST(GeometryObjectBase, PrintsTheObjectDescriptionAndCounts)
{
    // Two float arrays select the constructor for coordinates and normals, which stores no colour,
    // so the printed colour count is 0. The counts follow the base description, with no newline at
    // the end.
    Geometry object(floats({1, 2, 3, 4, 5, 6}), floats({0, 0, 1}));
    object.setName("g");
    std::ostringstream os;
    os << object;
    EXPECT_EQ(os.str(),
              "Name: g\n"
              "Set of min/max object coord:  false\n"
              "Set of min/max external coord:  false\n"
              "Min object coord:  -3 -3 -3\n"
              "Max object coord:  3 3 3\n"
              "Min external coord:  -3 -3 -3\n"
              "Max external coord:  3 3 3\n"
              "Object center:  0 0 0\n"
              "External position:  0 0 0\n"
              "Normalize parameter:  0 0 0\n"
              "Number of vertices:  2\n"
              "Number of colors:  0\n"
              "Number of normal vectors:  1");
    EXPECT_STREQ(object.className(), "orvi::GeometryObjectBase");
    EXPECT_EQ(object.objectType(), ObjectBase::Geometry);
}

} // namespace
