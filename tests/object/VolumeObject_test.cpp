/*
 * Pins down how volume objects behave by building tiny volumes whose answers can be worked out by
 * hand. The helpers wrap plain vectors in the library's arrays, and many of the tests then run a
 * table of named cases through one loop, so a failure reports its case. Value range and bounding
 * box are cached state: they are unset at first, filled by the update calls or by printing, and
 * not refreshed by later setters. Sharing is checked through data pointers and reference counts,
 * and reported problems by capturing stderr around a single call.
 */
#include "lib/object/PointObject.h"
#include "lib/object/StructuredVolumeObject.h"
#include "lib/object/UnstructuredVolumeObject.h"
#include "lib/object/VolumeObjectBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using orvi::AnyValueArray;
using orvi::ObjectBase;
using orvi::StructuredVolumeObject;
using orvi::UnstructuredVolumeObject;
using orvi::ValueArray;
using orvi::VolumeObjectBase;
using Vec = orvi::Vector3<float>;
using Res = orvi::Vector3<unsigned int>;

// The element type named by the caller becomes the type recorded in the array, so anyValues<short>
// and anyValues<int> give different typeInfo results for the same numbers. The data is copied, so
// a temporary list may be passed. An empty vector still yields a typed array of size 0, which the
// range tests distinguish from an untyped AnyValueArray.
template <typename T>
AnyValueArray anyValues(const std::vector<T>& values)
{
    AnyValueArray array;
    array.deepCopy<T>(values.data(), values.size());
    return array;
}

ValueArray<float> floats(const std::vector<float>& values)
{
    return ValueArray<float>(values);
}

// A volume of `nnodes` nodes with no coordinates, for range computations.
template <typename T>
UnstructuredVolumeObject valueVolume(size_t nnodes, size_t veclen, const std::vector<T>& values)
{
    // No setter compares the number of values with nnodes times veclen. Several tests depend on
    // this to build volumes with too many or too few values.
    UnstructuredVolumeObject volume;
    volume.setNNodes(nnodes);
    volume.setVeclen(veclen);
    volume.setValues(anyValues(values));
    return volume;
}

// Streaming is not free of side effects even though the volume is const: it fills an unset value
// range. Check hasMinMaxValues() before calling this if the unset state matters.
std::string printed(const UnstructuredVolumeObject& volume)
{
    std::ostringstream os;
    os << volume;
    return os.str();
}

// The index counts from zero, so index 1 reads twice and returns the second line. For text without
// a final newline, as the summaries here are, an index past the end returns the last line, because
// a read at end of input leaves the string as it was.
std::string line(const std::string& text, size_t index)
{
    std::istringstream is(text);
    std::string result;
    for (size_t i = 0; i <= index; ++i)
        std::getline(is, result);
    return result;
}

