// The test-volume mapper: set-up and dispatch, the serial particle
// generation and the cell-volume self-test.
#include "lib/diagnostics/TestVolume.h"

#include "lib/core/Camera.h"
#include "lib/mapper/CellByCellParticleGenerator.h"
#include "lib/object/GlobalCore.h"
#include "lib/object/StructuredVolumeObject.h"
#include "lib/object/TransferFunction.h"
#include "tests/cell/CellTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using celltest::Affine;
using celltest::makeVolume;
using celltest::mapped;
using celltest::nextDraws;
using celltest::seedStream;
using celltest::Shape;
using celltest::V3;
using orvi::TestVolume;
using orvi::TransferFunction;
using orvi::VolumeObjectBase;

// Drives a mapper that is itself the point object it fills: exec, or the constructor taking a
// volume, checks the input, builds a density map from the camera and opacity map, and then
// generates particles cell by cell. Single-precision volumes take another path, a self-test that
// compares cell volumes and prints its verdict to stdout. The helpers build volumes whose
// particles can be traced back to their cells, and a transfer function of constant opacity. Many
// tests reseed the shared random stream and replay it to prove how many draws were used, so the
// order of seeding, drawing and mapping matters.
const std::vector<V3> kTetra = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
// A unit cube of volume 1, with the face at z = 1 listed before the one at z = 0.
const std::vector<V3> kHexa = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1},
                               {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

// The gradient is (10, 20, 5) everywhere, which the normals are checked against.
float field(const V3& p) { return 10 * p[0] + 20 * p[1] + 5 * p[2] + 30; }

// Cells of one shape, cell k scaled by 0.8 + 0.2 k and moved to x = 3k, so
// that every particle names its cell by its x; node values 10x + 20y + 5z + 30.
template <typename T>
std::unique_ptr<orvi::UnstructuredVolumeObject> separateCells(VolumeObjectBase::CellType type,
                                                              const std::vector<V3>& shape,
                                                              std::size_t ncells)
{
    std::vector<V3> nodes;
    std::vector<unsigned int> connections;
    std::vector<T> values;
    for (std::size_t k = 0; k < ncells; ++k) {
        // Five cells reach a scale of 1.6, so the last spans x = 12 to 13.6 and none touches the
        // next one's start at a multiple of 3.
        const float scale = 0.8f + 0.2f * static_cast<float>(k);
        for (const V3& p : shape) {
            const V3 q(p[0] * scale + 3.0f * static_cast<float>(k), p[1] * scale, p[2] * scale);
            // The index is taken before the node is pushed, so it is that node's own position;
            // cells share no nodes.
            connections.push_back(static_cast<unsigned int>(nodes.size()));
            nodes.push_back(q);
            values.push_back(static_cast<T>(field(q)));
        }
    }
    return makeVolume<T>(type, nodes, connections, ncells, values);
}

// With one opacity in all 256 entries the density does not depend on the node values, so a single
// density entry predicts the count of any cell. The first function only supplies its colour map.
TransferFunction halfOpacity()
{
    TransferFunction tf(256);
    orvi::ValueArray<float> table(256);
    for (float& o : table)
        o = 0.5f;
    return TransferFunction(tf.colorMap(), orvi::OpacityMap(table));
}

struct Captured {
    std::string out, err;
};

// Runs f with both output streams captured and returns the two texts. Calls must not be nested,
// since gtest allows one capturer per stream at a time.
template <typename F>
Captured capture(F&& f)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    f();
    Captured c;
    c.out = testing::internal::GetCapturedStdout();
    c.err = testing::internal::GetCapturedStderr();
    return c;
}

