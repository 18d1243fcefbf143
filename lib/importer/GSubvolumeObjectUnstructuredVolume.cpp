#include "lib/importer/GSubvolumeObjectUnstructuredVolume.h"

#include "lib/core/Message.h"
#include "lib/importer/BinaryFile.h"
#include "lib/importer/SubvolumeIndex.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace orvi {

namespace {

/// "<prefix>_<number>_<files>.dat", both numbers zero-padded to seven digits.
std::string dataFileName(const std::string& prefix, int number, int files)
{
    char numbers[32];
    std::snprintf(numbers, sizeof(numbers), "_%07d_%07d.dat", number, files);
    return prefix + numbers;
}

/// Opens data file `number` and reads its sub-volume range; true when the
/// file holds `subvolume`. A missing file is noted on standard error.
bool openHolder(const std::string& name, int subvolume, int nsubvolumes, BinaryFile& file,
                int& first, int& last)
{
    if (!file.open(name, "rb")) {
        std::fprintf(stderr, "File not exist. (%s)\n", name.c_str());
        return false;
    }
    std::int32_t range[2];
    if (!file.read(range, sizeof(range))) {
        ORVI_ERROR("File read error: header of '%s'.", name.c_str());
        file.close();
        return false;
    }
    first = range[0];
    last = range[1];
    if (subvolume < first || subvolume > last) {
        file.close();
        return false;
    }
    if (first < 0 || last >= nsubvolumes) {
        ORVI_ERROR("Invalid sub-volume range %d to %d in '%s'.", first, last, name.c_str());
        file.close();
        return false;
    }
    return true;
}

} // namespace

GSubvolumeObjectUnstructuredVolume::GSubvolumeObjectUnstructuredVolume() = default;

GSubvolumeObjectUnstructuredVolume::GSubvolumeObjectUnstructuredVolume(const std::string& prefix,
                                                                       int step, int subvolume)
    : GSubvolumeObjectUnstructuredVolume()
{
    m_is_success = load(prefix, step, subvolume);
}

GSubvolumeObjectUnstructuredVolume::~GSubvolumeObjectUnstructuredVolume() = default;

const char* GSubvolumeObjectUnstructuredVolume::className() const
{
    return "orvi::GSubvolumeObjectUnstructuredVolume";
}

bool GSubvolumeObjectUnstructuredVolume::load(const std::string& prefix, int step, int subvolume)
{
    SubvolumeIndex index;
    std::string word;
    unsigned nodes_per_cell = 0;
    setFileName(prefix + ".pfi");
    if (!openIndex(index, prefix, step, subvolume, word, nodes_per_cell))
        return false;
    const int nfiles = index.numberOfFiles();
    const int nsubvolumes = index.numberOfSubvolumes();
    if (nfiles < 1) {
        ORVI_ERROR("Invalid number of data files %d.", nfiles);
        return false;
    }

    // The data file that holds the sub-volume: with one file per
    // sub-volume only its own, otherwise the first whose range holds it.
    // The filter deals consecutive sub-volumes to the files, the first
    // files taking one more, so sub-volume s lies in one of the first s + 1
    // files: the scan ends there, however many files the index claims.
    BinaryFile data;
    std::string name;
    int first = 0;
    int last = -1;
    bool found = false;
    if (nfiles == nsubvolumes) {
        name = dataFileName(prefix, subvolume + 1, nfiles);
        found = openHolder(name, subvolume, nsubvolumes, data, first, last);
    } else {
        const std::int64_t scanned = std::min<std::int64_t>(nfiles, std::int64_t(subvolume) + 1);
        for (std::int64_t number = 1; number <= scanned && !found; ++number) {
            name = dataFileName(prefix, static_cast<int>(number), nfiles);
            found = openHolder(name, subvolume, nsubvolumes, data, first, last);
        }
    }
    setFileName(name);
    if (!found) {
        ORVI_ERROR("Cannot open file '%s'.", name.c_str());
        return false;
    }

    // Offsets from the counts of the file's sub-volumes: each holds p x
    // cells + 3 x nodes geometry words, then veclen x nodes values per step.
    std::vector<std::uint64_t> nodes;
    std::vector<std::uint64_t> cells;
    if (!index.counts(first, last, nodes, cells))
        return false;
    const std::uint64_t veclen = std::uint64_t(index.veclen());
    const std::size_t own = std::size_t(subvolume - first);
    bool ok = true;
    std::uint64_t geometry_before = 0;
    std::uint64_t geometry_words = 2;
    std::uint64_t values_before = 0;
    std::uint64_t step_words = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        std::uint64_t connections = 0, coords = 0, geometry = 0, values = 0;
        ok = ok && checkedProduct({nodes_per_cell, cells[i]}, connections) &&
             checkedProduct({3, nodes[i]}, coords) && checkedSum({connections, coords}, geometry) &&
             checkedProduct({veclen, nodes[i]}, values) &&
             checkedSum({geometry_words, geometry}, geometry_words) &&
             checkedSum({step_words, values}, step_words);
        if (ok && i < own) {
            geometry_before += geometry;
            values_before += values;
        }
    }
    const std::uint64_t n = nodes[own];
    const std::uint64_t c = cells[own];
    const std::uint64_t nsteps = std::uint64_t(index.endStep()) - std::uint64_t(index.startStep()) + 1;
    // In 64 bits: the step lies in the index's range, whose ends may be
    // any int32.
    const std::uint64_t step_index = std::uint64_t(std::int64_t(step) - index.startStep());
    const std::uint64_t connection_count = std::uint64_t(nodes_per_cell) * c;
    const std::uint64_t coord_count = 3 * n;
    const std::uint64_t value_count = veclen * n;
    std::uint64_t connection_offset = 0, value_offset = 0, expected = 0, steps_words = 0,
                  value_words = 0;
    ok = ok && checkedProduct({step_index, step_words}, value_words) &&
         checkedSum({geometry_words, value_words, values_before}, value_offset) &&
         checkedProduct({4, value_offset}, value_offset) &&
         checkedProduct({nsteps, step_words}, steps_words) &&
         checkedSum({geometry_words, steps_words}, expected) &&
         checkedProduct({4, expected}, expected);
    connection_offset = 4 * (2 + geometry_before);
    const std::uint64_t coord_offset = connection_offset + 4 * connection_count;
    if (!ok) {
        ORVI_ERROR("The size of file '%s' does not match the index.", name.c_str());
        return false;
    }
    if (!SubvolumeIndex::checkSize(data, name,
                                   {{coord_offset, "connection"},
                                    {coord_offset + 4 * coord_count, "coordinate"},
                                    {value_offset + 4 * value_count, "value"}},
                                   expected))
        return false;

    ValueArray<unsigned int> connections;
    ValueArray<float> coords;
    AnyValueArray values;
    if (!SubvolumeIndex::readArray(data, connection_offset, connection_count, connections,
                                   "connection") ||
        !SubvolumeIndex::readArray(data, coord_offset, coord_count, coords, "coordinate") ||
        !SubvolumeIndex::readArray(data, value_offset, value_count, values, "value") ||
        !SubvolumeIndex::checkConnections(connections, n))
        return false;

    assign(word, veclen, n, c, connections, coords, values);
    return true;
}

} // namespace orvi