// The checks are non-fatal, so a wrong x still lets y and z be reported. The comparison allows the
// few units of rounding that EXPECT_FLOAT_EQ accepts.
void expectVec(const Vec& actual, const Vec& expected, const std::string& what)
{
    for (size_t i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(actual[i], expected[i]) << what << " axis " << i;
}

TEST(VolumeObjectBase, FreshVolumePrintsItsFourLinesAndRestoresTheStream)
{
    const UnstructuredVolumeObject volume;
    EXPECT_EQ(volume.objectType(), ObjectBase::Volume);
    EXPECT_EQ(volume.label(), "");
    EXPECT_EQ(volume.veclen(), 0u);
    EXPECT_EQ(volume.coords().size(), 0u);
    // A default array has no element type at all, which is a different state from a typed array
    // holding no elements.
    EXPECT_EQ(volume.values().typeInfo(), nullptr);
    EXPECT_FALSE(volume.hasMinMaxValues());

    std::ostringstream os;
    // Hex is set before printing so that the end of the test can tell whether the printer put the
    // caller's flags back.
    os << std::hex;
    // The cast picks the base class printer; without it the unstructured volume's own summary
    // would be chosen.
    os << static_cast<const VolumeObjectBase&>(volume);
    EXPECT_EQ(os.str(),
              "Veclen:  0\n"
              "Set of min/max value:  false\n"
              "Min value:  0\n"
              "Max value:  0");
    // Replacing the text leaves the format flags alone. The next output therefore shows their
    // state after printing: true as 1 means word-style booleans were switched off again, and 255
    // as ff means the caller's hex survived.
    os.str("");
    os << true << ' ' << 255;
    EXPECT_EQ(os.str(), "1 ff");
}

template <typename T>
class ScalarRange : public ::testing::Test {};
using AllValueTypes = ::testing::Types<char, unsigned char, short, unsigned short, int,
                                       unsigned int, long, unsigned long, float, double>;
// Each listed type runs the test as a separate instantiation. The fixture is empty because it only
// carries the type parameter.
TYPED_TEST_SUITE(ScalarRange, AllValueTypes);

// The extremes of every type come back exactly: compared in the type itself,
// converted to double only at the end.
TYPED_TEST(ScalarRange, ExtremesOfTheElementType)
{
    // For floating types min() is the smallest positive normal number, so lowest() is needed to
    // get the most negative value.
    const TypeParam lo = std::numeric_limits<TypeParam>::lowest();
    const TypeParam hi = std::numeric_limits<TypeParam>::max();
    // The extremes sit in the middle, at indices 1 and 2, so a scan that looked only at the first
    // or last value would fail.
    const UnstructuredVolumeObject volume =
        valueVolume<TypeParam>(4, 1, {TypeParam(1), hi, lo, TypeParam(2)});
    volume.updateMinMaxValues();
    EXPECT_TRUE(volume.hasMinMaxValues());
    // Where long has 64 bits, its maximum is not exact in a double: 2^63 - 1 becomes 2^63. Both
    // sides go through the same conversion, so exact equality still holds.
    EXPECT_EQ(volume.minValue(), static_cast<double>(lo));
    EXPECT_EQ(volume.maxValue(), static_cast<double>(hi));
}

TEST(VolumeObjectBase, ScalarRangeOfTheFirstNnodesValues)
{
    const UnstructuredVolumeObject floats3 = valueVolume<float>(3, 1, {3, -1, 2});
    floats3.updateMinMaxValues();
    EXPECT_EQ(floats3.minValue(), -1);
    EXPECT_EQ(floats3.maxValue(), 3);

    // 4294967295 has the same bits as -1 in a 32-bit signed int, so reading the values with the
    // wrong signedness would turn the maximum into a minimum.
    const UnstructuredVolumeObject uints = valueVolume<unsigned int>(2, 1, {1, 4294967295u});
    uints.updateMinMaxValues();
    EXPECT_EQ(uints.minValue(), 1);
    EXPECT_EQ(uints.maxValue(), 4294967295.0);

    // Values beyond nnodes() are not part of the volume.
    const UnstructuredVolumeObject longer = valueVolume<int>(2, 1, {5, 7, 100, -100});
    longer.updateMinMaxValues();
    EXPECT_EQ(longer.minValue(), 5);
    EXPECT_EQ(longer.maxValue(), 7);
}

TEST(VolumeObjectBase, VectorRangeIsTheMagnitudeOfEachNode)
{
    // For more than one component the range is that of the Euclidean length of each node, so min
    // and max are never negative here, even for nodes with negative components.
    struct Case {
        const char* name;
        UnstructuredVolumeObject volume;
        double min, max;
    };
    // In the three-node case the blocks {1, 6, 0} and {1, 8, 2} give lengths √2, 10 and 2, so √2
    // is the minimum. Reading the same six numbers node by node would give (1, 6), (0, 1), (8, 2)
    // and a minimum of 1. The factor serves again for 65535, where the sum of squares is
    // 8589672450 and does not fit in 32 bits.
    const double s2 = std::sqrt(2.0);
    // Components are stored in blocks: component c of node i at c·n + i.
    const Case cases[] = {
        {"nodes (3, 4) and (0, 0)", valueVolume<float>(2, 2, {3, 0, 4, 0}), 0, 5},
        {"nodes (3, 4, 0) and (0, 0, 0)", valueVolume<double>(2, 3, {3, 0, 4, 0, 0, 0}), 0, 5},
        {"nodes (1, 1) (6, 8) (0, 2)", valueVolume<int>(3, 2, {1, 6, 0, 1, 8, 2}), s2, 10},
        {"negative components", valueVolume<short>(1, 2, {-3, -4}), 5, 5},
        {"all zero", valueVolume<float>(3, 2, {0, 0, 0, 0, 0, 0}), 0, 0},
        {"no wrap of integer squares", valueVolume<unsigned short>(1, 2, {65535, 65535}),
         65535 * s2, 65535 * s2},
        {"unsigned long squares in double", valueVolume<unsigned long>(1, 2, {1ul << 40, 0}),
         std::ldexp(1.0, 40), std::ldexp(1.0, 40)},
        {"float squares in float", valueVolume<float>(1, 2, {3e19f, 0}),
         std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()},
        {"double squares in double", valueVolume<double>(1, 2, {3e19, 0}), 3e19, 3e19},
    };
    for (const Case& c : cases) {
        // The type used for squaring shows in the results. 2^40 squared is 2^80, too large for a
        // 64-bit integer but exact in a double. 3e19 squared is 9e38, above the float limit of
        // about 3.4e38, so the float case becomes infinite while the double case returns 3e19.
        c.volume.updateMinMaxValues();
        EXPECT_TRUE(c.volume.hasMinMaxValues()) << c.name;
        EXPECT_DOUBLE_EQ(c.volume.minValue(), c.min) << c.name;
        EXPECT_DOUBLE_EQ(c.volume.maxValue(), c.max) << c.name;
    }
}

// Two kinds of outcome are separated: volumes with nothing to measure are skipped quietly, while
// numeric values that are too few for the declared nodes and components are reported on stderr.
TEST(VolumeObjectBase, RangeStaysUnsetWithoutNodesComponentsOrNumericValues)
{
    AnyValueArray strings;
    const std::string text[2] = {"a", "b"};
    strings.deepCopy<std::string>(text, 2);

    // The reported flag says whether anything must appear on stderr; the wording of the message is
    // not checked.
    struct Case {
        const char* name;
        UnstructuredVolumeObject volume;
        bool reported;
    };
    // A numeric array needs nnodes times veclen values: 3 nodes of 2 components need 6, so 5 are
    // reported. With zero nodes or zero components nothing is needed and nothing is printed. The
    // untyped case goes through the constructor because valueVolume gives its array a type.
    const Case cases[] = {
        {"scalar, no nodes", valueVolume<float>(0, 1, {}), false},
        {"vector, no nodes", valueVolume<float>(0, 3, {}), false},
        {"no components", valueVolume<float>(2, 0, {1, 2}), false},
        {"no values", valueVolume<float>(2, 1, {}), true},
        {"untyped values", UnstructuredVolumeObject(VolumeObjectBase::Point, 2, 0, 1,
                                                    ValueArray<float>(), ValueArray<unsigned int>(),
                                                    AnyValueArray()),
         false},
        {"too few values", valueVolume<float>(3, 2, {1, 2, 3, 4, 5}), true},
        {"too few scalars", valueVolume<double>(4, 1, {1}), true},
    };
    for (const Case& c : cases) {
        // Capturing starts before the call and ends with GetCapturedStderr. The two must stay
        // paired in each pass, since GoogleTest permits one stderr capture at a time.
        testing::internal::CaptureStderr();
        c.volume.updateMinMaxValues();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(c.volume.hasMinMaxValues()) << c.name;
        // A range that was not set reads as 0 to 0, so only hasMinMaxValues() tells it apart from
        // a real range of zeros.
        EXPECT_EQ(c.volume.minValue(), 0) << c.name;
        EXPECT_EQ(c.volume.maxValue(), 0) << c.name;
        EXPECT_EQ(!err.empty(), c.reported) << c.name << ": " << err;
    }

    UnstructuredVolumeObject texts;
    texts.setNNodes(5);  // more nodes than strings: still no report
    texts.setVeclen(1);
    texts.setValues(strings);
    // A range set by hand must survive the update: for strings the call leaves the cached range
    // alone instead of clearing it.
    texts.setMinMaxValues(-2, 9);
    testing::internal::CaptureStderr();
    texts.updateMinMaxValues();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(texts.hasMinMaxValues());
    EXPECT_EQ(texts.minValue(), -2);
    EXPECT_EQ(texts.maxValue(), 9);
}

TEST(VolumeObjectBase, SettersShareArraysAndLeaveTheRange)
{
    UnstructuredVolumeObject volume = valueVolume<float>(2, 1, {1, 2});
    volume.updateMinMaxValues();
    const void* data = volume.values().pointer();
    // Setting the volume's own array must not release the data before taking it over; the pointer
    // and type are checked afterwards.
    volume.setValues(volume.values());
    EXPECT_EQ(volume.values().pointer(), data);
    EXPECT_NE(volume.values().typeInfo(), nullptr);

    // The new array has another element type, which the volume must take over along with the data.
    // The range still comes from 1 and 2, so its maximum stays 2 although the values are now 7 and
    // 8.
    const AnyValueArray other = anyValues<int>({7, 8});
    volume.setValues(other);
    EXPECT_EQ(volume.values().pointer(), other.pointer());
    EXPECT_EQ(volume.values().typeInfo()->type(), typeid(int));
    EXPECT_EQ(volume.maxValue(), 2) << "the range is a cache, not refreshed";

    const ValueArray<float> coords = floats({0, 0, 0, 1, 1, 1});
    volume.setCoords(coords);
    volume.setCoords(volume.coords());
    // Two owners are expected: the local array and the volume. The second setCoords call passes
    // the array already held and must not add a third.
    EXPECT_EQ(coords.counter()->value(), 2u);
    volume.setLabel("pressure");
    EXPECT_EQ(volume.label(), "pressure");
}

TEST(VolumeObjectBase, ShallowAndDeepCopies)
{
    UnstructuredVolumeObject source(VolumeObjectBase::Tetrahedra, 4, 1, 1,
                                    floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}),
                                    ValueArray<unsigned int>(std::vector<unsigned int>{0, 1, 2, 3}),
                                    anyValues<short>({1, 2, 3, 4}));
    source.setLabel("t");
    source.setName("tet");
    // Both caches are filled before copying, so the loop below can check that copies take them
    // over without computing them again.
    source.updateMinMaxCoords();
    source.updateMinMaxValues();

    UnstructuredVolumeObject shared;
    shared.shallowCopy(source);
    UnstructuredVolumeObject deep;
    // The target starts with one float, so the deep copy has to replace the element type as well
    // as the data and size.
    deep.setValues(anyValues<float>({9}));
    deep.deepCopy(source);

    for (const UnstructuredVolumeObject* copy : {&shared, &deep}) {
        EXPECT_EQ(copy->label(), "t");
        EXPECT_EQ(copy->name(), "tet");
        EXPECT_EQ(copy->veclen(), 1u);
        EXPECT_TRUE(copy->hasMinMaxValues());
        EXPECT_EQ(copy->maxValue(), 4);
        EXPECT_TRUE(copy->hasMinMaxObjectCoords());
        EXPECT_EQ(copy->cellType(), VolumeObjectBase::Tetrahedra);
        EXPECT_EQ(copy->nnodes(), 4u);
        EXPECT_EQ(copy->ncells(), 1u);
        // This check is fatal because the code below casts the pointer and reads index 3, which
        // needs four elements.
        ASSERT_EQ(copy->values().size(), 4u);
        EXPECT_EQ(copy->values().typeInfo()->type(), typeid(short));
        EXPECT_EQ(static_cast<const short*>(copy->values().pointer())[3], 4);
        EXPECT_EQ(copy->connections()[3], 3u);
    }
    // A shallow copy shares all three arrays, whereas a deep copy has storage of its own for each.
    EXPECT_EQ(shared.values().pointer(), source.values().pointer());
    EXPECT_EQ(shared.coords().pointer(), source.coords().pointer());
    EXPECT_EQ(shared.connections().pointer(), source.connections().pointer());
    EXPECT_NE(deep.values().pointer(), source.values().pointer());
    EXPECT_NE(deep.coords().pointer(), source.coords().pointer());
    EXPECT_NE(deep.connections().pointer(), source.connections().pointer());
    EXPECT_EQ(deep.coords()[9], 0);
    // The owners are source and shared. A count of 3 would mean that the deep copy still refers to
    // the source's connections.
    EXPECT_EQ(source.connections().counter()->value(), 2u);

    // A deep copy of a volume onto itself keeps its data.
    deep.deepCopy(deep);
    EXPECT_EQ(static_cast<const short*>(deep.values().pointer())[2], 3);
    EXPECT_EQ(deep.connections()[1], 1u);

    // Values of a non-numeric type are not deep-copied: ours stay.
    UnstructuredVolumeObject texts;
    AnyValueArray strings;
    const std::string text[1] = {"x"};
    strings.deepCopy<std::string>(text, 1);
    texts.setValues(strings);
    UnstructuredVolumeObject keeps = valueVolume<int>(1, 1, {5});
    // The copy is partial: the int array stays in place, but the node count is taken from the
    // source, which never set one, and so drops from 1 to 0.
    keeps.deepCopy(texts);
    EXPECT_EQ(keeps.values().typeInfo()->type(), typeid(int));
    EXPECT_EQ(keeps.nnodes(), 0u);
}