TEST(TestVolume, ExecRefusesWhatIsNoUnstructuredVolume)
{
    TestVolume tv;
    EXPECT_EQ(tv.subpixelLevel(), 1u);
    EXPECT_EQ(tv.objectDepth(), 0.0f);
    // The class name is asked through both bases, since the mapper is reached as either one.
    EXPECT_STREQ(static_cast<orvi::MapperBase&>(tv).className(), "orvi::TestVolume");
    EXPECT_STREQ(static_cast<orvi::PointObject&>(tv).className(), "orvi::TestVolume");

    Captured c = capture([&] { EXPECT_EQ(tv.exec(nullptr), nullptr); });
    EXPECT_NE(c.err.find("Input object is NULL."), std::string::npos);
    EXPECT_FALSE(tv.isSuccess());

    orvi::PointObject points;
    c = capture([&] { EXPECT_EQ(tv.exec(&points), nullptr); });
    EXPECT_NE(c.err.find("Input object is not volume dat."), std::string::npos);

    orvi::StructuredVolumeObject structured;
    // A structured volume is accepted without a message, and the mapper returns itself, seen as a
    // point object, but it holds no points and no density map.
    c = capture([&] { EXPECT_EQ(tv.exec(&structured), static_cast<orvi::PointObject*>(&tv)); });
    EXPECT_EQ(c.err, "");
    EXPECT_EQ(tv.coords().size(), 0u);
    EXPECT_TRUE(tv.densityMap().isEmpty());
}

TEST(TestVolume, CameraChoice)
{
    auto volume = separateCells<unsigned char>(VolumeObjectBase::Tetrahedra, kTetra, 2);
    TestVolume tv;
    tv.setTransferFunction(halfOpacity());
    tv.setSamplingStep(500.0f);

    // A global camera without pixels is passed over silently (the samplers
    // report it).
    orvi::Camera empty(true);
    // A width of zero leaves the camera without pixels.
    empty.setWindowSize(0, 512);
    orvi::GlobalCore::camera = &empty;
    Captured c = capture([&] { tv.exec(volume.get()); });
    // The global pointer refers to a local camera, so it must be cleared before this test ends;
    // the last part below also relies on there being no global camera.
    orvi::GlobalCore::camera = nullptr;
    EXPECT_EQ(c.err, "");
    EXPECT_TRUE(tv.densityMap().isEmpty());

    // An attached one without pixels is reported.
    tv.attachCamera(&empty);
    c = capture([&] { tv.exec(volume.get()); });
    EXPECT_NE(c.err.find("pixels"), std::string::npos);
    EXPECT_TRUE(tv.densityMap().isEmpty());
    EXPECT_FALSE(tv.isSuccess());

    // No camera at all: a temporary 512 x 512 one, as the samplers' density
    // model of that window gives.
    tv.attachCamera(nullptr);
    // Seeded because this run gets as far as generating particles, which takes draws.
    seedStream(1);
    c = capture([&] { tv.exec(volume.get()); });
    // One density per opacity entry; the assertion also guards the indexing below.
    ASSERT_EQ(tv.densityMap().size(), 256u);
    const orvi::Camera camera(true);
    // The level 1 and step 500 repeat the mapper's own settings, as the densities are only
    // comparable for equal settings and an equal window.
    const orvi::ValueArray<float> expected = orvi::CellByCellParticleGenerator::CalculateDensityMap(
        &camera, volume.get(), 1, 500.0f, tv.transferFunction().opacityMap());
    EXPECT_EQ(tv.densityMap()[0], expected[0]);
    EXPECT_TRUE(tv.isSuccess());
}

TEST(TestVolume, TransferFunctionKeepsItsOwnRange)
{
    auto volume = separateCells<unsigned char>(VolumeObjectBase::Tetrahedra, kTetra, 1);
    TransferFunction ranged = halfOpacity();
    ranged.setRange(-5.0f, 7.0f);
    seedStream(1);
    TestVolume kept(volume.get(), 1, 500.0f, ranged, 0.0f);
    EXPECT_EQ(kept.transferFunction().colorMap().minValue(), -5.0f);
    EXPECT_EQ(kept.transferFunction().colorMap().maxValue(), 7.0f);
    TestVolume given(volume.get(), 1, 500.0f, halfOpacity(), 0.0f);
    // Without a range of its own the function takes the limits of unsigned char, 0 to 255, and not
    // those of the data, whose node values lie between 30 and 46.
    EXPECT_EQ(given.transferFunction().colorMap().minValue(), 0.0f);
    EXPECT_EQ(given.transferFunction().colorMap().maxValue(), 255.0f);
}

