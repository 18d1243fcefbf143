/*
 * Moves, turns and scales a current transform held in the base class, and keeps a second full copy
 * to go back to. Saving and resetting copy matrix, rotation and scaling together but leave the
 * collision flag alone.
 */
#include "lib/core/XformControl.h"

namespace orvi {

XformControl::XformControl(bool collision) : m_collision(collision) {}

XformControl::XformControl(const Vector3<float>& translation, const Vector3<float>& scaling,
                           const Matrix33<float>& rotation, bool collision)
    : Xform(translation, scaling, rotation), m_initialXform(*this), m_collision(collision)
{
}

const char* XformControl::className() const
{
    return "orvi::XformControl";
}

XformControl::~XformControl() = default;

void XformControl::saveXform()
{
    m_initialXform.set(static_cast<const Xform&>(*this));
}

void XformControl::resetXform()
{
    Xform::set(m_initialXform);
}

void XformControl::setInitialXform(const Vector3<float>& translation,
                                   const Vector3<float>& scaling, const Matrix33<float>& rotation)
{
    Xform::set(translation, scaling, rotation);
    saveXform();
}

void XformControl::setXform(const Xform& xform)
{
    Xform::set(xform);
}

Xform XformControl::xform() const
{
    return Xform(*this);
}

void XformControl::multiplyXform(const Xform& xform)
{
    Matrix44<float> product(xform);
    product *= *this;
    // The recorded zeros outlast later `rotate` and `scale` calls, which only multiply them;
    // `resetXform` or `setXform` replaces them.
    Xform::set(Xform(product));
}

void XformControl::translate(const Vector3<float>& translation)
{
    updateTranslation(translation);
}

void XformControl::rotate(const Matrix33<float>& rotation)
{
    // Held by value because the next line clears column 3. With the origin at x = 5, a quarter
    // turn about z would otherwise carry it to y = 5.
    const Vector3<float> origin = translation();
    updateTranslation(-origin);
    updateRotation(rotation);
    updateTranslation(origin);
}

void XformControl::scale(const Vector3<float>& scaling)
{
    const Vector3<float> origin = translation();
    // Without this shift, scaling x by 2 would move an origin at x = 5 to 10.
    updateTranslation(-origin);
    updateScaling(scaling);
    updateTranslation(origin);
}

} // namespace orvi
