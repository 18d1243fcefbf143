// Descriptions of TIFF tag ids, loaded from TagTable, with a generated text
// for the ids the table does not hold.
#pragma once

#include "lib/image/TIFFTag.h"

#include <map>
#include <string>

namespace orvi {
namespace tiff {

/// Lookups are read-only and may run together; create_dictionary may not
/// run beside them.
class TagDictionary {
public:
    /// Loaded from TagTable.
    TagDictionary();

    /// Stores every row of TagTable under its id (a later row would replace
    /// an earlier one of the same id).
    void create_dictionary();
    /// The id with its description, or with "Unknown tag (<id>)".
    Tag find(unsigned short id) const;
    /// The number of ids known.
    size_t size() const { return m_dictionary.size(); }

private:
    std::map<unsigned short, std::string> m_dictionary;
};

} // namespace tiff
} // namespace orvi