TEST(TestVolume, VolumeWithoutValuesIsRefused)
{
    auto volume = separateCells<int>(VolumeObjectBase::Tetrahedra, kTetra, 1);
    // Nodes and connections stay in place, so the missing values are the only reason to refuse.
    volume->setValues(orvi::AnyValueArray());
    TestVolume tv;
    const Captured c = capture([&] { tv.exec(volume.get()); });
    EXPECT_NE(c.err.find("no node values"), std::string::npos);
    EXPECT_FALSE(tv.isSuccess());
    EXPECT_EQ(tv.coords().size(), 0u);
}

// Maps five separate cells and checks each particle and the count per cell. It replays the random
// stream to prove the number of draws, finds each particle's cell from its x, and compares
// position, colour and normal with the linear field. T must not be float, which would generate no
// particles.
template <typename T>
void checkGeneration(VolumeObjectBase::CellType type, const std::vector<V3>& shape)
{
    const std::size_t ncells = 5;
    auto volume = separateCells<T>(type, shape, ncells);
    // The draws are recorded first and the stream is then reset, so the mapper consumes the very
    // numbers kept here.
    seedStream(4);
    const std::vector<double> stream = nextDraws(4000);
    seedStream(4);
    TestVolume tv(volume.get(), 1, 300.0f, halfOpacity(), 0.0f);
    ASSERT_TRUE(tv.isSuccess());

    const std::size_t n = tv.coords().size() / 3;
    ASSERT_EQ(tv.colors().size(), 3 * n);
    ASSERT_EQ(tv.normals().size(), 3 * n);
    ASSERT_GT(n, 0u);
    // The recorded stream must be longer than what the mapper used, or the next look-up would run
    // past its end.
    ASSERT_LT(ncells + 3 * n, stream.size());
    EXPECT_EQ(nextDraws(1)[0], stream[ncells + 3 * n]) << "one draw per cell, three per particle";

    const orvi::ColorMap& colors = tv.transferFunction().colorMap();
    // Entry 0 stands for the whole map because the opacity is constant.
    const float density = tv.densityMap()[0];
    std::vector<std::size_t> counts(ncells, 0);
    std::size_t last = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const V3 p(tv.coords()[3 * i], tv.coords()[3 * i + 1], tv.coords()[3 * i + 2]);
        // The slack keeps a particle on a cell's left face in that cell despite rounding: x =
        // 5.9999 gives 1.99997 + 0.001, hence cell 2 and not 1.
        const std::size_t k = static_cast<std::size_t>(std::floor(p[0] / 3.0f + 1e-3f));
        ASSERT_LT(k, ncells);
        // Since particles come cell by cell, the cell number may never fall from one particle to
        // the next.
        EXPECT_GE(k, last) << "cell order";
        last = k;
        ++counts[k];
        const float scale = 0.8f + 0.2f * static_cast<float>(k);
        // Undoes the shift and scale of the cell, so one set of bounds serves all five.
        const V3 local((p[0] - 3.0f * static_cast<float>(k)) / scale, p[1] / scale, p[2] / scale);
        for (std::size_t a = 0; a < 3; ++a) {
            EXPECT_GE(local[a], -1e-5f);
            EXPECT_LE(local[a], 1 + 1e-5f);
        }
        // A tetrahedron also needs its coordinates to sum to at most 1; for the cube the bounds on
        // each axis are enough.
        if (type == VolumeObjectBase::Tetrahedra) {
            EXPECT_LE(local[0] + local[1] + local[2], 1 + 1e-5f);
        }
        // The integer types truncate the node values: a colour step of slack.
        const orvi::RGBColor c = colors.at(field(p));
        EXPECT_NEAR(tv.colors()[3 * i], c.r(), 3);
        EXPECT_NEAR(tv.colors()[3 * i + 2], c.b(), 3);
        if (std::is_floating_point_v<T>) {
            // Normals point against the gradient. Integer types are left out, since their
            // truncated node values tilt it.
            EXPECT_NEAR(tv.normals()[3 * i], -10.0f, 1e-3);
            EXPECT_NEAR(tv.normals()[3 * i + 1], -20.0f, 1e-3);
            EXPECT_NEAR(tv.normals()[3 * i + 2], -5.0f, 1e-3);
        }
    }
    for (std::size_t k = 0; k < ncells; ++k) {
        const float scale = 0.8f + 0.2f * static_cast<float>(k);
        // The tetrahedron's factor is 0.166666 and not 1/6, and volume grows with the cube of the
        // scale: cell 4 has 1.6^3 = 4.096 times the unit volume.
        const double volumeK = (type == VolumeObjectBase::Tetrahedra ? 0.166666 : 1.0) *
                               scale * scale * scale;
        const double expected = volumeK * density;
        // The count is the expected number rounded down or up, the choice taking the cell's one
        // draw: 12.3 allows 12 or 13 particles.
        EXPECT_GE(counts[k] + 1e-3, std::floor(expected)) << k;
        EXPECT_LE(counts[k], std::floor(expected) + 1 + 1e-3) << k;
    }
}

