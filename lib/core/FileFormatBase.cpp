/*
 * Holds the shared outcome of the file formats; failure is simply the negation of success, so an
 * object that has not run yet reports failure.
 */
#include "lib/core/FileFormatBase.h"

namespace orvi {

FileFormatBase::FileFormatBase() : m_filename(), m_is_success(false) {}

FileFormatBase::~FileFormatBase() = default;

const char* FileFormatBase::className() const
{
    return "orvi::FileFormatBase";
}

const std::string& FileFormatBase::filename() const
{
    return m_filename;
}

bool FileFormatBase::isSuccess() const
{
    return m_is_success;
}

bool FileFormatBase::isFailure() const
{
    return !m_is_success;
}

} // namespace orvi
