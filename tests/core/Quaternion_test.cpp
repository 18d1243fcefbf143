/*
 * Checks quaternion arithmetic, conversions and interpolation against tables of expected values
 * and against identities such as exp(log(q)) = q. The tables are stored as double; small helpers
 * cast them to the tested type and compare with a tolerance that depends on that type. The typed
 * tests run once for float and once for double, while a separate test pins down the truncated
 * results of the int instance exactly. Two conventions run through the file: toMatrix gives the
 * matrix that turns column vectors, whereas rotate and the constructor from a matrix work with its
 * transpose.
 */
#include "lib/core/Quaternion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <type_traits>
#include <utility>

namespace {

using orvi::Matrix33;
using orvi::Matrix44;
using orvi::Quaternion;
using orvi::Vector3;

// Expected values from numpy, checked against scipy's Rotation:
// tests/core/gen_quaternion_cases.py. Quaternions are {x, y, z, w}.

struct AxisAngleCase {
    // The axis need not have unit length and the angle is in radians. The matrix is stored row by
    // row and is what toMatrix returns. The rotated vector is v times that matrix as a row vector,
    // so it turns the opposite way: for a quarter turn about z the matrix takes x to y, but rotate
    // takes x to -y.
    const char* name;
    double axis[3];
    double angle;
    double q[4];
    double matrix[9];
    double v[3];
    double rotated[3];
};
// An angle of 4 has half angle 2 and cos(2) = -0.416, so w stays negative and is not flipped to
// the equivalent quaternion with positive w. For the axis (0, 2, 0) and angle 1, y is sin(0.5) =
// 0.479, which shows that the axis length is divided out.
const AxisAngleCase kAxisAngleCases[] = {
    {"quarter turn about z", {0.0, 0.0, 1.0}, 1.5707963267948966,
     {0.0, 0.0, 0.7071067811865476, 0.7071067811865477},
     {2.220446049250313e-16, -0.9999999999999998, 0.0, 0.9999999999999998, 2.220446049250313e-16, 0.0, 0.0, 0.0, 1.0},
     {1.0, 0.0, 0.0}, {1.1102230246251565e-16, -1.0000000000000002, 0.0}},
    {"unnormalised axis", {0.0, 2.0, 0.0}, 1.0,
     {0.0, 0.47942553860420295, 0.0, 0.8775825618903725},
     {0.5403023058681395, 0.0, 0.8414709848078966, 0.0, 1.0, 0.0, -0.8414709848078966, 0.0, 0.5403023058681395},
     {0.5, -1.0, 2.0}, {-1.412790816681723, -0.9999999999999997, 1.5013401041402272}},
    {"oblique", {1.0, -2.0, 0.5}, 2.5,
     {0.4141708430043647, -0.8283416860087294, 0.20708542150218234, 0.31532236239526873},
     {-0.4580686411570416, -0.8167472774311604, -0.3508518274105588, -0.5555526201284081, 0.5711562820126348, -0.6042696316926446, 0.693926801800451, -0.0818803170871397, -0.7153748719494606},
     {3.0, 1.0, -1.0}, {-2.623685345399984, -1.7972052331937072, -0.9414502419748602}},
    {"beyond half a turn", {0.3, 0.4, -0.2}, 4.0,
     {0.506556879533754, 0.675409172711672, -0.337704586355836, -0.4161468365471424},
     {-0.14044387645766343, 0.403196935275713, -0.9042719441350691, 0.965335716473483, 0.2587114803025189, -0.034573464684738, 0.220005618260471, -0.8777816364813928, -0.42555484557207923},
     {-1.0, 2.0, 0.25}, {2.126116713969746, -0.10521938379102319, 0.7287363033725729}},
    {"negative angle", {-1.0, 1.0, 1.0}, -0.7,
     {0.19797214143893732, -0.19797214143893732, -0.19797214143893732, 0.9393727128473788},
     {0.8432281248563256, 0.2935533175715619, -0.45032519271523636, -0.45032519271523636, 0.8432281248563256, -0.2935533175715619, 0.2935533175715619, 0.45032519271523636, 0.8432281248563256},
     {0.0, 0.0, 1.0}, {0.29355331757156183, 0.4503251927152363, 0.8432281248563254}},
};

// The nine numbers are stored row by row, and q is the quaternion whose toMatrix is their
// transpose. A matrix fixes a quaternion only up to its sign, so q also records which sign the
// constructor must pick.
struct MatrixCase {
    const char* name;
    double m[9];
    double q[4];
};
// The first matrix has the positive trace 1.907. The others have a negative trace, and the branch
// is named after their largest diagonal element. In each row the component of that branch, or w
// for the trace, is positive. For 150 degrees about x this gives x = 0.966 and w = -0.259, where
// the untransposed reading would give a positive w.
const MatrixCase kMatrixCases[] = {
    {"trace branch",
     {0.528962173642739, -0.775021286775686, -0.34574705190313404, 0.5489231301242008, 0.6231697389141913, -0.5570842608764569, 0.647211260771781, 0.10488794757348649, 0.7550603302942243},
     {-0.19412116347420977, 0.2911817452113146, -0.38824232694841954, 0.8525245220595057}},
    {"x branch, 150 degrees about x",
     {1.0, 0.0, 0.0, 0.0, -0.8660254037844387, -0.49999999999999994, 0.0, 0.49999999999999994, -0.8660254037844387},
     {0.9659258262890683, 0.0, 0.0, -0.25881904510252074}},
    {"x branch",
     {0.7710628101256128, 0.3920374223037254, -0.5017656847121418, 0.3123847003866981, -0.9195502843314035, -0.2384178549319425, -0.5548674993234933, 0.027091218124815478, -0.8314975189951005},
     {0.938364350006451, 0.1876728700012902, -0.2815093050019353, -0.07073720166770313}},
    {"y branch",
     {-0.9245657739353066, 0.0807460666292421, 0.3723683692142953, 0.2723852680377867, 0.8234343326664859, 0.49775713509911906, -0.26642896881418665, 0.5616368689019673, -0.7833132400684952},
     {0.09395894511261671, 0.9395894511261671, 0.28187683533785013, -0.16996714290024126}},
    {"z branch",
     {-0.9266041697644981, -0.13026435652482446, -0.3527547448216935, -0.05106309474712831, -0.8858054932283087, 0.46123875435765144, -0.37255506026611757, 0.44539850200211223, 0.8141393624462481},
     {-0.19043500270273467, 0.2380437533784183, 0.9521750135136732, -0.020794827803092428}},
};

// The product is q times p in this order, with the cross product taken as q × p. In the row that
// is not unit, x = 3·(-0.5) + (-1)·1 + (-2·2 - 0.5·1.5) = -7.25; swapping the factors would turn
// the last term into +4.75 and give 2.25.
struct ProductCase {
    const char* name;
    double q[4];
    double p[4];
    double qp[4];
};
const ProductCase kProductCases[] = {
    {"unit", {0.0012571213769568279, 0.3052947823033319, -0.2801476385953972, -0.9101158256692538},
     {-0.26294806777596497, -0.5734952718691391, 0.03478262648018829, 0.7750817090421941},
     {0.09024317781682499, 0.8321960787812899, -0.1692378093817226, -0.5202541870991927}},
    {"unit, negative w", {0.4935483438734234, 0.6221664030831487, -0.4911774296285655, -0.357859933155213},
     {0.09035261328078409, -0.7975223483812296, -0.025072308799875723, 0.5959579586155935},
     {-0.14552364198838613, 0.6241815459159176, -0.7335789181879913, 0.2260138007967385}},
    {"not unit", {1.0, -2.0, 0.5, 3.0},
     {-0.5, 1.5, 2.0, -1.0},
     {-7.25, 4.25, 6.0, -0.5}},
};

// The expected vector part is (x, y, z) · acos(w) / sqrt(1 - w²), with w set to 0. Only w enters
// the factor: in the row that is not unit, acos(0.5) / 0.866 = 1.209 turns x = 0.3 into 0.3628,
// and the quaternion's real length plays no part.
struct LogCase {
    const char* name;
    double q[4];
    double log[4];
};
const LogCase kLogCases[] = {
    {"unit", {0.23051432448681045, 0.4610286489736209, -0.23051432448681045, 0.8253356149096784}, {0.24494897427831783, 0.48989794855663565, -0.24494897427831783, 0.0}},
    {"small angle", {0.0, 0.017675828163297987, 0.017675828163297987, 0.9996875162757028}, {0.0, 0.017677669529663684, 0.017677669529663684, 0.0}},
    {"not unit", {0.3, -0.1, 0.2, 0.5}, {0.3627598728468436, -0.12091995761561454, 0.24183991523122908, 0.0}},
};

// The parameter t runs along the arc from q1 to q2. In the first row the quaternions are 1 radian
// apart, so t = 0.3 gives w = cos(0.3) = 0.955. The flag shortestPath allows q2 to be negated, and
// normalize matters only where the blend is linear.
struct SlerpCase {
    const char* name;
    double q1[4];
    double q2[4];
    double t;
    bool shortestPath;
    bool normalize;
    double result[4];
};
// The dot product d of q1 and q2 selects the branch. The flipped and long arc rows share their
// inputs, with d about -0.028, and differ only in whether q2 is negated. The spherical row that is
// not unit asks for normalisation, yet its result keeps a length of about 1.68. In the near
// opposite row d is about -0.988 without a flip, and the blend is still linear: its length falls
// to about 0.41 before it is scaled back to 1.
const SlerpCase kSlerpCases[] = {
    {"spherical", {0.0, 0.0, 0.0, 1.0},
     {0.5950098395293859, 0.5950098395293859, 0.0, 0.5403023058681397}, 0.3, true, false,
     {0.20896434210788314, 0.20896434210788314, 0.0, 0.9553364891256058}},
    {"spherical, flipped", {0.0, 0.3390050494210448, -0.3390050494210448, 0.8775825618903725},
     {-0.3638338811938934, 0.3638338811938934, -0.7276677623877869, -0.45359612142557726}, 0.6, true, false,
     {0.29082182984951854, -0.09457184681217566, 0.3853936766616942, 0.8706035510280744}},
    {"spherical, long arc", {0.0, 0.3390050494210448, -0.3390050494210448, 0.8775825618903725},
     {-0.3638338811938934, 0.3638338811938934, -0.7276677623877869, -0.45359612142557726}, 0.6, false, false,
     {-0.2980219910926173, 0.5004280553098183, -0.7984500464024356, 0.15242105393932065}},
    {"spherical, not unit", {0.0, 0.6780100988420896, -0.6780100988420896, 1.755165123780745},
     {0.29750491976469295, 0.29750491976469295, 0.0, 0.2701511529340698}, 0.25, true, true,
     {0.08302625089114897, 0.6186539324952369, -0.5356276816040879, 1.461972172684878}},
    {"linear, normalised", {0.0, 0.3390050494210448, -0.3390050494210448, 0.8775825618903725},
     {0.042686557806313835, 0.4268655780631384, -0.4268655780631384, 0.796083798549056}, 0.4, true, true,
     {0.017123811303186985, 0.3752271014431671, -0.3752271014431671, 0.8474172642633445}},
    {"linear, not normalised", {0.0, 0.3390050494210448, -0.3390050494210448, 0.8775825618903725},
     {0.042686557806313835, 0.4268655780631384, -0.4268655780631384, 0.796083798549056}, 0.4, true, false,
     {0.017074623122525535, 0.37414926087788225, -0.37414926087788225, 0.8449830565538459}},
    {"linear, near opposite", {0.0, 0.3390050494210448, -0.3390050494210448, 0.8775825618903725},
     {-0.042686557806313835, -0.4268655780631384, 0.4268655780631384, -0.796083798549056}, 0.7, false, true,
     {-0.07355654691395692, -0.485208560849889, 0.485208560849889, -0.7236951978298971}},
};

// The curve runs from q1 to q2 while q0 and q3 shape its ends. s1 is the control computed from q0,
// q1, q2 and s2 the one from q1, q2, q3; both are listed so that a wrong result can be traced to a
// control or to the final interpolation.
struct SplineCase {
    const char* name;
    double q0[4];
    double q1[4];
    double q2[4];
    double q3[4];
    double t;
    bool normalize;
    double s1[4];
    double s2[4];
    double result[4];
};
// The first two rows share their four quaternions, so their controls are identical and only t and
// the normalize flag differ.
const SplineCase kSplineCases[] = {
    {"wide steps",
     {0.0, 0.0, 0.04997916927067833, 0.9987502603949663},
     {0.0, 0.3075670787524794, 0.3075670787524794, 0.9004471023526768},
     {0.5538957696834954, 0.5538957696834954, 0.0, 0.6216099682706644},
     {0.8618326411476761, 0.0, 0.43091632057383805, 0.2674988286245874}, 0.35, true,
     {-0.15145186091738963, 0.2833805276561707, 0.4220543155283538, 0.847719272586074},
     {0.5030527500915365, 0.6619519011115237, -0.20500348370548893, 0.5164602432993224},
     {0.16085467500476944, 0.45224344214562984, 0.2174451180997491, 0.8498936775738295}},
    {"wide steps, not normalised",
     {0.0, 0.0, 0.04997916927067833, 0.9987502603949663},
     {0.0, 0.3075670787524794, 0.3075670787524794, 0.9004471023526768},
     {0.5538957696834954, 0.5538957696834954, 0.0, 0.6216099682706644},
     {0.8618326411476761, 0.0, 0.43091632057383805, 0.2674988286245874}, 0.8, false,
     {-0.15145186091738963, 0.2833805276561707, 0.4220543155283538, 0.847719272586074},
     {0.5030527500915365, 0.6619519011115237, -0.20500348370548893, 0.5164602432993224},
     {0.4392519291833814, 0.5629764072188653, 0.0221750554657592, 0.6934111932801736}},
    {"close steps",
     {0.0, 0.0, 0.0, 1.0},
     {0.0, 0.019578943830415984, 0.09789471915207992, 0.9950041652780256},
     {0.018942377454354817, 0.05682713236306445, 0.18942377454354817, 0.9800665778412417},
     {0.05560040508707111, 0.08340060763060667, 0.27800202543535557, 0.9553364891256061}, 0.5, true,
     {-0.0047437427327038555, 0.015103446649516298, 0.09923594691110078, 0.9949379928643032},
     {0.014455867739763407, 0.059351081193728686, 0.18966498285669917, 0.9799467696395526},
     {0.007173045705109852, 0.037765025302878515, 0.14424540726507307, 0.9887950307126945}},
};

// The parameter is a reference to an array of four, so an array of another length does not
// compile. The casts round the table values to T before the tested code sees them.
template <typename T>
Quaternion<T> quat(const double (&v)[4])
{
    return Quaternion<T>(T(v[0]), T(v[1]), T(v[2]), T(v[3]));
}

template <typename T>
Vector3<T> vec(const double (&v)[3])
{
    return Vector3<T>(T(v[0]), T(v[1]), T(v[2]));
}

// Takes the numbers row by row, matching the 3 * i + j indexing in expectMatrix.
template <typename T>
Matrix33<T> mat(const double (&m)[9])
{
    return Matrix33<T>(T(m[0]), T(m[1]), T(m[2]), T(m[3]), T(m[4]), T(m[5]), T(m[6]), T(m[7]),
                       T(m[8]));
}

// Absolute tolerance for values of magnitude up to 1, relative beyond.
template <typename T>
double tolerance()
{
    return std::is_same_v<T, float> ? 1e-5 : 1e-11;
}

template <typename T>
void expectNear(double actual, double expected, const std::string& what)
{
    // An expected 14.25 allows an error of 1.4e-4 for float, while an expected 0 or 0.5 allows the
    // plain 1e-5. Without the lower limit of 1 an expected zero would demand an exact result.
    EXPECT_NEAR(actual, expected, tolerance<T>() * std::max(1.0, std::fabs(expected))) << what;
}

// Compares sign as well, so q and -q count as different although they describe the same rotation.
template <typename T>
void expectQuat(const Quaternion<T>& q, const double (&e)[4], const std::string& what)
{
    for (std::size_t i = 0; i < 4; ++i)
        expectNear<T>(q[i], e[i], what + ", component " + std::to_string(i));
}

template <typename T>
void expectQuat(const Quaternion<T>& q, const Quaternion<T>& e, const std::string& what)
{
    // Widening float to double is exact, so passing these on to the array overload loses nothing.
    const double values[4] = {e[0], e[1], e[2], e[3]};
    expectQuat(q, values, what);
}

template <typename T>
void expectVec(const Vector3<T>& v, const double (&e)[3], const std::string& what)
{
    for (std::size_t i = 0; i < 3; ++i)
        expectNear<T>(v[i], e[i], what + ", element " + std::to_string(i));
}

template <typename T>
void expectMatrix(const Matrix33<T>& m, const double (&e)[9], const std::string& what)
{
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            expectNear<T>(m[i][j], e[3 * i + j],
                          what + ", (" + std::to_string(i) + ", " + std::to_string(j) + ")");
}

template <typename T> class QuaternionReal : public ::testing::Test {};
using RealTypes = ::testing::Types<float, double>;
// Each TYPED_TEST below is compiled and run for both types, with TypeParam naming the current one.
TYPED_TEST_SUITE(QuaternionReal, RealTypes);

TYPED_TEST(QuaternionReal, AxisAngleMatricesAndRotation)
{
    using T = TypeParam;
    for (const AxisAngleCase& c : kAxisAngleCases) {
        const std::string name = c.name;
        const Quaternion<T> q(vec<T>(c.axis), T(c.angle));
        expectQuat(q, c.q, name);
        expectMatrix(q.toMatrix(), c.matrix, name + ", toMatrix");

        Matrix33<T> m33;
        q.toMatrix(m33);
        expectMatrix(m33, c.matrix, name + ", toMatrix 3x3");
        // Starting from 7 makes a leftover of the initial value stand out against the expected
        // values, which are those of the identity outside the upper 3×3 block.
        Matrix44<T> m44(T(7));
        q.toMatrix(m44);
        T flat[16];
        q.toMatrix(flat);
        for (std::size_t r = 0; r < 4; ++r) {
            for (std::size_t col = 0; col < 4; ++col) {
                const double e = r < 3 && col < 3 ? c.matrix[3 * r + col] : (r == col ? 1 : 0);
                const std::string at = ", (" + std::to_string(r) + ", " + std::to_string(col) + ")";
                expectNear<T>(m44[r][col], e, name + ", toMatrix 4x4" + at);
                // The flat array is column by column: element (0, 1) is at index 4, not at index
                // 1.
                expectNear<T>(flat[4 * col + r], e, name + ", toMatrix array" + at);
            }
        }

        expectVec(Quaternion<T>::rotate(vec<T>(c.v), q), c.rotated, name + ", rotate");
        expectVec(Quaternion<T>::rotate(vec<T>(c.v), vec<T>(c.axis), T(c.angle)), c.rotated,
                  name + ", rotate about an axis");

        // angle() and axis() give the rotation back.
        expectQuat(Quaternion<T>(q.axis(), q.angle()), c.q, name + ", from axis() and angle()");
    }
}

TYPED_TEST(QuaternionReal, MatrixIsReadTransposed)
{
    using T = TypeParam;
    for (const MatrixCase& c : kMatrixCases) {
        const std::string name = c.name;
        const Matrix33<T> m = mat<T>(c.m);
        const Quaternion<T> q(m);
        expectQuat(q, c.q, name);
        EXPECT_NEAR(q.length(), 1.0, tolerance<T>()) << name;

        Matrix44<T> m44(T(3)); // translation and bottom row are ignored
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t j = 0; j < 3; ++j)
                m44[i][j] = m[i][j];
        expectQuat(Quaternion<T>(m44), c.q, name + ", 4x4");

        const Matrix33<T> transposed = m.transpose();
        double e[9];
        for (std::size_t i = 0; i < 9; ++i)
            e[i] = transposed[i / 3][i % 3];
        // Since the constructor reads m transposed, going to a quaternion and back does not return
        // m. Code that needs m again has to transpose it once.
        expectMatrix(q.toMatrix(), e, name + ", toMatrix is the transpose");
    }
}

