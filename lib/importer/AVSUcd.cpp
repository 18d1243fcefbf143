/*
 * Loads an unstructured grid from a file of binary records, with or without record markers, and
 * saves a grid as text. A full read parses the records front to back into locals and hands them to
 * the members at the end, so a failed one leaves the previous grid in place. It also keeps the
 * offset of the first value record, the component lengths and the node count, which a later
 * values-only read needs to refill the values array without parsing the geometry again. The
 * component must be chosen before either read. Writing goes section by section from the members.
 */
#include "lib/importer/AVSUcd.h"

#include "lib/core/File.h"
#include "lib/core/Message.h"
#include "lib/core/Tokenizer.h"
#include "lib/importer/BinaryFile.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <new>

namespace orvi {

namespace {

const std::string CycleTypeToString[] = {"unknown", "data", "geometry", "data_geometry"};

// Indexed by the numeric value of AVSUcd::ElementType, so the order here must follow that enum,
// and a new entry also needs the bound in elementTypeName raised.
const std::string ElementTypeToString[] = {"unknown",    "point",       "line",    "triangle",
                                           "quadrangle", "tetrahedra",  "tetrahedra2",
                                           "pyramid",    "prism",       "hexahedra",
                                           "hexahedra2"};

const std::string& cycleTypeName(AVSUcd::CycleType type)
{
    // The cast to unsigned turns a negative value into a large one, so a single comparison sends
    // values on both sides of the range to entry 0, "unknown".
    const unsigned index = static_cast<unsigned>(type);
    return CycleTypeToString[index < 4 ? index : 0];
}

const std::string& elementTypeName(AVSUcd::ElementType type)
{
    const unsigned index = static_cast<unsigned>(type);
    return ElementTypeToString[index < 11 ? index : 0];
}

/// The nodes per element and the cell word of the element types the class
/// reads and writes; 0 and null for the others.
struct ElementShape {
    unsigned nodes;
    const char* word;
};

// The node count is the stride through the connection array in both reading and writing. A type
// added here also needs its code in elementTypeOfCode before a file containing it can be read.
ElementShape elementShape(AVSUcd::ElementType type)
{
    switch (type) {
    case AVSUcd::Tetrahedra: return {4, "tet"};
    case AVSUcd::Tetrahedra2: return {10, "tet2"};
    case AVSUcd::Hexahedra: return {8, "hex"};
    case AVSUcd::Hexahedra2: return {20, "hex2"};
    default: return {0, nullptr};
    }
}

/// The element type of a UCD type code; unknown for codes outside the four.
AVSUcd::ElementType elementTypeOfCode(unsigned char code)
{
    switch (code) {
    case 4: return AVSUcd::Tetrahedra;
    case 11: return AVSUcd::Tetrahedra2;
    case 7: return AVSUcd::Hexahedra;
    case 14: return AVSUcd::Hexahedra2;
    default: return AVSUcd::UnknownElementType;
    }
}

// A framed record carries one marker before its payload and one after it. Both are stepped over
// without comparing their contents with the expected length.
const std::uint64_t MarkerBytes = 4;
/// Bytes read per chunk when walking many small records.
const std::uint64_t ChunkBytes = std::uint64_t(1) << 20;

/// Sequential records of one file, each framed by 4-byte markers when the
/// file has them. Every read is checked against the file size first; the
/// position is counted from the record sizes.
class RecordReader {
public:
    // The file must already stand where the records begin, and file_size is the number of bytes
    // from there to the end: the whole file for readFull, the remainder after the data offset for
    // readValuesOnly.
    RecordReader(BinaryFile& file, bool markers, std::uint64_t file_size)
        : m_file(file), m_markers(markers), m_file_size(file_size), m_position(0)
    {
    }

