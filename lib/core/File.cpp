/*
 * Splits a path purely as text and asks the file system only when a caller wants an absolute path,
 * a size or the file's existence. parse fills all five strings together and the accessors read
 * them, so a path that does not exist can still be taken apart.
 */
#include "lib/core/File.h"

#include "lib/core/Message.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace orvi {

namespace {

// Canonical absolute path of `path`; "" with an error report on failure.
// realpath allocates the result itself, so no fixed buffer can be overrun.
std::string resolved(const std::string& path)
{
    // The buffer comes from malloc, so it is copied into a string and then released with free.
    char* result = ::realpath(path.c_str(), nullptr);
    if (!result) {
        ORVI_ERROR("%s", std::strerror(errno));
        return "";
    }
    std::string absolute(result);
    std::free(result);
    return absolute;
}

bool isRegular(const std::string& path)
{
    struct stat status;
    // stat follows symbolic links, so a link to a regular file counts as one.
    if (::stat(path.c_str(), &status) != 0)
        return false;
    return (status.st_mode & S_IFMT) == S_IFREG;
}

} // namespace

File::File() = default;

File::File(const std::string& path)
{
    parse(path);
}

File::File(const File& other) = default;

File::~File() = default;

const char* File::className() const
{
    return "orvi::File";
}

bool File::parse(const std::string& path)
{
    m_file_path = path;

    // "/a/b.tar.gz" gives "/a" and "b.tar.gz"; a trailing slash, as in "a/b/", gives "a/b" and an
    // empty file name.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        m_path_name = ".";
        m_file_name = path;
    } else if (slash == 0) {
        m_path_name = "/";
        m_file_name = path.substr(1);
    } else {
        m_path_name = path.substr(0, slash);
        m_file_name = path.substr(slash + 1);
    }

    // "b.tar.gz" splits into "b" and "tar.gz", while ".profile" has an empty base name and the
    // extension "profile".
    const std::size_t dot = m_file_name.find('.');
    if (dot == std::string::npos) {
        m_base_name = m_file_name;
        m_extension.clear();
    } else {
        m_base_name = m_file_name.substr(0, dot);
        m_extension = m_file_name.substr(dot + 1);
    }
    return true;
}

std::string File::filePath(bool absolute) const
{
    return absolute ? resolved(m_file_path) : m_file_path;
}

std::string File::pathName(bool absolute) const
{
    return absolute ? resolved(m_path_name) : m_path_name;
}

std::string File::fileName() const
{
    return m_file_name;
}

std::string File::baseName() const
{
    return m_base_name;
}

std::string File::extension(bool complete) const
{
    if (complete)
        return m_extension;
    const std::size_t dot = m_extension.rfind('.');
    return dot == std::string::npos ? m_extension : m_extension.substr(dot + 1);
}

std::size_t File::byteSize() const
{
    // Keeps directories and pipes away from fopen, which could block on a pipe.
    if (!isRegular(m_file_path))
        return 0;

    std::FILE* file = std::fopen(m_file_path.c_str(), "rb");
    if (!file) {
        ORVI_ERROR("Cannot open file: %s.", m_file_path.c_str());
        return 0;
    }
    const long start = std::ftell(file);
    std::fseek(file, 0, SEEK_END);
    const long end = std::ftell(file);
    std::fseek(file, start, SEEK_SET);
    std::fclose(file);
    // ftell returns -1 on failure, which becomes 0 here.
    return end > 0 ? static_cast<std::size_t>(end) : 0;
}

bool File::isFile() const
{
    return isRegular(m_file_path);
}

bool File::isExisted() const
{
    return isRegular(m_file_path);
}

bool File::operator<(const File& other) const
{
    return m_file_path < other.m_file_path;
}

bool File::operator==(const File& other) const
{
    // Compares spelling only: "a" and "./a" differ even though they name the same file.
    return m_file_path == other.m_file_path;
}

std::string File::Separator()
{
    return "/";
}

} // namespace orvi
