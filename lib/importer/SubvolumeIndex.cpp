/*
 * Gives the sub-volume loaders checked access to the index and to the data files. open validates
 * the header and keeps the file open, so that counts can later seek to any run of the count
 * tables; it has to succeed before the range checks and counts mean anything. The static helpers
 * need no index: a loader passes them its own data file, calling checkSize first, then readArray,
 * then checkConnections. Failures are reported here, with few exceptions, and passed up as false.
 */
#include "lib/importer/SubvolumeIndex.h"

#include "lib/core/Message.h"

#include <new>

namespace orvi {

namespace {

struct ElementTypeEntry {
    int code;
    const char* word;
    unsigned nodes;
};

// Only the codes with a cell-type word are listed; the node counts must agree with
// FilterElementNodes, which serves the remaining codes.
const ElementTypeEntry ElementTypes[] = {
    {2, "triangle", 3},    {3, "quadratic", 4},  {4, "tetrahedra", 4},
    {5, "pyramid", 5},     {6, "prism", 6},      {7, "hexahedra", 8},
    {9, "triangle2", 6},   {10, "quadratic2", 8}, {11, "quadratic tetrahedra", 10},
    {14, "quadratic hexahedra", 20},
};

/// Nodes per element of every filter element-type code 0 to 14, so that
/// the files of a type without a cell word are still read at the right
/// offsets.
const unsigned FilterElementNodes[15] = {1, 2, 3, 4, 4, 5, 6, 8, 3, 6, 8, 10, 13, 15, 20};

// Turns the exception of a failed allocation into a report and false, so that loaders can chain
// their reads with ||.
template <typename Array>
bool allocateArray(Array& array, std::uint64_t count, const char* what)
{
    try {
        array.allocate(count);
        return true;
    } catch (const std::bad_alloc&) {
        ORVI_ERROR("Cannot allocate memory for the %s data.", what);
        return false;
    }
}

bool readAt(BinaryFile& file, std::uint64_t offset, void* to, std::uint64_t bytes,
            const char* what)
{
    // An empty array needs no seek, so its offset does not matter. CurrentPosition is tested first
    // because it is a marker, not a real offset.
    if ((offset != SubvolumeIndex::CurrentPosition && bytes > 0 && !file.seek(offset)) ||
        !file.read(to, bytes)) {
        ORVI_ERROR("File read error: %s data.", what);
        return false;
    }
    return true;
}

} // namespace

// With N at 0 until open, checkSubvolume and counts reject every request.
SubvolumeIndex::SubvolumeIndex()
    : m_element_type(0),
      m_number_of_files(0),
      m_veclen(0),
      m_start_step(0),
      m_end_step(0),
      m_number_of_subvolumes(0)
{
}

bool SubvolumeIndex::open(const std::string& prefix)
{
    m_name = prefix + ".pfi";
    if (!m_file.open(m_name, "rb")) {
        ORVI_ERROR("Cannot read file '%s'.", m_name.c_str());
        return false;
    }
    unsigned char bytes[PfiHeader::Bytes];
    std::uint64_t size = 0;
    // The size is tested before reading, so a file under 60 bytes is reported as broken rather
    // than decoded in part.
    if (!m_file.size(size) || size < PfiHeader::Bytes || !m_file.read(bytes, PfiHeader::Bytes)) {
        ORVI_ERROR("File read error: index data.");
        return false;
    }
    m_header = PfiHeader::decode(bytes);
    m_element_type = m_header.element_type;
    m_number_of_files = m_header.number_of_files;
    m_veclen = m_header.number_of_components;
    m_start_step = m_header.start_step;
    m_end_step = m_header.end_step;
    m_number_of_subvolumes = m_header.number_of_subvolumes;
    if (m_number_of_subvolumes < 1) {
        ORVI_ERROR("Invalid number of sub-volumes %d in '%s'.", m_number_of_subvolumes,
                   m_name.c_str());
        return false;
    }
    // A veclen of 0 passes and leads to empty value arrays.
    if (m_veclen < 0) {
        ORVI_ERROR("Invalid veclen %d in '%s'.", m_veclen, m_name.c_str());
        return false;
    }
    if (m_header.steps() < 1) {
        ORVI_ERROR("Invalid step range %d to %d in '%s'.", m_start_step, m_end_step,
                   m_name.c_str());
        return false;
    }
    // Only the header and the two count tables are required here: 100 sub-volumes need 60 + 800 =
    // 860 bytes.
    if (size < m_header.boxesOffset()) {
        ORVI_ERROR("File read error: index data.");
        return false;
    }
    return true;
}

bool SubvolumeIndex::checkSubvolume(int subvolume) const
{
    if (subvolume < 0 || subvolume >= m_number_of_subvolumes) {
        ORVI_ERROR("Sub-volume %d is out of range (0 to %d).", subvolume,
                   m_number_of_subvolumes - 1);
        return false;
    }
    return true;
}

bool SubvolumeIndex::checkStep(int step) const
{
    if (step < m_start_step || step > m_end_step) {
        ORVI_ERROR("Step %d is out of range (%d to %d).", step, m_start_step, m_end_step);
        return false;
    }
    return true;
}

// Reads the node counts, then the cell counts, of the same run into one reused buffer. A bad range
// returns false without a report, and after a failure the vectors may be partly filled, so callers
// must not use them.
bool SubvolumeIndex::counts(int first, int last, std::vector<std::uint64_t>& nodes,
                            std::vector<std::uint64_t>& cells)
{
    nodes.clear();
    cells.clear();
    if (first < 0 || last < first || last >= m_number_of_subvolumes)
        return false;
    const std::uint64_t n = std::uint64_t(last - first) + 1;
    std::vector<std::int32_t> raw(n);
    // With N = 10 and first = 4, the node counts start at 60 + 16 = 76 and the cell counts at 60 +
    // 4 x 14 = 116.
    const std::uint64_t tables[2] = {m_header.nodeCountsOffset(std::uint64_t(first)),
                                     m_header.elementCountsOffset(std::uint64_t(first))};
    std::vector<std::uint64_t>* out[2] = {&nodes, &cells};
    for (int t = 0; t < 2; ++t) {
        if (!m_file.seek(tables[t]) || !m_file.read(raw.data(), 4 * n)) {
            ORVI_ERROR("File read error: index data.");
            return false;
        }
        out[t]->reserve(n);
        for (std::uint64_t i = 0; i < n; ++i) {
            // The sign has to be tested before the cast, which would turn -1 into 2^64 - 1 and
            // spoil every offset summed from it.
            if (raw[i] < 0) {
                ORVI_ERROR("Invalid %s count %d of sub-volume %d in '%s'.",
                           t == 0 ? "node" : "element", raw[i], first + int(i), m_name.c_str());
                return false;
            }
            out[t]->push_back(std::uint64_t(raw[i]));
        }
    }
    return true;
}

void SubvolumeIndex::cellTypeOf(int code, std::string& word, unsigned& nodes_per_cell)
{
    for (const ElementTypeEntry& entry : ElementTypes) {
        if (entry.code == code) {
            word = entry.word;
            nodes_per_cell = entry.nodes;
            return;
        }
    }
    ORVI_ERROR("Unknown cell type '%d'.", code);
    word.clear();
    // Code 13 has no word but still gives 15 nodes, so offsets can be computed; code 15 or a
    // negative one gives 0.
    nodes_per_cell = code >= 0 && code < 15 ? FilterElementNodes[code] : 0;
}

bool SubvolumeIndex::readArray(BinaryFile& file, std::uint64_t offset, std::uint64_t count,
                               ValueArray<unsigned int>& array, const char* what)
{
    // Allocation must come first, since pointer() is the target of the read; entries are 4 bytes
    // each.
    return allocateArray(array, count, what) &&
           readAt(file, offset, array.pointer(), 4 * count, what);
}

bool SubvolumeIndex::readArray(BinaryFile& file, std::uint64_t offset, std::uint64_t count,
                               ValueArray<float>& array, const char* what)
{
    return allocateArray(array, count, what) &&
           readAt(file, offset, array.pointer(), 4 * count, what);
}

bool SubvolumeIndex::readArray(BinaryFile& file, std::uint64_t offset, std::uint64_t count,
                               AnyValueArray& array, const char* what)
{
    // This allocate signals failure by its result, so allocateArray is not used; the values are
    // stored as float32.
    if (!array.allocate<float>(count)) {
        ORVI_ERROR("Cannot allocate memory for the %s data.", what);
        return false;
    }
    return readAt(file, offset, array.pointer(), 4 * count, what);
}

bool SubvolumeIndex::checkConnections(const ValueArray<unsigned int>& connections,
                                      std::uint64_t nnodes)
{
    for (unsigned int node : connections) {
        // Numbers are 0-based: with 8 nodes, 7 passes and 8 fails. An empty array passes even with
        // 0 nodes.
        if (node >= nnodes) {
            ORVI_ERROR("Invalid node number %u in the connection data (%llu nodes).", node,
                       static_cast<unsigned long long>(nnodes));
            return false;
        }
    }
    return true;
}

bool SubvolumeIndex::checkSize(BinaryFile& file, const std::string& name,
                               std::initializer_list<ArrayEnd> arrays, std::uint64_t expected)
{
    std::uint64_t size = 0;
    const bool known = file.size(size);
    // The ends are tested before the exact size so that a short file is reported by the array it
    // cuts off. With a coordinate end of 1800 and 2400 expected, 1500 bytes give the read error
    // and 2500 the mismatch. An unknown size fails at the first array.
    for (const ArrayEnd& array : arrays) {
        if (!known || array.end > size) {
            ORVI_ERROR("File read error: %s data.", array.what);
            return false;
        }
    }
    if (size != expected) {
        ORVI_ERROR("The size of file '%s' does not match the index.", name.c_str());
        return false;
    }
    return true;
}

} // namespace orvi