TEST(TestVolume, GeneratesCellByCellForTheOtherValueTypes)
{
    // Integer and double values are run on both shapes; float is absent because it leads to the
    // self-test.
    checkGeneration<unsigned char>(VolumeObjectBase::Tetrahedra, kTetra);
    checkGeneration<int>(VolumeObjectBase::Tetrahedra, kTetra);
    checkGeneration<double>(VolumeObjectBase::Tetrahedra, kTetra);
    checkGeneration<unsigned char>(VolumeObjectBase::Hexahedra, kHexa);
    checkGeneration<int>(VolumeObjectBase::Hexahedra, kHexa);
    checkGeneration<double>(VolumeObjectBase::Hexahedra, kHexa);
}

TEST(TestVolume, TrianglesAndEmptyVolumes)
{
    // Values are double so that the volume goes to particle generation, where the cell type is
    // refused.
    auto triangles = makeVolume<double>(VolumeObjectBase::Triangle, {{0, 0, 0}, {1, 0, 0}, {0, 1, 1}},
                                        {0, 1, 2}, 1, {1, 2, 3});
    TestVolume tv;
    Captured c = capture([&] { tv.exec(triangles.get()); });
    EXPECT_NE(c.err.find("Unsupported cell type."), std::string::npos);
    EXPECT_FALSE(tv.isSuccess());
    EXPECT_EQ(tv.coords().size(), 0u);

    auto empty = separateCells<short>(VolumeObjectBase::Tetrahedra, kTetra, 1);
    // The cell count and connections are emptied while nodes and values remain: a volume without
    // cells is a success with no particles, not an error.
    empty->setNCells(0);
    empty->setConnections(orvi::ValueArray<unsigned int>());
    c = capture([&] { tv.exec(empty.get()); });
    EXPECT_TRUE(tv.isSuccess()) << c.err;
    EXPECT_EQ(tv.coords().size(), 0u);
    EXPECT_EQ(tv.sizes().size(), 1u);
}

TEST(TestVolume, ToleranceGrowsWithTheDecimalExponent)
{
    struct Case { float volume; int d; float tolerance; };
    // The expected d is the number of divisions by ten that bring the volume to 1 or below, and
    // the tolerance is 1e-4 times 10^d: 10.5 becomes 1.05, then 0.105, so d = 2. Exactly 1 and 10
    // do not take the extra step, and NaN gives 0.
    const Case cases[] = {{0.3f, 0, 1e-4f}, {1.0f, 0, 1e-4f}, {10.0f, 1, 1e-3f},
                          {10.5f, 2, 1e-2f}, {150.0f, 3, 1e-1f}, {NAN, 0, 1e-4f}};
    for (const Case& c : cases) {
        // Starts at a value no case expects, so a call that fails to set d is noticed.
        int d = -1;
        EXPECT_FLOAT_EQ(TestVolume::Tolerance(c.volume, d), c.tolerance) << c.volume;
        EXPECT_EQ(d, c.d) << c.volume;
    }
}

