/*
 * Checks the 3x3 and 4x4 matrix templates in float and double, largely against precomputed tables.
 * The typed tests run once for each entry of `MatrixKinds`: `fromDoubles` builds the matrix under
 * test from row-major doubles, `elements` flattens a matrix for exact comparison, and `expectNear`
 * compares where rounding is expected. Inverse and transpose return a new matrix when called on a
 * const object but change a non-const one in place, so the constness of the locals decides which
 * form is tested. The plain tests at the end cover construction, product order, printing and class
 * names.
 */
#include "lib/core/Matrix33.h"
#include "lib/core/Matrix44.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>

namespace {

using orvi::Matrix33;
using orvi::Matrix44;
using orvi::Vector3;
using orvi::Vector4;

// The elements make up the whole object, with no padding or extra members, so a matrix has the
// same size as a plain array of its elements.
static_assert(sizeof(Matrix33<float>) == 9 * sizeof(float) &&
              sizeof(Matrix44<double>) == 16 * sizeof(double));
// A virtual function would add a hidden pointer to each matrix and rule out copying it as raw
// bytes.
static_assert(!std::is_polymorphic_v<Matrix44<float>> &&
              std::is_trivially_copyable_v<Matrix44<float>>);

// K counts elements, not rows: 9 for a 3x3 matrix and 16 for a 4x4 one. The arrays are stored row
// by row.
template <std::size_t K>
struct MatrixCase {
    const char* name;
    double a[K];
    double b[K];
    double determinant;
    double inverse[K];
    double product[K]; // a·b
};

// Expected values from numpy: tests/core/gen_matrix_cases.py.
const MatrixCase<9> kMatrix33Cases[] = {
    {"integers 0",
     {0.0, -3.0, 0.0, 5.0, -2.0, 1.0, 5.0, 4.0, -3.0},
     {-2.0, -2.0, 4.0, 0.0, -2.0, 4.0, 2.0, -1.0, -5.0},
     -59.999999999999986,
     {-0.033333333333333326, 0.15, 0.05, -0.3333333333333333, 0.0, 0.0, -0.5, 0.25, -0.25},
     {0.0, 6.0, -12.0, -8.0, -7.0, 7.0, -16.0, -15.0, 51.0}},
    {"integers 1",
     {-2.0, 2.0, -3.0, -3.0, 3.0, 0.0, 5.0, 2.0, 4.0},
     {3.0, -2.0, 3.0, -2.0, 5.0, 5.0, -1.0, -4.0, -3.0},
     62.99999999999999,
     {0.19047619047619047, -0.22222222222222218, 0.14285714285714285, 0.19047619047619047, 0.11111111111111108, 0.14285714285714288, -0.3333333333333333, 0.2222222222222222, 0.0},
     {-7.0, 26.0, 13.0, -15.0, 21.0, 6.0, 7.0, -16.0, 13.0}},
    {"integers 2",
     {3.0, -2.0, -2.0, -5.0, 3.0, -3.0, -1.0, 3.0, 4.0},
     {-3.0, 4.0, 0.0, 5.0, 5.0, -3.0, 1.0, 4.0, -5.0},
     41.00000000000001,
     {0.5121951219512193, 0.04878048780487809, 0.2926829268292682, 0.5609756097560974, 0.2439024390243903, 0.46341463414634143, -0.2926829268292682, -0.17073170731707318, -0.02439024390243899},
     {-21.0, -6.0, 16.0, 27.0, -17.0, 6.0, 22.0, 27.0, -29.0}},
    {"quarters",
     {-0.75, 0.5, 0.5, -2.25, -2.75, 2.75, 0.5, 1.0, -1.75},
     {-1.0, 0.0, 1.0, 0.0, -2.0, -5.0, -4.0, -1.0, 3.0},
     -3.2656249999999996,
     {-0.6315789473684209, -0.4210526315789474, -0.8421052631578948, 0.7846889952153111, -0.3253588516746412, -0.2870813397129187, 0.26794258373205754, -0.30622009569377995, -0.9760765550239235},
     {-1.25, -1.5, -1.75, -8.75, 2.75, 19.75, 6.5, -0.25, -9.75}},
    {"affine",
     {-4.0, 0.0, 80.0, 5.0, -2.0, -48.0, 0.0, 0.0, 1.0},
     {0.0, 0.0, -1.0, 2.0, -2.0, -1.0, 3.0, -1.0, 1.0},
     7.999999999999998,
     {-0.25, 0.0, 20.0, -0.625, -0.5, 25.999999999999996, 0.0, 0.0, 1.0},
     {240.0, -80.0, 84.0, -148.0, 52.0, -51.0, 3.0, -1.0, 1.0}},
};

// Other tests take entries 0 and 3 by index as plain input values, also for 3x3 matrices, which
// then read just the first nine numbers. Reordering the table changes what those tests run on.
const MatrixCase<16> kMatrix44Cases[] = {
    {"integers 0",
     {0.0, 2.0, 3.0, 4.0, -3.0, 2.0, 5.0, 0.0, -3.0, -1.0, 5.0, -2.0, -4.0, -5.0, 1.0, -5.0},
     {3.0, 0.0, 3.0, -1.0, -2.0, -2.0, 0.0, -5.0, -2.0, -4.0, 3.0, 1.0, 1.0, -3.0, -5.0, -3.0},
     138.99999999999997,
     {-0.1510791366906475, -0.4676258992805756, 0.6330935251798562, -0.3741007194244603, -0.24460431654676257, 0.3381294964028777, -0.1654676258992806, -0.1294964028776978, 0.007194244604316542, -0.21582733812949642, 0.4460431654676259, -0.1726618705035971, 0.3669064748201439, -0.007194244604316541, -0.2517985611510791, 0.19424460431654672},
     {-6.0, -28.0, -11.0, -19.0, -23.0, -24.0, 6.0, -2.0, -19.0, -12.0, 16.0, 19.0, -9.0, 21.0, 16.0, 45.0}},
    {"integers 1",
     {-5.0, 2.0, 4.0, 2.0, -4.0, -2.0, 0.0, 0.0, 1.0, 5.0, -4.0, 5.0, 2.0, -4.0, 0.0, 3.0},
     {-4.0, 3.0, -1.0, 2.0, 0.0, -1.0, 3.0, 2.0, -1.0, 1.0, -2.0, -4.0, -3.0, 4.0, 2.0, 0.0},
     -992.0000000000005,
     {-0.024193548387096777, -0.19758064516129029, -0.02419354838709677, 0.05645161290322579, 0.048387096774193554, -0.10483870967741933, 0.04838709677419353, -0.1129032258064516, 0.15524193548387097, -0.19052419354838707, -0.09475806451612902, 0.05443548387096773, 0.08064516129032258, -0.008064516129032256, 0.08064516129032258, 0.14516129032258063},
     {10.0, -5.0, 7.0, -22.0, 16.0, -10.0, -2.0, -12.0, -15.0, 14.0, 32.0, 28.0, -17.0, 22.0, -8.0, -4.0}},
    {"integers 2",
     {4.0, -4.0, 0.0, 3.0, -5.0, 0.0, 0.0, -1.0, -2.0, 2.0, 2.0, 1.0, 1.0, 3.0, 3.0, 4.0},
     {-4.0, -2.0, -2.0, 0.0, -5.0, -1.0, -3.0, 1.0, 0.0, -4.0, -1.0, -1.0, 4.0, 1.0, -2.0, 2.0},
     -67.99999999999996,
     {0.0, -0.29411764705882354, 0.1764705882352941, -0.11764705882352941, -0.25, 0.05882352941176472, -0.4852941176470589, 0.3235294117647059, 0.25, -0.5882352941176471, 1.602941176470588, -0.7352941176470589, 0.0, 0.47058823529411764, -0.8823529411764706, 0.5882352941176471},
     {16.0, -1.0, -2.0, 2.0, 16.0, 9.0, 12.0, -2.0, 2.0, -5.0, -6.0, 2.0, -3.0, -13.0, -22.0, 8.0}},
    {"quarters",
     {-1.75, -1.25, 0.5, 1.25, 2.75, -1.75, -2.5, 0.0, 3.0, -1.0, 1.25, -0.5, 1.0, 1.75, -2.25, -0.5},
     {-1.0, -4.0, -5.0, 2.0, -4.0, 3.0, -2.0, 4.0, -4.0, -2.0, -4.0, -1.0, -5.0, -3.0, -2.0, 5.0},
     17.316406249999996,
     {0.37536656891495607, -0.09113467177983307, 0.484547710354162, 0.45386871193322803, 0.4222873900293255, -0.3717572749830814, 0.35280848184074, 0.7029099932325739, 0.11730205278592376, -0.2400180464696594, 0.2860365441010603, 0.007218587863749127, 1.7008797653958945, -0.403338596886984, 0.9167606586961425, 1.3354387547935933},
     {-1.5, -1.5, 6.75, -2.75, 14.25, -11.25, -0.25, 1.0, -1.5, -16.0, -17.0, -1.75, 3.5, 7.25, 1.5, 8.75}},
    {"affine",
     {-1.0, 5.0, 0.0, -98.0, -3.0, 2.0, -2.0, -54.0, 5.0, -4.0, 2.0, 9.0, 0.0, 0.0, 0.0, 1.0},
     {4.0, -2.0, -5.0, 4.0, 2.0, 4.0, -3.0, -5.0, -5.0, 1.0, 4.0, 1.0, -5.0, -3.0, 3.0, 1.0},
     -15.999999999999991,
     {0.25000000000000006, 0.6250000000000002, 0.6250000000000002, 52.62500000000002, 0.25, 0.12500000000000006, 0.12500000000000003, 30.125000000000004, -0.12500000000000014, -1.3125000000000004, -0.8125000000000004, -75.81250000000004, 0.0, 0.0, 0.0, 1.0},
     {496.0, 316.0, -304.0, -127.0, 272.0, 174.0, -161.0, -78.0, -43.0, -51.0, 22.0, 51.0, -5.0, -3.0, 3.0, 1.0}},
};

// Bundles what a typed test needs to know about one matrix type: the matrix, its element type, its
// dimension and the rounding error allowed. Float gets a much wider tolerance than double because
// it carries only about seven decimal digits.
template <typename M, typename E, std::size_t N>
struct Kind {
    using Matrix = M;
    using T = E;
    static constexpr std::size_t n = N;
    static constexpr double tolerance = std::is_same_v<E, float> ? 2e-5 : 1e-12;
};
using MatrixKinds = ::testing::Types<Kind<Matrix33<float>, float, 3>, Kind<Matrix33<double>, double, 3>,
                                     Kind<Matrix44<float>, float, 4>, Kind<Matrix44<double>, double, 4>>;
// The fixture has no state; it exists so that each typed test is instantiated once per `Kind`.
template <typename K>
class MatrixOfEveryKind : public ::testing::Test {};
TYPED_TEST_SUITE(MatrixOfEveryKind, MatrixKinds);

// Narrows the reference doubles to the element type. The buffer has room for the larger matrix; a
// 3x3 one fills and uses the first nine places, so `values` must point to at least n * n numbers.
template <typename K>
typename K::Matrix fromDoubles(const double* values)
{
    typename K::T converted[16];
    std::copy(values, values + K::n * K::n, converted);
    return typename K::Matrix(converted);
}

// Copies the elements row by row into a `std::array`, which has the `==` that EXPECT_EQ needs. The
// comparison is exact, so a NaN element would make even equal-looking matrices differ.
template <typename K>
auto elements(const typename K::Matrix& m)
{
    std::array<typename K::T, K::n * K::n> result{};
    for (std::size_t i = 0; i < K::n; ++i)
        for (std::size_t j = 0; j < K::n; ++j)
            result[K::n * i + j] = m[i][j];
    return result;
}

// The tolerance is absolute up to magnitude 1 and relative above it. In float an expected 0.25 may
// be off by 2e-5, while 52.625 may be off by about 0.00105.
template <typename K>
void expectNear(const typename K::Matrix& m, const double* expected, const char* what,
                const char* name)
{
    for (std::size_t i = 0; i < K::n * K::n; ++i)
        EXPECT_NEAR(m[i / K::n][i % K::n], expected[i],
                    K::tolerance * std::max(1.0, std::fabs(expected[i])))
            << name << ": " << what << " element " << i;
}

template <typename K>
auto identity()
{
    typename K::Matrix m;
    m.identity();
    return m;
}

TYPED_TEST(MatrixOfEveryKind, MatchesNumpy)
{
    using K = TypeParam;
    using M = typename K::Matrix;
    using T = typename K::T;
    // A generic lambda, because the two tables have different element types, `MatrixCase<9>` and
    // `MatrixCase<16>`.
    auto check = [](const auto& cases) {
        for (const auto& c : cases) {
            const M a = fromDoubles<K>(c.a);
            // Scaled like the element tolerance: a determinant of -992 may differ by about 0.02 in
            // float.
            const double tolerance = K::tolerance * std::max(1.0, std::fabs(c.determinant));
            EXPECT_NEAR(a.determinant(), c.determinant, tolerance) << c.name;

            T reported = 0;
            // `a` is const, so this call returns a new matrix and also writes the determinant
            // through the pointer. The check on `a` below confirms that the source was left alone.
            const M inverse = a.inverse(&reported);
            EXPECT_NEAR(reported, c.determinant, tolerance) << c.name;
            expectNear<K>(inverse, c.inverse, "inverse", c.name);
            EXPECT_EQ(elements<K>(a), elements<K>(fromDoubles<K>(c.a))) << c.name << ": const form";
            M inPlace = a;
            // On a non-const matrix the same call overwrites the object and returns a reference to
            // it. Both forms must agree to the last bit, not just within the tolerance.
            EXPECT_EQ(&inPlace.inverse(), &inPlace);
            EXPECT_EQ(elements<K>(inPlace), elements<K>(inverse)) << c.name;

            // a *= b is a·b; the entries are exact in float too.
            M product = a;
            // The factors are small integers or multiples of a quarter, so the products and sums
            // need no rounding and can be compared exactly.
            product *= fromDoubles<K>(c.b);
            EXPECT_EQ(elements<K>(product), elements<K>(fromDoubles<K>(c.product))) << c.name;

            M square = a;
            // Both operands are the same object here. Writing results straight into it would spoil
            // elements still needed for later rows, so the outcome is compared with a product
            // whose right side is a separate copy.
            square *= square;
            M expectedSquare = a;
            expectedSquare *= M(a);
            EXPECT_EQ(elements<K>(square), elements<K>(expectedSquare)) << c.name << ": a *= a";
        }
    };
    // Picks the table whose element count fits the matrix; the other call is discarded at compile
    // time.
    if constexpr (K::n == 3)
        check(kMatrix33Cases);
    else
        check(kMatrix44Cases);
}

TYPED_TEST(MatrixOfEveryKind, SingularInverseIsNonFinite)
{
    using K = TypeParam;
    using M = typename K::Matrix;
    using T = typename K::T;
    // Row 2 is the sum of rows 0 and 1.
    const double dependent[16] = {1, 2, 3, 4, 0, 1, 4, 1, 1, 3, 7, 5, 2, 0, 1, 3};
    double dependent33[9];
    // Cuts the upper left 3x3 block out of the 4x4 values: i = 5 reads index 4 * 1 + 2 = 6, which
    // is 4. The block keeps the dependency, since (1, 3, 7) is (1, 2, 3) plus (0, 1, 4).
    for (std::size_t i = 0; i < 9; ++i)
        dependent33[i] = dependent[4 * (i / 3) + i % 3];
    const M zero;
    const M rankDeficient = fromDoubles<K>(K::n == 3 ? dependent33 : dependent);
    for (const M& m : {zero, rankDeficient}) {
        // Starts at 1 so that the expected 0 can only come from the call itself.
        T reported = 1;
        const M inverse = m.inverse(&reported);
        EXPECT_EQ(reported, T(0));
        EXPECT_EQ(m.determinant(), T(0));
        // Division by a zero determinant must leave an infinity or a NaN in every place; a single
        // finite element would let a singular matrix pass for an invertible one.
        for (T e : elements<K>(inverse))
            EXPECT_FALSE(std::isfinite(e)) << e;
        M inPlace = m;
        // A null pointer is accepted and means that the caller does not want the determinant.
        inPlace.inverse(nullptr);
        EXPECT_FALSE(std::isfinite(inPlace[0][0]));
    }
}

TYPED_TEST(MatrixOfEveryKind, ZeroIdentityAndTrace)
{
    using K = TypeParam;
    using M = typename K::Matrix;
    using T = typename K::T;
    // A default-constructed matrix holds zeros, which the tests above and below rely on when they
    // use `M()` as the zero matrix.
    EXPECT_EQ(elements<K>(M()), elements<K>(M(T(0))));
    M m(T(3));
    // The trace adds the n diagonal elements: 3 * 3 = 9 for a 3x3 matrix and 3 * 4 = 12 for a 4x4
    // one.
    EXPECT_EQ(m.trace(), T(3 * K::n));
    m.zero();
    EXPECT_EQ(elements<K>(m), elements<K>(M()));

    T reported = 0;
    // The identity must invert without any rounding, hence the exact comparison. `elements` copies
    // the values out while the temporary matrix still exists.
    EXPECT_EQ(elements<K>(identity<K>().inverse(&reported)), elements<K>(identity<K>()));
    EXPECT_EQ(reported, T(1));
    EXPECT_EQ(identity<K>().trace(), T(K::n));
}

TYPED_TEST(MatrixOfEveryKind, Transpose)
{
    using K = TypeParam;
    using M = typename K::Matrix;
    const M a = fromDoubles<K>(kMatrix44Cases[0].a);
    // The const form leaves `a` as it was, so `t` can be checked against it element by element.
    const M t = a.transpose();
    for (std::size_t i = 0; i < K::n; ++i)
        for (std::size_t j = 0; j < K::n; ++j)
            EXPECT_EQ(t[i][j], a[j][i]);
    M twice = a;
    EXPECT_EQ(&twice.transpose(), &twice);
    // Together with the call inside the check above this makes two transpositions, which must
    // cancel out.
    twice.transpose();
    EXPECT_EQ(elements<K>(twice), elements<K>(a));
}

TYPED_TEST(MatrixOfEveryKind, ElementwiseAndScalarArithmetic)
{
    using K = TypeParam;
    using M = typename K::Matrix;
    using T = typename K::T;
    const M a = fromDoubles<K>(kMatrix44Cases[3].a);
    const M b = fromDoubles<K>(kMatrix44Cases[3].b);
    M m = a;
    // The entries are multiples of a quarter, so a + b - a gives back b exactly, even in float.
    m += b;
    m -= a;
    EXPECT_EQ(elements<K>(m), elements<K>(b));
    // Multiplying by 4 and dividing by 2 are exact in binary floating point, so the result must
    // equal b + b.
    m *= T(4);
    m /= T(2);
    M twice = b;
    twice += b;
    EXPECT_EQ(elements<K>(m), elements<K>(twice));
    M negated = -b;
    negated += b;
    EXPECT_EQ(elements<K>(negated), elements<K>(M()));

    M byZero = identity<K>();
    // Division by zero follows floating-point rules for each element: 1 / 0 on the diagonal is
    // infinity and 0 / 0 beside it is NaN.
    byZero /= T(0);
    EXPECT_EQ(byZero[0][0], std::numeric_limits<T>::infinity());
    EXPECT_TRUE(std::isnan(byZero[0][1]));
}

TEST(Matrix, ConstructorsAndSetFillRowByRow)
{
    // Each value equals its own position, so a misplaced element shows up at once: 6 belongs in
    // row 1, column 2.
    const float values[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const Matrix44<float> fromPointer(values);
    const Matrix44<float> fromValues(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const Matrix44<float> fromRows(Vector4<float>(values), Vector4<float>(values + 4),
                                   Vector4<float>(values + 8), Vector4<float>(values + 12));
    Matrix44<float> viaSet;
    viaSet.set(values);
    // A const reference gives `&set` the same pointer type as the other three addresses; the
    // braced list in the loop needs one common type.
    const Matrix44<float>& set = viaSet;
    for (const Matrix44<float>* m : {&fromPointer, &fromValues, &fromRows, &set})
        for (std::size_t i = 0; i < 16; ++i)
            EXPECT_EQ((*m)[i / 4][i % 4], values[i]) << i;

    const double v33[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    Matrix33<double> m(v33);
    EXPECT_EQ(m[1][0], 4.0);
    EXPECT_EQ(m[0][2], 3.0);
    // Each vector becomes one row, so the third one supplies `m[2][1]`.
    m.set(Vector3<double>(9.0), Vector3<double>(8.0), Vector3<double>(7.0));
    EXPECT_EQ(m[2][1], 7.0);
    Matrix33<double> other(1, 0, 0, 0, 1, 0, 0, 0, 1);
    // After the swap `m` holds the identity, with trace 3, and `other` holds the rows of nines,
    // eights and sevens.
    m.swap(other);
    EXPECT_EQ(m.trace(), 3.0);
    EXPECT_EQ(other[0][0], 9.0);
}

TEST(Matrix, InPlaceProductMultipliesFromTheRight)
{
    // A translation a and a rotation b: a·b turns first, then moves.
    const Matrix44<float> a(1, 0, 0, 5, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    const Matrix44<float> b(0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    Matrix44<float> ab = a;
    // Row 0 of a, (1, 0, 0, 5), times the last column of b, (0, 0, 0, 1), gives 5: the translation
    // is not turned.
    ab *= b;
    EXPECT_EQ(ab[0][3], 5.0f);
    EXPECT_EQ(ab[1][3], 0.0f);
    Matrix44<float> ba = b;
    // Now the move comes first and is turned with the rest: row 1 of b, (1, 0, 0, 0), times the
    // last column of a, (5, 0, 0, 1), gives 5, so the offset passes from x to y.
    ba *= a;
    EXPECT_EQ(ba[0][3], 0.0f);
    EXPECT_EQ(ba[1][3], 5.0f);
}

TEST(Matrix, PrintWritesOneLinePerRow)
{
    Matrix44<float> m44;
    m44.identity();
    // The values cover a fraction, a negative whole number and one small enough to be printed with
    // an exponent. Whole numbers appear without a decimal point and no blank follows the last
    // column.
    Matrix33<double> m33(1.5, -2, 0, 0, 1, 0, 0, 0, 1e-7);
    testing::internal::CaptureStdout();
    m44.print();
    m33.print();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n"
              "1.5 -2 0\n0 1 0\n0 0 1e-07\n");
}

TEST(Matrix, ClassNameIsTheSameForBothElementTypes)
{
    // The name leaves out the template argument, so it cannot be used to tell a float matrix from
    // a double one.
    EXPECT_STREQ(Matrix33<float>().className(), "orvi::Matrix33");
    EXPECT_STREQ(Matrix33<double>().className(), "orvi::Matrix33");
    EXPECT_STREQ(Matrix44<float>().className(), "orvi::Matrix44");
    EXPECT_STREQ(Matrix44<double>().className(), "orvi::Matrix44");
}

} // namespace
