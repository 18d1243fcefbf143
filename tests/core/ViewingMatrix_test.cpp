/*
 * Builds camera matrices from an eye point, an up vector and a look-at point, and checks them
 * against a table of precomputed results. A templated check runs the table in float and in double,
 * then sends the eye and look-at points through the matrix to test its geometric meaning. Separate
 * tests cover axis-aligned cameras, which must come out exact, an up vector of arbitrary length
 * and tilt, and input that defines no camera. Matrices are indexed as row, then column, with the
 * translation in the last column.
 */
#include "lib/core/ViewingMatrix44.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using orvi::Matrix44;
using orvi::Vector3;
using orvi::ViewingMatrix44;

// One camera and its expected matrix. The values are doubles so that the same table serves both
// element types; rows lists the matrix row by row, so entry i belongs to row i / 4 and column i %
// 4.
struct ViewingCase {
    const char* name;
    double eye[3];
    double up[3];
    double lookAt[3];
    double rows[16];
};

// Expected values from numpy: tests/core/gen_matrix_cases.py.
const ViewingCase kViewingCases[] = {
    {"default camera", {0.0, 0.0, 12.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 0.0},
     {1.0, -0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, -0.0, -0.0, 1.0, -12.0, 0.0, 0.0, 0.0, 1.0}},
    {"looking along y", {3.0, 4.0, 5.0}, {0.0, 0.0, 1.0}, {3.0, 0.0, 5.0},
     {-1.0, 0.0, 0.0, 3.0, 0.0, 0.0, 1.0, -5.0, -0.0, 1.0, -0.0, -4.0, 0.0, 0.0, 0.0, 1.0}},
    {"oblique", {1.0, 2.0, 3.0}, {0.0, 1.0, 0.0}, {-2.0, 0.5, 1.0},
     {0.554700196225229, 0.0, -0.8320502943378436, 1.941450686788302, -0.3195993709027957, 0.9232870714969654, -0.21306624726853046, -0.8877760302855437, 0.7682212795973759, 0.3841106397986879, 0.5121475197315839, -3.0728851183895034, 0.0, 0.0, 0.0, 1.0}},
    {"tilted up vector", {-4.0, 7.0, 2.0}, {1.0, 3.0, -2.0}, {5.0, -1.0, 0.25},
     {0.4823787007632908, 0.3688778299954577, 0.7945060953748321, -2.2416421976647047, 0.469302158913659, 0.6570230224791227, -0.5899798569200284, -1.5419928078591656, -0.7396392855229489, 0.6574571426870657, 0.14381874996279562, -7.848394640826847, 0.0, 0.0, 0.0, 1.0}},
    {"far away", {1000.0, -2000.0, 1500.0}, {0.0, 0.0, 1.0}, {10.0, 20.0, 30.0},
     {0.8979551691602199, 0.4400869393408999, -0.0, -17.781290478420146, -0.240738258175841, 0.49120331466181694, 0.8371167151094918, -32.53018516476277, 0.3684041330236443, -0.7516932815229913, 0.5470243187320778, -2692.3271741677436, 0.0, 0.0, 0.0, 1.0}},
};

// Narrows three table doubles to the element type under test.
template <typename T>
Vector3<T> vector(const double* v)
{
    return Vector3<T>(T(v[0]), T(v[1]), T(v[2]));
}

// M · (p, 1), the first three components.
template <typename T>
std::array<T, 3> transformed(const Matrix44<T>& m, const Vector3<T>& p)
{
    std::array<T, 3> result{};
    // The last column is added unscaled because the point has an implied fourth component of 1.
    // The bottom row is skipped, which is right only while it stays (0, 0, 0, 1).
    for (std::size_t i = 0; i < 3; ++i)
        result[i] = m[i][0] * p[0] + m[i][1] * p[1] + m[i][2] * p[2] + m[i][3];
    return result;
}

template <typename T>
std::array<T, 16> elements(const Matrix44<T>& m)
{
    std::array<T, 16> result{};
    for (std::size_t i = 0; i < 16; ++i)
        result[i] = m[i / 4][i % 4];
    return result;
}

