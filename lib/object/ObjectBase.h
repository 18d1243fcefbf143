// Abstract root of every visualisation object: a controllable transform with
// a name, an object box (extent of the object's own data), an external box
// (extent of the frame it is placed in), the centre, position and per-axis
// factors that map the one into the other, and a shown flag.
#pragma once

#include "lib/core/Matrix33.h"
#include "lib/core/Vector3.h"
#include "lib/core/XformControl.h"

#include <ostream>
#include <string>

namespace orvi {

class ObjectBase : public XformControl {
public:
    /// The code objectType() returns; 2 to 4 belong to no class.
    enum ObjectType { Geometry = 0, Volume = 1, Manager = 5 };

    /// Identity transform; name "unknown"; both boxes -3..3 and unset;
    /// centre, position and factors (0, 0, 0); shown.
    explicit ObjectBase(bool collision);
    /// The same defaults with an initial transform (translation, scaling,
    /// rotation) as current and saved transform.
    ObjectBase(const Vector3<float>& translation, const Vector3<float>& scaling,
               const Matrix33<float>& rotation, bool collision);
    ObjectBase(const ObjectBase& other) = default;
    /// Memberwise copy: both transforms, collision flag, name, boxes, flags,
    /// derived vectors and shown flag.
    ObjectBase& operator=(const ObjectBase& other);

    virtual const char* className() const override;
    virtual ~ObjectBase() override;
    /// The ObjectType code of the concrete class.
    virtual ObjectType objectType() const = 0;
    /// Computes the object box from the object's data; nothing here.
    virtual void updateMinMaxCoords();

    void setName(const std::string& name) { m_name = name; }
    const std::string& name() const { return m_name; }

    /// Stores the object box, marks it set and recomputes the derived vectors.
    void setMinMaxObjectCoords(const Vector3<float>& min_coord, const Vector3<float>& max_coord);
    /// Stores the external box, marks it set and recomputes the derived vectors.
    void setMinMaxExternalCoords(const Vector3<float>& min_coord, const Vector3<float>& max_coord);
    /// Recomputes centre, position and factors from the stored boxes: the
    /// factor of an axis is external range / object range, or, for an axis
    /// whose object range is below 1e-6, the larger factor of the other two.
    void updateNormalizeParameters();

    void show() { m_shown = true; }
    void hide() { m_shown = false; }
    bool isShown() const { return m_shown; }

    const Vector3<float>& minObjectCoord() const { return m_minObjectCoord; }
    const Vector3<float>& maxObjectCoord() const { return m_maxObjectCoord; }
    const Vector3<float>& minExternalCoord() const { return m_minExternalCoord; }
    const Vector3<float>& maxExternalCoord() const { return m_maxExternalCoord; }
    /// True once the box has been set; never cleared.
    bool hasMinMaxObjectCoords() const { return m_hasMinMaxObjectCoords; }
    bool hasMinMaxExternalCoords() const { return m_hasMinMaxExternalCoords; }
    /// The derived vectors as last computed.
    const Vector3<float>& objectCenter() const { return m_objectCenter; }
    const Vector3<float>& externalPosition() const { return m_externalPosition; }
    const Vector3<float>& normalize() const { return m_normalize; }

    /// Rotates the transform about `center`.
    void rotate(const Matrix33<float>& rotation, const Vector3<float>& center);
    /// Scales the transform about `center`.
    void scale(const Vector3<float>& scaling, const Vector3<float>& center);

    /// `point` mapped into the external frame, moved by -trans_center,
    /// scaled per axis by trans_scale, then put through the current transform.
    Vector3<float> object_to_world_coordinate(const Vector3<float>& point,
                                              const Vector3<float>& trans_center,
                                              const Vector3<float>& trans_scale) const;

protected:
    /// Raw writers for subclasses that keep their boxes and derived vectors
    /// by rules of their own: no flag is set and nothing is recomputed.
    void storeObjectBox(const Vector3<float>& min_coord, const Vector3<float>& max_coord)
    {
        m_minObjectCoord = min_coord;
        m_maxObjectCoord = max_coord;
    }
    void storeExternalBox(const Vector3<float>& min_coord, const Vector3<float>& max_coord)
    {
        m_minExternalCoord = min_coord;
        m_maxExternalCoord = max_coord;
    }
    void storeObjectCenter(const Vector3<float>& center) { m_objectCenter = center; }
    void storeNormalize(const Vector3<float>& normalize) { m_normalize = normalize; }

private:
    std::string m_name;
    Vector3<float> m_minObjectCoord;
    Vector3<float> m_maxObjectCoord;
    Vector3<float> m_minExternalCoord;
    Vector3<float> m_maxExternalCoord;
    bool m_hasMinMaxObjectCoords;
    bool m_hasMinMaxExternalCoords;
    Vector3<float> m_objectCenter;
    Vector3<float> m_externalPosition;
    Vector3<float> m_normalize;
    bool m_shown;
};

/// Writes the name, both flags (as words), the four corners, centre,
/// position and factors on labelled lines, the last without a line end. The
/// stream's format flags are restored.
std::ostream& operator<<(std::ostream& os, const ObjectBase& object);

} // namespace orvi
