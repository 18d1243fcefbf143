// One TIFF image file directory: its entries in file order and the offset
// of the next directory.
#pragma once

#include "lib/image/Entry.h"

#include <cstdint>
#include <fstream>
#include <list>

namespace orvi {
namespace tiff {

class ImageFileDirectory {
public:
    /// No entries, offset 0.
    ImageFileDirectory();
    /// Empty, then read (the result is not kept).
    explicit ImageFileDirectory(std::ifstream& stream);

    /// Appends the entries of the directory at the stream's position (an
    /// entry that fails to read is kept with the fields it has; after a
    /// short read no further entry is read) and goes to the next directory's
    /// offset when it is not 0. False when the entry count, an entry or the
    /// next offset is cut short.
    bool read(std::ifstream& stream);

    const std::list<Entry>& entryList() const { return m_entry_list; }
    std::uint32_t offset() const { return m_offset; }

    /// The first entry of the tag, or null.
    const Entry* find(unsigned short tag) const;

private:
    std::list<Entry> m_entry_list;
    std::uint32_t m_offset;
};

} // namespace tiff
} // namespace orvi