TEST(VolumeObjectBase, DownCastsCheckObjectAndVolumeTypes)
{
    orvi::PointObject point;
    UnstructuredVolumeObject unstructured;
    StructuredVolumeObject structured;
    const std::string notVolume = "Input object is not a volume object.";
    const std::string notUnstructured = "Input object is not a unstructured volume object.";
    const std::string notStructured = "Input object is not a structured volume object.";

    // Casting to ObjectBase first makes DownCast work from the base type and its runtime checks.
    // The mutable and const overloads are both used in these four checks.
    EXPECT_EQ(VolumeObjectBase::DownCast(static_cast<ObjectBase*>(&unstructured)), &unstructured);
    EXPECT_EQ(VolumeObjectBase::DownCast(static_cast<const ObjectBase*>(&structured)), &structured);
    EXPECT_EQ(UnstructuredVolumeObject::DownCast(static_cast<ObjectBase*>(&unstructured)),
              &unstructured);
    EXPECT_EQ(StructuredVolumeObject::DownCast(static_cast<const ObjectBase*>(&structured)),
              &structured);

    // Each cast function returns true when DownCast gave null, which hides the different result
    // types behind one signature. The absent text must not appear in the output, which shows that
    // a failed cast reports one reason and not two.
    struct Case {
        const char* name;
        bool (*cast)(ObjectBase*);
        ObjectBase* object;
        std::string message;
        std::string absent;
    };
    const Case cases[] = {
        {"base of a point", [](ObjectBase* o) { return !VolumeObjectBase::DownCast(o); }, &point,
         notVolume, "unstructured"},
        {"unstructured of a point",
         [](ObjectBase* o) { return !UnstructuredVolumeObject::DownCast(o); }, &point, notVolume,
         "unstructured"},
        {"unstructured of a structured",
         [](ObjectBase* o) {
             // This row takes the const overload; the other rows use the mutable one.
             return !UnstructuredVolumeObject::DownCast(static_cast<const ObjectBase*>(o));
         },
         &structured, notUnstructured, notVolume},
        {"structured of a point", [](ObjectBase* o) { return !StructuredVolumeObject::DownCast(o); },
         &point, notVolume, notStructured},
        {"structured of an unstructured",
         [](ObjectBase* o) { return !StructuredVolumeObject::DownCast(o); }, &unstructured,
         notStructured, notVolume},
    };
    // A point is rejected as no volume before its volume kind is considered, so only the general
    // message appears. A volume of the wrong kind passes that first check and gets the specific
    // message.
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_TRUE(c.cast(c.object)) << c.name << ": null expected";
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
        EXPECT_EQ(err.find(c.absent), std::string::npos) << c.name << ": " << err;
    }
}

