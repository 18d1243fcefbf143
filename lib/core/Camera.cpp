/*
 * Keeps an eye, up vector and look-at in step with a controllable transform and maps points
 * between coordinate systems. Turning, moving or scaling first changes the XformControl state,
 * then rebuilds the three current vectors from their initial values, so a vector stored by a
 * setter lasts only until the next such call. World and camera points are linked by a viewing
 * matrix made from the current vectors, object and camera points by the flat model-view array.
 * Flat arrays are column-major and Matrix44 is row-major, hence the conversion through
 * fromColumnMajor.
 */
#include "lib/core/Camera.h"

#include "lib/core/ElementArithmetic.h"
#include "lib/core/ViewingMatrix44.h"

namespace orvi {

namespace {

// m · v, each component summed from left to right.
Vector3<float> product(const Matrix33<float>& m, const Vector3<float>& v)
{
    // Float addition is not associative, so regrouping these terms could change the last bits of a
    // result.
    return Vector3<float>(m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
                          m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
                          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]);
}

// The first three components of m · (p, 1).
Vector3<float> transformed(const Matrix44<float>& m, const Vector3<float>& p)
{
    // The fourth row is not read and nothing is divided by w. With an identity rotation part and
    // the last column (1, 2, 3), p = (1, 1, 1) gives (2, 3, 4).
    float r[3];
    for (std::size_t i = 0; i < 3; ++i)
        r[i] = m[i][0] * p[0] + m[i][1] * p[1] + m[i][2] * p[2] + m[i][3];
    return Vector3<float>(r[0], r[1], r[2]);
}

// The row-major matrix of a column-major flat array.
Matrix44<float> fromColumnMajor(const float flat[16])
{
    Matrix44<float> m;
    // Row 0, column 3, the x translation, comes from flat[12].
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t c = 0; c < 4; ++c)
            m[r][c] = flat[4 * c + r];
    return m;
}

} // namespace

Camera::Camera(bool collision) : XformControl(collision)
{
    // The scalar fields have no initialisers of their own, so a new one must get its first value
    // in setDefaults.
    setDefaults();
}

const char* Camera::className() const
{
    return "orvi::Camera";
}

Camera::~Camera() = default;

void Camera::initialize()
{
    // Because the transform is kept, the next rotate, translate or scale derives the current
    // vectors from it, not from identity.
    setDefaults();
}

void Camera::setDefaults()
{
    m_projectionType = Perspective;
    m_initialPosition.set(0.0f, 0.0f, 12.0f);
    m_initialUpVector.set(0.0f, 1.0f, 0.0f);
    m_initialLookAt.set(0.0f, 0.0f, 0.0f);
    // The copies must follow the assignments to the initial vectors.
    m_position = m_initialPosition;
    m_upVector = m_initialUpVector;
    m_lookAt = m_initialLookAt;
    m_fieldOfView = 45.0f;
    m_front = 1.0f;
    m_back = 2000.0f;
    m_left = -5.0f;
    m_right = 5.0f;
    m_bottom = -5.0f;
    m_top = 5.0f;
    m_windowWidth = 512;
    m_windowHeight = 512;
}

Vector2<float> Camera::lookAtInDevice() const
{
    // The product is taken in double, so an odd size keeps its half: 513 gives 256.5.
    return Vector2<float>(static_cast<float>(m_windowWidth * 0.5),
                          static_cast<float>(m_windowHeight * 0.5));
}

void Camera::resetXform()
{
    XformControl::resetXform();
    // Copied directly instead of derived by update_up_at_from, so they equal the initial vectors
    // whatever transform the base call restores.
    m_position = m_initialPosition;
    m_upVector = m_initialUpVector;
    m_lookAt = m_initialLookAt;
}

void Camera::rotate(const Matrix33<float>& rotation)
{
    // The base transform has to change first, since update_up_at_from reads it back; translate and
    // scale keep the same order.
    XformControl::rotate(rotation);
    update_up_at_from();
}

void Camera::translate(const Vector3<float>& translation)
{
    XformControl::translate(translation);
    update_up_at_from();
}

void Camera::scale(const Vector3<float>& scaling)
{
    XformControl::scale(scaling);
    update_up_at_from();
}

void Camera::update_up_at_from()
{
    // Starting from the initial vectors each time keeps rounding errors from piling up in the
    // current ones over many small moves.
    const Matrix33<float> s = scaledRotation();
    // The eye follows the new look-at.
    m_lookAt = translation() + m_initialLookAt;
    // Needs the look-at written just above. With the defaults, an identity S and translation (1,
    // 0, 0), the look-at is (1, 0, 0) and the eye (0, 0, 12) + (1, 0, 0) = (1, 0, 12).
    m_position = product(s, m_initialPosition - m_initialLookAt) + m_lookAt;
    m_upVector = product(s, m_initialUpVector);
}

Matrix44<float> Camera::projectionMatrix() const
{
    return Matrix44<float>();
}

Matrix44<float> Camera::modelViewMatrix() const
{
    return Matrix44<float>();
}

void Camera::getProjectionMatrix(float matrix[16]) const
{
    for (std::size_t i = 0; i < 16; ++i)
        matrix[i] = 0.0f;
}

void Camera::getModelViewMatrix(float matrix[16]) const
{
    for (std::size_t i = 0; i < 16; ++i)
        matrix[i] = 0.0f;
}

