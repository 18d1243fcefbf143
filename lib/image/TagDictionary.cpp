/*
 * Copies the tag table into a map keyed by id and builds a new Tag for each lookup, so an id
 * without a row, such as 260, still gets a printable name.
 */
#include "lib/image/TagDictionary.h"

#include <sstream>

namespace orvi {
namespace tiff {

TagDictionary::TagDictionary()
{
    create_dictionary();
}

void TagDictionary::create_dictionary()
{
    for (const Tag& tag : TagTable)
        m_dictionary[tag.id()] = tag.name();
}

Tag TagDictionary::find(unsigned short id) const
{
    const auto found = m_dictionary.find(id);
    if (found != m_dictionary.end())
        return Tag(id, found->second);
    std::ostringstream text;
    text << "Unknown tag (" << id << ")";
    return Tag(id, text.str());
}

} // namespace tiff
} // namespace orvi