// Distorted cells of every type against the numpy integration of det J.
TEST(TestVolume, SelfTestPassesCellsItsRulesMeasureExactly)
{
    // The matrix has determinant 2 * 1.5 + 0.5 * 0.03 = 3.015. An affine map scales det J by this
    // same factor everywhere, so a rule exact on the plain shape stays exact on the mapped one.
    const Affine map{{{2, 0.5f, 0}, {0, 1, 0.3f}, {0.1f, 0, 1.5f}}, {1, 2, 3}};
    for (const Shape& shape : celltest::shapes()) {
        std::vector<V3> nodes = mapped(shape.nodes, map);
        std::vector<unsigned int> connections;
        for (std::size_t i = 0; i < nodes.size(); ++i)
            connections.push_back(static_cast<unsigned int>(i));
        auto volume = makeVolume<float>(shape.type, nodes, connections, 1,
                                        std::vector<float>(nodes.size(), 1.0f));
        TestVolume tv;
        const Captured c = capture([&] { tv.exec(volume.get()); });
        EXPECT_EQ(c.out, "\nVolume calc test:OK\n\n") << shape.name << c.err;
        EXPECT_EQ(tv.coords().size(), 0u);
        EXPECT_FALSE(tv.isSuccess()) << "the self-test leaves the flag";
    }
}

TEST(TestVolume, SelfTestReportsTheFrustumsRule)
{
    // The top is a square of side 2 and the bottom one of side 1, at height 1, so the volume is (4
    // + 1 + 2) / 3 = 7/3.
    const std::vector<V3> frustum = {{-0.5f, -0.5f, 1}, {1.5f, -0.5f, 1}, {1.5f, 1.5f, 1},
                                     {-0.5f, 1.5f, 1},  {0, 0, 0},        {1, 0, 0},
                                     {1, 1, 0},         {0, 1, 0}};
    auto volume = makeVolume<float>(VolumeObjectBase::Hexahedra, frustum, {0, 1, 2, 3, 4, 5, 6, 7},
                                    1, std::vector<float>(8, 1.0f));
    const std::vector<float> reference = TestVolume::ReferenceVolumes(volume.get());
    ASSERT_EQ(reference.size(), 1u);
    EXPECT_NEAR(reference[0], 7.0 / 3, 1e-6);
    TestVolume tv;
    const Captured c = capture([&] { tv.exec(volume.get()); });
    char line[256];
    // The rule gives 251/108 where the true volume is 252/108; the gap of about 0.0093 exceeds the
    // tolerance of 0.001, so the cell is reported.
    const float v = 251.0f / 108;
    std::snprintf(line, sizeof line, "NG. cell 0 cpu %.16f gpu %.16f %.16f %.16f 1\n",
                  static_cast<double>(v), static_cast<double>(reference[0]),
                  static_cast<double>(v - reference[0]), static_cast<double>(1e-4f * 10.0f));
    EXPECT_EQ(c.out, std::string(line) + "\nVolume calc test:NG\n\n");
    EXPECT_NE(c.out.find(" gpu 2.3333332538604736 "), std::string::npos) << c.out;
    // The tolerance is 1e-4 times 10 in float, not the float nearest 1e-3.
    EXPECT_NE(c.out.find(" 0.0009999999310821 1\n\nVolume calc test:NG\n\n"), std::string::npos)
        << c.out;
    // The search starts at position 1 to skip the line that opens the output.
    EXPECT_EQ(c.out.find("NG. cell", 1), std::string::npos) << "one NG line";
}

} // namespace