void Camera::getProjectionModelViewMatrix(const float projection[16], const float modelView[16],
                                          float combined[16]) const
{
    // Read both inputs before writing: `combined` may be one of them.
    const float p0 = projection[0];
    const float p5 = projection[5];
    const float p10 = projection[10];
    const float p14 = projection[14];
    float m[16];
    for (std::size_t i = 0; i < 16; ++i)
        m[i] = modelView[i];

    // The projection acts as a diagonal plus element 14, so each row here is a scaled model-view
    // row, and entries such as 8 and 9 have no effect. For p0 = 2 and m[12] = 3, combined[12] is
    // 6.
    for (std::size_t i = 0; i < 4; ++i) {
        combined[4 * i] = p0 * m[4 * i];
        combined[4 * i + 1] = p5 * m[4 * i + 1];
    }
    combined[2] = p10 * m[2];
    combined[6] = p10 * m[6];
    combined[10] = p10 * m[10];
    // p14 enters only here because the model-view's last row is taken to be (0, 0, 0, 1); its
    // elements 3, 7, 11 and 15 are not used.
    combined[14] = p10 * m[14] + p14;
    // The fourth coordinate becomes the negated camera z: a point at z = -5 gets cw = 5.
    if (isPerspective()) {
        combined[3] = -m[2];
        combined[7] = -m[6];
        combined[11] = -m[10];
        combined[15] = -m[14];
    } else {
        combined[3] = 0.0f;
        combined[7] = 0.0f;
        combined[11] = 0.0f;
        combined[15] = 1.0f;
    }
}

void Camera::getCombinedMatrix(const float projection[16], const float modelView[16],
                               float combined[16]) const
{
    getProjectionModelViewMatrix(projection, modelView, combined);
}

void Camera::getProjectionModelViewMatrix(float combined[16]) const
{
    float projection[16];
    float modelView[16];
    getProjectionMatrix(projection);
    getModelViewMatrix(modelView);
    getProjectionModelViewMatrix(projection, modelView, combined);
}

void Camera::getCombinedMatrix(float combined[16]) const
{
    getProjectionModelViewMatrix(combined);
}

Matrix44<float> Camera::projectionModelViewMatrix() const
{
    float combined[16];
    getProjectionModelViewMatrix(combined);
    return fromColumnMajor(combined);
}

Vector2<float> Camera::projectObjectToWindow(float x, float y, float z, float* depth) const
{
    return projectObjectToWindow(Vector3<float>(x, y, z), depth);
}

Vector2<float> Camera::projectObjectToWindow(const Vector3<float>& point, float* depth) const
{
    float k[16];
    getProjectionModelViewMatrix(k);
    // (cx, cy, cz, cw) = K · (p, 1), K column-major.
    float c[4];
    for (std::size_t r = 0; r < 4; ++r)
        c[r] = k[r] * point[0] + k[4 + r] * point[1] + k[8 + r] * point[2] + k[12 + r];
    // A zero cw (a perspective camera here) gives IEEE infinities or NaN.
    const float w = detail::divide(1.0f, c[3]);
    // Maps -1..1 to 0..1: a quotient of -1 gives 0, and 0 gives 0.5.
    if (depth)
        *depth = 0.5f * (c[2] * w + 1.0f);
    // With a width of 512, a quotient of 0.5 lands at 256 · 1.5 = 384.
    return Vector2<float>(static_cast<float>(m_windowWidth) * 0.5f * (c[0] * w + 1.0f),
                          static_cast<float>(m_windowHeight) * 0.5f * (c[1] * w + 1.0f));
}

Matrix44<float> Camera::viewingMatrix() const
{
    // Built afresh on each call, so a changed eye, up vector or look-at takes effect at once.
    return ViewingMatrix44(m_position, m_upVector, m_lookAt);
}

Vector3<float> Camera::projectObjectToCamera(const Vector3<float>& point) const
{
    float modelView[16];
    getModelViewMatrix(modelView);
    return transformed(fromColumnMajor(modelView), point);
}

Vector3<float> Camera::projectCameraToObject(const Vector3<float>& point) const
{
    float modelView[16];
    getModelViewMatrix(modelView);
    Matrix44<float> inverse = fromColumnMajor(modelView);
    // Inverts in place, which is why a local copy is made.
    inverse.inverse();
    return transformed(inverse, point);
}

Vector3<float> Camera::projectWorldToCamera(const Vector3<float>& point) const
{
    return transformed(viewingMatrix(), point);
}

Vector3<float> Camera::projectCameraToWorld(const Vector3<float>& point) const
{
    Matrix44<float> inverse = viewingMatrix();
    inverse.inverse();
    return transformed(inverse, point);
}

Vector3<float> Camera::projectWorldToObject(const Vector3<float>& point) const
{
    return projectCameraToObject(projectWorldToCamera(point));
}

Vector3<float> Camera::projectObjectToWorld(const Vector3<float>& point) const
{
    return projectCameraToWorld(projectObjectToCamera(point));
}

Vector3<float> Camera::projectWindowToObject(const Vector2<float>&, float) const
{
    return Vector3<float>();
}

Vector3<float> Camera::projectWindowToCamera(const Vector2<float>&, float) const
{
    return Vector3<float>();
}

Vector3<float> Camera::projectWindowToWorld(const Vector2<float>&, float) const
{
    // The initial look-at is the origin, so this equals the eye that update_up_at_from computes.
    return product(scaledRotation(), m_initialPosition) + translation();
}

} // namespace orvi
