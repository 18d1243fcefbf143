/*
 * Checks a camera's stored state, its motions and its projections against exact defaults and
 * tables of precomputed values. Motions rebuild the eye, up vector and look-at from their initial
 * values through the accumulated transform, whereas setters write those fields directly, so the
 * order of setters, motions and resets matters in these tests. The camera's own projection and
 * model-view matrices are zero, which fixes what the object and window queries can return; world
 * and camera space are linked by a viewing matrix built from the three vectors. The helpers turn
 * vectors and matrices into arrays so that whole values can be compared.
 */
#include "lib/core/Camera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using orvi::Camera;
using orvi::Matrix33;
using orvi::Matrix44;
using orvi::Vector2;
using orvi::Vector3;

// The matrices are flat with the translation in elements 12 to 14, the order OpenGL uses. The
// inputs are float, as the camera takes them, while the product is kept in double so that the
// expected value adds no rounding of its own.
struct CombinedCase {
    const char* name;
    bool perspective;
    float projection[16];
    float modelView[16];
    double product[16];
};

// Translations and scales use the first three values and leave the rest zero; a rotation uses all
// nine.
struct Step {
    char kind; // 't' translate, 'r' rotate (row-major 3x3), 's' scale
    double values[9];
};

// The steps run in order on a fresh camera, and the three vectors are what it must report after
// the last one.
struct MotionCase {
    const char* name;
    std::vector<Step> steps;
    double position[3];
    double upVector[3];
    double lookAt[3];
};

struct ViewingCase {
    const char* name;
    double eye[3];
    double up[3];
    double lookAt[3];
    // Three results of three components each, laid out like kPoints: the result for point i starts
    // at index 3 * i.
    double toCamera[9]; // V · p for each of kPoints
    double toWorld[9];  // V⁻¹ · p for each of kPoints
};

// Expected values from numpy: tests/core/gen_camera_cases.py. The combined
// matrix of a symmetric projection and an affine model-view is P · M.
const CombinedCase kCombinedCases[] = {
    {"perspective 45", true,
     {2.4142136573791504, 0.0, 0.0, 0.0, 0.0, 2.4142136573791504, 0.0, 0.0, 0.0, 0.0, -1.0010005235671997, -1.0, 0.0, 0.0, -2.00100040435791, 0.0},
     {1.5883017778396606, -0.6095758676528931, -0.7888239622116089, 0.0, 1.0741311311721802, 0.35177168250083923, 1.7513387203216553, 0.0, 0.9402417540550232, -1.7175394296646118, 1.0975078344345093, 0.0, 1.9545488357543945, -3.822801351547241, -15.435266494750977, 1.0},
     {3.834499844100094, -1.47164638489636, 0.7896131991761735, 0.7888239622116089, 2.593182046691993, 0.8492520001727684, -1.7530909759854865, -1.7513387203216553, 2.269944483877765, -4.1465071481835025, -1.0986059168880473, -1.0975078344345093, 4.718698493292777, -9.229059232352824, 13.449709438287073, 15.435266494750977}},
    {"perspective wide", true,
     {0.6666666865348816, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, -1.0100502967834473, -1.0, 0.0, 0.0, -1.0050251483917236, 0.0},
     {1.277985692024231, -1.2017019987106323, -0.8874355554580688, 0.0, -1.8085356950759888, -0.08503108471632004, 0.28754109144210815, 0.0, -1.1888794898986816, -1.3315750360488892, 0.052382007241249084, 0.0, -19.33433723449707, -5.713731288909912, 18.926462173461914, 1.0},
     {0.8519904867407817, -1.2017019987106323, 0.8963545461666058, 0.8874355554580688, -1.2056904993163684, -0.08503108471632004, -0.2904309647485377, -0.28754109144210815, -0.7925863502200343, -1.3315750360488892, -0.05290846196013632, -0.052382007241249084, -12.889558540470148, -5.713731288909912, -20.12170388375762, -18.926462173461914}},
    {"parallel default planes", false,
     {0.20000000298023224, 0.0, 0.0, 0.0, 0.0, 0.20000000298023224, 0.0, 0.0, 0.0, 0.0, -0.0010005002841353416, 0.0, 0.0, 0.0, -1.0010005235671997, 1.0},
     {-1.9113261699676514, 1.162111759185791, 0.35295701026916504, 0.0, 1.9112242460250854, 1.6812127828598022, -0.5568307638168335, 0.0, -0.9756084680557251, 0.7092664241790771, -0.8824338316917419, 0.0, -14.355887413024902, 7.956337928771973, -10.303568840026855, 1.0},
     {-0.38226523968972614, 0.23242235530052113, -0.0003531335890618603, 0.0, 0.3822448549009092, 0.336242561582365, 0.0005571093374140412, 0.0, -0.19512169651868483, 0.1418532869495941, 0.0008828752993382261, 0.0, -2.871177525388859, 1.5912676094661293, -0.9906918000151448, 1.0}},
    {"parallel narrow", false,
     {0.5, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, -0.04008015990257263, 0.0, 0.0, 0.0, -1.0040080547332764, 1.0},
     {1.9004043340682983, 1.8368722200393677, 0.5363584160804749, 0.0, 0.5899644494056702, 0.3408019244670868, 0.65143221616745, 0.0, 0.4440758526325226, -1.7352925539016724, -1.2133653163909912, 0.0, 8.840550422668457, -17.889488220214844, -3.124432325363159, 1.0},
     {0.9502021670341492, 1.8368722200393677, -0.021497331081596016, 0.0, 0.2949822247028351, 0.3408019244670868, -0.026109507389678654, 0.0, 0.2220379263162613, -1.7352925539016724, 0.04863187590118656, 0.0, 4.4202752113342285, -17.889488220214844, -0.8787803075279541, 1.0}},
};

