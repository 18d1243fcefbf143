/*
 * Checks what a mapper takes over before any mapping starts: its transfer function, the value
 * range of a volume and the bounding boxes passed on to the output object. TestMapper makes the
 * base class's set-up steps callable, and small helpers build point volumes in which only the
 * values or only the coordinates matter. A test usually attaches a volume, calls one set-up step
 * and then reads the mapper, the volume or the output object, since a step can change more than
 * one of them. Comparisons are exact, because the expected numbers are copied, clamped or rounded
 * in a known way.
 */
#include "lib/mapper/MapperBase.h"

#include "lib/core/RGBColor.h"
#include "lib/core/ValueArray.h"
#include "lib/core/Vector3.h"
#include "lib/object/AnyValueArray.h"
#include "lib/object/ColorMap.h"
#include "lib/object/OpacityMap.h"
#include "lib/object/PointObject.h"
#include "lib/object/StructuredVolumeObject.h"
#include "lib/object/TransferFunction.h"
#include "lib/object/UnstructuredVolumeObject.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <string>
#include <vector>

namespace {

using orvi::AnyValueArray;
using orvi::ColorMap;
using orvi::OpacityMap;
using orvi::PointObject;
using orvi::RGBColor;
using orvi::TransferFunction;
using orvi::UnstructuredVolumeObject;
using orvi::ValueArray;
using orvi::VolumeObjectBase;
using Vec = orvi::Vector3<float>;

// The smallest mapper: the set-up steps made callable.
class TestMapper : public orvi::MapperBase {
public:
    using MapperBase::MapperBase;
    // Does no mapping: the tests call the set-up steps directly and never need a result from here.
    PointObject* exec(const orvi::ObjectBase*) override { return nullptr; }
    using MapperBase::attach_volume;
    using MapperBase::set_min_max_coords;
    using MapperBase::set_range;
    // Raises the base class's flag, which starts out false, so that a test can see isSuccess and
    // isFailure change together.
    void succeed() { m_success = true; }
};

// T fixes the element type that the array records, and set_range treats types differently. The
// values are copied because callers often pass a temporary vector that is gone before the volume
// is used.
template <typename T>
AnyValueArray anyValues(const std::vector<T>& values)
{
    AnyValueArray array;
    array.deepCopy<T>(values.data(), values.size());
    return array;
}

// Point cells at the given coordinates (x, y, z per node) with one value each.
template <typename T>
UnstructuredVolumeObject pointVolume(const std::vector<float>& coords, const std::vector<T>& values)
{
    // The number of values sets both the node count and the cell count, so coords must hold three
    // floats for each value. Each node is a cell of its own, which is why the connection array
    // stays empty.
    const size_t nnodes = values.size();
    return UnstructuredVolumeObject(VolumeObjectBase::Point, nnodes, nnodes, 1,
                                    ValueArray<float>(coords), ValueArray<unsigned int>(),
                                    anyValues(values));
}

// Puts each node at the origin, for tests that look at values only. An empty list gives a volume
// without nodes.
template <typename T>
UnstructuredVolumeObject valueVolume(const std::vector<T>& values)
{
    return pointVolume<T>(std::vector<float>(3 * values.size(), 0.0f), values);
}

void expectVec(const Vec& actual, const Vec& expected, const std::string& what)
{
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(actual[i], expected[i]) << what << " axis " << i;
}

TEST(MapperBase, ConstructionAndTransferFunctionSetters)
{
    const TestMapper mapper;
    EXPECT_STREQ(mapper.className(), "orvi::MapperBase");
    EXPECT_TRUE(mapper.isFailure());
    EXPECT_FALSE(mapper.isSuccess());
    EXPECT_EQ(mapper.volume(), nullptr);
    EXPECT_EQ(mapper.transferFunction().resolution(), 256u);
    EXPECT_FALSE(mapper.transferFunction().hasRange());
    // Three channels per entry make 3 x 256 = 768 table elements. The check is fatal so that the
    // lookups below don't run on a table of another size.
    ASSERT_EQ(mapper.colorMap().table().size(), 3u * 256);
    EXPECT_TRUE(mapper.colorMap()[0] == RGBColor(0, 0, 255));
    EXPECT_EQ(mapper.opacityMap()[255], 1.0f);

    TransferFunction given(16);
    given.setRange(-1.0f, 1.0f);
    TestMapper copied(given);
    EXPECT_TRUE(copied.isFailure());
    EXPECT_EQ(copied.transferFunction().resolution(), 16u);
    EXPECT_EQ(copied.transferFunction().minValue(), -1.0f);
    // Equal pointers mean that copying a transfer function shares the colour table rather than
    // duplicating it. A later change to the original must therefore not show through in the
    // mapper.
    EXPECT_EQ(copied.colorMap().table().pointer(), given.colorMap().table().pointer());
    // The mapper's copy is its own: changing the original leaves it alone.
    given.create(8);
    EXPECT_EQ(copied.transferFunction().resolution(), 16u);

    // Replacing one map also moves the transfer function's own answers: the colour map brings the
    // minimum 5, then the opacity map brings resolution 64. As that opacity map has no range,
    // hasRange is false even though the colour map came with 5 to 6.
    copied.setColorMap(ColorMap(32, 5.0f, 6.0f));
    EXPECT_EQ(copied.colorMap().resolution(), 32u);
    EXPECT_EQ(copied.transferFunction().minValue(), 5.0f);
    copied.setOpacityMap(OpacityMap(64));
    EXPECT_EQ(copied.transferFunction().resolution(), 64u);
    EXPECT_FALSE(copied.transferFunction().hasRange());
    copied.setTransferFunction(TransferFunction(4));
    EXPECT_EQ(copied.colorMap().resolution(), 4u);
    EXPECT_EQ(copied.opacityMap().resolution(), 4u);

    copied.succeed();
    EXPECT_TRUE(copied.isSuccess());
    EXPECT_FALSE(copied.isFailure());
}

TEST(MapperBase, RangeFromTheVolume)
{
    // The volume is a function so that each case builds its own when its turn comes. The limits
    // are compared even where no range is expected, so those rows hold what the maps report in
    // that state.
    struct Case {
        const char* name;
        std::function<UnstructuredVolumeObject()> volume;
        bool expected_has_range;
        float min, max;
    };
    // The char types take the limits of the type, so {10, 20} gives 0 to 255. The other types are
    // scanned and converted to float: 4294967295 rounds up to 4294967296, and 1e300 is clamped to
    // FLT_MAX. A single value 4 sets both ends to 4, which doesn't count as a range.
    const Case cases[] = {
        {"char: the whole type", [] { return valueVolume<char>({-3, 5}); }, true, -128, 127},
        {"unsigned char: the whole type",
         [] { return valueVolume<unsigned char>({10, 20}); }, true, 0, 255},
        {"unsigned char without nodes",
         [] { return valueVolume<unsigned char>({}); }, true, 0, 255},
        {"float", [] { return valueVolume<float>({3.0f, -2.5f, 7.0f}); }, true, -2.5f, 7.0f},
        {"unsigned int",
         [] { return valueVolume<unsigned int>({1, 4294967295u}); }, true, 1.0f, 4294967296.0f},
        {"double beyond float",
         [] { return valueVolume<double>({-1e300, 0.0, 1e300}); }, true, -FLT_MAX, FLT_MAX},
        {"range already stored",
         [] {
             // Scanning the values would give 3 to 9, so the expected 1 to 2 shows that a stored
             // range is used as it is.
             UnstructuredVolumeObject volume = valueVolume<int>({3, 9});
             volume.setMinMaxValues(1.0, 2.0);
             return volume;
         },
         true, 1.0f, 2.0f},
        // No range can be computed: the transfer function stays without one.
        {"float without nodes", [] { return valueVolume<float>({}); }, false, 0, 0},
        {"untyped values", [] { return UnstructuredVolumeObject(); }, false, 0, 0},
        {"one value", [] { return valueVolume<short>({4}); }, false, 4, 4},
    };
    for (const Case& c : cases) {
        const UnstructuredVolumeObject volume = c.volume();
        TestMapper mapper;
        mapper.attach_volume(&volume);
        mapper.set_range(&volume);
        const TransferFunction& tf = mapper.transferFunction();
        EXPECT_EQ(tf.hasRange(), c.expected_has_range) << c.name;
        EXPECT_EQ(tf.minValue(), c.min) << c.name;
        EXPECT_EQ(tf.maxValue(), c.max) << c.name;
        EXPECT_EQ(tf.opacityMap().minValue(), c.min) << c.name;
        EXPECT_EQ(tf.opacityMap().maxValue(), c.max) << c.name;
        // The default tables are not rebuilt.
        EXPECT_EQ(tf.opacityMap()[1], 1.0f / 255) << c.name;
    }
}

TEST(MapperBase, RangeIsComputedButAnExistingOneIsKept)
{
    const UnstructuredVolumeObject volume = valueVolume<float>({3.0f, -2.5f, 7.0f});
    TransferFunction given(256);
    given.setRange(10.0f, 20.0f);
    TestMapper mapper(given);
    mapper.attach_volume(&volume);
    mapper.set_range(&volume);
    // The volume is const, yet set_range leaves the computed limits stored on it. They are
    // computed even though the mapper keeps its own 10 to 20.
    EXPECT_TRUE(volume.hasMinMaxValues());
    EXPECT_EQ(volume.minValue(), -2.5);
    EXPECT_EQ(volume.maxValue(), 7.0);
    EXPECT_EQ(mapper.transferFunction().minValue(), 10.0f);
    EXPECT_EQ(mapper.transferFunction().maxValue(), 20.0f);

    // Half a range is no range: both maps get the volume's.
    TestMapper half;
    // Only the colour map has a range here, so set_range overwrites its 10 to 20. No volume is
    // attached: set_range works from its argument alone, unlike set_min_max_coords.
    half.setColorMap(ColorMap(256, 10.0f, 20.0f));
    half.set_range(&volume);
    EXPECT_EQ(half.transferFunction().minValue(), -2.5f);
    EXPECT_EQ(half.opacityMap().maxValue(), 7.0f);

    TestMapper none;
    none.set_range(nullptr);
    EXPECT_FALSE(none.transferFunction().hasRange());
}

// Expected values from tests/object/gen_transfer_function_cases.py: the
// default tables looked up over the range of a float volume, -2.5 to 7.
TEST(MapperBase, LookupsOverTheVolumeRange)
{
    struct Case { float x; RGBColor color; float opacity; };
    // A value's place is its distance from the minimum over the width 9.5. For 2.25 that is 4.75 /
    // 9.5 = 0.5, halfway between table entries 127 and 128. The first row lies below the range and
    // gets the same result as the minimum.
    const Case cases[] = {
        {-3.0f, {0, 0, 255}, 0.0f},
        {-2.5f, {0, 0, 255}, 0.0f},
        {-1.0f, {0, 161, 255}, 0.157894731f},
        {0.0f, {0, 255, 241}, 0.263157904f},
        {1.29999995f, {0, 255, 102}, 0.400000036f},
        {2.25f, {1, 255, 1}, 0.5f},
        {4.9000001f, {255, 225, 0}, 0.778947413f},
        {6.98999977f, {255, 1, 0}, 0.998947322f},
        {7.0f, {255, 0, 0}, 1.0f},
    };
    const UnstructuredVolumeObject volume = valueVolume<float>({3.0f, -2.5f, 7.0f});
    TestMapper mapper;
    mapper.attach_volume(&volume);
    mapper.set_range(&volume);
    for (const Case& c : cases) {
        const RGBColor color = mapper.colorMap().at(c.x);
        EXPECT_TRUE(color == c.color) << "x " << c.x << ": (" << int(color.r()) << ", "
                                      << int(color.g()) << ", " << int(color.b()) << ")";
        EXPECT_EQ(mapper.opacityMap().at(c.x), c.opacity) << "x " << c.x;
    }
}

TEST(MapperBase, BoxesGoToTheOutputObject)
{
    // An unstructured volume without a box gets it computed; the external box
    // it was given before stays its own.
    UnstructuredVolumeObject volume =
        pointVolume<float>({1.0f, -2.0f, 3.0f, 4.0f, 5.0f, -6.0f}, {0.0f, 1.0f});
    volume.setMinMaxExternalCoords(Vec(-10.0f, -10.0f, -10.0f), Vec(10.0f, 20.0f, 30.0f));
    TestMapper mapper;
    PointObject output;
    mapper.attach_volume(&volume);
    mapper.set_min_max_coords(&volume, &output);
    EXPECT_TRUE(volume.hasMinMaxObjectCoords());
    EXPECT_TRUE(output.hasMinMaxObjectCoords());
    EXPECT_TRUE(output.hasMinMaxExternalCoords());
    // The box is taken axis by axis over the nodes (1, -2, 3) and (4, 5, -6), so its minimum (1,
    // -2, -6) is no node of the volume.
    expectVec(output.minObjectCoord(), Vec(1.0f, -2.0f, -6.0f), "object min");
    expectVec(output.maxObjectCoord(), Vec(4.0f, 5.0f, 3.0f), "object max");
    expectVec(output.minExternalCoord(), Vec(-10.0f, -10.0f, -10.0f), "external min");
    expectVec(output.maxExternalCoord(), Vec(10.0f, 20.0f, 30.0f), "external max");
    // Centre and scaling factors must match as well, or the output would be placed differently
    // from its volume.
    expectVec(output.objectCenter(), volume.objectCenter(), "centre");
    expectVec(output.normalize(), volume.normalize(), "factors");

    // A structured volume is left without a box: the output gets the default.
    orvi::StructuredVolumeObject grid(orvi::Vector3<unsigned int>(2, 2, 2), 1,
                                      anyValues<float>(std::vector<float>(8, 0.0f)));
    TestMapper grid_mapper;
    PointObject grid_output;
    grid_mapper.attach_volume(&grid);
    grid_mapper.set_min_max_coords(&grid, &grid_output);
    // The volume still reports no box, while the output reports one as set, holding the default -3
    // to 3.
    EXPECT_FALSE(grid.hasMinMaxObjectCoords());
    EXPECT_TRUE(grid_output.hasMinMaxObjectCoords());
    expectVec(grid_output.minObjectCoord(), Vec(-3.0f, -3.0f, -3.0f), "grid min");
    expectVec(grid_output.maxExternalCoord(), Vec(3.0f, 3.0f, 3.0f), "grid external max");

    // Without an attached volume nothing is copied.
    TestMapper detached;
    PointObject untouched;
    // This volume has had its box since the first part of the test, so only the missing attachment
    // can explain why the output stays untouched.
    detached.set_min_max_coords(&volume, &untouched);
    EXPECT_FALSE(untouched.hasMinMaxObjectCoords());
    EXPECT_FALSE(untouched.hasMinMaxExternalCoords());
    detached.set_min_max_coords(nullptr, nullptr);
}

} // namespace