namespace {

// Rows from tests/cell/gen_cell_volumes.py: a Gauss integration of det J
// in numpy over randomly distorted cells.
TEST(TestVolume, ReferenceAgreesWithTheIntegrationOfDetJ)
{
    struct Case { const char* name; std::vector<V3> nodes; double volume; };
    const Case cases[] = {
        {"hexahedron", {{0.037f, -0.041f, 1.075f}, {0.933f, 0.01f, 1.049f}, {0.942f, 0.931f, 0.994f}, {0.063f, 1.022f, 0.932f}, {0.047f, 0.026f, 0.023f}, {1.049f, 0.068f, -0.056f}, {0.943f, 0.942f, -0.072f}, {0.055f, 1.031f, -0.012f}}, 0.917543516},
        {"prism", {{-0.038f, -0.073f, 1.054f}, {1.018f, 0.015f, 0.964f}, {-0.038f, 0.992f, 1.052f}, {0.027f, -0.012f, -0.006f}, {0.962f, -0.027f, -0.059f}, {-0.019f, 1.025f, 0.031f}}, 0.541428754},
        {"pyramid", {{0.004f, -0.056f, 0.998f}, {-0.488f, -0.428f, 0.017f}, {0.493f, -0.524f, 0.08f}, {0.461f, 0.499f, -0.026f}, {-0.575f, 0.494f, 0.051f}}, 0.314701046},
        {"quadratic tetrahedron", {{0.062f, 0.049f, 0.043f}, {0.981f, -0.006f, -0.065f}, {0.058f, -0.065f, 0.94f}, {0.073f, 0.921f, 0.008f}, {0.551f, 0.014f, 0.072f}, {-0.041f, 0.009f, 0.464f}, {0.073f, 0.473f, -0.046f}, {0.534f, -0.075f, 0.542f}, {-0.032f, 0.54f, 0.461f}, {0.568f, 0.427f, -0.009f}}, 0.166211403},
        {"quadratic hexahedron", {{0.02f, -0.007f, 0.927f}, {0.947f, 0.034f, 0.956f}, {0.974f, 0.938f, 0.945f}, {0.045f, 0.982f, 0.96f}, {-0.058f, 0.04f, 0.071f}, {0.937f, -0.042f, -0.055f}, {1.062f, 1.045f, -0.015f}, {0.074f, 0.949f, -0.066f}, {0.529f, -0.025f, 1.03f}, {1.005f, 0.437f, 0.955f}, {0.491f, 0.958f, 1.003f}, {0.036f, 0.433f, 1.003f}, {0.451f, -0.054f, -0.027f}, {1.073f, 0.449f, 0.07f}, {0.483f, 0.937f, -0.052f}, {-0.037f, 0.529f, -0.05f}, {-0.048f, -0.063f, 0.485f}, {1.011f, -0.007f, 0.527f}, {0.966f, 1.029f, 0.538f}, {-0.044f, 1.029f, 0.437f}}, 1.14101141},
    };
    // Must stay in the order of the cases above, since one index picks both the nodes and the
    // type.
    const VolumeObjectBase::CellType types[] = {
        VolumeObjectBase::Hexahedra, VolumeObjectBase::Prism, VolumeObjectBase::Pyramid,
        VolumeObjectBase::QuadraticTetrahedra, VolumeObjectBase::QuadraticHexahedra};
    for (std::size_t k = 0; k < 5; ++k) {
        const Case& c = cases[k];
        std::vector<unsigned int> connections;
        for (std::size_t i = 0; i < c.nodes.size(); ++i)
            connections.push_back(static_cast<unsigned int>(i));
        auto volume = makeVolume<float>(types[k], c.nodes, connections, 1,
                                        std::vector<float>(c.nodes.size(), 0.0f));
        // Only the nodes matter for the reference volume, hence the zero values.
        const std::vector<float> reference = TestVolume::ReferenceVolumes(volume.get());
        ASSERT_EQ(reference.size(), 1u) << c.name;
        // The tolerance is relative, so small and large cells are held to the same accuracy.
        EXPECT_NEAR(reference[0], c.volume, 2e-6 * c.volume) << c.name;
    }
}

// Cells whose density look-up or count has no sound value get no particle
// but still take their one draw.
TEST(TestVolume, CellsWithoutASoundCountGetNoParticles)
{
    const double nan = std::nan("");
    // A NaN average, and a cell so large that its volume overflows.
    const float huge = 3e37f;
    // Both cells share the node at the origin. Only the first touches the NaN; the second averages
    // (1 + 2 + 3 + 3) / 4 = 2.25, inside the colour range, so its volume alone rules it out.
    auto volume = makeVolume<double>(
        VolumeObjectBase::Tetrahedra,
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, {huge, 0, 0}, {0, huge, 0}, {0, 0, huge}},
        {0, 1, 2, 3, 4, 5, 6, 3}, 2, {nan, 1, 2, 3, 1, 2, 3});
    TransferFunction tf = halfOpacity();
    tf.setRange(0.0f, 3.0f);
    seedStream(2);
    // Two draws belong to the two cells; the third must be the next one after mapping.
    const std::vector<double> stream = nextDraws(3);
    seedStream(2);
    TestVolume tv(volume.get(), 1, 1.0f, tf, 0.0f);
    EXPECT_TRUE(tv.isSuccess());
    EXPECT_EQ(tv.coords().size(), 0u);
    EXPECT_EQ(nextDraws(1)[0], stream[2]);
}

