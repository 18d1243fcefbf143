/*
 * Loads one sub-volume at one step by finding its slice in files that hold the parts of all
 * sub-volumes one after another. The loading constructor runs load, which opens the index first,
 * turns its count tables into offsets and totals with countOffsets, and then takes the connection,
 * coordinate and value slices through the checked reads of SubvolumeIndex. The arrays stay local
 * until assign at the very end, so an early return hands over no partly read data.
 */
#include "lib/importer/GTimestepObjectUnstructuredVolume.h"

#include "lib/core/Message.h"
#include "lib/importer/BinaryFile.h"
#include "lib/importer/SubvolumeIndex.h"

#include <cstdio>
#include <vector>

namespace orvi {

namespace {

/// Sums the node and cell counts of the sub-volumes before `subvolume` and
/// of all of them, and gives the sub-volume's own counts; the tables are
/// read in pieces of bounded size.
bool countOffsets(SubvolumeIndex& index, int subvolume, std::uint64_t& node_offset,
                  std::uint64_t& cell_offset, std::uint64_t& node_total,
                  std::uint64_t& cell_total, std::uint64_t& nnodes, std::uint64_t& ncells)
{
    const int piece = 1 << 16;
    const int nsubvolumes = index.numberOfSubvolumes();
    node_offset = cell_offset = node_total = cell_total = 0;
    std::vector<std::uint64_t> nodes;
    std::vector<std::uint64_t> cells;
    for (int first = 0; first < nsubvolumes; first += piece) {
        // `last` is inclusive, as counts expects: 100000 sub-volumes are read as 0 to 65535 and
        // then 65536 to 99999.
        const int last = nsubvolumes - first > piece ? first + piece - 1 : nsubvolumes - 1;
        if (!index.counts(first, last, nodes, cells))
            return false;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const int v = first + int(i);
            // Node counts 5, 7 and 9 with `subvolume` 2 give offset 12, own count 9 and total 21.
            // The own counts are written only when the loop meets `subvolume`, so it must lie in
            // 0..N-1.
            if (v < subvolume) {
                node_offset += nodes[i];
                cell_offset += cells[i];
            } else if (v == subvolume) {
                nnodes = nodes[i];
                ncells = cells[i];
            }
            // At most 2^24 counts below 2^31 each: the sums stay far below 2^64.
            node_total += nodes[i];
            cell_total += cells[i];
        }
    }
    return true;
}

/// Opens one of the data files; "Cannot open file '%s'." when it cannot.
bool openData(BinaryFile& file, const std::string& name)
{
    if (!file.open(name, "rb")) {
        ORVI_ERROR("Cannot open file '%s'.", name.c_str());
        return false;
    }
    return true;
}

} // namespace

GTimestepObjectUnstructuredVolume::GTimestepObjectUnstructuredVolume() = default;

GTimestepObjectUnstructuredVolume::GTimestepObjectUnstructuredVolume(const std::string& prefix,
                                                                       int step, int subvolume)
    : GTimestepObjectUnstructuredVolume()
{
    m_is_success = load(prefix, step, subvolume);
}

GTimestepObjectUnstructuredVolume::~GTimestepObjectUnstructuredVolume() = default;

const char* GTimestepObjectUnstructuredVolume::className() const
{
    return "orvi::GTimestepObjectUnstructuredVolume";
}

bool GTimestepObjectUnstructuredVolume::load(const std::string& prefix, int step, int subvolume)
{
    SubvolumeIndex index;
    std::string word;
    unsigned nodes_per_cell = 0;
    // The name is set before each file is opened, so a failed open or read leaves the name of the
    // file concerned.
    setFileName(prefix + ".pfi");
    if (!openIndex(index, prefix, step, subvolume, word, nodes_per_cell))
        return false;
    std::uint64_t node_offset = 0, cell_offset = 0, node_total = 0, cell_total = 0, n = 0, c = 0;
    if (!countOffsets(index, subvolume, node_offset, cell_offset, node_total, cell_total, n, c))
        return false;
    const std::uint64_t p = nodes_per_cell;
    const std::uint64_t veclen = std::uint64_t(index.veclen());

    // Each file holds every sub-volume's part in sub-volume order; its size
    // must be that of all parts, which mixed element types do not give.
    ValueArray<unsigned int> connections;
    {
        BinaryFile file;
        const std::string name = prefix + "_connect.dat";
        setFileName(name);
        // The size check comes before readArray so that nothing is allocated for a file that
        // cannot hold the slice. With p = 4, 10 cells before, 5 own and 20 in all, the slice is
        // bytes 160 to 240 of a file that must have 320.
        if (!openData(file, name) ||
            !SubvolumeIndex::checkSize(file, name, {{4 * p * (cell_offset + c), "connection"}},
                                       4 * p * cell_total) ||
            !SubvolumeIndex::readArray(file, 4 * p * cell_offset, p * c, connections,
                                       "connection"))
            return false;
    }
    ValueArray<float> coords;
    {
        BinaryFile file;
        const std::string name = prefix + "_coord.dat";
        setFileName(name);
        // A node takes 12 bytes, three float32: with 100 nodes before and 50 own, the slice is
        // bytes 1200 to 1800.
        if (!openData(file, name) ||
            !SubvolumeIndex::checkSize(file, name, {{12 * (node_offset + n), "coordinate"}},
                                       12 * node_total) ||
            !SubvolumeIndex::readArray(file, 12 * node_offset, 3 * n, coords, "coordinate"))
            return false;
    }
    AnyValueArray values;
    {
        BinaryFile file;
        char number[16];
        // Step 7 becomes "_00007"; the width is a minimum, and even the longest int with its sign
        // fits the 16 characters.
        std::snprintf(number, sizeof(number), "_%05d", step);
        const std::string name = prefix + number + "_value.dat";
        setFileName(name);
        if (!openData(file, name))
            return false;
        std::uint64_t expected = 0;
        // open only rejects a negative veclen, so a huge one could wrap this product and make a
        // wrong size look right.
        if (!checkedProduct({4, veclen, node_total}, expected)) {
            ORVI_ERROR("The size of file '%s' does not match the index.", name.c_str());
            return false;
        }
        // Below the checked total: these products cannot overflow.
        if (!SubvolumeIndex::checkSize(file, name, {{4 * veclen * (node_offset + n), "value"}},
                                       expected) ||
            !SubvolumeIndex::readArray(file, 4 * veclen * node_offset, veclen * n, values,
                                       "value"))
            return false;
    }
    // Entries number the nodes within the sub-volume, so they are compared with its own count n,
    // not with the total.
    if (!SubvolumeIndex::checkConnections(connections, n))
        return false;

    assign(word, veclen, n, c, connections, coords, values);
    return true;
}

} // namespace orvi
