/*
 * Checks a 4x4 transform that also stores its rotation and scaling as separate parts, and a
 * controllable variant that can save and restore its state. Table cases compare the computed
 * matrix with precomputed values within a tolerance, while stored parts must come back bit for
 * bit. The tests pin down which operations keep matrix and parts in step and which change the
 * matrix alone. They also separate the base class updates, which move the translation too, from
 * the control's operations, which act about its own origin.
 */
#include "lib/core/Xform.h"
#include "lib/core/XformControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace {

using orvi::Matrix33;
using orvi::Matrix44;
using orvi::Vector3;
using orvi::Xform;
using orvi::XformControl;

// Input parts and the resulting matrix, row by row. Each row of the rotation is multiplied by the
// matching scale factor, and the translation goes into the last column unscaled. In "90 about z"
// the second row (1, 0, 0) with scale 2 becomes (2, 0, 0).
struct SetCase {
    const char* name;
    double translation[3];
    double scaling[3];
    double rotation[9];
    double matrix[16];
};

// Like SetCase, with an extra rotation, turn, applied afterwards. It multiplies the scaled
// rotation from the left and leaves the translation as it was.
struct RotateCase {
    const char* name;
    double translation[3];
    double scaling[3];
    double rotation[9];
    double turn[9];
    double matrix[16];
};

// Expected values from numpy: tests/core/gen_matrix_cases.py.
const SetCase kSetCases[] = {
    {"identity rotation", {1.0, 2.0, 3.0}, {2.0, 2.0, 2.0},
     {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0},
     {2.0, 0.0, 0.0, 1.0, 0.0, 2.0, 0.0, 2.0, 0.0, 0.0, 2.0, 3.0, 0.0, 0.0, 0.0, 1.0}},
    {"90 about z", {-1.0, 0.5, 4.0}, {1.0, 2.0, 3.0},
     {0.0, -1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0},
     {0.0, -1.0, 0.0, -1.0, 2.0, 0.0, 0.0, 0.5, 0.0, 0.0, 3.0, 4.0, 0.0, 0.0, 0.0, 1.0}},
    {"oblique axis", {10.0, -20.0, 30.0}, {0.5, 4.0, 1.5},
     {0.8130186796188354, -0.4537591338157654, 0.36483320593833923, 0.5112918615341187, 0.8561682105064392, -0.07454276084899902, -0.2785341143608093, 0.24714089930057526, 0.928084135055542},
     {0.4065093398094177, -0.2268795669078827, 0.18241660296916962, 10.0, 2.0451674461364746, 3.424672842025757, -0.2981710433959961, -20.0, -0.417801171541214, 0.3707113489508629, 1.392126202583313, 30.0, 0.0, 0.0, 0.0, 1.0}},
    {"zero scale", {0.0, 0.0, 0.0}, {0.0, 1.0, 1.0},
     {1.0, 0.0, 0.0, 0.0, -0.8660253882408142, -0.5, 0.0, 0.5, -0.8660253882408142},
     {0.0, 0.0, 0.0, 0.0, 0.0, -0.8660253882408142, -0.5, 0.0, 0.0, 0.5, -0.8660253882408142, 0.0, 0.0, 0.0, 0.0, 1.0}},
};

const RotateCase kRotateCases[] = {
    {"90 about z at (1, 0, 0)", {1.0, 0.0, 0.0}, {1.0, 1.0, 1.0},
     {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0},
     {0.0, -1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0},
     {0.0, -1.0, 0.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0}},
    {"scaled and turned", {3.0, -2.0, 5.0}, {2.0, 1.0, 0.5},
     {0.8660253882408142, 0.0, 0.5, 0.0, 1.0, 0.0, -0.5, 0.0, 0.8660253882408142},
     {0.75, 0.25, -0.6123724579811096, 0.25, 0.75, 0.6123724579811096, 0.6123724579811096, -0.6123724579811096, 0.5},
     {1.4521311968564987, 0.25, 0.48483495216446393, 3.0, 0.2799195796251297, 0.75, 0.5151650478355361, -2.0, 0.9356601913421443, -0.6123724579811096, 0.8288788050413132, 5.0, 0.0, 0.0, 0.0, 1.0}},
};

Vector3<float> vector(const double* v)
{
    return Vector3<float>(float(v[0]), float(v[1]), float(v[2]));
}