// A colour range of no width: entry 0 at or below it, the last entry above.
TEST(TestVolume, EmptyColourRangeTakesTheEndsOfTheTable)
{
    orvi::ValueArray<float> table(256);
    for (float& o : table)
        o = 0.5f;
    // Only entry 0 is transparent, so whether particles appear tells which end of the table was
    // used.
    table[0] = 0.0f;
    TransferFunction tf(TransferFunction(256).colorMap(), orvi::OpacityMap(table));
    tf.setRange(2.0f, 2.0f);
    auto volume = separateCells<int>(VolumeObjectBase::Hexahedra, kHexa, 1);
    // One value equals the range's single point, 2, and the other lies above it.
    std::vector<int> low(8, 2), high(8, 3);
    for (const auto& values : {low, high}) {
        orvi::AnyValueArray array;
        std::memcpy(array.allocate<int>(8), values.data(), 8 * sizeof(int));
        // The same geometry is used for both rounds; only the node values are replaced.
        volume->setValues(array);
        seedStream(1);
        TestVolume tv(volume.get(), 1, 300.0f, tf, 0.0f);
        EXPECT_TRUE(tv.isSuccess());
        if (values[0] == 2)
            EXPECT_EQ(tv.coords().size(), 0u) << "entry 0, of no density";
        else
            EXPECT_GT(tv.coords().size(), 0u) << "the last entry";
    }
}

} // namespace

namespace {

// An opacity map of more entries than memory holds (it has no table of its
// own): the density map cannot be made, and nothing is generated.
TEST(TestVolume, DensityMapThatCannotBeAllocatedStopsTheMapping)
{
    auto volume = separateCells<int>(VolumeObjectBase::Tetrahedra, kTetra, 1);
    const TransferFunction tf{orvi::OpacityMap(std::numeric_limits<std::size_t>::max() / 2)};
    // Held by pointer because the mapping runs in the constructor, which has to happen inside the
    // capture, while the object is inspected afterwards.
    std::unique_ptr<TestVolume> tv;
    const Captured c = capture([&] {
        tv = std::make_unique<TestVolume>(volume.get(), 1, 1.0f, tf, 0.0f);
    });
    EXPECT_NE(c.err.find("Cannot allocate memory for a density map."), std::string::npos) << c.err;
    EXPECT_FALSE(tv->isSuccess());
    EXPECT_EQ(tv->coords().size(), 0u);
    EXPECT_TRUE(tv->densityMap().isEmpty());
}

} // namespace

namespace {

using AllValueTypes = ::testing::Types<char, unsigned char, short, unsigned short, int,
                                       unsigned int, long, unsigned long, float, double>;
template <typename T>
class TestVolumeDispatch : public ::testing::Test {};
TYPED_TEST_SUITE(TestVolumeDispatch, AllValueTypes);

// Single precision goes to the self-test, every other type to generation.
TYPED_TEST(TestVolumeDispatch, ValueTypeChoosesTheWork)
{
    // With two cells the largest node value is 30 + 20 + 30 = 80, which fits a signed char as
    // well.
    auto volume = separateCells<TypeParam>(VolumeObjectBase::Tetrahedra, kTetra, 2);
    seedStream(1);
    std::unique_ptr<TestVolume> tv;
    const Captured c = capture([&] {
        tv = std::make_unique<TestVolume>(volume.get(), 1, 300.0f, halfOpacity(), 0.0f);
    });
    if (std::is_same_v<TypeParam, float>) {
        // The whole output is compared, so a line about a failing cell would also break the match.
        EXPECT_EQ(c.out, "\nVolume calc test:OK\n\n");
        EXPECT_EQ(tv->coords().size(), 0u);
    } else {
        EXPECT_EQ(c.out, "");
        EXPECT_TRUE(tv->isSuccess()) << c.err;
        EXPECT_GT(tv->coords().size(), 0u);
    }
}

} // namespace