// These rows fix how motions compose. Translations add in world axes, while a later turn or scale
// acts on the point before the earlier ones do. In the last row the up vector (0, 1, 0) is first
// turned to (-0.659, 0.530, 0.533) and then scaled by (0.5, 3, 2) to (-0.330, 1.590, 1.066). It
// isn't brought back to unit length, and the look-at, initially the origin, ends at the
// translation.
const MotionCase kMotionCases[] = {
    {"translate (1, 2, 3)",
     {{'t', {1.0, 2.0, 3.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}}},
     {1.0, 2.0, 15.0}, {0.0, 1.0, 0.0}, {1.0, 2.0, 3.0}},
    {"turn 90 about y",
     {{'r', {0.0, 0.0, 1.0, 0.0, 1.0, 0.0, -1.0, 0.0, 0.0}}},
     {-12.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 0.0}},
    {"translate, then turn",
     {{'t', {2.0, 0.0, -1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
      {'r', {0.9330127239227295, 0.0669872984290123, 0.3535533845424652, 0.0669872984290123, 0.9330127239227295, -0.3535533845424652, -0.3535533845424652, 0.3535533845424652, 0.8660253882408142}}},
     {-2.2426406145095825, 4.2426406145095825, 9.39230465888977}, {0.0669872984290123, 0.9330127239227295, -0.3535533845424652}, {2.0, 0.0, -1.0}},
    {"turn, scale, translate",
     {{'r', {0.7071067690849304, -0.7071067690849304, 0.0, 0.7071067690849304, 0.7071067690849304, 0.0, 0.0, 0.0, 1.0}},
      {'s', {2.0, 1.0, 0.5, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
      {'t', {0.0, 3.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}}},
     {0.0, 3.0, 6.0}, {0.7071067690849304, 0.7071067690849304, 0.0}, {0.0, 3.0, 0.0}},
    {"scale about a moved origin",
     {{'t', {4.0, -2.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
      {'s', {0.5, 3.0, 2.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
      {'r', {0.389018714427948, 0.8474273681640625, -0.36129114031791687, -0.659433126449585, 0.5300143957138062, 0.5331347584724426, 0.6432825326919556, 0.030847949907183647, 0.7650071978569031}}},
     {7.859695196151733, -0.8894738033413887, 19.360172748565674}, {-0.3297165632247925, 1.5900431871414185, 1.0662695169448853}, {4.0, -2.0, 1.0}},
};

// Three points stored end to end: (1, 2, 3), (-4, 0.5, 7) and (100, -50, 25).
const double kPoints[9] = {1, 2, 3, -4, 0.5, 7, 100, -50, 25};

// For the default camera V only subtracts the eye (0, 0, 12), so point (1, 2, 3) becomes (1, 2,
// -9), and the inverse adds it back to give (1, 2, 15). The other rows need a real change of axes,
// and the last one puts the eye far from the points to bring out float rounding.
const ViewingCase kViewingCases[] = {
    {"default camera", {0.0, 0.0, 12.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 0.0},
     {1.0, 2.0, -9.0, -4.0, 0.5, -5.0, 100.0, -50.0, 13.0},
     {1.0, 2.0, 15.0, -4.0, 0.5, 19.0, 100.0, -50.0, 37.0}},
    {"oblique", {1.0, 2.0, 3.0}, {0.0, 1.0, 0.0}, {-2.0, 0.5, 1.0},
     {0.0, 0.0, 0.0, -6.101702158477519, -0.6391987418055913, -2.3686822787585755, 36.61021295086512, -84.33872287712666, 67.34739884470328},
     {3.2201652932117653, 4.998906062389994, 3.278259770319847, 3.998948486829316, 5.150418014339298, 9.806700691838198, 91.65552015759711, -34.56158757988108, -56.74802907706827}},
    {"tilted up vector", {-4.0, 7.0, 2.0}, {1.0, 3.0, -2.0}, {5.0, -1.0, 0.25},
     {1.3620104492139977, -1.5285841747473465, -6.841663391087277, 1.5748245819036857, -7.220548930714439, -3.5543776776519493, 47.41498876326229, -2.212424463450108, -111.08971157840512},
     {-4.797934837978239, 10.6552953030149, 2.0460026314231627, -10.872338722256977, 10.45520019006719, -0.46628306021977295, 2.28177999257242, 27.47306044276628, 114.54507113255451}},
    {"far away", {1000.0, -2000.0, 1500.0}, {0.0, 0.0, 1.0}, {10.0, 20.0, 30.0},
     {-16.00316143057813, -29.277166648286503, -2691.8210836415697, -21.153067685390575, -25.461813468962056, -2690.347467109475, 50.009879470556854, -60.23625883770042, -2604.2264888209274},
     {1001.5216910518793, -2000.8325862759043, 1503.315306386415, 998.8666391254366, -2006.7765990706935, 1504.2477285886791, 1111.042533150405, -1999.3438038370755, 1471.819772212827}},
};

// Reads three doubles from v, so a pointer into a longer table must have at least three values
// left.
Vector3<float> vector(const double* v)
{
    return Vector3<float>(float(v[0]), float(v[1]), float(v[2]));
}

// An array has an operator== and can be printed by the test framework, so one EXPECT_EQ checks the
// whole vector exactly and shows its values on failure.
std::array<float, 3> elements(const Vector3<float>& v)
{
    return {v[0], v[1], v[2]};
}

std::array<float, 2> elements(const Vector2<float>& v)
{
    return {v[0], v[1]};
}

// Walks the matrix row by row: i = 6 reads m[1][2].
std::array<float, 16> elements(const Matrix44<float>& m)
{
    std::array<float, 16> result{};
    for (std::size_t i = 0; i < 16; ++i)
        result[i] = m[i / 4][i % 4];
    return result;
}

// The tolerance is relative above 1 and absolute below it. With 1e-5, an expected 100 may be off
// by 1e-3 and an expected 0.5 by 1e-5, so a component near zero doesn't demand an impossible
// precision.
void expectNear(const Vector3<float>& v, const double* expected, double tolerance,
                const std::string& what)
{
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(v[i], expected[i], tolerance * std::max(1.0, std::fabs(expected[i])))
            << what << ": component " << i;
}

// Takes the tolerance as it is, for callers that have already scaled it. A small result can be the
// difference of two large coordinates, and then its own size says nothing about the rounding error
// it carries.
void expectNearAbs(const Vector3<float>& v, const double* expected, double tolerance,
                   const std::string& what)
{
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(v[i], expected[i], tolerance) << what << ": component " << i;
}

bool allFinite(const Vector3<float>& v)
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Stronger than the negation of allFinite, which a single infinite or NaN component would satisfy;
// here all three must be non-finite.
bool noneFinite(const Vector3<float>& v)
{
    return !std::isfinite(v[0]) && !std::isfinite(v[1]) && !std::isfinite(v[2]);
}

// The comparisons are exact, so a caller may use this only where no rounding is expected. The
// look-at in device coordinates is half the window size: 512 / 2 = 256.
void expectDefaults(const Camera& c, const char* what)
{
    EXPECT_EQ(c.projectionType(), Camera::Perspective) << what;
    EXPECT_TRUE(c.isPerspective()) << what;
    EXPECT_EQ(elements(c.position()), (std::array<float, 3>{0, 0, 12})) << what;
    EXPECT_EQ(elements(c.upVector()), (std::array<float, 3>{0, 1, 0})) << what;
    EXPECT_EQ(elements(c.lookAt()), (std::array<float, 3>{0, 0, 0})) << what;
    EXPECT_EQ(c.fieldOfView(), 45.0f) << what;
    EXPECT_EQ(c.front(), 1.0f) << what;
    EXPECT_EQ(c.back(), 2000.0f) << what;
    EXPECT_EQ(c.left(), -5.0f) << what;
    EXPECT_EQ(c.right(), 5.0f) << what;
    EXPECT_EQ(c.bottom(), -5.0f) << what;
    EXPECT_EQ(c.top(), 5.0f) << what;
    EXPECT_EQ(c.windowWidth(), 512u) << what;
    EXPECT_EQ(c.windowHeight(), 512u) << what;
    EXPECT_EQ(elements(c.lookAtInDevice()), (std::array<float, 2>{256, 256})) << what;
}

// Each value differs from its default, so a setter that stored nothing, or an initialize that
// missed a field, shows up in the checks that follow.
void changeEveryField(Camera& c)
{
    c.setProjectionType(Camera::Parallel);
    c.setPosition(Vector3<float>(1, 2, 3));
    c.setUpVector(Vector3<float>(0, 0, 2));
    c.setLookAt(Vector3<float>(4, 5, 6));
    c.setFieldOfView(30);
    c.setFront(0.5f);
    c.setBack(100);
    c.setLeft(-1);
    c.setRight(2);
    c.setBottom(-3);
    c.setTop(4);
    c.setWindowSize(640, 480);
}

void apply(Camera& c, const Step& step)
{
    switch (step.kind) {
    case 't':
        c.translate(vector(step.values));
        break;
    case 's':
        c.scale(vector(step.values));
        break;
    // Any kind other than 't' and 's' is taken as a rotation.
    default: {
        float r[9];
        // The table holds doubles and the matrix is built from floats, so the nine values are
        // narrowed one by one first.
        std::copy(step.values, step.values + 9, r);
        c.rotate(Matrix33<float>(r));
    }
    }
}

// The identity equals its own transpose, so comparisons with it hold for either storage order.
const std::array<float, 16> kIdentity44 = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST(Camera, StartsAndReinitializesAtTheDefaults)
{
    Camera c(true);
    EXPECT_STREQ(c.className(), "orvi::Camera");
    EXPECT_TRUE(c.canCollision());
    EXPECT_FALSE(Camera(false).canCollision());
    expectDefaults(c, "new camera");
    // The camera itself binds to the Matrix44 overload of elements, so this line and the next read
    // the transform in two ways that must agree.
    EXPECT_EQ(elements(c), kIdentity44);
    EXPECT_EQ(elements(c.xform()), kIdentity44) << "initial transform";

    // initialize restores the fields but keeps the transform and the flag.
    changeEveryField(c);
    // The motion makes the transform differ from the identity, which is what lets the checks below
    // tell a kept transform from a reset one. After initialize the two no longer match: the
    // position is (0, 0, 12) again, while the initial eye through the kept transform would be (1,
    // 2, 15).
    c.translate(Vector3<float>(1, 2, 3));
    c.disableCollision();
    c.initialize();
    expectDefaults(c, "after initialize");
    EXPECT_EQ(elements(c.translation()), (std::array<float, 3>{1, 2, 3}));
    EXPECT_FALSE(c.canCollision());

    // Through the base class: the virtual name and destructor.
    const orvi::XformControl* base = new Camera(true);
    EXPECT_STREQ(base->className(), "orvi::Camera");
    // Deleting through the base pointer is defined only because the base class has a virtual
    // destructor.
    delete base;
}

TEST(Camera, SettersStoreTheirValues)
{
    Camera c(true);
    changeEveryField(c);
    EXPECT_EQ(c.projectionType(), Camera::Parallel);
    EXPECT_FALSE(c.isPerspective());
    EXPECT_EQ(elements(c.position()), (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(elements(c.upVector()), (std::array<float, 3>{0, 0, 2})) << "not normalised";
    EXPECT_EQ(elements(c.lookAt()), (std::array<float, 3>{4, 5, 6}));
    EXPECT_EQ(c.fieldOfView(), 30.0f);
    EXPECT_EQ(c.front(), 0.5f);
    EXPECT_EQ(c.back(), 100.0f);
    EXPECT_EQ(c.left(), -1.0f);
    EXPECT_EQ(c.right(), 2.0f);
    EXPECT_EQ(c.bottom(), -3.0f);
    EXPECT_EQ(c.top(), 4.0f);
    EXPECT_EQ(c.windowWidth(), 640u);
    EXPECT_EQ(c.windowHeight(), 480u);
    EXPECT_EQ(elements(c.lookAtInDevice()), (std::array<float, 2>{320, 240}));

    // Odd sizes show that the halving is done in floating point: integer division would give 256
    // and 0 instead of 256.5 and 0.5.
    c.setWindowSize(513, 1);
    EXPECT_EQ(elements(c.lookAtInDevice()), (std::array<float, 2>{256.5f, 0.5f}));
    // 2^40 doesn't fit in 32 bits, so a narrower field would lose it. Its half, 2^39, is a power
    // of two and thus exact in a float, which keeps the comparison below exact.
    const std::size_t wide = std::size_t(1) << 40;
    c.setWindowSize(wide, 0);
    EXPECT_EQ(c.windowWidth(), wide) << "the full 64-bit width";
    EXPECT_EQ(elements(c.lookAtInDevice()), (std::array<float, 2>{float(wide / 2), 0}));

    // Any 32-bit value is carried; only 0 is perspective.
    for (const std::int32_t type : {-7, 1, 2, INT32_MAX, INT32_MIN}) {
        c.setProjectionType(static_cast<Camera::ProjectionType>(type));
        EXPECT_EQ(static_cast<std::int32_t>(c.projectionType()), type);
        EXPECT_FALSE(c.isPerspective()) << type;
    }
    static_assert(sizeof(Camera::ProjectionType) == 4, "carried as a 32-bit integer");
}

// The expected values start from the initial eye (0, 0, 12), up (0, 1, 0) and look-at (0, 0, 0),
// so the odd vectors set first must leave no trace. In the first row the eye becomes (0, 0, 12) +
// (1, 2, 3) = (1, 2, 15), while the up vector is a direction and isn't translated.
TEST(Camera, MotionsMoveTheViewFromTheInitialValues)
{
    for (const MotionCase& m : kMotionCases) {
        Camera c(true);
        // A value set directly is overwritten by the next motion.
        c.setPosition(Vector3<float>(9, 9, 9));
        c.setLookAt(Vector3<float>(-9, -9, -9));
        c.setUpVector(Vector3<float>(1, 0, 0));
        for (const Step& step : m.steps)
            apply(c, step);
        expectNear(c.position(), m.position, 1e-5, std::string(m.name) + " position");
        expectNear(c.upVector(), m.upVector, 1e-5, std::string(m.name) + " up vector");
        expectNear(c.lookAt(), m.lookAt, 1e-5, std::string(m.name) + " look-at");
        // The window-to-world query is the initial eye through the transform.
        expectNear(c.projectWindowToWorld(Vector2<float>(10, 20), 0.3f), m.position, 1e-5,
                   std::string(m.name) + " window to world");

        // The reset restores both the transform and the initial values.
        c.resetXform();
        // Exact equality is right here: a reset puts the identity back and doesn't undo the
        // motions by inverse steps, which would leave rounding behind.
        EXPECT_EQ(elements(c), kIdentity44) << m.name;
        expectDefaults(c, m.name);
    }

    // An identity transform reproduces the defaults exactly.
    Camera c(true);
    // These still count as motions and recompute the three vectors, but multiplying by 1 and
    // adding 0 rounds nothing, so the exact checks hold.
    c.translate(Vector3<float>(0, 0, 0));
    c.scale(Vector3<float>(1, 1, 1));
    expectDefaults(c, "identity motions");
}

// No motion happens here, so the transform is the identity throughout. The reset must therefore
// write the three vectors back even when the transform has nothing to undo.
TEST(Camera, ResetRestoresTheInitialValuesAfterSetters)
{
    Camera c(true);
    c.setPosition(Vector3<float>(1, 2, 3));
    c.setUpVector(Vector3<float>(1, 0, 0));
    c.setLookAt(Vector3<float>(5, 5, 5));
    c.resetXform();
    EXPECT_EQ(elements(c.position()), (std::array<float, 3>{0, 0, 12}));
    EXPECT_EQ(elements(c.upVector()), (std::array<float, 3>{0, 1, 0}));
    EXPECT_EQ(elements(c.lookAt()), (std::array<float, 3>{0, 0, 0}));
}

// The getters for P and M fill in zeros for both projection types. The combined matrix isn't zero
// for a parallel camera, because its last element doesn't come from P or M.
TEST(Camera, OwnMatricesAreZero)
{
    for (const bool perspective : {true, false}) {
        Camera c(true);
        c.setProjectionType(perspective ? Camera::Perspective : Camera::Parallel);
        c.translate(Vector3<float>(1, 2, 3)); // the transform plays no part
        EXPECT_EQ(elements(c.projectionMatrix()), (std::array<float, 16>{}));
        EXPECT_EQ(elements(c.modelViewMatrix()), (std::array<float, 16>{}));

        std::array<float, 16> flat;
        // The 7 marks elements the call doesn't write: a getter that skipped one would leave it
        // behind. The array is refilled before each call so that an earlier result can't hide
        // this.
        flat.fill(7);
        c.getProjectionMatrix(flat.data());
        EXPECT_EQ(flat, (std::array<float, 16>{}));
        flat.fill(7);
        c.getModelViewMatrix(flat.data());
        EXPECT_EQ(flat, (std::array<float, 16>{}));

        std::array<float, 16> expected{};
        // A perspective product takes its last row from the negated z row of M, which is zero
        // here. A parallel product has the fixed last row 0, 0, 0, 1, so element 15 is 1 even
        // though M is zero.
        expected[15] = perspective ? 0.0f : 1.0f;
        flat.fill(7);
        c.getProjectionModelViewMatrix(flat.data());
        EXPECT_EQ(flat, expected) << perspective;
        flat.fill(7);
        c.getCombinedMatrix(flat.data());
        EXPECT_EQ(flat, expected) << perspective;
        EXPECT_EQ(elements(c.projectionModelViewMatrix()), expected) << perspective;
    }
}

// Traced on the first row: element 0 is P[0] * M[0] = 2.4142 * 1.5883 = 3.8345, element 14 is
// P[10] * M[14] + P[14] = 15.4507 - 2.0010 = 13.4497, and element 15 is -M[14] = 15.4353. A
// parallel camera computes element 14 in the same way but has 1 in element 15.
TEST(Camera, CombinedMatrixIsTheProductForSymmetricProjections)
{
    for (const CombinedCase& k : kCombinedCases) {
        // Any non-zero type is a parallel projection.
        std::vector<Camera::ProjectionType> types = {Camera::Perspective};
        if (!k.perspective)
            types = {Camera::Parallel, static_cast<Camera::ProjectionType>(5)};
        for (const Camera::ProjectionType type : types) {
            Camera c(true);
            c.setProjectionType(type);
            float byName[16];
            c.getProjectionModelViewMatrix(k.projection, k.modelView, byName);
            // The bound is close to the precision of a float: for the element 13.4497 it allows a
            // difference of about 2.7e-6.
            for (std::size_t i = 0; i < 16; ++i)
                EXPECT_NEAR(byName[i], k.product[i],
                            2e-7 * std::max(1.0, std::fabs(k.product[i])))
                    << k.name << ": element " << i;

            float other[16];
            // Both names must give the same floats, not merely close ones, so this result is
            // compared exactly.
            c.getCombinedMatrix(k.projection, k.modelView, other);
            EXPECT_TRUE(std::equal(byName, byName + 16, other)) << k.name;

            // Only elements 0, 5, 10 and 14 of the projection are read.
            float noisy[16];
            // The 99s also replace element 11, which is -1 in a perspective matrix and 0 in a
            // parallel one. The result can stay the same only because the camera's type, not the
            // matrix, decides how the last row is formed.
            std::fill(noisy, noisy + 16, 99.0f);
            for (const std::size_t i : {0, 5, 10, 14})
                noisy[i] = k.projection[i];
            c.getCombinedMatrix(noisy, k.modelView, other);
            EXPECT_TRUE(std::equal(byName, byName + 16, other)) << k.name << ": noisy";

            // The output may be either input.
            float inPlace[16];
            // Writing over an input works only if each element is read before it is overwritten,
            // or if the result is built aside. Both inputs are tried, as an order of writes that
            // suits one need not suit the other.
            std::copy(k.modelView, k.modelView + 16, inPlace);
            c.getCombinedMatrix(k.projection, inPlace, inPlace);
            EXPECT_TRUE(std::equal(byName, byName + 16, inPlace)) << k.name << ": into M";
            std::copy(k.projection, k.projection + 16, inPlace);
            c.getCombinedMatrix(inPlace, k.modelView, inPlace);
            EXPECT_TRUE(std::equal(byName, byName + 16, inPlace)) << k.name << ": into P";
        }
    }
}

// With zero matrices a parallel camera sends any of these points to clip position (0, 0, 0) with w
// = 1. That is the middle of the window and of the depth range: (0 + 1) / 2 * 640 = 320, 0.5 * 481
// = 240.5 and depth 0.5.
TEST(Camera, ObjectToWindowThroughTheZeroMatrices)
{
    const Vector3<float> points[] = {{0, 0, 0}, {1, -2, 3}, {1e6f, 5, -1e-3f}};
    Camera parallel(true);
    parallel.setProjectionType(Camera::Parallel);
    parallel.setWindowSize(640, 481);
    for (const Vector3<float>& p : points) {
        // -1 lies outside the expected result and is set again before the second overload, so each
        // call has to write the depth itself.
        float depth = -1;
        EXPECT_EQ(elements(parallel.projectObjectToWindow(p, &depth)),
                  (std::array<float, 2>{320, 240.5f}));
        EXPECT_EQ(depth, 0.5f);
        depth = -1;
        EXPECT_EQ(elements(parallel.projectObjectToWindow(p[0], p[1], p[2], &depth)),
                  (std::array<float, 2>{320, 240.5f}));
        EXPECT_EQ(depth, 0.5f);
        EXPECT_EQ(elements(parallel.projectObjectToWindow(p)),
                  (std::array<float, 2>{320, 240.5f}))
            << "no depth wanted";
    }

    // A perspective camera divides by a zero w.
    const Camera perspective(true);
    float depth = 0;
    const Vector2<float> w = perspective.projectObjectToWindow(1, 2, 3, &depth);
    // Tested with isfinite because a NaN compares unequal even to itself, so no expected value
    // could be written down.
    EXPECT_FALSE(std::isfinite(w[0]));
    EXPECT_FALSE(std::isfinite(w[1]));
    EXPECT_FALSE(std::isfinite(depth));
}

// The setters are used without a later motion, which would overwrite the three vectors the viewing
// matrix is built from.
TEST(Camera, WorldAndCameraSpacesThroughTheViewingMatrix)
{
    for (const ViewingCase& v : kViewingCases) {
        Camera c(true);
        c.setPosition(vector(v.eye));
        c.setUpVector(vector(v.up));
        c.setLookAt(vector(v.lookAt));
        for (std::size_t i = 0; i < 3; ++i) {
            const Vector3<float> p = vector(kPoints + 3 * i);
            const std::string what = std::string(v.name) + ", point " + std::to_string(i);
            // Float rounding grows with the coordinates involved.
            double size = 1;
            // Takes the largest magnitude among the eye and the point, but at least 1. For the far
            // camera that is 2000, giving a tolerance of 1e-6 * 2000 = 2e-3 even for components as
            // small as -16.
            for (std::size_t j = 0; j < 3; ++j)
                size = std::max({size, std::fabs(v.eye[j]), std::fabs(kPoints[3 * i + j])});
            expectNearAbs(c.projectWorldToCamera(p), v.toCamera + 3 * i, 1e-6 * size,
                          what + " to camera");
            expectNearAbs(c.projectCameraToWorld(p), v.toWorld + 3 * i, 1e-6 * size,
                          what + " to world");
            // The round trip checks that the two directions undo each other, apart from the table
            // values that each one is compared with.
            expectNearAbs(c.projectCameraToWorld(c.projectWorldToCamera(p)), kPoints + 3 * i,
                          1e-6 * size, what + " round trip");
        }
        // M is zero: objects sit at the camera origin, which is the eye.
        const Vector3<float> p = vector(kPoints + 3);
        EXPECT_EQ(elements(c.projectObjectToCamera(p)), (std::array<float, 3>{0, 0, 0}));
        expectNear(c.projectObjectToWorld(p), v.eye, 1e-5, std::string(v.name) + " object");
        // Inverting the zero M gives no finite value.
        EXPECT_TRUE(noneFinite(c.projectCameraToObject(p))) << v.name;
        EXPECT_TRUE(noneFinite(c.projectWorldToObject(p))) << v.name;
    }

    // The default camera maps its look-at and its eye exactly.
    const Camera c(true);
    // The camera looks along its negative z axis, so a look-at 12 units ahead lands at z = -12.
    EXPECT_EQ(elements(c.projectWorldToCamera(c.lookAt())), (std::array<float, 3>{0, 0, -12}));
    EXPECT_EQ(elements(c.projectWorldToCamera(c.position())), (std::array<float, 3>{0, 0, 0}));
    // The zero M drops (3, 4, 5) altogether, leaving the eye as the answer.
    EXPECT_EQ(elements(c.projectObjectToWorld(Vector3<float>(3, 4, 5))),
              (std::array<float, 3>{0, 0, 12}));
}

// In the first case the view direction has length zero. In the second the up vector is parallel to
// the view direction, so their cross product, the side vector, is zero. Either way two rows of the
// viewing matrix vanish and it has no inverse.
TEST(Camera, DegenerateViewsGiveZeroRowsAndNoInverse)
{
    struct Case {
        const char* name;
        Vector3<float> eye, up, lookAt;
    };
    const Case cases[] = {
        {"eye at the look-at point", {1, 2, 3}, {0, 1, 0}, {1, 2, 3}},
        {"up along the view", {0, 0, 12}, {0, 0, 1}, {0, 0, 0}},
    };
    for (const Case& k : cases) {
        Camera c(true);
        c.setPosition(k.eye);
        c.setUpVector(k.up);
        c.setLookAt(k.lookAt);
        const Vector3<float> p(4, -5, 6);
        const Vector3<float> camera = c.projectWorldToCamera(p);
        // A zero vector divided by its zero length would give NaN, so finite results show that
        // such vectors are left as zeros.
        EXPECT_TRUE(allFinite(camera)) << k.name;
        EXPECT_EQ(camera[0], 0.0f) << k.name << ": zero side row";
        EXPECT_EQ(camera[1], 0.0f) << k.name << ": zero up row";
        // The zero rows make the determinant zero, and the inversion divides by it without a
        // check, so callers get non-finite values, not an error.
        EXPECT_TRUE(noneFinite(c.projectCameraToWorld(p))) << k.name;
    }
}

// Neither the window point nor the depth matters here. The world query returns the initial eye
// through the transform, (0, 0, 12) + (1, 2, 3) = (1, 2, 15), while the other two stay at the
// origin despite the translation.
TEST(Camera, WindowToObjectAndCameraGiveTheOrigin)
{
    Camera c(true);
    c.translate(Vector3<float>(1, 2, 3));
    for (const Vector2<float>& p : {Vector2<float>(0, 0), Vector2<float>(256, 100)}) {
        for (const float depth : {0.0f, 0.5f, 1.0f}) {
            EXPECT_EQ(elements(c.projectWindowToObject(p, depth)), (std::array<float, 3>{}));
            EXPECT_EQ(elements(c.projectWindowToCamera(p, depth)), (std::array<float, 3>{}));
            EXPECT_EQ(elements(c.projectWindowToWorld(p, depth)),
                      (std::array<float, 3>{1, 2, 15}));
        }
    }
}

} // namespace
