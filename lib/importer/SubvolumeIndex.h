// The fields of a converted data set's ".pfi" index (its layout in
// PfiLayout.h) that the sub-volume loaders use, read with every read
// checked, and the checked array reads the loaders share. Counts are
// validated before any arithmetic on them.
#pragma once

#include "lib/core/ValueArray.h"
#include "lib/importer/BinaryFile.h"
#include "lib/importer/PfiLayout.h"
#include "lib/object/AnyValueArray.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace orvi {

class SubvolumeIndex {
public:
    SubvolumeIndex();

    /// Opens "<prefix>.pfi" and reads its header: false after the report
    /// "Cannot read file '%s'." when it cannot be opened, or a report of
    /// the broken field (a short header, fewer than one sub-volume, a
    /// negative veclen, an index too short for its count tables).
    bool open(const std::string& prefix);
    /// False after a report when `subvolume` is outside 0..N-1.
    bool checkSubvolume(int subvolume) const;
    /// False after a report when `step` is outside the start..end steps.
    bool checkStep(int step) const;
    /// The node and cell counts of sub-volumes first..last (inclusive,
    /// within 0..N-1); false after a report on a short read or a negative
    /// count.
    bool counts(int first, int last, std::vector<std::uint64_t>& nodes,
                std::vector<std::uint64_t>& cells);

    /// Looks up the element-type code: the cell-type word, empty with the
    /// report "Unknown cell type '%d'." for codes without one; and the
    /// nodes per cell the filter writes for the code (0 beyond its codes).
    static void cellTypeOf(int code, std::string& word, unsigned& nodes_per_cell);

    /// Allocates `count` elements and reads them at `offset`; false after
    /// "Cannot allocate memory for the <what> data." or "File read error:
    /// <what> data.". `offset` of -1 reads at the current position.
    static bool readArray(BinaryFile& file, std::uint64_t offset, std::uint64_t count,
                          ValueArray<unsigned int>& array, const char* what);
    static bool readArray(BinaryFile& file, std::uint64_t offset, std::uint64_t count,
                          ValueArray<float>& array, const char* what);
    static bool readArray(BinaryFile& file, std::uint64_t offset, std::uint64_t count,
                          AnyValueArray& array, const char* what);
    /// False after a report when a connection entry is not below `nnodes`.
    static bool checkConnections(const ValueArray<unsigned int>& connections,
                                 std::uint64_t nnodes);
    /// The end of one array in a data file and the array's name.
    struct ArrayEnd {
        std::uint64_t end;
        const char* what;
    };
    /// Checks a data file's size before anything is allocated: false after
    /// "File read error: <what> data." for the first array that ends beyond
    /// the file, or after "The size of file '%s' does not match the index."
    /// when the file is not `expected` bytes long (another layout, such as
    /// mixed element types or a single selected component).
    static bool checkSize(BinaryFile& file, const std::string& name,
                          std::initializer_list<ArrayEnd> arrays, std::uint64_t expected);

    /// Sequential reads continue from here.
    static const std::uint64_t CurrentPosition = ~std::uint64_t(0);

    int elementType() const { return m_element_type; }
    int numberOfFiles() const { return m_number_of_files; }
    int veclen() const { return m_veclen; }
    int startStep() const { return m_start_step; }
    int endStep() const { return m_end_step; }
    int numberOfSubvolumes() const { return m_number_of_subvolumes; }

private:
    BinaryFile m_file;
    std::string m_name;
    PfiHeader m_header;
    int m_element_type;
    int m_number_of_files;
    int m_veclen;
    int m_start_step;
    int m_end_step;
    int m_number_of_subvolumes;
};

} // namespace orvi