TEST(UnstructuredVolumeObject, DefaultsAndStoredFields)
{
    UnstructuredVolumeObject volume;
    EXPECT_EQ(volume.cellType(), VolumeObjectBase::UnknownCellType);
    EXPECT_EQ(volume.volumeType(), VolumeObjectBase::Unstructured);
    EXPECT_EQ(volume.gridType(), VolumeObjectBase::Irregular);
    EXPECT_EQ(volume.nnodes(), 0u);
    EXPECT_EQ(volume.ncells(), 0u);
    EXPECT_EQ(volume.connections().size(), 0u);
    EXPECT_STREQ(volume.className(), "orvi::UnstructuredVolumeObject");

    // Fill order of the importers; setters store what they are given.
    const ValueArray<unsigned int> connections(std::vector<unsigned int>{0, 1, 2, 3, 1, 2, 3, 9});
    volume.setVeclen(1);
    volume.setNNodes(5);
    volume.setNCells(2);
    volume.setCellType(static_cast<VolumeObjectBase::CellType>(7));
    volume.setConnections(connections);
    volume.setConnections(volume.connections());
    EXPECT_EQ(volume.nnodes(), 5u);
    EXPECT_EQ(volume.ncells(), 2u);
    EXPECT_EQ(volume.cellType(), 7);
    EXPECT_EQ(volume.connections().pointer(), connections.pointer());
    // One reference belongs to the local array and one to the volume; setting the volume's own
    // connections again adds none.
    EXPECT_EQ(connections.counter()->value(), 2u);

    const UnstructuredVolumeObject copy(volume);
    // The copy constructor shares the connections, which raises the count to 3. Assignment below
    // makes it 4, and assigning the object to itself must leave it there.
    EXPECT_EQ(connections.counter()->value(), 3u);
    UnstructuredVolumeObject assigned;
    assigned = copy;
    assigned = assigned;
    EXPECT_EQ(connections.counter()->value(), 4u);
    EXPECT_EQ(assigned.nnodes(), 5u);
    EXPECT_EQ(assigned.cellType(), 7);
}

