#include "lib/image/ImageFileDirectory.h"

#include "lib/image/TIFFHeader.h"

#include <algorithm>

namespace orvi {
namespace tiff {

ImageFileDirectory::ImageFileDirectory() : m_entry_list(), m_offset(0) {}

ImageFileDirectory::ImageFileDirectory(std::ifstream& stream) : ImageFileDirectory()
{
    read(stream);
}

bool ImageFileDirectory::read(std::ifstream& stream)
{
    std::uint32_t count = 0;
    if (!readLittleEndian(stream, 2, count))
        return false;
    // Once a short read has failed the stream, no later entry can be read:
    // the directory is cut there rather than filled with empty entries.
    for (std::uint32_t i = 0; i < count && stream; ++i)
        m_entry_list.push_back(Entry(stream));
    std::uint32_t next = 0;
    if (!readLittleEndian(stream, 4, next))
        return false;
    m_offset = next;
    if (m_offset != 0)
        stream.seekg(m_offset, std::ios::beg);
    return true;
}

const Entry* ImageFileDirectory::find(unsigned short tag) const
{
    const auto found = std::find(m_entry_list.begin(), m_entry_list.end(), Entry(tag));
    return found == m_entry_list.end() ? nullptr : &*found;
}

} // namespace tiff
} // namespace orvi