    bool markers() const { return m_markers; }
    std::uint64_t position() const { return m_position; }
    /// The bytes a record of `bytes` payload occupies.
    std::uint64_t framed(std::uint64_t bytes) const
    {
        // A 7-byte payload occupies 15 bytes with markers and 7 without.
        return bytes + (m_markers ? 2 * MarkerBytes : 0);
    }
    /// True when `count` records of `bytes` payload each fit in what is left.
    bool fits(std::uint64_t count, std::uint64_t bytes) const
    {
        // The product is checked for overflow before it is compared, so a huge count cannot wrap
        // round to a small total. The subtraction cannot go below zero because the position
        // advances only by sizes that passed this test. For example, 1000 framed records of 16
        // bytes need 24000 bytes.
        std::uint64_t total = 0;
        return checkedProduct({count, framed(bytes)}, total) &&
               total <= m_file_size - m_position;
    }

    /// One record read whole into `to`.
    bool record(void* to, std::uint64_t bytes)
    {
        // On failure the position keeps its old value although the stream may already have moved,
        // so the reader must be abandoned after a false result, as the callers here do.
        if (!fits(1, bytes))
            return false;
        if (m_markers && !m_file.skip(MarkerBytes))
            return false;
        if (!m_file.read(to, bytes))
            return false;
        if (m_markers && !m_file.skip(MarkerBytes))
            return false;
        m_position += framed(bytes);
        return true;
    }
    bool skipRecord(std::uint64_t bytes)
    {
        // Markers and payload are passed in one skip, which lands on the next record just as
        // record() would.
        if (!fits(1, bytes) || !m_file.skip(framed(bytes)))
            return false;
        m_position += framed(bytes);
        return true;
    }
    /// Reads `count` records of `bytes` payload each, markers included, in
    /// chunks, and hands each framed record to `each(const unsigned char*
    /// payload, uint64_t index)`.
    template <typename F>
    bool records(std::uint64_t count, std::uint64_t bytes, F&& each)
    {
        if (!fits(count, bytes))
            return false;
        const std::uint64_t step = framed(bytes);
        // Framed records of 24 bytes give 1048576 / 24 = 43690 per chunk. The inner max avoids a
        // division by zero for empty unframed records, and the outer one still takes one record at
        // a time when a record is larger than a chunk.
        const std::uint64_t per_chunk = std::max<std::uint64_t>(1, ChunkBytes / std::max<std::uint64_t>(step, 1));
        std::vector<unsigned char> buffer;
        try {
            // The smaller of the two counts keeps the buffer short for small files. A count of
            // zero gives an empty buffer, no loop pass and a true result.
            buffer.resize(static_cast<std::size_t>(std::min(count, per_chunk) * step));
        } catch (const std::bad_alloc&) {
            return false;
        }
        const std::uint64_t skip = m_markers ? MarkerBytes : 0;
        for (std::uint64_t first = 0; first < count; first += per_chunk) {
            // The last chunk holds what is left: 100000 records at 43690 per chunk are read as
            // 43690, 43690 and 12620.
            const std::uint64_t n = std::min(per_chunk, count - first);
            if (!m_file.read(buffer.data(), n * step))
                return false;
            // The pointer passed on lies just behind the leading marker and is valid during the
            // call only, since the next chunk overwrites the buffer. The index counts over the
            // whole run, not within the chunk.
            for (std::uint64_t i = 0; i < n; ++i)
                each(buffer.data() + i * step + skip, first + i);
        }
        m_position += count * step;
        return true;
    }

private:
    BinaryFile& m_file;
    bool m_markers;
    std::uint64_t m_file_size;
    std::uint64_t m_position;
};

/// Opens the records of a stream at its start: the first four bytes holding
/// the int32 7 (the keyword record's length) mean record markers.
bool startRecords(BinaryFile& file, bool& markers, std::uint64_t& size)
{
    std::int32_t first = 0;
    // The last seek returns to the start because the four bytes tested belong to the first record
    // and must be read again as part of it. A file shorter than four bytes fails here.
    if (!file.size(size) || !file.seek(0) || !file.read(&first, sizeof(first)) || !file.seek(0))
        return false;
    markers = first == 7;
    return true;
}

std::string fieldText(const char* field, std::size_t length)
{
    // A text that fills its field has no terminating zero, so the length is bounded by the field
    // width as well as by the first zero byte.
    return std::string(field, strnlen(field, length));
}

/// The layout of the node-value records: S values per node, the kept
/// component's V values after B others.
struct ValueLayout {
    std::uint64_t total;
    std::uint64_t before;
    std::uint64_t veclen;
};

// The component must be a valid index into veclens; both callers check this first. With veclens
// {1, 3, 2} and component 1 the result is total 6, before 1 and veclen 3, so the kept values are
// 12 bytes at offset 4 of a 24-byte payload.
bool valueLayout(const std::vector<std::uint64_t>& veclens, std::uint64_t component,
                 ValueLayout& layout)
{
    layout = {0, 0, 0};
    for (std::size_t i = 0; i < veclens.size(); ++i) {
        if (i == component)
            layout.before = layout.total;
        if (!checkedSum({layout.total, veclens[i]}, layout.total))
            return false;
    }
    layout.veclen = veclens[component];
    // The product itself is discarded. Its check guarantees that callers can compute 4 *
    // layout.total without overflow.
    std::uint64_t bytes = 0;
    return checkedProduct({layout.total, 4}, bytes);
}

// The destination must hold veclen * nnodes floats. The values of one node stay together, so value
// c of node n ends up at index n * veclen + c.
bool readValueRecords(RecordReader& records, std::uint64_t nnodes, const ValueLayout& layout,
                      float* values)
{
    const std::uint64_t veclen = layout.veclen;
    const std::uint64_t offset = 4 * layout.before;
    // With components of no values and no record markers the records are
    // empty and so is their buffer: nothing to copy, from no memory.
    return records.records(nnodes, 4 * layout.total,
                           [&](const unsigned char* record, std::uint64_t node) {
                               if (veclen > 0)
                                   std::memcpy(values + node * veclen, record + offset,
                                               veclen * sizeof(float));
                           });
}

} // namespace

// A data offset of 0 stands for "no full read yet"; a successful full read stores a larger one,
// since the header records come before the values.
AVSUcd::AVSUcd()
    : m_nsteps(0),
      m_cycle_type(UnknownCycleType),
      m_element_type(UnknownElementType),
      m_step_id(0),
      m_nnodes(0),
      m_nelements(0),
      m_nvalues_per_node(0),
      m_ncomponents_per_node(0),
      m_file_ncomponents(0),
      m_component_id(0),
      m_data_offset(0)
{
}

AVSUcd::AVSUcd(const std::string& filename, std::uint64_t step_id, std::uint64_t component_id)
    : AVSUcd()
{
    // Both numbers are set before reading because readFull picks the component to keep from
    // m_component_id. The outcome of the read is found in the success flag.
    m_step_id = step_id;
    m_component_id = component_id;
    read(filename);
}

AVSUcd::~AVSUcd() = default;

const char* AVSUcd::className() const
{
    return "orvi::AVSUcd";
}

bool AVSUcd::read(const std::string& filename)
{
    return read(filename, 0);
}

bool AVSUcd::read(const std::string& filename, int values_only)
{
    // The name is stored before the file is opened, so it changes even when opening fails.
    m_filename = filename;
    std::FILE* stream = std::fopen(filename.c_str(), "rb");
    if (!stream) {
        ORVI_ERROR("Cannot open %s.", filename.c_str());
        m_is_success = false;
        return false;
    }
    read_binary(stream, values_only);
    std::fclose(stream);
    return m_is_success;
}

// The stream stays open and belongs to the caller. The reading code seeks to the start itself, so
// the position it arrives with does not matter.
bool AVSUcd::read_binary(std::FILE* stream)
{
    return read_binary(stream, 0);
}

bool AVSUcd::read_binary(std::FILE* stream, int values_only)
{
    // Any nonzero values_only selects the short read, which depends on state left by an earlier
    // full read.
    m_is_success = values_only ? readValuesOnly(stream) : readFull(stream);
    return m_is_success;
}

bool AVSUcd::readFull(std::FILE* stream)
{
    BinaryFile file(stream);
    bool markers = false;
    std::uint64_t file_size = 0;
    if (!startRecords(file, markers, file_size)) {
        ORVI_ERROR("File read error: header.");
        return false;
    }
    RecordReader records(file, markers, file_size);

    // Items 1 to 7: keyword, version, title, step number, step time, node
    // count and node description type; only the node count is kept.
    char keyword[7];
    float version = 0;
    char title[70];
    std::int32_t step_number = 0;
    float step_time = 0;
    std::uint32_t nnodes = 0;
    std::int32_t description = 0;
    // The short-circuit chain reads the seven records in file order and stops at the first
    // failure. Their payloads add up to 97 bytes, so the node records start at offset 97 without
    // markers and at 97 + 7 * 8 = 153 with them.
    if (!records.record(keyword, sizeof(keyword)) || !records.record(&version, 4) ||
        !records.record(title, sizeof(title)) || !records.record(&step_number, 4) ||
        !records.record(&step_time, 4) || !records.record(&nnodes, 4) ||
        !records.record(&description, 4)) {
        ORVI_ERROR("File read error: header.");
        return false;
    }

    // Node records: int32 id, float32 x, y, z; the id is dropped.
    if (!records.fits(nnodes, 16)) {
        ORVI_ERROR("File read error: node data.");
        return false;
    }
    ValueArray<float> coords;
    try {
        // The preceding size check limits the node count to what the file can hold, so a damaged
        // count fails there and not in a huge allocation. Widening before the multiplication
        // matters: 2000000000 nodes need 6000000000 floats, more than 32 bits can count.
        coords.allocate(3 * std::uint64_t(nnodes));
    } catch (const std::bad_alloc&) {
        ORVI_ERROR("Cannot allocate memory for the coordinate data.");
        return false;
    }
    float* xyz = coords.pointer();
    // Skipping the 4-byte id leaves 12 bytes, which land as x, y, z at indices 3 * node to 3 *
    // node + 2. Nodes are therefore numbered by their order in the file, whatever their ids say.
    if (!records.records(nnodes, 16, [&](const unsigned char* record, std::uint64_t node) {
            std::memcpy(xyz + 3 * node, record + 4, 12);
        })) {
        ORVI_ERROR("File read error: node data.");
        return false;
    }

    // Element count, ids, materials and types: every element must have the
    // type of the first, which sets the connections' layout.
    std::uint32_t nelements = 0;
    // Ids and materials take four bytes per element and are passed over; types take one byte each.
    // The final test looks ahead at the type record without reading it, so that the resize below
    // is bounded by the file size.
    if (!records.record(&nelements, 4) || !records.skipRecord(4 * std::uint64_t(nelements)) ||
        !records.skipRecord(4 * std::uint64_t(nelements)) || !records.fits(1, nelements)) {
        ORVI_ERROR("File read error: element data.");
        return false;
    }
    std::vector<unsigned char> codes;
    try {
        codes.resize(nelements);
    } catch (const std::bad_alloc&) {
        ORVI_ERROR("Cannot allocate memory for the element data.");
        return false;
    }
    if (!records.record(codes.data(), nelements)) {
        ORVI_ERROR("File read error: element data.");
        return false;
    }
    // With no elements these defaults remain, and the connection record that follows is expected
    // to have an empty payload.
    ElementType element_type = UnknownElementType;
    unsigned nodes_per_element = 0;
    if (nelements > 0) {
        element_type = elementTypeOfCode(codes[0]);
        if (element_type == UnknownElementType) {
            ORVI_ERROR("Unknown element type");
            return false;
        }
        if (std::any_of(codes.begin(), codes.end(), [&](unsigned char c) { return c != codes[0]; })) {
            ORVI_ERROR("Mixed element types are not supported.");
            return false;
        }
        nodes_per_element = elementShape(element_type).nodes;
    }
    // Assigning a fresh vector gives the memory back before the connections are allocated; clear()
    // would keep the capacity.
    codes = std::vector<unsigned char>();

    // Connections: 1-based node numbers, stored 0-based.
    const std::uint64_t nconnections = std::uint64_t(nodes_per_element) * nelements;
    // The product stays far inside 64 bits: at most 20 nodes for each of 4294967295 elements,
    // times 4 bytes. The test precedes the allocation, as for the nodes.
    if (!records.fits(1, 4 * nconnections)) {
        ORVI_ERROR("File read error: connection data.");
        return false;
    }
    ValueArray<unsigned int> connections;
    try {
        connections.allocate(nconnections);
    } catch (const std::bad_alloc&) {
        ORVI_ERROR("Cannot allocate memory for the connection data.");
        return false;
    }
    if (!records.record(connections.pointer(), 4 * nconnections)) {
        ORVI_ERROR("File read error: connection data.");
        return false;
    }
    // The range is tested before the decrement, because a 0 would wrap to 4294967295 and index far
    // outside the coordinates. With 8 nodes the accepted numbers 1 to 8 become 0 to 7.
    for (unsigned int& node : connections) {
        if (node < 1 || node > nnodes) {
            ORVI_ERROR("Invalid node number %d in the connection data.", static_cast<int>(node));
            return false;
        }
        --node;
    }

    // Node components: count, data type, then one record per component.
    std::uint32_t ncomponents = 0;
    std::int32_t data_type = 0;
    if (!records.record(&ncomponents, 4) || !records.record(&data_type, 4) ||
        !records.fits(ncomponents, 44)) {
        ORVI_ERROR("File read error: component data.");
        return false;
    }
    std::vector<std::uint64_t> veclens;
    std::vector<std::string> names;
    std::vector<std::string> units;
    for (std::uint32_t i = 0; i < ncomponents; ++i) {
        // The name occupies bytes 0 to 15, the unit bytes 16 to 31 and the value count bytes 32 to
        // 35; the last 8 bytes are not used. The count is copied out with memcpy because a char
        // array need not be aligned for an integer.
        char record[44];
        if (!records.record(record, sizeof(record))) {
            ORVI_ERROR("File read error: component data.");
            return false;
        }
        std::int32_t veclen = 0;
        std::memcpy(&veclen, record + 32, 4);
        // A negative count must be stopped here, since the conversion to 64 unsigned bits below
        // would make it enormous.
        if (veclen < 0) {
            ORVI_ERROR("Invalid veclen %d of component %u.", static_cast<int>(veclen),
                       static_cast<unsigned>(i));
            return false;
        }
        veclens.push_back(static_cast<std::uint64_t>(veclen));
        names.push_back(fieldText(record, 16));
        units.push_back(fieldText(record + 16, 16));
    }
    // This reader started at the beginning of the file, so its position is also the file offset of
    // the first value record, marker included. It is taken before the values are read because
    // reading them moves it on.
    const std::uint64_t data_offset = records.position();

    // The kept component's values of every node.
    if (m_component_id >= ncomponents) {
        ORVI_ERROR("Component ID %" PRIu64 " is out of range (%u components).", m_component_id,
                   static_cast<unsigned>(ncomponents));
        return false;
    }
    // The check above keeps m_component_id inside veclens, as valueLayout requires. It also means
    // that a file without components fails for every component number.
    ValueLayout layout;
    if (!valueLayout(veclens, m_component_id, layout) || !records.fits(nnodes, 4 * layout.total)) {
        ORVI_ERROR("File read error: value data.");
        return false;
    }
    ValueArray<float> values;
    try {
        // This cannot overflow: the kept component is part of the full record, and the full
        // records were just shown to fit in the file.
        values.allocate(layout.veclen * nnodes);
    } catch (const std::bad_alloc&) {
        ORVI_ERROR("Cannot allocate memory for the value data.");
        return false;
    }
    if (!readValueRecords(records, nnodes, layout, values.pointer())) {
        ORVI_ERROR("File read error: value data.");
        return false;
    }

    // From here on nothing is read, so the members change together once the whole file has been
    // accepted. The file's component count goes to m_file_ncomponents, which is separate from the
    // m_ncomponents_per_node used for writing.
    m_nnodes = nnodes;
    m_nelements = nelements;
    m_element_type = element_type;
    m_coords = coords;
    m_connections = connections;
    m_values = values;
    m_file_ncomponents = ncomponents;
    m_veclens = veclens;
    m_component_names = names;
    m_component_units = units;
    m_data_offset = data_offset;
    return true;
}

// Refills m_values in place from a file laid out like the one last read in full. The component may
// differ from the earlier one if its length is the same. A read error part of the way leaves the
// chunks already copied in the array.
bool AVSUcd::readValuesOnly(std::FILE* stream)
{
    if (m_data_offset == 0) {
        ORVI_ERROR("Cannot read the values alone before a full read.");
        return false;
    }
    // The lengths are both indexed by the component and summed over the file's components, so the
    // list must still match the count from the full read.
    if (m_component_id >= m_file_ncomponents || m_veclens.size() != m_file_ncomponents) {
        ORVI_ERROR("Component ID %" PRIu64 " is out of range (%" PRIu64 " components).",
                   m_component_id, m_file_ncomponents);
        return false;
    }
    // The array is not reallocated, so its size must be exactly what will be copied: 1000 nodes
    // with 3 values need 3000 elements. Another size would let the copy run past the end or leave
    // old values behind.
    ValueLayout layout;
    if (!valueLayout(m_veclens, m_component_id, layout) ||
        m_values.size() != layout.veclen * m_nnodes) {
        ORVI_ERROR("The values array does not match the geometry of the last full read.");
        return false;
    }
    BinaryFile file(stream);
    bool markers = false;
    std::uint64_t file_size = 0;
    // Markers are detected anew for this file, which moves the stream, so the seek to the values
    // has to come last. Testing the offset against the size first keeps the subtraction below from
    // wrapping.
    if (!startRecords(file, markers, file_size) || m_data_offset > file_size ||
        !file.seek(m_data_offset)) {
        ORVI_ERROR("File read error: value data.");
        return false;
    }
    RecordReader records(file, markers, file_size - m_data_offset);
    if (!readValueRecords(records, m_nnodes, layout, m_values.pointer())) {
        ORVI_ERROR("File read error: value data.");
        return false;
    }
    return true;
}

bool AVSUcd::write(const std::string& filename)
{
    m_filename = filename;
    m_is_success = false;
    // This test comes before fopen because opening with "wb" empties an existing file; a refused
    // write leaves it untouched.
    if (m_veclens.size() < m_ncomponents_per_node ||
        m_component_names.size() < m_ncomponents_per_node ||
        m_component_units.size() < m_ncomponents_per_node) {
        ORVI_ERROR("%s: %s", filename.c_str(),
                   "The component lists are shorter than the components per node.");
        return false;
    }
    std::FILE* stream = std::fopen(filename.c_str(), "wb");
    if (!stream) {
        ORVI_ERROR("Cannot open %s.", filename.c_str());
        return false;
    }
    try {
        // The section writers report a problem by throwing a text. By then earlier sections may
        // have been written, so the file can remain incomplete after a false result.
        write_single_step_format(stream);
    } catch (const char* text) {
        ORVI_ERROR("%s: %s", filename.c_str(), text);
        std::fclose(stream);
        return false;
    }
    // The error state has to be read while the stream is open. fclose is the first operand below
    // so that it runs in either case, and its own result counts because buffered output may fail
    // only when it is flushed.
    const bool written = !std::ferror(stream);
    if (std::fclose(stream) != 0 || !written) {
        ORVI_ERROR("Cannot write %s.", filename.c_str());
        return false;
    }
    m_is_success = true;
    return true;
}

void AVSUcd::write_single_step_format(std::FILE* stream) const
{
    // The counts come from the members while the sections below run over the array sizes, so the
    // two must agree for the header to describe what follows. The order of the four calls is the
    // order of the sections in the file.
    std::fprintf(stream, "%" PRIu64 " %" PRIu64 " %" PRIu64 " 0 0\n", m_nnodes, m_nelements,
                 m_nvalues_per_node);
    write_coords(stream);
    write_connections(stream);
    write_components(stream);
    write_values(stream);
}

void AVSUcd::write_coords(std::FILE* stream) const
{
    // The division drops an incomplete triple at the end. Node numbers in the text start at 1.
    const std::size_t nodes = m_coords.size() / 3;
    for (std::size_t i = 0; i < nodes; ++i)
        std::fprintf(stream, "%zu %f %f %f\n", i + 1, static_cast<double>(m_coords[3 * i]),
                     static_cast<double>(m_coords[3 * i + 1]),
                     static_cast<double>(m_coords[3 * i + 2]));
}

void AVSUcd::write_connections(std::FILE* stream) const
{
    const ElementShape shape = elementShape(m_element_type);
    // This test also protects the loop below: an unknown type has 0 nodes, and a step of 0 would
    // never end.
    if (!shape.word)
        throw "Unknown element type.";
    const std::size_t size = m_connections.size();
    std::size_t element = 0;
    // Trailing entries too few for a whole element are not written. A tetrahedron stored as 0 1 2
    // 3 becomes "1 0 tet 1 2 3 4": element number, a constant 0, the word and the node numbers
    // counted from 1 again.
    for (std::size_t first = 0; first + shape.nodes <= size; first += shape.nodes) {
        std::fprintf(stream, "%zu 0 %s", ++element, shape.word);
        for (unsigned j = 0; j < shape.nodes; ++j)
            std::fprintf(stream, " %u", m_connections[first + j] + 1);
        std::fputc('\n', stream);
    }
}

void AVSUcd::write_components(std::FILE* stream) const
{
    // Entries the lists do not have are written as 0 and empty texts.
    std::fprintf(stream, "%" PRIu64, m_ncomponents_per_node);
    // Two components of 1 and 3 values give the line "2 1 3". When called through write, the lists
    // have already been checked to be long enough, so the substitutes are not needed there.
    for (std::uint64_t i = 0; i < m_ncomponents_per_node; ++i)
        std::fprintf(stream, " %" PRIu64, i < m_veclens.size() ? m_veclens[i] : 0);
    std::fputc('\n', stream);
    for (std::uint64_t i = 0; i < m_ncomponents_per_node; ++i)
        std::fprintf(stream, "%s,%s\n",
                     i < m_component_names.size() ? m_component_names[i].c_str() : "",
                     i < m_component_units.size() ? m_component_units[i].c_str() : "");
}

void AVSUcd::write_values(std::FILE* stream) const
{
    for (std::size_t i = 0; i < m_values.size(); ++i)
        std::fprintf(stream, "%zu %f\n", i + 1, static_cast<double>(m_values[i]));
}

const std::string& AVSUcd::componentName() const
{
    // The function returns a reference, so the empty text for an out-of-range component must
    // outlive the call; being static, it does.
    static const std::string none;
    return m_component_id < m_component_names.size() ? m_component_names[m_component_id] : none;
}

const std::string& AVSUcd::componentUnit() const
{
    static const std::string none;
    return m_component_id < m_component_units.size() ? m_component_units[m_component_id] : none;
}

void AVSUcd::setCoords(const ValueArray<float>& coords)
{
    // Identity is judged by pointer and counter, not by contents, so an equal array in other
    // memory is still assigned. The node count is not derived from the array and has to be set to
    // match.
    if (coords.pointer() != m_coords.pointer() || coords.counter() != m_coords.counter())
        m_coords = coords;
}

void AVSUcd::setConnections(const ValueArray<unsigned int>& connections)
{
    if (connections.pointer() != m_connections.pointer() ||
        connections.counter() != m_connections.counter())
        m_connections = connections;
}

void AVSUcd::setValues(const ValueArray<float>& values)
{
    // A values-only read afterwards writes into this array and refuses it unless its size is the
    // component length times the node count.
    if (values.pointer() != m_values.pointer() || values.counter() != m_values.counter())
        m_values = values;
}

bool AVSUcd::CheckFileExtension(const std::string& filename)
{
    const std::string extension = File(filename).extension(false);
    // The comparison is case-sensitive: "ucd" and "UCD" match, "Ucd" does not.
    return extension == "ucd" || extension == "UCD" || extension == "inp" || extension == "INP";
}

// Looks for the text form, which is what write produces, by examining its first line that is not a
// comment, plus one more line in the multi-step case. It judges the counts and the cycle word and
// does not look at the sections after them.
bool AVSUcd::CheckFileFormat(const std::string& filename)
{
    std::FILE* stream = std::fopen(filename.c_str(), "rb");
    if (!stream) {
        ORVI_ERROR("Cannot open %s.", filename.c_str());
        return false;
    }
    const std::string delimiters = " \n\r";
    char line[512];
    bool found = false;
    while (std::fgets(line, sizeof(line), stream)) {
        if (line[0] != '#') {
            found = true;
            break;
        }
    }
    bool result = false;
    // atol gives 0 for text that is not a number, so the nonzero tests reject words as well as
    // zero counts. "8 1 1 0 0" passes, "8 1" fails for lack of a third count, and "3" passes if
    // the next line begins with a cycle word.
    if (found) {
        std::vector<std::string> tokens;
        Tokenizer tokenizer(line, delimiters);
        while (!tokenizer.isLast())
            tokens.push_back(tokenizer.token());
        if (tokens.size() >= 2) {
            // Single-step form: nodes, cells and values per node, all nonzero.
            result = tokens.size() >= 3 && std::atol(tokens[0].c_str()) != 0 &&
                     std::atol(tokens[1].c_str()) != 0 && std::atol(tokens[2].c_str()) != 0;
        } else if (tokens.size() == 1 && std::atol(tokens[0].c_str()) != 0 &&
                   std::fgets(line, sizeof(line), stream)) {
            // Multi-step form: the number of steps, then the cycle type.
            Tokenizer cycle(line, delimiters);
            // A blank second line yields an empty word, which matches none of the three. The words
            // in files are shorter than the display names in CycleTypeToString, so that table
            // cannot be used for the comparison.
            const std::string word = cycle.isLast() ? std::string() : cycle.token();
            result = word == "data" || word == "geom" || word == "data_geom";
        }
    }
    std::fclose(stream);
    return result;
}

std::ostream& operator<<(std::ostream& os, const AVSUcd& ucd)
{
    const std::uint64_t ncomponents = ucd.ncomponentsPerNode();
    os << "Filename                      : " << ucd.filename() << std::endl;
    os << "Number of steps               : " << ucd.nsteps() << std::endl;
    os << "Cycle type                    : " << cycleTypeName(ucd.cycleType()) << std::endl;
    os << "Element type                  : " << elementTypeName(ucd.elementType()) << std::endl;
    os << "Step ID                       : " << ucd.stepID() << std::endl;
    os << "Step comment                  : " << ucd.stepComment() << std::endl;
    os << "Number of nodes               : " << ucd.nnodes() << std::endl;
    os << "Number of elements            : " << ucd.nelements() << std::endl;
    os << "Number of values per node     : " << ucd.nvaluesPerNode() << std::endl;
    os << "Number of components per node : " << ncomponents << std::endl;
    os << "Veclens of each component     : ";
    // The list may be shorter than the component count, since the two are held separately, so the
    // loop stops at whichever ends first. The names and units below are bounded in the same way.
    for (std::uint64_t i = 0; i < ncomponents && i < ucd.veclens().size(); ++i)
        os << ucd.veclens()[i] << " ";
    os << std::endl;
    os << "Names of each component       : ";
    for (std::uint64_t i = 0; i < ncomponents && i < ucd.componentNames().size(); ++i)
        os << ucd.componentNames()[i] << " ";
    os << std::endl;
    os << "Units of each component       : ";
    for (std::uint64_t i = 0; i < ncomponents && i < ucd.componentUnits().size(); ++i)
        os << ucd.componentUnits()[i] << " ";
    os << std::endl;
    os << "Component ID                  : " << ucd.componentID() << std::endl;
    return os;
}

} // namespace orvi
