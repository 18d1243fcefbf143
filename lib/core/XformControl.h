// A controllable transform: the current transform (the Xform base), a saved
// initial transform it can be reset to, and a collision flag. Rotating and
// scaling act about the transform's own origin, not the world origin.
#pragma once

#include "lib/core/Matrix33.h"
#include "lib/core/Vector3.h"
#include "lib/core/Xform.h"

namespace orvi {

class XformControl : public Xform {
public:
    /// Identity current and initial transforms.
    explicit XformControl(bool collision);
    /// Current and initial transform Xform (translation, scaling, rotation).
    XformControl(const Vector3<float>& translation, const Vector3<float>& scaling,
                 const Matrix33<float>& rotation, bool collision);

    virtual const char* className() const override;
    virtual ~XformControl() override;

    /// The collision flag is stored and reported; nothing else acts on it.
    void enableCollision() { m_collision = true; }
    void disableCollision() { m_collision = false; }
    bool canCollision() const { return m_collision; }

    /// Initial transform = current transform.
    void saveXform();
    /// Current transform = initial transform (matrix, rotation and scaling).
    void resetXform();
    /// Current transform `set` (translation, scaling, rotation), then saved.
    void setInitialXform(const Vector3<float>& translation, const Vector3<float>& scaling,
                         const Matrix33<float>& rotation);
    /// Current transform = `xform` (matrix, rotation and scaling).
    void setXform(const Xform& xform);
    /// A copy of the current transform.
    Xform xform() const;
    /// Current M = `xform`'s matrix · current M, taken as a bare matrix: the
    /// recorded rotation and scaling become all zeros.
    void multiplyXform(const Xform& xform);

    /// Adds `translation` to the current translation.
    void translate(const Vector3<float>& translation);
    /// Turns the current transform about its own origin: the upper-left block
    /// becomes `rotation` times it, the translation stays.
    void rotate(const Matrix33<float>& rotation);
    /// Scales rows 0 to 2 of the upper-left block per axis about the
    /// transform's own origin; the translation stays.
    void scale(const Vector3<float>& scaling);

private:
    Xform m_initialXform;
    bool m_collision;
};

} // namespace orvi