template <typename T>
void checkAgainstNumpy(double tolerance)
{
    for (const ViewingCase& c : kViewingCases) {
        const Vector3<T> eye = vector<T>(c.eye);
        const Vector3<T> lookAt = vector<T>(c.lookAt);
        // The order is eye, up, look-at. All three have the same type, so swapped arguments would
        // compile and give a different camera.
        const Matrix44<T> m = ViewingMatrix44(eye, vector<T>(c.up), lookAt);
        // The tolerance is absolute for entries up to 1 and relative above that. For the entry
        // -2692.3 the float run allows about 2692.3 * 2e-6 = 0.0054.
        for (std::size_t i = 0; i < 16; ++i)
            EXPECT_NEAR(m[i / 4][i % 4], c.rows[i], tolerance * std::max(1.0, std::fabs(c.rows[i])))
                << c.name << ": element " << i;

        // The eye goes to the origin, the look-at point onto the -z axis.
        const T distance = T((lookAt - eye).length());
        const std::array<T, 3> eyeInCamera = transformed(m, eye);
        const std::array<T, 3> atInCamera = transformed(m, lookAt);
        // The expected zeros come from large terms cancelling, so the allowed error grows with the
        // distance between the two points. On z the look-at point must land at minus that
        // distance, for example at -12 for the default camera.
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(eyeInCamera[i], 0, tolerance * distance) << c.name;
            EXPECT_NEAR(atInCamera[i], i == 2 ? -distance : 0, tolerance * distance) << c.name;
        }
    }
}

TEST(ViewingMatrix, MatchesNumpy)
{
    checkAgainstNumpy<float>(2e-6);
    checkAgainstNumpy<double>(1e-13);
}

TEST(ViewingMatrix, AxisAlignedCamerasAreExact)
{
    const Matrix44<float> defaults =
        ViewingMatrix44(Vector3<float>(0, 0, 12), Vector3<float>(0, 1, 0), Vector3<float>(0, 0, 0));
    // Compared without tolerance. A -0 from the computation still passes, because it equals 0.
    EXPECT_EQ(elements(defaults),
              (std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -12, 0, 0, 0, 1}));
    EXPECT_EQ(transformed(defaults, Vector3<float>()), (std::array<float, 3>{0, 0, -12}));

    const Matrix44<double> alongY = ViewingMatrix44(
        Vector3<double>(3, 4, 5), Vector3<double>(0, 0, 1), Vector3<double>(3, 0, 5));
    EXPECT_EQ(elements(alongY),
              (std::array<double, 16>{-1, 0, 0, 3, 0, 0, 1, -5, 0, 1, 0, -4, 0, 0, 0, 1}));
    EXPECT_EQ(transformed(alongY, Vector3<double>(3, 0, 5)), (std::array<double, 3>{0, 0, -4}));
}

TEST(ViewingMatrix, UpVectorNeedsNeitherUnitLengthNorRightAngle)
{
    // The viewing direction is (0, 0, -1). Its cross product with (0, 5, 3) is (5, 0, 0): the 3
    // along the view drops out and the 5 only changes the length, so after normalizing both up
    // vectors give the same camera.
    const Vector3<float> eye(0, 0, 12), at(0, 0, 0);
    EXPECT_EQ(elements(ViewingMatrix44(eye, Vector3<float>(0, 5, 3), at)),
              elements(ViewingMatrix44(eye, Vector3<float>(0, 1, 0), at)));
}

TEST(ViewingMatrix, DegenerateInputGivesZeroRows)
{
    // Up parallel to the viewing direction: s = u = 0.
    const Matrix44<float> parallel =
        ViewingMatrix44(Vector3<float>(0, 0, 12), Vector3<float>(0, 0, -2), Vector3<float>(0, 0, 0));
    // The row along the viewing direction is still defined and keeps its offset of -12. The other
    // two rows must be zeros, not NaNs, which depends on a zero vector normalizing to zero.
    EXPECT_EQ(elements(parallel),
              (std::array<float, 16>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, -12, 0, 0, 0, 1}));

    // Eye at the look-at point: f = s = u = 0.
    const Matrix44<double> collapsed = ViewingMatrix44(
        Vector3<double>(1, 2, 3), Vector3<double>(0, 1, 0), Vector3<double>(1, 2, 3));
    // With all three direction rows zero, the offsets are zero as well, although the eye is at (1,
    // 2, 3).
    EXPECT_EQ(elements(collapsed),
              (std::array<double, 16>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

} // namespace
