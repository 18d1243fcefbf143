// An ORVIML unstructured-volume document: cell type, node and cell counts,
// the description of the node values and the three arrays (node values,
// coordinates, connections) as the document holds them. It builds no volume
// object; the arrays are shared buffers, handed out without copying.
#pragma once

#include "lib/core/FileFormatBase.h"
#include "lib/core/ValueArray.h"
#include "lib/object/AnyValueArray.h"
#include "lib/orviml/ORVIMLTag.h"
#include "lib/orviml/ObjectTag.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

namespace orvi {

class ORVIMLObjectUnstructuredVolume : public FileFormatBase {
public:
    /// How write stores the three arrays: as element text, or in external
    /// "ascii" or "binary" data files beside the document. Any other number
    /// behaves as Ascii; the fixed underlying type keeps every int
    /// a valid value.
    enum WritingDataType : int { Ascii = 0, ExternalAscii = 1, ExternalBinary = 2 };

    /// Nothing read; writing as element text; not successful.
    ORVIMLObjectUnstructuredVolume();
    /// The same, then read(filename); isSuccess() tells its result.
    explicit ORVIMLObjectUnstructuredVolume(const std::string& filename);

    const char* className() const override;
    ~ORVIMLObjectUnstructuredVolume() override;

    /// Reads the document. False, with reports, at the first step that fails;
    /// what earlier steps stored stays, and an array is replaced only by one
    /// read whole. The success flag is not touched.
    bool read(const std::string& filename) override;
    /// Writes the document (and its external data files). False, with a
    /// report and nothing written, when the object would give a document the
    /// reader rejects (no cell type, counts beyond 2147483647, arrays whose
    /// sizes do not match the counts); false, with a report, when a file
    /// cannot be written whole. Only the stored file name changes.
    bool write(const std::string& filename) override;

    /// The root tag as the last read left it.
    const orviml::ORVIMLTag& ORVIMLTag() const { return m_orviml_tag; }
    /// The Object tag as the last read left it (type and both boxes).
    const orviml::ObjectTag& objectTag() const { return m_object_tag; }
    const std::string& cellType() const { return m_cell_type; }
    bool hasLabel() const { return m_has_label; }
    const std::string& label() const { return m_label; }
    std::uint64_t veclen() const { return m_veclen; }
    std::uint64_t nnodes() const { return m_nnodes; }
    std::uint64_t ncells() const { return m_ncells; }
    bool hasMinValue() const { return m_has_min_value; }
    bool hasMaxValue() const { return m_has_max_value; }
    /// Meaningful only when hasMinValue() (hasMaxValue()) is true.
    double minValue() const { return m_min_value; }
    double maxValue() const { return m_max_value; }
    /// veclen blocks of nnodes values: component c of node i at c x nnodes + i.
    const AnyValueArray& values() const { return m_values; }
    /// x, y, z per node.
    const ValueArray<float>& coords() const { return m_coords; }
    /// The 0-based node indices of each cell in turn.
    const ValueArray<unsigned int>& connections() const { return m_connections; }

    void setWritingDataType(WritingDataType type);
    void setCellType(const std::string& cellType);
    /// Also sets the has-label flag.
    void setLabel(const std::string& label);
    void setVeclen(std::uint64_t veclen);
    void setNNodes(std::uint64_t nnodes);
    void setNCells(std::uint64_t ncells);
    /// Each also sets its flag.
    void setMinValue(double value);
    void setMaxValue(double value);
    /// Each shares the given buffer and releases the old one.
    void setValues(const AnyValueArray& values);
    void setCoords(const ValueArray<float>& coords);
    void setConnections(const ValueArray<unsigned int>& connections);

    /// True when the file name's last extension is "orviml", "ORVIML", "xml"
    /// or "XML".
    static bool CheckFileExtension(const std::string& filename);
    /// True when the document parses, has the root, an "Object" of type
    /// "UnstructuredVolumeObject" and an "UnstructuredVolumeObject" under it.
    static bool CheckFileFormat(const std::string& filename);

private:
    orviml::ORVIMLTag m_orviml_tag;
    orviml::ObjectTag m_object_tag;
    WritingDataType m_writing_type;
    std::string m_cell_type;
    bool m_has_label;
    std::string m_label;
    std::uint64_t m_veclen;
    std::uint64_t m_nnodes;
    std::uint64_t m_ncells;
    bool m_has_min_value;
    bool m_has_max_value;
    double m_min_value;
    double m_max_value;
    AnyValueArray m_values;
    ValueArray<float> m_coords;
    ValueArray<unsigned int> m_connections;
};

/// "Cell type: ", "Veclen: ", "Num. of nodes: ", "Num. of cells: " lines,
/// then "Value type: " and the values' type name ("unknown" without values)
/// with no end of line.
std::ostream& operator<<(std::ostream& os, const ORVIMLObjectUnstructuredVolume& volume);

} // namespace orvi
