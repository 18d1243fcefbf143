/*
 * Carries an unstructured volume between memory and an XML document. Under the volume element
 * stand two branches: Node, which holds Value and Coord, and Cell, which holds Connection; each of
 * these three holds one DataArray. read takes the branches in that order, and the counts it meets
 * on the way give the sizes of the arrays it asks for. write applies the same size rules to the
 * members before it builds the tree from the top and saves it. The setters do not compare
 * anything, so counts and arrays must agree by the time write is called.
 */
#include "lib/orviml/ORVIMLObjectUnstructuredVolume.h"

#include "lib/core/Message.h"
#include "lib/object/AnyValue.h"
#include "lib/orviml/ArrayCounts.h"
#include "lib/orviml/CellTag.h"
#include "lib/orviml/ConnectionTag.h"
#include "lib/orviml/CoordTag.h"
#include "lib/orviml/DataArray.h"
#include "lib/orviml/DataArrayTag.h"
#include "lib/orviml/DocumentIO.h"
#include "lib/orviml/NodeTag.h"
#include "lib/orviml/UnstructuredVolumeObjectTag.h"
#include "lib/orviml/ValueTag.h"
#include "lib/orviml/XMLDocument.h"

namespace orvi {

namespace {

// The shared DataArray preparation takes the writing types by number.
static_assert(ORVIMLObjectUnstructuredVolume::ExternalAscii == 1 &&
                  ORVIMLObjectUnstructuredVolume::ExternalBinary == 2,
              "writing types as DataArrayFor takes them");

// Nodes per cell of a "cell_type" word, compared exactly; 0 for any other.
size_t GetNumberOfNodesPerElement(const std::string& cellType)
{
    struct Entry {
        const char* word;
        size_t nodes;
    };
    // These numbers fix the length of the connection array in both directions, so changing one
    // changes which documents can be read and which objects can be written. Similar words differ:
    // "triangle" has 3 nodes, "triangle2" has 6.
    static const Entry table[] = {
        {"tetrahedra", 4}, {"quadratic tetrahedra", 10}, {"hexahedra", 8},
        {"quadratic hexahedra", 20}, {"prism", 6}, {"pyramid", 5}, {"point", 1},
        {"triangle", 3}, {"triangle2", 6}, {"quadratic", 4}, {"quadratic2", 8},
    };
    for (const Entry& entry : table)
        if (cellType == entry.word)
            return entry.nodes;
    // An unknown word is not reported as an error here. With 0 nodes per cell the connection count
    // becomes 0 whatever the cell count is, so read asks for no connections and write expects
    // m_connections to be empty.
    return 0;
}

// a x b as an array size; false, with a report naming the element, when it
// does not fit.
bool arraySize(std::uint64_t a, std::uint64_t b, const char* element, size_t* size)
{
    std::uint64_t product = 0;
    // The product is formed in 64 bits and then compared with SIZE_MAX, so the cast below cannot
    // cut it short where size_t is narrower. `size` is left untouched on failure.
    if (!orviml::MultiplyCounts(a, b, &product) || product > SIZE_MAX) {
        ORVI_ERROR("The number of values for <%s> is too large.", element);
        return false;
    }
    *size = static_cast<size_t>(product);
    return true;
}

// The element types a DataArray can be read back as ("long", "ulong" and
// strings are written but never read).
bool isReadableType(const std::string& word)
{
    static const char* const words[] = {"char", "uchar", "short", "ushort",
                                        "int",  "uint",  "float", "double"};
    // The comparison is exact and case-sensitive, so the words must be spelled as
    // DataArray::GetDataType gives them.
    for (const char* readable : words)
        if (word == readable)
            return true;
    return false;
}

} // namespace

// The zeros for the minimum and maximum are only placeholders; their flags, both false here, tell
// that no value was given.
ORVIMLObjectUnstructuredVolume::ORVIMLObjectUnstructuredVolume()
    : m_writing_type(Ascii),
      m_has_label(false),
      m_veclen(0),
      m_nnodes(0),
      m_ncells(0),
      m_has_min_value(false),
      m_has_max_value(false),
      m_min_value(0.0),
      m_max_value(0.0)
{
}

ORVIMLObjectUnstructuredVolume::ORVIMLObjectUnstructuredVolume(const std::string& filename)
    : ORVIMLObjectUnstructuredVolume()
{
    // Only this constructor records the result in the flag; calling read directly reports through
    // its return value alone.
    m_is_success = read(filename);
}

const char* ORVIMLObjectUnstructuredVolume::className() const
{
    return "orvi::ORVIMLObjectUnstructuredVolume";
}

ORVIMLObjectUnstructuredVolume::~ORVIMLObjectUnstructuredVolume() = default;

void ORVIMLObjectUnstructuredVolume::setWritingDataType(WritingDataType type)
{
    m_writing_type = type;
}

void ORVIMLObjectUnstructuredVolume::setCellType(const std::string& cellType)
{
    m_cell_type = cellType;
}

// An empty label also counts as given. No setter takes the flag back; it is cleared only by
// reading a document without a label.
void ORVIMLObjectUnstructuredVolume::setLabel(const std::string& label)
{
    m_label = label;
    m_has_label = true;
}

void ORVIMLObjectUnstructuredVolume::setVeclen(std::uint64_t veclen)
{
    m_veclen = veclen;
}

void ORVIMLObjectUnstructuredVolume::setNNodes(std::uint64_t nnodes)
{
    m_nnodes = nnodes;
}

void ORVIMLObjectUnstructuredVolume::setNCells(std::uint64_t ncells)
{
    m_ncells = ncells;
}

// The value is stored as given and is compared neither with the maximum nor with m_values.
void ORVIMLObjectUnstructuredVolume::setMinValue(double value)
{
    m_min_value = value;
    m_has_min_value = true;
}

void ORVIMLObjectUnstructuredVolume::setMaxValue(double value)
{
    m_max_value = value;
    m_has_max_value = true;
}

// The counts are not derived from the array. With 8 nodes and a veclen of 3 it must hold 24
// values, and setNNodes and setVeclen have to be called to match.
void ORVIMLObjectUnstructuredVolume::setValues(const AnyValueArray& values)
{
    m_values = values;
}

void ORVIMLObjectUnstructuredVolume::setCoords(const ValueArray<float>& coords)
{
    m_coords = coords;
}

// The expected length depends on the cell type as well as the cell count: 2 "tetrahedra" need 8
// indices, 2 "prism" cells need 12.
void ORVIMLObjectUnstructuredVolume::setConnections(const ValueArray<unsigned int>& connections)
{
    m_connections = connections;
}

bool ORVIMLObjectUnstructuredVolume::read(const std::string& filename)
{
    // The name is replaced even if the document then cannot be read.
    m_filename = filename;

    XMLDocument document;
    if (!orviml::ReadObjectDocument(filename, &document, &m_orviml_tag, &m_object_tag))
        return false;

    orviml::UnstructuredVolumeObjectTag volume_tag;
    if (!volume_tag.read(m_object_tag.node())) {
        ORVI_ERROR("Cannot read <%s>.", "UnstructuredVolumeObject");
        return false;
    }
    if (!volume_tag.hasCellType()) {
        ORVI_ERROR("'cell_type' is not specified in <%s>.", "UnstructuredVolumeObject");
        return false;
    }
    // Kept now because the number of connections, worked out at the end of this method, depends on
    // it.
    m_cell_type = volume_tag.cellType();

    orviml::NodeTag node_tag;
    if (!node_tag.read(volume_tag.node())) {
        ORVI_ERROR("Cannot read <%s>.", "Node");
        return false;
    }
    if (!node_tag.hasNNodes()) {
        ORVI_ERROR("'nnodes' is not specified in <%s>.", "Node");
        return false;
    }
    // This count sizes two arrays, the node values and the coordinates. If a later step fails, it
    // may no longer match the arrays still held from before.
    m_nnodes = node_tag.nnodes();

    orviml::ValueTag value_tag;
    if (!value_tag.read(node_tag.node())) {
        ORVI_ERROR("Cannot read <%s>.", "Value");
        return false;
    }
    // The flag is taken over even when false, so a label from an earlier read no longer counts as
    // given, although its old text stays in m_label.
    m_has_label = value_tag.hasLabel();
    if (m_has_label)
        m_label = value_tag.label();
    if (!value_tag.hasVeclen()) {
        ORVI_ERROR("'veclen' is not specified in <%s>.", "Value");
        return false;
    }
    m_veclen = value_tag.veclen();
    // Handled like the label: without the attribute the flag turns false and the old number stays,
    // so the flag has to be asked first.
    m_has_min_value = value_tag.hasMinValue();
    if (m_has_min_value)
        m_min_value = value_tag.minValue();
    m_has_max_value = value_tag.hasMaxValue();
    if (m_has_max_value)
        m_max_value = value_tag.maxValue();

    // The DataArray reads bound every array by what it is read from (an
    // external file by its length, element text by its values or the repeat
    // bound) before allocating; an array replaces the object's only once it
    // is read whole.
    size_t nvalues = 0;
    AnyValueArray values;
    // nvalues is set only if arraySize succeeds, so it must come first. For 8 nodes with a veclen
    // of 3, the DataArray is asked for 24 values.
    if (!arraySize(m_nnodes, m_veclen, "Value", &nvalues) ||
        !orviml::DataArrayTag().read(value_tag.node(), nvalues, &values)) {
        ORVI_ERROR("Cannot read <%s> for <%s>.", "DataArray", "Value");
        return false;
    }
    m_values = values;

    orviml::CoordTag coord_tag;
    // Looked up in the Node element, beside Value, and not inside Value.
    if (!coord_tag.read(node_tag.node())) {
        ORVI_ERROR("Cannot read <%s>.", "Coord");
        return false;
    }
    size_t ncoords = 0;
    ValueArray<float> coords;
    // Three coordinates per node whatever the veclen: 8 nodes give 24 floats.
    if (!arraySize(m_nnodes, 3, "Coord", &ncoords) ||
        !orviml::DataArrayTag().read(coord_tag.node(), ncoords, &coords)) {
        ORVI_ERROR("Cannot read <%s> for <%s>.", "DataArray", "Coord");
        return false;
    }
    m_coords = coords;

    orviml::CellTag cell_tag;
    // The search goes back to the volume element, since Cell is a sibling of Node and not its
    // child.
    if (!cell_tag.read(volume_tag.node())) {
        ORVI_ERROR("Cannot read <%s>.", "Cell");
        return false;
    }
    if (!cell_tag.hasNCells()) {
        ORVI_ERROR("'ncells' is not specified in <%s>.", "Cell");
        return false;
    }
    m_ncells = cell_tag.ncells();

    orviml::ConnectionTag connection_tag;
    if (!connection_tag.read(cell_tag.node())) {
        ORVI_ERROR("Cannot read <%s>.", "Connection");
        return false;
    }
    size_t nconnections = 0;
    ValueArray<unsigned int> connections;
    // 2 cells of "hexahedra" ask for 2 x 8 = 16 indices.
    if (!arraySize(m_ncells, GetNumberOfNodesPerElement(m_cell_type), "Connection",
                   &nconnections) ||
        !orviml::DataArrayTag().read(connection_tag.node(), nconnections, &connections)) {
        ORVI_ERROR("Cannot read <%s> for <%s>.", "DataArray", "Connection");
        return false;
    }
    m_connections = connections;
    return true;
}

bool ORVIMLObjectUnstructuredVolume::write(const std::string& filename)
{
    m_filename = filename;

    // Refuse what the reader would reject, before any file is written.
    if (m_cell_type.empty()) {
        ORVI_ERROR("'cell_type' is not specified in <%s>.", "UnstructuredVolumeObject");
        return false;
    }
    // The counts are tested one by one before any product, because read parses each within the
    // signed 32-bit range. A count of 3000000000 is refused even where the array size would fit in
    // memory.
    if (!orviml::CheckWrittenCount("nnodes", m_nnodes, "Node") ||
        !orviml::CheckWrittenCount("veclen", m_veclen, "Value") ||
        !orviml::CheckWrittenCount("ncells", m_ncells, "Cell"))
        return false;
    size_t nvalues = 0;
    size_t ncoords = 0;
    size_t nconnections = 0;
    // Each arraySize call fills the size that the check right after it compares, so the pairs must
    // stay together and in this order. The chain stops at the first mismatch, so only that one is
    // reported.
    if (!arraySize(m_nnodes, m_veclen, "Value", &nvalues) ||
        !orviml::CheckWrittenSize("Value", nvalues, m_values.size()) ||
        !arraySize(m_nnodes, 3, "Coord", &ncoords) ||
        !orviml::CheckWrittenSize("Coord", ncoords, m_coords.size()) ||
        !arraySize(m_ncells, GetNumberOfNodesPerElement(m_cell_type), "Connection",
                   &nconnections) ||
        !orviml::CheckWrittenSize("Connection", nconnections, m_connections.size()))
        return false;
    // Only the node values need this test: their element type is chosen at run time, while
    // coordinates are fixed as float and connections as unsigned int, which can both be read back.
    if (!isReadableType(orviml::DataArray::GetDataType(m_values))) {
        ORVI_ERROR("Unsupported data type '%s'.",
                   orviml::DataArray::GetDataType(m_values).c_str());
        return false;
    }

    XMLDocument document;
    orviml::ORVIMLTag orviml_tag;
    if (!orviml::StartDocument(&document, "orvi::ORVIMLObjectUnstructuredVolume", &orviml_tag))
        return false;
    orviml::ObjectTag object_tag;
    if (!orviml::WriteObject(&orviml_tag, "UnstructuredVolumeObject", &object_tag))
        return false;
    // From here on a parent is written before its children, since they are attached to the node()
    // it has after writing. Moving a child's write above its parent's would leave it without a
    // place in the tree.
    orviml::UnstructuredVolumeObjectTag volume_tag;
    volume_tag.setCellType(m_cell_type);
    if (!volume_tag.write(object_tag.node())) {
        ORVI_ERROR("Cannot write <%s>.", "UnstructuredVolumeObject");
        return false;
    }
    orviml::NodeTag node_tag;
    node_tag.setNNodes(m_nnodes);
    if (!node_tag.write(volume_tag.node())) {
        ORVI_ERROR("Cannot write <%s>.", "Node");
        return false;
    }
    orviml::ValueTag value_tag;
    value_tag.setVeclen(m_veclen);
    // The optional attributes are set only when their flags are. Otherwise the placeholder 0 would
    // be written as a real minimum or maximum, and reading the document back would turn the flags
    // on.
    if (m_has_label)
        value_tag.setLabel(m_label);
    if (m_has_min_value)
        value_tag.setMinValue(m_min_value);
    if (m_has_max_value)
        value_tag.setMaxValue(m_max_value);
    if (!value_tag.write(node_tag.node())) {
        ORVI_ERROR("Cannot write <%s>.", "Value");
        return false;
    }

    if (!orviml::WriteDataArray(m_writing_type, filename, "value", value_tag.node(), m_values,
                                "Value"))
        return false;
    orviml::CoordTag coord_tag;
    // Attached to the Node element, where read looks for it.
    if (!coord_tag.write(node_tag.node())) {
        ORVI_ERROR("Cannot write <%s>.", "Coord");
        return false;
    }
    if (!orviml::WriteDataArray(m_writing_type, filename, "coord", coord_tag.node(), m_coords,
                                "Coord"))
        return false;
    orviml::CellTag cell_tag;
    cell_tag.setNCells(m_ncells);
    // Cell starts the second branch, so it hangs from the volume element again.
    if (!cell_tag.write(volume_tag.node())) {
        ORVI_ERROR("Cannot write <%s>.", "Cell");
        return false;
    }
    orviml::ConnectionTag connection_tag;
    if (!connection_tag.write(cell_tag.node())) {
        ORVI_ERROR("Cannot write <%s>.", "Connection");
        return false;
    }
    if (!orviml::WriteDataArray(m_writing_type, filename, "connect", connection_tag.node(),
                                m_connections, "Connection"))
        return false;
    // The tree is saved only after all three arrays have been handled; when one of them fails, the
    // method has already returned and the document is not saved.
    return document.write(filename);
}

bool ORVIMLObjectUnstructuredVolume::CheckFileExtension(const std::string& filename)
{
    return orviml::HasDocumentExtension(filename);
}

bool ORVIMLObjectUnstructuredVolume::CheckFileFormat(const std::string& filename)
{
    XMLDocument document;
    orviml::ORVIMLTag orviml_tag;
    orviml::ObjectTag object_tag;
    // The order is needed: object_tag is filled by FindObjectDocument, so its type can be compared
    // only after that call succeeds.
    if (!orviml::FindObjectDocument(filename, &document, &orviml_tag, &object_tag) ||
        object_tag.type() != "UnstructuredVolumeObject")
        return false;
    orviml::UnstructuredVolumeObjectTag volume_tag;
    // hasCellType() is not asked, and Node and Cell are not looked up, so a document accepted here
    // can still fail in read.
    return volume_tag.read(object_tag.node());
}

std::ostream& operator<<(std::ostream& os, const ORVIMLObjectUnstructuredVolume& volume)
{
    os << "Cell type: " << volume.cellType() << std::endl;
    os << "Veclen: " << volume.veclen() << std::endl;
    os << "Num. of nodes: " << volume.nnodes() << std::endl;
    os << "Num. of cells: " << volume.ncells() << std::endl;
    const AnyValue::TypeInfo* type = volume.values().typeInfo();
    // The null test lets an object that holds no values, such as a newly built one, be printed.
    os << "Value type: " << (type ? type->typeName() : "unknown");
    return os;
}

} // namespace orvi
