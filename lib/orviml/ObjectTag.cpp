/*
 * Converts the Object element's attributes to and from a type string and two boxes. Each of the
 * three has a flag that tells whether it was given; the boxes hold defaults until then, so callers
 * need the flag to tell a default from a real box. Both boxes go through readBox and boxText,
 * which must agree on the order of the six numbers. Reading sets flags but does not clear them, so
 * a reused tag keeps earlier values.
 */
#include "lib/orviml/ObjectTag.h"

#include "lib/core/Message.h"
#include "lib/core/Tokenizer.h"
#include "lib/orviml/NumberText.h"
#include "lib/orviml/XMLElement.h"

namespace orvi {
namespace orviml {

namespace {

// Single blanks part the numbers, which readBox accepts as a delimiter.
std::string boxText(const Vector3<float>& min, const Vector3<float>& max)
{
    return RealText(min.x()) + " " + RealText(min.y()) + " " + RealText(min.z()) + " " +
           RealText(max.x()) + " " + RealText(max.y()) + " " + RealText(max.z());
}

} // namespace

ObjectTag::ObjectTag()
    : TagBase("Object"),
      m_has_type(false),
      m_has_external_coord(false),
      m_min_external_coord(-3.0f, -3.0f, -3.0f),
      m_max_external_coord(3.0f, 3.0f, 3.0f),
      m_has_object_coord(false),
      m_min_object_coord(-3.0f, -3.0f, -3.0f),
      m_max_object_coord(3.0f, 3.0f, 3.0f)
{
}

void ObjectTag::setType(const std::string& type)
{
    m_type = type;
    m_has_type = true;
}

void ObjectTag::setMinMaxExternalCoords(const Vector3<float>& min, const Vector3<float>& max)
{
    m_min_external_coord = min;
    m_max_external_coord = max;
    m_has_external_coord = true;
}

void ObjectTag::setMinMaxObjectCoords(const Vector3<float>& min, const Vector3<float>& max)
{
    m_min_object_coord = min;
    m_max_object_coord = max;
    m_has_object_coord = true;
}

bool ObjectTag::readBox(const TiXmlElement* element, const char* name, bool* has,
                        Vector3<float>* min, Vector3<float>* max)
{
    std::string text;
    // Both boxes are optional: absence is success, and the flag and corners stay untouched.
    if (!ReadAttribute(element, name, &text))
        return true;

    Tokenizer tokenizer(text, " \n");
    float values[6];
    int taken = 0;
    // Stops at six, so further words are ignored. "0 0 0 1 1" ends with taken at 5 and is refused
    // below; the words go to a local array first, so neither corner is half changed.
    while (taken < 6 && !tokenizer.isLast())
        values[taken++] = ToFloat(ParseReal(tokenizer.token()));
    if (taken < 6) {
        ORVI_ERROR("6 components are required for '%s' in <%s>", name, m_name.c_str());
        return false;
    }
    *min = Vector3<float>(values[0], values[1], values[2]);
    *max = Vector3<float>(values[3], values[4], values[5]);
    *has = true;
    return true;
}

bool ObjectTag::read(const TiXmlNode* parent)
{
    const TiXmlElement* element = findElement(parent);
    if (!element)
        return false;
    if (ReadAttribute(element, "type", &m_type))
        m_has_type = true;
    // The attributes are stored one by one: if object_coord fails later, the type and external box
    // just read remain.
    if (!readBox(element, "external_coord", &m_has_external_coord, &m_min_external_coord,
                 &m_max_external_coord))
        return false;
    return readBox(element, "object_coord", &m_has_object_coord, &m_min_object_coord,
                   &m_max_object_coord);
}

bool ObjectTag::write(TiXmlNode* parent)
{
    // Tested before the element is built, so a refused write leaves the parent unchanged.
    if (!m_has_type) {
        ORVI_ERROR("'type' is not specified in <%s>.", m_name.c_str());
        return false;
    }
    XMLElement element(m_name);
    element.setAttribute("type", m_type);
    if (m_has_external_coord)
        element.setAttribute("external_coord", boxText(m_min_external_coord, m_max_external_coord));
    if (m_has_object_coord)
        element.setAttribute("object_coord", boxText(m_min_object_coord, m_max_object_coord));
    return appendElement(parent, element) != nullptr;
}

} // namespace orviml
} // namespace orvi
