// Base of every file-format reader and writer: the name of the file last
// read or written and whether that succeeded, both set by the format.
#pragma once

#include <string>

namespace orvi {

class FileFormatBase {
public:
    /// Empty file name, not successful.
    FileFormatBase();

    virtual const char* className() const;
    virtual ~FileFormatBase();

    /// Reads the named file; true on success.
    virtual bool read(const std::string& filename) = 0;
    /// Writes the named file; true on success.
    virtual bool write(const std::string& filename) = 0;

    /// The file the format last read or wrote.
    const std::string& filename() const;
    /// The outcome of the last read or write.
    bool isSuccess() const;
    bool isFailure() const;

protected:
    std::string m_filename;
    bool m_is_success;
};

} // namespace orvi
