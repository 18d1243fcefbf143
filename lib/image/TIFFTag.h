// A TIFF tag id with its short description, and the fixed table of the
// tags this library can name.
#pragma once

#include <cstddef>
#include <string>

namespace orvi {
namespace tiff {

class Tag {
public:
    /// Id 0, empty name.
    Tag();
    Tag(unsigned short id, const std::string& name);
    Tag(const Tag& other);
    Tag& operator=(const Tag& other);

    unsigned short id() const { return m_id; }
    const std::string& name() const { return m_name; }

private:
    unsigned short m_id;
    std::string m_name;
};

/// The number of rows of TagTable.
constexpr size_t TagTableSize = 65;
/// The tags of TIFF 6.0 and a few later ones, ids strictly increasing.
extern const Tag TagTable[TagTableSize];

} // namespace tiff
} // namespace orvi
