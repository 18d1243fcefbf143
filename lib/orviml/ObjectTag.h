// The "Object" envelope of volume and image documents: the kind of object
// and its optional external and object bounding boxes.
#pragma once

#include "lib/core/Vector3.h"
#include "lib/orviml/TagBase.h"

#include <string>

namespace orvi {
namespace orviml {

class ObjectTag : public TagBase {
public:
    /// No type; both boxes (-3, -3, -3) to (3, 3, 3), not given.
    ObjectTag();

    const std::string& type() const { return m_type; }
    bool hasExternalCoord() const { return m_has_external_coord; }
    const Vector3<float>& minExternalCoord() const { return m_min_external_coord; }
    const Vector3<float>& maxExternalCoord() const { return m_max_external_coord; }
    bool hasObjectCoord() const { return m_has_object_coord; }
    const Vector3<float>& minObjectCoord() const { return m_min_object_coord; }
    const Vector3<float>& maxObjectCoord() const { return m_max_object_coord; }

    void setType(const std::string& type);
    void setMinMaxExternalCoords(const Vector3<float>& min, const Vector3<float>& max);
    void setMinMaxObjectCoords(const Vector3<float>& min, const Vector3<float>& max);

    /// Takes "type", "external_coord" and "object_coord" in this order. A box
    /// is six numbers (minimum x, y, z, then maximum) separated by blanks or
    /// line ends; fewer than six fail with "6 components are required for
    /// '...' in <Object>", leaving that box as it was.
    bool read(const TiXmlNode* parent) override;
    /// False, with "'type' is not specified in <Object>.", without a type.
    bool write(TiXmlNode* parent) override;

private:
    // Reads one box attribute; true when it is absent or has six numbers.
    bool readBox(const TiXmlElement* element, const char* name, bool* has,
                 Vector3<float>* min, Vector3<float>* max);

    bool m_has_type;
    std::string m_type;
    bool m_has_external_coord;
    Vector3<float> m_min_external_coord;
    Vector3<float> m_max_external_coord;
    bool m_has_object_coord;
    Vector3<float> m_min_object_coord;
    Vector3<float> m_max_object_coord;
};

} // namespace orviml
} // namespace orvi