TEST(UnstructuredVolumeObject, BoundingBoxOfTheNodes)
{
    // Coordinates are stored node by node, unlike vector values: (0, 0, 0), (1, -2, 3), (-1, 5,
    // 2). Taking each axis separately gives (-1, -2, 0) to (1, 5, 3), corners that are not nodes
    // themselves.
    const std::vector<float> three = {0, 0, 0, 1, -2, 3, -1, 5, 2};
    UnstructuredVolumeObject volume;
    // The node count is left at 0 on purpose of the check: the box follows from the coordinate
    // array, not from nnodes().
    volume.setCoords(floats(three));
    volume.updateMinMaxCoords();
    expectVec(volume.minObjectCoord(), Vec(-1, -2, 0), "min object");
    expectVec(volume.maxObjectCoord(), Vec(1, 5, 3), "max object");
    // No external box was set, so the update copies the object box into it.
    expectVec(volume.minExternalCoord(), Vec(-1, -2, 0), "min external");
    expectVec(volume.maxExternalCoord(), Vec(1, 5, 3), "max external");

    UnstructuredVolumeObject placed;
    // An external box set beforehand is kept by the update, while the object box is still computed
    // from the nodes.
    placed.setMinMaxExternalCoords(Vec(-10, -10, -10), Vec(10, 10, 10));
    placed.setCoords(floats(three));
    placed.updateMinMaxCoords();
    expectVec(placed.maxObjectCoord(), Vec(1, 5, 3), "placed max object");
    expectVec(placed.maxExternalCoord(), Vec(10, 10, 10), "placed external kept");

    UnstructuredVolumeObject single;
    single.setCoords(floats({4, 5, 6, 7}));  // the trailing float is no node
    single.updateMinMaxCoords();
    expectVec(single.minObjectCoord(), Vec(4, 5, 6), "single min");
    expectVec(single.maxObjectCoord(), Vec(4, 5, 6), "single max");

    UnstructuredVolumeObject empty;
    // A node count without coordinates gives nothing to measure, so both boxes stay unset.
    empty.setNNodes(3);
    empty.updateMinMaxCoords();
    EXPECT_FALSE(empty.hasMinMaxObjectCoords());
    EXPECT_FALSE(empty.hasMinMaxExternalCoords());
}