Matrix33<float> matrix33(const double* v)
{
    float converted[9];
    // The copy converts each double to float, since the matrix constructor needs float input.
    std::copy(v, v + 9, converted);
    return Matrix33<float>(converted);
}

std::array<float, 16> elements(const Matrix44<float>& m)
{
    std::array<float, 16> result{};
    for (std::size_t i = 0; i < 16; ++i)
        result[i] = m[i / 4][i % 4];
    return result;
}

std::array<float, 9> elements(const Matrix33<float>& m)
{
    std::array<float, 9> result{};
    for (std::size_t i = 0; i < 9; ++i)
        result[i] = m[i / 3][i % 3];
    return result;
}

std::array<float, 3> elements(const Vector3<float>& v)
{
    return {v[0], v[1], v[2]};
}

void expectNear(const Matrix44<float>& m, const double* expected, const char* name)
{
    // Entries above 1 get a relative tolerance: an expected 30 may be off by 3e-5.
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_NEAR(m[i / 4][i % 4], expected[i], 1e-6 * std::max(1.0, std::fabs(expected[i])))
            << name << ": element " << i;
}

// Its first column is (0, 1, 0), so it carries the x axis onto the y axis.
const Matrix33<float> kTurnZ(0, -1, 0, 1, 0, 0, 0, 0, 1); // 90 degrees about z
const std::array<float, 9> kIdentity33 = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const std::array<float, 16> kIdentity44 = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

Matrix33<float> identity33()
{
    // The explicit identity() call means that nothing here depends on what a default-constructed
    // matrix contains.
    Matrix33<float> m;
    m.identity();
    return m;
}

TEST(Xform, DefaultIsTheIdentity)
{
    const Xform x;
    EXPECT_EQ(elements(x), kIdentity44);
    EXPECT_EQ(elements(x.rotation()), kIdentity33);
    EXPECT_EQ(elements(x.scaling()), (std::array<float, 3>{1, 1, 1}));
    EXPECT_EQ(elements(x.translation()), (std::array<float, 3>{0, 0, 0}));
    // The stored parts and the block read out of the matrix must agree from the start.
    EXPECT_EQ(elements(x.scaledRotation()), kIdentity33);
}

TEST(Xform, SetGivesScaledRotationAndTranslation)
{
    for (const SetCase& c : kSetCases) {
        const Vector3<float> t = vector(c.translation);
        const Vector3<float> s = vector(c.scaling);
        const Matrix33<float> r = matrix33(c.rotation);
        Xform set;
        set.updateRotation(kTurnZ); // overwritten: set starts from the identity
        set.set(t, s, r);
        const Xform constructed(t, s, r);
        // Both ways of building the transform go through the same checks. The cast is needed
        // because the braced list must deduce one pointer type, and &set alone would be a pointer
        // to non-const.
        for (const Xform* x : {static_cast<const Xform*>(&set), &constructed}) {
            expectNear(*x, c.matrix, c.name);
            // The parts are compared exactly, because they must be returned as given and not
            // recovered from the matrix. That matters in the zero scale case, where the first row
            // of the matrix is all zeros and the rotation could not be worked out from it.
            EXPECT_EQ(elements(x->rotation()), elements(r)) << c.name;
            EXPECT_EQ(elements(x->scaling()), elements(s)) << c.name;
            EXPECT_EQ(elements(x->translation()), elements(t)) << c.name;
        }

        // The flat form is column-major: (r, c) at 4c + r.
        float flat[16];
        set.get(flat);
        for (std::size_t i = 0; i < 16; ++i)
            EXPECT_EQ(flat[i], set[i % 4][i / 4]) << c.name << ": flat element " << i;
        // Column-major order puts the translation at entries 12 to 14, so it can be read as three
        // consecutive floats.
        EXPECT_EQ(elements(Vector3<float>(flat + 12)), elements(t)) << c.name;

        const Matrix33<float> block = set.scaledRotation();
        // scaledRotation() returns the transpose of the upper left 3x3 block, hence the swapped
        // indices.
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t j = 0; j < 3; ++j)
                EXPECT_EQ(block[i][j], set[j][i]) << c.name;
    }
}

