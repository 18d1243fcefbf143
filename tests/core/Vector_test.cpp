/*
 * Checks the two-, three- and four-element vectors: memory layout, construction, length, products,
 * wrapping arithmetic and text output. Typed tests repeat the type-independent rules for ten
 * element types, while plain tests cover results that depend on the type. Vectors are turned into
 * std::array by elements(), so a single EXPECT_EQ compares them whole and exactly. That helper
 * derives the element count from sizeof and so relies on the layout assertions made at compile
 * time.
 */
#include "lib/core/Vector2.h"
#include "lib/core/Vector3.h"
#include "lib/core/Vector4.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>

namespace {

using orvi::Vector2;
using orvi::Vector3;
using orvi::Vector4;

// A vector is exactly its elements, so arrays of vectors are arrays of values.
#define CHECK_LAYOUT(T, Name)                                                         \
    static_assert(sizeof(Vector2<T>) == 2 * sizeof(T) && sizeof(Vector3<T>) == 3 * sizeof(T) && \
                  sizeof(Vector4<T>) == 4 * sizeof(T));                               \
    static_assert(std::is_standard_layout_v<Vector3<T>> &&                            \
                  std::is_trivially_copyable_v<Vector3<T>> &&                         \
                  !std::is_polymorphic_v<Vector4<T>>);
// The assertions run during compilation, so an extra data member, or a virtual function in
// Vector4, stops the build before any test runs.
ORVI_FOR_EACH_VALUE_TYPE(CHECK_LAYOUT)
#undef CHECK_LAYOUT

// The elements of a vector, for comparisons with EXPECT_EQ.
template <typename T, template <typename> class V>
auto elements(const V<T>& v)
{
    // The count comes from the sizes: a Vector3<float> has 12 / 4 = 3 elements. Padding or an
    // extra member would make it wrong.
    std::array<T, sizeof(V<T>) / sizeof(T)> result{};
    for (std::size_t i = 0; i < result.size(); ++i)
        result[i] = v[i];
    return result;
}

// Returns what operator<< writes to a fresh stream with default formatting, so no precision or
// flags carry over from another test.
template <typename V>
std::string text(const V& v)
{
    std::ostringstream os;
    os << v;
    return os.str();
}

using AllValueTypes = ::testing::Types<char, unsigned char, short, unsigned short, int,
                                       unsigned int, long, unsigned long, float, double>;
// An empty fixture: it exists to carry the element type, which each test body reads as TypeParam.
template <typename T>
class VectorOfEveryType : public ::testing::Test {};
TYPED_TEST_SUITE(VectorOfEveryType, AllValueTypes);

TYPED_TEST(VectorOfEveryType, ConstructsSetsAndReachesElements)
{
    using T = TypeParam;
    // Small positive values fit every listed type, so no conversion changes them. The array has
    // four entries, and Vector3 must take just the first three.
    const T values[] = {T(1), T(2), T(3), T(4)};
    EXPECT_EQ(elements(Vector3<T>()), (std::array<T, 3>{T(0), T(0), T(0)}));
    EXPECT_EQ(elements(Vector2<T>(T(5))), (std::array<T, 2>{T(5), T(5)}));
    EXPECT_EQ(elements(Vector3<T>(values)), (std::array<T, 3>{T(1), T(2), T(3)}));
    EXPECT_EQ(elements(Vector4<T>(values)), (std::array<T, 4>{T(1), T(2), T(3), T(4)}));
    // Starting at values + 1 gives 2, 3, 4, and the separate last argument supplies w.
    EXPECT_EQ(elements(Vector4<T>(Vector3<T>(values + 1), T(9))),
              (std::array<T, 4>{T(2), T(3), T(4), T(9)}));

    Vector4<T> v;
    v.set(values);
    EXPECT_EQ(v[3], T(4));
    // Equal addresses show that indexing and the named accessor reach the same storage, so a write
    // through one is seen through the other.
    EXPECT_EQ(&v[3], &v.w());
    v.set(Vector3<T>(T(7)), T(8));
    EXPECT_EQ(elements(v), (std::array<T, 4>{T(7), T(7), T(7), T(8)}));
    v.zero();
    EXPECT_EQ(elements(v), (std::array<T, 4>{}));

    Vector3<T> a(T(1), T(2), T(3));
    Vector3<T> b(T(4), T(5), T(6));
    a.swap(b);
    EXPECT_EQ(elements(a), (std::array<T, 3>{T(4), T(5), T(6)}));
    EXPECT_EQ(elements(b), (std::array<T, 3>{T(1), T(2), T(3)}));
    EXPECT_EQ(&a[2], &a.z());
    a.y() = T(0);
    EXPECT_EQ(a[1], T(0));
}

TYPED_TEST(VectorOfEveryType, ZeroVectorNormalizesToZero)
{
    using T = TypeParam;
    // Const objects select the normalize() overload that leaves the vector alone. The zero length
    // needs special care: a factor of 1 / 0 would turn floating elements into 0 * infinity = NaN,
    // which compares unequal to everything.
    const Vector2<T> zero2;
    const Vector3<T> zero3;
    const Vector4<T> zero4;
    EXPECT_EQ(elements(zero2.normalize()), elements(zero2));
    EXPECT_EQ(elements(zero3.normalize()), elements(zero3));
    EXPECT_EQ(elements(zero4.normalize()), elements(zero4));
    // The same check on non-const objects, which select the overload that works in place.
    Vector2<T> v2;
    Vector3<T> v3;
    Vector4<T> v4;
    EXPECT_EQ(elements(v2.normalize()), elements(zero2));
    EXPECT_EQ(elements(v3.normalize()), elements(zero3));
    EXPECT_EQ(elements(v4.normalize()), elements(zero4));
}

TYPED_TEST(VectorOfEveryType, ClassNameIsTheSameForEveryType)
{
    EXPECT_STREQ(Vector2<TypeParam>().className(), "orvi::Vector2");
    EXPECT_STREQ(Vector3<TypeParam>().className(), "orvi::Vector3");
    EXPECT_STREQ(Vector4<TypeParam>().className(), "orvi::Vector4");
}

TEST(Vector, LengthsAreDoubles)
{
    struct Case {
        const char* name;
        // Holds the computed result, which is a squared length in some rows and a plain length()
        // in others.
        double length2;
        double expected;
    };
    // 70000 squared is 4.9e9, just above the 32-bit limit of 4294967295, so a product taken in
    // unsigned int would wrap.
    const double big = 70000.0;
    const Case cases[] = {
        {"float 3 4 12", Vector3<float>(3, 4, 12).length2(), 169.0},
        {"float 3 4 12 length", Vector3<float>(3, 4, 12).length(), 13.0},
        {"four elements", Vector4<double>(1, 2, 2, 4).length(), 5.0},
        {"char promoted to int", Vector3<char>(100, 100, 0).length2(), 20000.0},
        // Squares of integer elements are exact: they neither overflow int
        // (unsigned short) nor wrap at 32 bits (unsigned int).
        {"unsigned short", Vector2<unsigned short>(65535, 65535).length2(), 2.0 * 65535 * 65535},
        {"unsigned int", Vector3<unsigned int>(70000, 0, 0).length2(), big * big},
        {"int", Vector2<int>(-50000, 50000).length(), std::sqrt(5e9)},
        {"long", Vector3<long>(3000000000L, 0, 4000000000L).length(), 5e9},
        // A float square is a float product: 1e20 squared overflows.
        {"float overflow", Vector3<float>(1e20f, 0, 0).length(),
         std::numeric_limits<double>::infinity()},
    };
    // Exact comparison is intended. In the long row the squares add up to 2.5e19, beyond the
    // signed 64-bit range, yet the length must still be 5e9.
    for (const Case& c : cases)
        EXPECT_EQ(c.length2, c.expected) << c.name;
}

TEST(Vector, NormalizesFloatingVectors)
{
    const Vector2<float> v(3, 4);
    // The expected values repeat the rounding steps: 1 / 5.0 is computed in double, narrowed to
    // float and then multiplied by each element. Dividing each element by 5 could differ in the
    // last bit, hence the looser checks against 0.6f and 0.8f below.
    EXPECT_EQ(elements(v.normalize()), (std::array<float, 2>{3 * float(1 / 5.0), 4 * float(1 / 5.0)}));
    EXPECT_FLOAT_EQ(v.normalize().x(), 0.6f);
    EXPECT_FLOAT_EQ(v.normalize().y(), 0.8f);
    EXPECT_EQ(elements(v), (std::array<float, 2>{3, 4})) << "the const form leaves the vector";

    Vector4<double> w(0, 0, 0, 2);
    // On a non-const vector normalize() changes the object and returns a reference to it, unlike
    // the const form above.
    Vector4<double>& same = w.normalize();
    EXPECT_EQ(&same, &w);
    EXPECT_EQ(elements(w), (std::array<double, 4>{0, 0, 0, 1}));

    // An infinite length gives the factor 0.
    EXPECT_EQ(elements(Vector3<float>(1e20f, 0, 0).normalize()), (std::array<float, 3>{0, 0, 0}));
}

TEST(Vector, IntegerVectorsSurviveNormalizationOnlyAtUnitLength)
{
    // The factor 1 / length is only useful to integers when it is 1. For (3, 4, 0) it is 0.2 and
    // for (1, 1) about 0.707; both are cut to 0 and clear the vector.
    EXPECT_EQ(elements(Vector3<int>(0, -1, 0).normalize()), (std::array<int, 3>{0, -1, 0}));
    EXPECT_EQ(elements(Vector3<int>(3, 4, 0).normalize()), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(elements(Vector2<int>(1, 1).normalize()), (std::array<int, 2>{0, 0}));
    EXPECT_EQ(elements(Vector4<unsigned char>(0, 0, 0, 1).normalize()),
              (std::array<unsigned char, 4>{0, 0, 0, 1}));
}

TEST(Vector, CrossProductIsRightHanded)
{
    const Vector3<float> x(1, 0, 0), y(0, 1, 0);
    EXPECT_EQ(elements(x.cross(y)), (std::array<float, 3>{0, 0, 1}));
    EXPECT_EQ(elements(y.cross(x)), (std::array<float, 3>{0, 0, -1}));
    // Worked through: 3*7 - 4*6 = -3, 4*5 - 2*7 = 6 and 2*6 - 3*5 = -3.
    EXPECT_EQ(elements(Vector3<int>(2, 3, 4).cross(Vector3<int>(5, 6, 7))),
              (std::array<int, 3>{-3, 6, -3}));
}

TEST(Vector, DotProduct)
{
    EXPECT_EQ(Vector3<float>(1.5f, -2, 4).dot(Vector3<float>(2, 0.5f, 0.25f)), 3.0f);
    EXPECT_EQ(Vector4<long>(1, 2, 3, 4).dot(Vector4<long>(-1, 1, -1, 1)), 2L);
    // 512 and 2 * 65535^2 wrap at the element width.
    EXPECT_EQ(Vector2<unsigned char>(16, 16).dot(Vector2<unsigned char>(16, 16)), 0);
    // 65535 squared is 1 modulo 65536, so two such products add up to 2.
    EXPECT_EQ(Vector2<unsigned short>(65535, 65535).dot(Vector2<unsigned short>(65535, 65535)),
              2);
    EXPECT_EQ(Vector3<short>(200, 0, 0).dot(Vector3<short>(200, 0, 0)), short(40000 - 65536));
}

TEST(Vector, IntegerArithmeticWrapsAtTheElementWidth)
{
    // 200 * 2 = 400 wraps to 400 - 256 = 144, while 100 * 2 = 200 still fits.
    Vector2<unsigned char> bytes(200, 100);
    bytes *= 2;
    EXPECT_EQ(elements(bytes), (std::array<unsigned char, 2>{144, 200}));

    Vector3<unsigned short> words(65535, 2, 3);
    // The second element is 2 * 40000 = 80000, which wraps to 80000 - 65536 = 14464.
    words *= Vector3<unsigned short>(65535, 40000, 1);
    EXPECT_EQ(elements(words), (std::array<unsigned short, 3>{1, 14464, 3}));

    Vector3<char> chars(100, -100, 0);
    // 100 + 100 = 200 becomes 200 - 256 = -56, and -200 becomes -200 + 256 = 56. The last sum,
    // -128, is the lowest value that still fits.
    chars += Vector3<char>(100, -100, -128);
    EXPECT_EQ(elements(chars), (std::array<char, 3>{-56, 56, -128}));

    // Overflow of a plain signed int is undefined in C++, so the operators must produce the wrap
    // themselves: the maximum plus 1 gives the minimum, and the minimum minus 1 gives the maximum.
    Vector2<int> ints(std::numeric_limits<int>::max(), std::numeric_limits<int>::min());
    ints += Vector2<int>(1, 0);
    ints -= Vector2<int>(0, 1);
    EXPECT_EQ(elements(ints),
              (std::array<int, 2>{std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}));

    EXPECT_EQ(elements(-Vector3<unsigned int>(1, 0, 0)),
              (std::array<unsigned int, 3>{4294967295u, 0, 0}));
    EXPECT_EQ(elements(-Vector2<unsigned char>(1, 255)), (std::array<unsigned char, 2>{255, 1}));
}

TEST(Vector, DivisionTruncatesForIntegersAndFollowsIeeeForFloats)
{
    Vector3<int> v(7, -7, 8);
    v /= 2;
    EXPECT_EQ(elements(v), (std::array<int, 3>{3, -3, 4}));

    Vector3<float> f(1, -1, 0);
    f /= 0.0f;
    EXPECT_EQ(f.x(), std::numeric_limits<float>::infinity());
    EXPECT_EQ(f.y(), -std::numeric_limits<float>::infinity());
    // 0 / 0 is NaN, which is unequal even to itself, so it has to be tested with isnan.
    EXPECT_TRUE(std::isnan(f.z()));
}

TEST(Vector, ExpressionsWorkOnCopies)
{
    const Vector3<float> a(1, 2, 3), b(0.5f, 0.5f, 4);
    EXPECT_EQ(elements(a + b), (std::array<float, 3>{1.5f, 2.5f, 7}));
    EXPECT_EQ(elements(a - b), (std::array<float, 3>{0.5f, 1.5f, -1}));
    EXPECT_EQ(elements(2 * a), (std::array<float, 3>{2, 4, 6}));
    EXPECT_EQ(elements(a * 0.5), (std::array<float, 3>{0.5f, 1, 1.5f}));
    EXPECT_EQ(elements(a / 2), (std::array<float, 3>{0.5f, 1, 1.5f}));
    // Negating -0.0 gives 0.0, but the two zeros compare equal, so this does not pin down the
    // sign.
    EXPECT_EQ(elements(-Vector2<double>(1, -0.0)), (std::array<double, 2>{-1, 0}));
    // The operands must be unchanged after all the expressions above.
    EXPECT_EQ(elements(a), (std::array<float, 3>{1, 2, 3}));
    Vector4<float> c(1, 2, 3, 4);
    c *= Vector4<float>(2, 0, -1, 0.5f);
    EXPECT_EQ(elements(c), (std::array<float, 4>{2, 0, -3, 2})) << "component-wise product";
}

TEST(Vector, StreamsElementsSeparatedBySpaces)
{
    EXPECT_EQ(text(Vector3<float>(1.5f, 2, -0.25f)), "1.5 2 -0.25");
    EXPECT_EQ(text(Vector2<int>(-3, 40)), "-3 40");
    // Default stream formatting keeps six significant digits, so 123456789 is written as
    // 1.23457e+08.
    EXPECT_EQ(text(Vector4<double>(1.0 / 3, 0, 1e-7, 123456789)), "0.333333 0 1e-07 1.23457e+08");
    // Elements of type char are written as characters, not numbers: 65 appears as A.
    EXPECT_EQ(text(Vector3<char>(65, 66, 67)), "A B C");
    EXPECT_EQ(text(Vector2<unsigned long>(18446744073709551615ul, 0)), "18446744073709551615 0");
}

TEST(Vector, PrintWritesOneLineToStandardOutput)
{
    // Capturing must start before the first print(); GetCapturedStdout ends it and returns
    // everything written in between, including the newline after each vector.
    testing::internal::CaptureStdout();
    Vector3<char>(65, 66, 67).print();
    Vector3<float>(1.5f, 2, -0.25f).print();
    Vector4<short>(1, -2, 3, -4).print();
    Vector2<unsigned char>(97, 98).print();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "A B C\n1.5 2 -0.25\n1 -2 3 -4\na b\n");
}

} // namespace