TEST(UnstructuredVolumeObject, PrintsTheSummaryAndFillsTheRange)
{
    const UnstructuredVolumeObject tetra(
        VolumeObjectBase::Tetrahedra, 4, 1, 1, floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}),
        ValueArray<unsigned int>(std::vector<unsigned int>{0, 1, 2, 3}),
        anyValues<float>({0, 1, 2, 3}));
    // Together with the check after printing, this shows that the printer itself computes the
    // range. Without that the summary would end in 0 and 0 instead of 0 and 3.
    EXPECT_FALSE(tetra.hasMinMaxValues());
    EXPECT_EQ(printed(tetra),
              "Object type:  unstructured volume object\n"
              "Cell type:  tetrahedra\n"
              "Number of nodes:  4\n"
              "Number of cells:  1\n"
              "Min. value:  0\n"
              "Max. value:  3");
    EXPECT_TRUE(tetra.hasMinMaxValues());

    EXPECT_EQ(printed(UnstructuredVolumeObject()),
              "Object type:  unstructured volume object\n"
              "Cell type:  unknown cell type\n"
              "Number of nodes:  0\n"
              "Number of cells:  0\n"
              "Min. value:  0\n"
              "Max. value:  0");

    // The codes include gaps and neighbours of the named cell types, such as 7, 13, 19 and 21, so
    // an unlisted code must fall back to the unknown name.
    const struct {
        int code;
        const char* name;
    } names[] = {
        {0, "unknown cell type"}, {1, "unknown cell type"}, {2, "unknown cell type"},
        {3, "triangle"}, {4, "tetrahedra"}, {5, "pyramid"}, {6, "prism"},
        {7, "unknown cell type"}, {8, "hexahedra"}, {9, "triangle2"},
        {10, "quadratic tetrahedra"}, {11, "quadratic"}, {12, "quadratic2"},
        {13, "unknown cell type"}, {19, "unknown cell type"}, {20, "quadratic hexahedra"},
        {21, "unknown cell type"},
    };
    for (const auto& n : names) {
        UnstructuredVolumeObject volume;
        volume.setCellType(static_cast<VolumeObjectBase::CellType>(n.code));
        EXPECT_EQ(line(printed(volume), 1), std::string("Cell type:  ") + n.name) << n.code;
    }
}

