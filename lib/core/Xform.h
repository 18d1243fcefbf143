// Affine transform kept in two forms: the 4x4 float matrix M (translation in
// column 3, row 3 (0, 0, 0, 1)) and, beside it, the rotation and per-axis
// scaling that were applied to build it.
#pragma once

#include "lib/core/Matrix33.h"
#include "lib/core/Matrix44.h"
#include "lib/core/Vector3.h"

namespace orvi {

class Xform : public Matrix44<float> {
public:
    /// The identity: M and rotation identity, scaling (1, 1, 1).
    Xform();
    /// As `set` (translation, scaling, rotation): M = diag(scaling) · rotation
    /// with the translation in column 3.
    Xform(const Vector3<float>& translation, const Vector3<float>& scaling,
          const Matrix33<float>& rotation);
    /// M = `matrix`; rotation and scaling all zeros (they are not known).
    explicit Xform(const Matrix44<float>& matrix);
    Xform(const Xform&) = default;
    Xform& operator=(const Xform&) = default;
    /// M = `matrix`; rotation and scaling unchanged.
    Xform& operator=(const Matrix44<float>& matrix);

    virtual const char* className() const;
    virtual ~Xform();

    using Matrix44<float>::set;

    /// Back to the identity transform.
    void initialize();
    /// Identity, then updateRotation (rotation), updateScaling (scaling),
    /// updateTranslation (translation): M = diag(scaling) · rotation, the
    /// translation in column 3; rotation() and scaling() give the arguments.
    void set(const Vector3<float>& translation, const Vector3<float>& scaling,
             const Matrix33<float>& rotation);
    /// Copies M, rotation and scaling.
    void set(const Xform& other);
    /// M, rotation and scaling all zeros.
    void clear();

    /// M = [rotation 0; 0 1] · M (the translation turns too); the recorded
    /// rotation becomes `rotation` times it.
    void updateRotation(const Matrix33<float>& rotation);
    /// Row i of M (translation included) times scaling[i], for i = 0 to 2;
    /// the recorded scaling is multiplied per axis.
    void updateScaling(const Vector3<float>& scaling);
    /// Rows 0 to 2 of M and every recorded scaling component times `scaling`.
    void updateScaling(float scaling);
    /// Adds `translation` to column 3 of M.
    void updateTranslation(const Vector3<float>& translation);

    /// (M(0,3), M(1,3), M(2,3)).
    Vector3<float> translation() const;
    const Matrix33<float>& rotation() const { return m_rotation; }
    const Vector3<float>& scaling() const { return m_scaling; }
    /// The transpose of M's upper-left 3x3 block.
    Matrix33<float> scaledRotation() const;

    /// A copy of the transform.
    Xform get() const;
    /// Writes M column-major: element (r, c) at index 4c + r of `matrix`.
    void get(float matrix[16]) const;

private:
    Matrix33<float> m_rotation;
    Vector3<float> m_scaling;
};

} // namespace orvi