// In the half turns the trace is -1 and w is 0, so the quaternion must come from the one positive
// diagonal element. Only the diagonal is assigned, so the test relies on a new matrix having zeros
// elsewhere.
TYPED_TEST(QuaternionReal, MatrixConstructorOnTheAxisDiagonals)
{
    using T = TypeParam;
    struct Case { const char* name; double diagonal[3]; double q[4]; };
    const Case cases[] = {
        {"identity", {1, 1, 1}, {0, 0, 0, 1}},
        {"half turn about x", {1, -1, -1}, {1, 0, 0, 0}},
        {"half turn about y", {-1, 1, -1}, {0, 1, 0, 0}},
        {"half turn about z", {-1, -1, 1}, {0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        Matrix33<T> m;
        for (std::size_t i = 0; i < 3; ++i)
            m[i][i] = T(c.diagonal[i]);
        expectQuat(Quaternion<T>(m), c.q, c.name);
    }
}

TYPED_TEST(QuaternionReal, HamiltonProduct)
{
    using T = TypeParam;
    for (const ProductCase& c : kProductCases) {
        Quaternion<T> q = quat<T>(c.q);
        // The product must return the object itself and not a copy, which the address comparison
        // proves; the same call also leaves the result in q.
        EXPECT_EQ(&(q *= quat<T>(c.p)), &q);
        expectQuat(q, c.qp, c.name);

        // q times its own conjugate is (0, 0, 0, |q|²); q times itself may alias.
        const Quaternion<T> original = quat<T>(c.q);
        Quaternion<T> product(original);
        product *= original.conjunction();
        const double length2 = original.length2();
        const double real[4] = {0, 0, 0, length2};
        expectQuat(product, real, std::string(c.name) + ", times its conjugate");
        Quaternion<T> square(original);
        // Here the operand is the object being overwritten. Storing x before y, z and w are
        // computed would feed the new x into them, so the result is compared with a product whose
        // operand is a separate copy.
        square *= square;
        Quaternion<T> expected(original);
        expected *= Quaternion<T>(original);
        expectQuat(square, expected, std::string(c.name) + ", times itself");
    }
}

TYPED_TEST(QuaternionReal, ComponentwiseAndScalarOperations)
{
    using T = TypeParam;
    // These values are exact in binary for both types, so the plain results can be compared with
    // EXPECT_EQ. The dot product is 2 - 2 + 2 - 3 = -1, and the squared length is 1 + 4 + 0.25 + 9
    // = 14.25.
    const T p[4] = {T(1), T(-2), T(0.5), T(3)};
    Quaternion<T> q(p);
    EXPECT_EQ(q.x(), T(1));
    EXPECT_EQ(q.w(), T(3));
    EXPECT_EQ(q[2], T(0.5));
    EXPECT_EQ(q.dot(Quaternion<T>(T(2), T(1), T(4), T(-1))), T(2 - 2 + 2 - 3));
    EXPECT_EQ(q.length2(), T(14.25));
    expectNear<T>(q.length(), std::sqrt(14.25), "length");

    q += Quaternion<T>(T(1), T(1), T(1), T(1));
    q -= Quaternion<T>(T(0), T(2), T(0), T(0));
    q *= T(2);
    q /= T(4);
    // Step by step: (2, -1, 1.5, 4) after the sum, (2, -3, 1.5, 4) after the difference, then
    // twice that divided by 4.
    const double combined[4] = {1, -1.5, 0.75, 2};
    expectQuat(q, combined, "combined");

    // On a non-const quaternion the same name changes it in place.
    const Quaternion<T> c = std::as_const(q).conjunction();
    const double conjugate[4] = {-1, 1.5, -0.75, 2};
    expectQuat(c, conjugate, "const conjugate");
    expectQuat(q, combined, "unchanged by the const form");
    q.conjunction();
    expectQuat(q, conjugate, "conjugated in place");
    // A second conjugation undoes the first, so q is back at the combined values that the
    // following checks expect.
    q.conjunction();

    // inverse: q · q⁻¹ is the identity; normalize gives unit length.
    Quaternion<T> product(q);
    product *= std::as_const(q).inverse();
    const double identity[4] = {0, 0, 0, 1};
    expectQuat(product, identity, "q times its inverse");
    expectQuat(q, combined, "unchanged by the const inverse");
    EXPECT_NEAR(q.normalize().length(), 1.0, tolerance<T>());
    // The squared length of q is 1 + 2.25 + 0.5625 + 4 = 7.8125.
    const double n = std::sqrt(7.8125);
    const double unit[4] = {1 / n, -1.5 / n, 0.75 / n, 2 / n};
    expectQuat(q, unit, "normalised in place");

    // The zero quaternion: inverse and normalize leave it zero.
    Quaternion<T> zero(T(5), T(6), T(7), T(8));
    zero.zero();
    const double zeros[4] = {0, 0, 0, 0};
    // Dividing by a length of 0 would give NaN in every component, so zero has to be handled
    // apart.
    expectQuat(zero.inverse(), zeros, "inverse of zero");
    expectQuat(zero.normalize(), zeros, "normalize of zero");
    expectQuat(Quaternion<T>(), zeros, "default");
    expectQuat(zero.identity(), identity, "identity");
    EXPECT_STREQ(zero.className(), "orvi::Quaternion");
}

TYPED_TEST(QuaternionReal, LogAndExp)
{
    using T = TypeParam;
    for (const LogCase& c : kLogCases)
        expectQuat(quat<T>(c.q).log(), c.log, c.name);

    const double identity[4] = {0, 0, 0, 1};
    const double zeros[4] = {0, 0, 0, 0};
    Quaternion<T> one;
    one.identity();
    // For the identity acos(w) and the sine are both 0, so the plain quotient would be 0/0; the
    // expected answer is the zero quaternion.
    expectQuat(one.log(), zeros, "log of the identity");
    expectQuat(Quaternion<T>().exp(), identity, "exp of zero");

    // exp(log(q)) is q for unit quaternions, also with w < 0.
    const double units[][4] = {{0.5, 0.5, 0.5, 0.5}, {0.5, -0.5, 0.5, -0.5}, {0, 0.6, 0, -0.8}};
    // Two of these have a negative w. acos covers 0 to π, so w = -0.5 gives 2.094, and the cosine
    // in exp brings the sign back.
    for (const auto& u : units)
        expectQuat(quat<T>(u).log().exp(), u, "exp of log");

    // |w| > 1 has no logarithm.
    const Quaternion<T> tooLong = Quaternion<T>(T(0.1), T(0), T(0), T(1.5)).log();
    // acos(1.5) is NaN for the floating types, and it carries through to x.
    EXPECT_TRUE(std::isnan(tooLong.x()));
}

TYPED_TEST(QuaternionReal, SphericalLinearInterpolation)
{
    using T = TypeParam;
    using Q = Quaternion<T>;
    for (const SlerpCase& c : kSlerpCases)
        expectQuat(Q::sphericalLinearInterpolation(quat<T>(c.q1), quat<T>(c.q2), c.t,
                                                   c.shortestPath, c.normalize),
                   c.result, c.name);

    // Both ends, in the spherical branch (90 degrees about z, d ≈ 0.707) and
    // in the linear one (10 degrees, d ≈ 0.996), with and without the flags.
    const Vector3<T> z(T(0), T(0), T(1));
    Q start;
    start.identity();
    // The dot products are cos(45°) and cos(5°), because a quaternion holds half the rotation
    // angle.
    const Q ends[] = {Q(z, T(M_PI / 2)), Q(z, T(M_PI / 18))};
    for (const Q& end : ends) {
        for (int flags = 0; flags < 4; ++flags) {
            // Bit 0 is the shortest-path flag and bit 1 the normalisation flag, so the four values
            // cover each combination.
            const bool shortest = flags & 1, normalize = flags & 2;
            const std::string name = "angle " + std::to_string(end.angle()) + ", flags " +
                                     std::to_string(flags);
            expectQuat(Q::sphericalLinearInterpolation(start, end, 0, shortest, normalize), start,
                       name + ", t = 0");
            expectQuat(Q::sphericalLinearInterpolation(start, end, 1, shortest, normalize), end,
                       name + ", t = 1");
        }
    }

    // With the shortest-path flag q2 and -q2 give the same result; without
    // it the path from q1 to -q2 is the long way round.
    const Q q1 = quat<T>(kSlerpCases[1].q1);
    const Q q2 = quat<T>(kSlerpCases[1].q2);
    Q minus(q2);
    minus *= T(-1);
    for (double t : {0.2, 0.5, 0.9}) {
        expectQuat(Q::sphericalLinearInterpolation(q1, minus, t, true, false),
                   Q::sphericalLinearInterpolation(q1, q2, t, true, false), "short way");
        // The dot product of q1 and q2 is about -0.028, so the flag negates q2 in the second call.
        // With -q2 given directly it is +0.028 and no negation is needed, so both calls follow the
        // same arc.
        expectQuat(Q::sphericalLinearInterpolation(q1, minus, t, false, false),
                   Q::sphericalLinearInterpolation(q1, q2, t, true, false), "q1 to -q2");
    }

    // Linear interpolation, with the normalisation as asked.
    const Q a(T(1), T(0), T(0), T(1)), b(T(0), T(2), T(0), T(1));
    const double half[4] = {0.5, 1, 0, 1};
    expectQuat(Q::linearInterpolation(a, b, 0.5, false), half, "linear");
    // The plain blend (0.5, 1, 0, 1) has length sqrt(2.25) = 1.5, and dividing by it gives these
    // values.
    const double halfUnit[4] = {1.0 / 3, 2.0 / 3, 0, 2.0 / 3};
    expectQuat(Q::linearInterpolation(a, b, 0.5, true), halfUnit, "linear, normalised");
}

TYPED_TEST(QuaternionReal, SplineInterpolation)
{
    using T = TypeParam;
    using Q = Quaternion<T>;
    for (const SplineCase& c : kSplineCases) {
        const std::string name = c.name;
        const Q q0 = quat<T>(c.q0), q1 = quat<T>(c.q1), q2 = quat<T>(c.q2), q3 = quat<T>(c.q3);
        expectQuat(Q::spline(q0, q1, q2), c.s1, name + ", first control");
        expectQuat(Q::spline(q1, q2, q3), c.s2, name + ", second control");
        expectQuat(Q::splineInterpolation(q0, q1, q2, q3, c.t, c.normalize), c.result, name);

        // The cubic interpolation starts at q1 and ends at q2.
        const Q s1 = Q::spline(q0, q1, q2), s2 = Q::spline(q1, q2, q3);
        // At t = 0 and t = 1 the controls must have no influence, or neighbouring curve pieces
        // would not meet at their shared orientation.
        expectQuat(Q::sphericalCubicInterpolation(q1, q2, s1, s2, 0, c.normalize), q1,
                   name + ", t = 0");
        expectQuat(Q::sphericalCubicInterpolation(q1, q2, s1, s2, 1, c.normalize), q2,
                   name + ", t = 1");
    }

    // Evenly spaced orientations about one axis: the control at the middle
    // one is that orientation itself.
    const Vector3<T> axis(T(1), T(2), T(2));
    // Seen from 0.9 the neighbours lie 0.5 behind and 0.5 ahead, so their contributions cancel.
    const Q even = Q::spline(Q(axis, T(0.4)), Q(axis, T(0.9)), Q(axis, T(1.4)));
    expectQuat(even, Q(axis, T(0.9)), "evenly spaced");
}

TYPED_TEST(QuaternionReal, RotationBetweenDirections)
{
    using T = TypeParam;
    using Q = Quaternion<T>;
    struct Case { const char* name; double a[3]; double b[3]; };
    const Case cases[] = {
        {"x to y", {1, 0, 0}, {0, 1, 0}},
        {"unnormalised", {2, -1, 3}, {-0.5, 4, 1}},
        {"nearly opposite", {1, 1, 0}, {-1, -0.9, 0.1}},
        {"same direction", {0, 3, 4}, {0, 0.6, 0.8}},
    };
    for (const Case& c : cases) {
        const Q q = Q::rotationQuaternion(vec<T>(c.a), vec<T>(c.b));
        // The tolerance is ten times the usual one. For the nearly opposite pair the cosine is
        // about -0.996, and adding 1 to it cancels most digits, which magnifies rounding errors.
        EXPECT_NEAR(q.length(), 1.0, 10 * tolerance<T>()) << c.name;
        // toMatrix(q) turns the direction of a into that of b.
        const Vector3<T> a = vec<T>(c.a).normalize();
        const Vector3<T> b = vec<T>(c.b).normalize();
        const Matrix33<T> r = q.toMatrix();
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(r[i][0] * a[0] + r[i][1] * a[1] + r[i][2] * a[2], b[i],
                        10 * tolerance<T>())
                << c.name << ", element " << i;
    }
    const Q xy = Q::rotationQuaternion(Vector3<T>(T(1), T(0), T(0)), Vector3<T>(T(0), T(1), T(0)));
    // This is the quarter turn about z from the axis and angle table. Its matrix takes x to y,
    // whereas rotate with the same quaternion would take x to -y.
    const double quarter[4] = {0, 0, std::sqrt(0.5), std::sqrt(0.5)};
    expectQuat(xy, quarter, "x to y");
}

// Divisions by zero that the floating types answer with IEEE values.
TYPED_TEST(QuaternionReal, DegenerateCasesAreNonFinite)
{
    using T = TypeParam;
    using Q = Quaternion<T>;
    Q identity;
    identity.identity();
    // The identity has a zero vector part and a zero sine, so its axis comes from 0/0. Code that
    // needs a usable axis must check for a zero angle first.
    const Vector3<T> axis = identity.axis();
    EXPECT_FALSE(std::isfinite(axis[0]) && std::isfinite(axis[1]) && std::isfinite(axis[2]));

    // Opposite directions have no unique axis: their cross product is zero and so is w. A caller
    // that needs a finite quaternion has to exclude this case beforehand.
    const Q opposite =
        Q::rotationQuaternion(Vector3<T>(T(1), T(0), T(0)), Vector3<T>(T(-2), T(0), T(0)));
    EXPECT_EQ(opposite.w(), T(0));
    EXPECT_FALSE(std::isfinite(opposite.x()));
}

// The int instance truncates every stored intermediate and never divides by
// a truncated zero.
TEST(QuaternionInt, TruncatesAndNeverDividesByZero)
{
    using Q = Quaternion<int>;
    using V = Vector3<int>;
    auto expectQ = [](const Q& q, int x, int y, int z, int w, const char* what) {
        EXPECT_EQ(q.x(), x) << what;
        EXPECT_EQ(q.y(), y) << what;
        EXPECT_EQ(q.z(), z) << what;
        EXPECT_EQ(q.w(), w) << what;
    };

    Q product(1, 2, 3, 4);
    product *= Q(5, 6, 7, 8);
    // For w this is 4·8 - (1·5 + 2·6 + 3·7) = -6, and for x it is 4·5 + 8·1 + (2·7 - 3·6) = 24.
    expectQ(product, 24, 48, 48, -6, "product");
    expectQ(Q(V(0, 0, 5), 0), 0, 0, 0, 1, "zero angle about a long axis");

    // A half turn about (1, 1, 0) from a quaternion of length √2: l = 2/2.
    const Matrix33<int> r = Q(1, 1, 0, 0).toMatrix();
    // With l = 1 the diagonal is 1 - 1 = 0, 1 - 1 = 0 and 1 - 2 = -1, and the xy element is 1·1·1
    // = 1.
    const int expected[3][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}};
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            EXPECT_EQ(r[i][j], expected[i][j]) << i << ", " << j;

    Matrix33<int> m;
    m.identity();
    expectQ(Q(m), 0, 0, 0, 1, "identity matrix");
    m.set(1, 0, 0, 0, -1, 0, 0, 0, -1);
    expectQ(Q(m), 1, 0, 0, 0, "half turn about x");
    // The pivot 0.5 √2 truncates to 0: the components divided by it are 0.
    m.set(0, 1, 0, 1, 0, 0, 0, 0, -1);
    // This is the matrix that (1, 1, 0, 0) produced above, so for int the way back from a matrix
    // can lose the rotation entirely.
    expectQ(Q(m), 0, 0, 0, 0, "zero pivot");

    // angle 2 acos(0) truncates to 3, its half sine to 0: axis undivided.
    const V axis = Q(1, 0, 0, 0).axis();
    EXPECT_EQ(axis[0], 1);
    EXPECT_EQ(axis[1], 0);
    // C++ leaves the conversion of a NaN to int undefined, so the 0 has to be chosen explicitly
    // before storing.
    EXPECT_EQ(Q(0, 0, 0, 2).angle(), 0); // NaN stored as 0
    expectQ(Q(3, 0, 0, 2).log(), 0, 0, 0, 0, "log with |w| > 1");

    // The reciprocal 1/2 truncates to 0 and wipes out every component, although the input was not
    // zero. Only a length that truncates to 1 leaves the components as they are.
    expectQ(Q(0, 0, 2, 0).normalize(), 0, 0, 0, 0, "length 2: reciprocal 0");
    expectQ(Q(1, 1, 0, 0).normalize(), 1, 1, 0, 0, "length √2 truncates to 1");
    expectQ(Q(0, 0, 0, 2).inverse(), 0, 0, 0, 0, "inverse truncates 2/4");

    // Orthogonal unit quaternions: the spherical branch's sine truncates to
    // 0, so they are blended linearly (t truncated).
    Q one;
    one.identity();
    const Q x(1, 0, 0, 0);
    // The parameter 0.5 truncates to 0, so the result stays at the first quaternion; only t = 1
    // reaches the second.
    expectQ(Q::sphericalLinearInterpolation(one, x, 0.5, true, false), 0, 0, 0, 1, "slerp");
    expectQ(Q::sphericalLinearInterpolation(one, x, 1, false, true), 1, 0, 0, 0, "slerp end");
    // The truncated t leaves the curve at its start, which is the second argument.
    expectQ(Q::splineInterpolation(one, x, one, x, 0.5, true), 1, 0, 0, 0, "spline");

    // The int result is all zeros here, where the floating types give a non-finite x.
    expectQ(Q::rotationQuaternion(V(1, 0, 0), V(-3, 0, 0)), 0, 0, 0, 0, "opposite directions");
    // The float components of about 0.707 have no int counterpart: z comes out as 1 and w as 0,
    // which describes a half turn about z and not a quarter turn.
    expectQ(Q::rotationQuaternion(V(1, 0, 0), V(0, 1, 0)), 0, 0, 1, 0, "x to y");
}

} // namespace