TEST(StructuredVolumeObject, DefaultsAndNodeCounts)
{
    StructuredVolumeObject volume;
    EXPECT_EQ(volume.volumeType(), VolumeObjectBase::Structured);
    EXPECT_EQ(volume.gridType(), VolumeObjectBase::UnknownGridType);
    EXPECT_EQ(volume.cellType(), VolumeObjectBase::Hexahedra);
    EXPECT_EQ(volume.nnodes(), 0u);
    EXPECT_STREQ(volume.className(), "orvi::StructuredVolumeObject");

    // A line has 2 nodes, a slice 2·3 = 6 and the whole lattice 6·4 = 24.
    volume.setResolution(Res(2, 3, 4));
    EXPECT_EQ(volume.nnodesPerLine(), 2u);
    EXPECT_EQ(volume.nnodesPerSlice(), 6u);
    EXPECT_EQ(volume.nnodes(), 24u);

    // 70000·70000 is 4900000000, above the 32-bit limit of 4294967295. The unsigned int resolution
    // must be widened before multiplying, or the count would wrap to 605032704.
    volume.setResolution(Res(70000, 70000, 1));
    EXPECT_EQ(volume.nnodesPerSlice(), 4900000000u);
    EXPECT_EQ(volume.nnodes(), 4900000000u);

    // The range covers the lattice's nodes only.
    const StructuredVolumeObject uniform(Res(2, 1, 1), 1, anyValues<int>({1, 5, 100}));
    // This constructor takes no grid type or coordinates: it selects a uniform grid and leaves the
    // coordinate array empty. With 2 nodes, the third value, 100, stays out of the range.
    EXPECT_EQ(uniform.gridType(), VolumeObjectBase::Uniform);
    EXPECT_EQ(uniform.coords().size(), 0u);
    uniform.updateMinMaxValues();
    EXPECT_EQ(uniform.minValue(), 1);
    EXPECT_EQ(uniform.maxValue(), 5);
}