TEST(Xform, UpdatesActOnTheWholeMatrix)
{
    Xform x;
    x.updateTranslation(Vector3<float>(1, 1, 1));
    // Scaling multiplies the whole matrix from the left, so the earlier translation (1, 1, 1) is
    // stretched to (2, 3, 4). The order of the calls therefore matters.
    x.updateScaling(Vector3<float>(2, 3, 4));
    EXPECT_EQ(elements(x.translation()), (std::array<float, 3>{2, 3, 4}));
    EXPECT_EQ(elements(x.scaling()), (std::array<float, 3>{2, 3, 4}));
    // A single factor scales all axes and accumulates: (2, 3, 4) becomes (1, 1.5, 2) in the
    // scaling as well as in the translation.
    x.updateScaling(0.5f);
    EXPECT_EQ(elements(x), (std::array<float, 16>{1, 0, 0, 1, 0, 1.5f, 0, 1.5f, 0, 0, 2, 2, 0, 0, 0, 1}));
    EXPECT_EQ(elements(x.scaling()), (std::array<float, 3>{1, 1.5f, 2}));

    Xform turned;
    turned.updateTranslation(Vector3<float>(1, 0, 0));
    // The turn carries the translation (1, 0, 0) round to (0, 1, 0).
    turned.updateRotation(kTurnZ);
    EXPECT_EQ(elements(turned.translation()), (std::array<float, 3>{0, 1, 0}));
    // Later rotations multiply from the left.
    const Matrix33<float> turnX(1, 0, 0, 0, 0, -1, 0, 1, 0);
    turned.updateRotation(turnX);
    Matrix33<float> expected = turnX;
    // Matrix *= multiplies on the right, so this forms turnX times kTurnZ, with the later turn on
    // the left.
    expected *= kTurnZ;
    EXPECT_EQ(elements(turned.rotation()), elements(expected));
    // With no scaling applied, the block equals the rotation once the transpose is undone.
    EXPECT_EQ(elements(turned.scaledRotation().transpose()), elements(expected));
}

TEST(Xform, BareMatricesCarryNoRotationOrScaling)
{
    Matrix44<float> m;
    m.identity();
    m[0][3] = 7;
    // A plain matrix is not split into parts: rotation and scaling are zero here, not the
    // identity.
    const Xform bare(m);
    EXPECT_EQ(elements(bare), elements(m));
    EXPECT_EQ(elements(bare.rotation()), (std::array<float, 9>{}));
    EXPECT_EQ(elements(bare.scaling()), (std::array<float, 3>{}));

    Xform assigned(Vector3<float>(1, 2, 3), Vector3<float>(2, 2, 2), kTurnZ);
    // Assigning a matrix replaces the 16 elements only. The stored rotation and scaling still
    // describe the earlier transform, so they no longer match the matrix.
    assigned = m;
    EXPECT_EQ(elements(assigned), elements(m));
    EXPECT_EQ(elements(assigned.rotation()), elements(kTurnZ)) << "kept by assignment";
    EXPECT_EQ(elements(assigned.scaling()), (std::array<float, 3>{2, 2, 2}));

    // clear() leaves zeros everywhere, which is not a usable starting transform; initialize() is
    // the call that gives the identity.
    assigned.clear();
    EXPECT_EQ(elements(assigned), (std::array<float, 16>{}));
    EXPECT_EQ(elements(assigned.rotation()), (std::array<float, 9>{}));
    EXPECT_EQ(elements(assigned.scaling()), (std::array<float, 3>{}));
    assigned.initialize();
    EXPECT_EQ(elements(assigned), kIdentity44);
}

TEST(Xform, CopiesCarryAllThreeParts)
{
    const Xform source(Vector3<float>(1, 2, 3), Vector3<float>(4, 5, 6), kTurnZ);
    Xform copied;
    copied.set(source);
    const Xform got = source.get();
    // Each copy is checked part by part, since copying just the matrix would leave rotation and
    // scaling behind.
    for (const Xform* x : {static_cast<const Xform*>(&copied), &got}) {
        EXPECT_EQ(elements(*x), elements(source));
        EXPECT_EQ(elements(x->rotation()), elements(source.rotation()));
        EXPECT_EQ(elements(x->scaling()), elements(source.scaling()));
    }
}

TEST(Xform, ClassNamesAreVirtual)
{
    // The base pointer makes the call depend on virtual dispatch. Destroying the object through it
    // also requires a virtual destructor in Xform.
    const std::unique_ptr<Xform> control = std::make_unique<XformControl>(true);
    EXPECT_STREQ(control->className(), "orvi::XformControl");
    EXPECT_STREQ(Xform().className(), "orvi::Xform");
}

