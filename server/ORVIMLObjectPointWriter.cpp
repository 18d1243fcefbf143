/*
 * Writes a point object to disk as a text document plus three raw arrays that the document refers
 * to by name. The constructor drives the whole set in order and stops at the first failure; the
 * write methods can also be called singly, so each checks the object again. The arrays share one
 * routine for opening, writing and closing, and each file's success is settled only after its
 * close.
 */
#include "server/ORVIMLObjectPointWriter.h"

#include "lib/object/PointObject.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// Reports a file of the set that failed, with its path and the system's reason.
void reportFailure(const std::string& path, int error)
{
    // An error of 0 means the failing call left no reason, and EIO then stands in so that the
    // message does not read as success.
    std::fprintf(stderr, "Error. cannot write the point-object file \"%s\": %s\n", path.c_str(),
                 std::strerror(error != 0 ? error : EIO));
}

// Closes `file`; false, reported, when an earlier write failed (with `error`)
// or the close, the last flush, fails.
bool closeChecked(std::FILE* file, const std::string& path, bool written, int error)
{
    // The file is closed even after a failed write, so the handle is not leaked. The close's own
    // error counts only if the writes had succeeded; otherwise the first reason is kept.
    if (std::fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written)
        reportFailure(path, error);
    return written;
}

} // namespace

ORVIMLObjectPointWriter::ORVIMLObjectPointWriter(orvi::PointObject* object, std::string prefix)
    : m_object(object), m_prefix(std::move(prefix)), m_succeeded(false)
{
    // The && chain stops at the first false, which is what leaves the remaining files unwritten.
    // Files finished before the failure stay on disk. The object is held as a plain pointer, so it
    // must outlive any later call of a write method.
    m_succeeded = write_main_tag() && write_coords() && write_colors() && write_normals();
}

bool ORVIMLObjectPointWriter::checkObject() const
{
    if (!m_object) {
        std::fprintf(stderr, "Error. no point object to write to \"%s\".\n", m_prefix.c_str());
        return false;
    }
    // Colours and normals are counted in components, three per point: 1000 points need at least
    // 3000 of each. A single colour shared by all points is therefore refused.
    const size_t values = 3 * m_object->nvertices();
    if (m_object->colors().size() < values || m_object->normals().size() < values ||
        m_object->nsizes() == 0) {
        std::fprintf(stderr,
                     "Error. the point object for \"%s\" needs one colour and one normal per "
                     "point and a size.\n",
                     m_prefix.c_str());
        return false;
    }
    return true;
}

bool ORVIMLObjectPointWriter::write_main_tag()
{
    if (!checkObject())
        return false;
    const std::string path = m_prefix + ".orviml";
    // The document names its arrays without the directory, so the set can be moved as a whole. For
    // the prefix "out/run" the file is out/run.orviml and it refers to run_coords.dat.
    const size_t slash = m_prefix.rfind('/');
    const std::string base = slash == std::string::npos ? m_prefix : m_prefix.substr(slash + 1);

    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) {
        reportFailure(path, errno);
        return false;
    }
    const int written = std::fprintf(
        file,
        "<ORVIML>\n"
        "<Object type=\"PointObject\">\n"
        "<PointObject>\n"
        "<Vertex nvertices=\"%zu\">\n"
        "<Coord>\n"
        "<DataArray type=\"float\" format=\"binary\" file=\"%s\"/>\n"
        "</Coord>\n"
        "<Color>\n"
        "<DataArray type=\"uchar\" format=\"binary\" file=\"%s\"/>\n"
        "</Color>\n"
        "<Normal>\n"
        "<DataArray type=\"float\" format=\"binary\" file=\"%s\"/>\n"
        "</Normal>\n"
        "<Size>\n"
        "<DataValue>\n"
        "%f\n"
        "</DataValue>\n"
        "</Size>\n"
        "</Vertex>\n"
        "</PointObject>\n"
        "</Object>\n"
        "</ORVIML>\n",
        m_object->nvertices(), (base + "_coords.dat").c_str(), (base + "_colors.dat").c_str(),
        (base + "_normals.dat").c_str(), static_cast<double>(m_object->size(0)));
    // A negative fprintf result marks a failed write. Text still in the buffer may fail only at
    // the close, so that result is checked too.
    return closeChecked(file, path, written >= 0, errno);
}

bool ORVIMLObjectPointWriter::writeArray(const char* suffix, const void* data, size_t size,
                                         size_t count, const char* what)
{
    const std::string path = m_prefix + suffix;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        reportFailure(path, errno);
        return false;
    }
    // Cleared so that a short write which sets no errno is not reported with a stale reason from
    // an earlier call.
    errno = 0;
    // An object without points skips fwrite and leaves an empty file, which counts as success
    // because 0 items were asked for.
    const size_t items = count > 0 ? std::fwrite(data, size, count, file) : 0;
    // Saved at once, since the printf below may change errno before the failure is reported.
    const int error = errno;
    std::printf("%zuwrite %s\n", items, what);
    return closeChecked(file, path, items == count, error);
}

bool ORVIMLObjectPointWriter::write_coords()
{
    if (!checkObject())
        return false;
    return writeArray("_coords.dat", m_object->coords().pointer(), sizeof(float),
                      3 * m_object->nvertices(), "coord");
}

bool ORVIMLObjectPointWriter::write_colors()
{
    if (!checkObject())
        return false;
    // Colour components are single bytes, so 1000 points give 3000 bytes here against 12000 for
    // the float coordinates or normals.
    return writeArray("_colors.dat", m_object->colors().pointer(), 1, 3 * m_object->nvertices(),
                      "color");
}

bool ORVIMLObjectPointWriter::write_normals()
{
    if (!checkObject())
        return false;
    return writeArray("_normals.dat", m_object->normals().pointer(), sizeof(float),
                      3 * m_object->nvertices(), "normal");
}