TEST(StructuredVolumeObject, BoundingBoxByGridType)
{
    using V = VolumeObjectBase;
    // The set flag tells whether the update must produce a box; when it is false, min and max are
    // placeholders that the loop does not read.
    struct Case {
        const char* name;
        V::GridType grid;
        Res resolution;
        std::vector<float> coords;
        bool set;
        Vec min, max;
    };
    // A uniform axis runs from 0 to its node count minus 1, so zero nodes give -1 and not a
    // wrapped unsigned number. Rectilinear coordinates hold all x, then all y, then all z: with 2
    // nodes per axis, {0, 1, 10, 20, 5, 7} splits into 0..1, 10..20 and 5..7. Curvilinear
    // coordinates go node by node. Irregular and unknown grids get a box of zeros, whatever
    // coordinates they hold.
    const Case cases[] = {
        {"uniform", V::Uniform, Res(2, 3, 4), {}, true, {0, 0, 0}, {1, 2, 3}},
        {"uniform without x nodes", V::Uniform, Res(0, 3, 4), {}, true, {0, 0, 0}, {-1, 2, 3}},
        {"rectilinear", V::Rectilinear, Res(2, 2, 2), {0, 1, 10, 20, 5, 7}, true, {0, 10, 5},
         {1, 20, 7}},
        {"rectilinear, one node per axis", V::Rectilinear, Res(1, 1, 1), {4, 5, 6}, true,
         {4, 5, 6}, {4, 5, 6}},
        {"rectilinear, coordinates too few", V::Rectilinear, Res(2, 2, 2), {0, 1, 10, 20, 5},
         false, {}, {}},
        {"rectilinear, empty axis", V::Rectilinear, Res(2, 0, 2), {0, 1, 5, 7}, false, {}, {}},
        {"curvilinear", V::Curvilinear, Res(2, 1, 1), {0, 0, 0, 1, -2, 3}, true, {0, -2, 0},
         {1, 0, 3}},
        {"curvilinear, no coordinates", V::Curvilinear, Res(2, 1, 1), {}, false, {}, {}},
        {"irregular", V::Irregular, Res(2, 2, 2), {5, 5, 5}, true, {0, 0, 0}, {0, 0, 0}},
        {"unknown", V::UnknownGridType, Res(2, 2, 2), {}, true, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The untyped value array shows that the box does not depend on values.
        StructuredVolumeObject volume(c.grid, c.resolution, 1, floats(c.coords), AnyValueArray());
        volume.updateMinMaxCoords();
        EXPECT_EQ(volume.hasMinMaxObjectCoords(), c.set) << c.name;
        EXPECT_EQ(volume.hasMinMaxExternalCoords(), c.set) << c.name;
        if (!c.set)
            continue;
        expectVec(volume.minObjectCoord(), c.min, std::string(c.name) + " min");
        expectVec(volume.maxObjectCoord(), c.max, std::string(c.name) + " max");
        expectVec(volume.maxExternalCoord(), c.max, std::string(c.name) + " external max");
    }

    // Three nodes per axis span 0 to 2 in object space, while the external box of 0 to 1 set
    // beforehand is kept.
    StructuredVolumeObject placed(Res(3, 3, 3), 1, AnyValueArray());
    placed.setMinMaxExternalCoords(Vec(0, 0, 0), Vec(1, 1, 1));
    placed.updateMinMaxCoords();
    expectVec(placed.maxObjectCoord(), Vec(2, 2, 2), "placed object");
    expectVec(placed.maxExternalCoord(), Vec(1, 1, 1), "placed external kept");
}

TEST(StructuredVolumeObject, PrintsTheSummaryWithTheBaseLines)
{
    // A rectilinear grid of 2, 1 and 1 nodes needs 2 + 1 + 1 = 4 coordinates: x 0 and 1, then y 0,
    // then z 0.
    const StructuredVolumeObject volume(VolumeObjectBase::Rectilinear, Res(2, 1, 1), 1,
                                        floats({0, 1, 0, 0}), anyValues<double>({-1.5, 2.25}));
    std::ostringstream os;
    // The range must be computed before the base class lines are written, since they already show
    // it as set, with -1.5 and 2.25.
    os << volume;
    EXPECT_EQ(os.str(),
              "Object type:  structured volume object\n"
              "Veclen:  1\n"
              "Set of min/max value:  true\n"
              "Min value:  -1.5\n"
              "Max value:  2.25\n"
              "Grid type:  rectiliear\n"
              "Resolution:  2 1 1\n"
              "Number of nodes:  2\n"
              "Min. value:  -1.5\n"
              "Max. value:  2.25");

    const struct {
        int code;
        const char* name;
    } names[] = {{0, "unknown grid type"}, {1, "uniform"}, {2, "rectiliear"},
                 {3, "curvilinear"}, {4, "irregular"}, {5, "unknown grid type"}};
    for (const auto& n : names) {
        StructuredVolumeObject grid;
        grid.setGridType(static_cast<VolumeObjectBase::GridType>(n.code));
        std::ostringstream text;
        text << grid;
        // Index 5 is the grid type: the object type comes first, followed by the four lines of the
        // base class.
        EXPECT_EQ(line(text.str(), 5), std::string("Grid type:  ") + n.name) << n.code;
    }
}

TEST(StructuredVolumeObject, CopiesCarryGridTypeAndResolution)
{
    StructuredVolumeObject source(VolumeObjectBase::Curvilinear, Res(1, 1, 2), 1,
                                  floats({0, 0, 0, 1, 1, 1}), anyValues<float>({3, 4}));
    source.setLabel("s");

    const StructuredVolumeObject copy(source);
    StructuredVolumeObject assigned;
    assigned = source;
    StructuredVolumeObject deep;
    // The target is default-constructed, so grid type and resolution can only come from the
    // source.
    deep.deepCopy(source);
    for (const StructuredVolumeObject* v :
         std::vector<const StructuredVolumeObject*>{&copy, &assigned, &deep}) {
        EXPECT_EQ(v->gridType(), VolumeObjectBase::Curvilinear);
        EXPECT_EQ(v->resolution()[2], 2u);
        EXPECT_EQ(v->label(), "s");
        EXPECT_EQ(v->coords().size(), 6u);
        EXPECT_EQ(v->values().size(), 2u);
    }
    EXPECT_EQ(copy.coords().pointer(), source.coords().pointer());
    EXPECT_EQ(assigned.values().pointer(), source.values().pointer());
    EXPECT_NE(deep.coords().pointer(), source.coords().pointer());
    EXPECT_NE(deep.values().pointer(), source.values().pointer());
    // The owners are source, copy and assigned; the deep copy has its own coordinates and is not
    // counted.
    EXPECT_EQ(source.coords().counter()->value(), 3u);
}

} // namespace
