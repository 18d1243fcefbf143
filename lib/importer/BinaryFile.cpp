/*
 * Wraps C stdio so that a failed call comes back as false instead of being missed. Each operation
 * tests the stream first, so calls made after a failed open return false without reaching stdio.
 * The m_owned flag decides whether close() really closes the stream, and the size and position
 * queries write their output only on success.
 */
#include "lib/importer/BinaryFile.h"

#include <limits>
#include <sys/stat.h>
#include <sys/types.h>

namespace orvi {

BinaryFile::BinaryFile() : m_stream(nullptr), m_owned(false) {}

BinaryFile::BinaryFile(std::FILE* stream) : m_stream(stream), m_owned(false) {}

BinaryFile::~BinaryFile()
{
    close();
}

bool BinaryFile::open(const std::string& name, const char* mode)
{
    // The old stream goes first, so reopening leaks no handle even when the new open fails.
    close();
    m_stream = std::fopen(name.c_str(), mode);
    m_owned = m_stream != nullptr;
    return m_stream != nullptr;
}

void BinaryFile::close()
{
    if (m_stream && m_owned)
        std::fclose(m_stream);
    m_stream = nullptr;
    m_owned = false;
}

bool BinaryFile::size(std::uint64_t& bytes) const
{
    if (!m_stream)
        return false;
    struct stat status;
    if (::fstat(::fileno(m_stream), &status) != 0 || status.st_size < 0)
        return false;
    bytes = static_cast<std::uint64_t>(status.st_size);
    return true;
}

bool BinaryFile::tell(std::uint64_t& offset) const
{
    if (!m_stream)
        return false;
    const off_t position = ::ftello(m_stream);
    if (position < 0)
        return false;
    offset = static_cast<std::uint64_t>(position);
    return true;
}

bool BinaryFile::read(void* to, std::uint64_t bytes)
{
    if (!m_stream)
        return false;
    if (bytes == 0)
        return true;
    if (bytes > std::numeric_limits<std::size_t>::max())
        return false;
    // With an element size of 1, fread returns a byte count, so a short read compares unequal; the
    // buffer may then be partly filled.
    return std::fread(to, 1, static_cast<std::size_t>(bytes), m_stream) == bytes;
}

bool BinaryFile::seek(std::uint64_t offset)
{
    if (!m_stream || offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return false;
    return ::fseeko(m_stream, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool BinaryFile::skip(std::uint64_t bytes)
{
    if (!m_stream || bytes > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return false;
    // Seeking past the end of a file succeeds, so a file that is too short shows up at the next
    // read, not here.
    return bytes == 0 || ::fseeko(m_stream, static_cast<off_t>(bytes), SEEK_CUR) == 0;
}

bool checkedProduct(std::initializer_list<std::uint64_t> factors, std::uint64_t& product)
{
    std::uint64_t result = 1;
    // The builtin stores the wrapped value even on overflow, hence the local result; the output is
    // written only on success.
    for (std::uint64_t factor : factors)
        if (__builtin_mul_overflow(result, factor, &result))
            return false;
    product = result;
    return true;
}

bool checkedSum(std::initializer_list<std::uint64_t> terms, std::uint64_t& sum)
{
    std::uint64_t result = 0;
    for (std::uint64_t term : terms)
        if (__builtin_add_overflow(result, term, &result))
            return false;
    sum = result;
    return true;
}

} // namespace orvi
