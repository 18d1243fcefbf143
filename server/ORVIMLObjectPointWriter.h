// Writes one point object as an ORVIML point-object file set: the document
// P.orviml and the raw arrays P_coords.dat (float32 x, y, z per point),
// P_colors.dat (r, g, b bytes) and P_normals.dat (float32 x, y, z), in the
// host's byte order, without headers.
#pragma once

#include <string>

namespace orvi {
class PointObject;
}

class ORVIMLObjectPointWriter {
public:
    /// Stores both and writes the whole set: the document, then the
    /// coordinate, colour and normal arrays. The first file that cannot be
    /// opened, written or closed is reported with its path and the set's
    /// remaining files are not written; so is an object with fewer colours
    /// or normals than points, or no size, before anything is written.
    ORVIMLObjectPointWriter(orvi::PointObject* object, std::string prefix);

    /// True when every file of the set was written.
    bool succeeded() const { return m_succeeded; }

    /// Each writes one file of the set, as the constructor does; false
    /// (reported) when it fails.
    bool write_main_tag();
    bool write_coords();
    bool write_colors();
    bool write_normals();

private:
    // Checks that the object carries what the set holds; false, reported,
    // when it does not.
    bool checkObject() const;
    // Writes `count` items of `size` bytes to prefix + suffix and prints
    // the item count followed by `what`.
    bool writeArray(const char* suffix, const void* data, size_t size, size_t count,
                    const char* what);

    orvi::PointObject* m_object;
    std::string m_prefix;
    bool m_succeeded;
};
