// A path split into its directory part, file name, base name and extension,
// with questions about the file on disk. The separator is "/" only.
#pragma once

#include <cstddef>
#include <string>

namespace orvi {

class File {
public:
    /// All five parts empty.
    File();
    /// Splits `path` at once (see parse).
    explicit File(const std::string& path);
    File(const File& other);
    File& operator=(const File& other) = default;

    virtual const char* className() const;
    virtual ~File();

    /// Splits `path`: the directory before the last "/" ("." without one,
    /// "/" for a root file), the file name after it, and the base name and
    /// extension on either side of the file name's first dot. Never fails.
    bool parse(const std::string& path);

    /// The path as given; with `absolute`, its canonical absolute path, or ""
    /// (with an error report) when it cannot be resolved.
    std::string filePath(bool absolute = false) const;
    /// The directory part; with `absolute`, its canonical absolute path, or ""
    /// (with an error report) when it cannot be resolved.
    std::string pathName(bool absolute = false) const;
    std::string fileName() const;
    std::string baseName() const;
    /// With `complete`, everything after the file name's first dot; otherwise
    /// only what follows the last dot (a.tar.gz: "tar.gz" or "gz").
    std::string extension(bool complete = false) const;

    /// Size in bytes of the regular file; 0 for a missing or non-regular
    /// file, and 0 with an error report when it cannot be opened.
    std::size_t byteSize() const;
    /// True when the path names a regular file (a directory does not count).
    bool isFile() const;
    /// Same as isFile.
    bool isExisted() const;

    /// Byte-wise order of the file paths, a prefix first.
    bool operator<(const File& other) const;
    bool operator==(const File& other) const;

    static std::string Separator();

private:
    std::string m_file_path;
    std::string m_path_name;
    std::string m_file_name;
    std::string m_base_name;
    std::string m_extension;
};

} // namespace orvi
