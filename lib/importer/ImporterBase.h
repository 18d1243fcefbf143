// Base of the importers that turn a file-format object into a visualisation
// object: the success flag of the last import and the import from a format
// object read elsewhere.
#pragma once

namespace orvi {

class FileFormatBase;
class ObjectBase;

class ImporterBase {
public:
    /// Successful until an import fails.
    ImporterBase();

    virtual const char* className() const;
    virtual ~ImporterBase();
    /// Builds the object from a format object that has read its file; null
    /// (with the flag cleared) when it cannot.
    virtual ObjectBase* exec(const FileFormatBase* file_format) = 0;

    bool isSuccess() const { return m_is_success; }
    bool isFailure() const { return !m_is_success; }

protected:
    bool m_is_success;
};

} // namespace orvi