TEST(XformControl, TurnsAndScalesAboutItsOwnOrigin)
{
    for (const RotateCase& c : kRotateCases) {
        XformControl x(vector(c.translation), vector(c.scaling), matrix33(c.rotation), false);
        x.rotate(matrix33(c.turn));
        expectNear(x, c.matrix, c.name);
        // The turn is on the left, as in the control. Repeating the same float multiplication
        // gives the same rounding, so the rotation can be compared exactly.
        Matrix33<float> rotation = matrix33(c.turn);
        rotation *= matrix33(c.rotation);
        EXPECT_EQ(elements(x.rotation()), elements(rotation)) << c.name;
    }

    XformControl scaled(false);
    scaled.translate(Vector3<float>(1, 1, 1));
    // The translation stays at (1, 1, 1), whereas Xform::updateScaling would stretch it to (2, 3,
    // 4).
    scaled.scale(Vector3<float>(2, 3, 4));
    EXPECT_EQ(elements(scaled),
              (std::array<float, 16>{2, 0, 0, 1, 0, 3, 0, 1, 0, 0, 4, 1, 0, 0, 0, 1}));
    EXPECT_EQ(elements(scaled.scaling()), (std::array<float, 3>{2, 3, 4}));
}

TEST(XformControl, MultiplyTakesTheProductAsABareMatrix)
{
    XformControl x(Vector3<float>(1, 0, 0), Vector3<float>(1, 1, 1), identity33(), true);
    x.multiplyXform(Xform(Vector3<float>(), Vector3<float>(1, 1, 1), kTurnZ));
    // X · M turns the translation too; M · X would leave it at (1, 0, 0).
    EXPECT_EQ(elements(x), (std::array<float, 16>{0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1}));
    // The product carries no separate parts, so rotation and scaling read as zero until a full
    // transform is set or restored.
    EXPECT_EQ(elements(x.rotation()), (std::array<float, 9>{}));
    EXPECT_EQ(elements(x.scaling()), (std::array<float, 3>{}));
}

TEST(XformControl, ResetRestoresTheSavedTransformExactly)
{
    XformControl x(Vector3<float>(1, 2, 3), Vector3<float>(2, 2, 2), kTurnZ, true);
    // This state has to be read before the changes below, to serve as the reference for the reset.
    const Xform initial = x.xform();
    // The factors 0.6 and 0.8 make a true rotation about x, since 0.36 + 0.64 = 1, but neither is
    // exact in float. Undoing the steps by inverse operations would leave rounding errors, so the
    // exact match after the reset requires a stored copy.
    x.rotate(Matrix33<float>(1, 0, 0, 0, 0.6f, -0.8f, 0, 0.8f, 0.6f));
    x.translate(Vector3<float>(0.1f, 0.2f, 0.3f));
    x.scale(Vector3<float>(3, 0.7f, 1.1f));
    x.resetXform();
    EXPECT_EQ(elements(x), elements(initial));
    EXPECT_EQ(elements(x.rotation()), elements(initial.rotation()));
    EXPECT_EQ(elements(x.scaling()), elements(initial.scaling()));

    x.translate(Vector3<float>(5, 5, 5));
    // Saving replaces the transform that later resets return to; the one given to the constructor
    // is no longer the target.
    x.saveXform();
    const Xform saved = x.xform();
    // The multiplication clears the stored rotation and scaling, so the reset has to bring back
    // the parts as well as the matrix.
    x.multiplyXform(saved);
    x.resetXform();
    EXPECT_EQ(elements(x), elements(saved));
    EXPECT_EQ(elements(x.rotation()), elements(kTurnZ));

    x.setInitialXform(Vector3<float>(9, 8, 7), Vector3<float>(1, 1, 1), identity33());
    // Setting the current transform leaves the saved one alone: the reset below still returns to
    // (9, 8, 7).
    x.setXform(Xform());
    EXPECT_EQ(elements(x), kIdentity44);
    x.resetXform();
    EXPECT_EQ(elements(x.translation()), (std::array<float, 3>{9, 8, 7}));
}

TEST(XformControl, StoresTheCollisionFlag)
{
    // The constructor that takes just the flag starts from the identity transform.
    XformControl x(false);
    EXPECT_FALSE(x.canCollision());
    EXPECT_EQ(elements(x), kIdentity44);
    x.enableCollision();
    EXPECT_TRUE(x.canCollision());
    x.disableCollision();
    EXPECT_FALSE(x.canCollision());
    EXPECT_TRUE(XformControl(true).canCollision());
}

} // namespace
