/*
 * Builds an affine transform by applying each new rotation, scaling or translation on the left of
 * the matrix, so a later step also acts on the result of the earlier ones. Rotation and scaling
 * are multiplied into a separate record as well, while the translation lives only in column 3.
 */
#include "lib/core/Xform.h"

namespace orvi {

Xform::Xform()
{
    initialize();
}

Xform::Xform(const Vector3<float>& translation, const Vector3<float>& scaling,
             const Matrix33<float>& rotation)
{
    set(translation, scaling, rotation);
}

Xform::Xform(const Matrix44<float>& matrix) : Matrix44<float>(matrix) {}

Xform& Xform::operator=(const Matrix44<float>& matrix)
{
    Matrix44<float>::operator=(matrix);
    return *this;
}

const char* Xform::className() const
{
    return "orvi::Xform";
}

Xform::~Xform() = default;

void Xform::initialize()
{
    identity();
    m_rotation.identity();
    m_scaling.set(1.0f);
}

void Xform::set(const Vector3<float>& translation, const Vector3<float>& scaling,
                const Matrix33<float>& rotation)
{
    // This order makes M = diag(scaling) · rotation; the wire form of the
    // camera rebuilds transforms from these three parts and relies on it.
    initialize();
    updateRotation(rotation);
    updateScaling(scaling);
    // Added last so that the scaling does not touch it: an x translation of 5 with x scaling 2
    // stays 5, but would become 10 if added first.
    updateTranslation(translation);
}

void Xform::set(const Xform& other)
{
    *this = other;
}

void Xform::clear()
{
    // Row 3 becomes zero too, and the update methods cannot bring it back; `initialize` or a full
    // `set` can.
    zero();
    m_rotation.zero();
    m_scaling.zero();
}

void Xform::updateRotation(const Matrix33<float>& rotation)
{
    Matrix44<float> product(rotation[0][0], rotation[0][1], rotation[0][2], 0.0f,
                            rotation[1][0], rotation[1][1], rotation[1][2], 0.0f,
                            rotation[2][0], rotation[2][1], rotation[2][2], 0.0f,
                            0.0f, 0.0f, 0.0f, 1.0f);
    // The rotation goes on the left, so after unequal scaling M is no longer diag(scaling) ·
    // rotation of the recorded parts.
    product *= *this;
    Matrix44<float>::operator=(product);

    Matrix33<float> turned(rotation);
    turned *= m_rotation;
    m_rotation = turned;
}

void Xform::updateScaling(const Vector3<float>& scaling)
{
    for (std::size_t i = 0; i < 3; ++i)
        (*this)[i] *= scaling[i];
    m_scaling *= scaling;
}

void Xform::updateScaling(float scaling)
{
    for (std::size_t i = 0; i < 3; ++i)
        (*this)[i] *= scaling;
    m_scaling *= scaling;
}

void Xform::updateTranslation(const Vector3<float>& translation)
{
    for (std::size_t i = 0; i < 3; ++i)
        (*this)[i][3] += translation[i];
}

Vector3<float> Xform::translation() const
{
    const Xform& m = *this;
    return Vector3<float>(m[0][3], m[1][3], m[2][3]);
}

Matrix33<float> Xform::scaledRotation() const
{
    const Xform& m = *this;
    return Matrix33<float>(m[0][0], m[1][0], m[2][0],
                           m[0][1], m[1][1], m[2][1],
                           m[0][2], m[1][2], m[2][2]);
}

Xform Xform::get() const
{
    return *this;
}

void Xform::get(float matrix[16]) const
{
    const Xform& m = *this;
    // The translation lands at indices 12, 13 and 14, since (0, 3) gives 4 · 3 + 0.
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t c = 0; c < 4; ++c)
            matrix[4 * c + r] = m[r][c];
}

} // namespace orvi
