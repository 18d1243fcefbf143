// The component sections' headers of an AVS UCD binary file: read and
// checked, logged, passed over with their data, and stored into the
// component tables.
#include "filter/readers/filter_ucdbin_file.h"

#include "filter/filter_log.h"
#include "filter/filter_mesh.h"

#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

namespace ucdbin {

// Reads the data type record, then one header record per component, checking each value before it
// is used. `h.kinds` is added to and not reset here, so `h` must come in fresh, and on false it
// may be partly filled.
bool read_section_headers(UcdFile& file, const char* section, const char* table, int count,
                          SectionHeaders& h)
{
    const std::string what = std::string("the ") + section + " component";
    h.count = count;
    if (!file.int_record(h.datatype, (what + " data type record").c_str()))
        return false;
    if (h.datatype < 1 || h.datatype > 4) {
        filter_log(0, "%s : unknown data type %d in the %s component section.\n", file.path(),
                   h.datatype, section);
        return false;
    }
    // The name and unit take 16 bytes each and the veclen 4, which makes 36; data types 1 and 2
    // add a 4-byte null flag and a 4-byte null value, which makes 44.
    const int64_t header = h.datatype <= 2 ? 44 : 36;
    // Checked before the tables are sized, so a corrupt count is refused rather than turned into a
    // huge allocation.
    if (!file.fits(count, header, (what + " headers").c_str()))
        return false;
    try {
        h.names.resize(16 * size_t(count));
        h.units.resize(16 * size_t(count));
        h.veclens.resize(size_t(count));
        h.flags.resize(size_t(count));
        h.nulls.resize(size_t(count));
    } catch (const std::bad_alloc&) {
        filter_log(0, "can not allocate memory(%s_name).\n", table);
        return false;
    }
    for (int c = 0; c < count; ++c) {
        unsigned char record[44];
        if (!file.record(record, header, (what + " headers").c_str()))
            return false;
        std::memcpy(h.names.data() + 16 * c, record, 16);
        std::memcpy(h.units.data() + 16 * c, record + 16, 16);
        const int veclen = int_at(record + 32);
        if (veclen < 0) {
            filter_log(0, "%s : invalid veclen %d of %s component %d.\n", file.path(), veclen,
                       section, c);
            return false;
        }
        h.veclens[c] = veclen;
        if (h.datatype <= 2) {
            float null;
            std::memcpy(&null, record + 40, 4);
            to_host_order(&null, 1);
            h.flags[c] = int_at(record + 36);
            h.nulls[c] = null;
        } else {
            // Sparse headers carry no flag or null value. Rows without an entry are filled with
            // `SparseNull`, and the flag set here keeps them out of the averages and the value
            // ranges.
            h.flags[c] = 1;
            h.nulls[c] = SparseNull;
        }
        // One row of the section's kinds must fit in the file: the sparse
        // layouts need no bytes for the kinds of a component without
        // entries, so their veclens are bounded by nothing else.
        h.kinds += veclen;
        if (h.kinds > INT_MAX || 4 * h.kinds > file.size()) {
            filter_log(0, "%s : invalid kind count %" PRId64 " of the %s components.\n",
                       file.path(), h.kinds, section);
            return false;
        }
    }
    return true;
}

// Must step over exactly the records that `read_section_data` reads for the same data type, or the
// next section would be read from the wrong place.
bool skip_section_data(UcdFile& file, const char* section, int64_t rows, const SectionHeaders& h)
{
    const std::string what = std::string("the ") + section + " component";
    // With 10 rows and 4 kinds, type 1 is 10 records of 16 bytes (one per row) and type 2 is 4
    // records of 40 bytes (one per kind).
    switch (h.datatype) {
    case 1:
        return file.skip(rows, 4 * h.kinds, (what + " value records").c_str());
    case 2:
        return file.skip(h.kinds, 4 * rows, (what + " value records").c_str());
    default:
        // The size of sparse data is known only from the count record ahead of each component, so
        // the components are passed over one by one.
        for (int c = 0; c < h.count; ++c) {
            int count = 0;
            if (!read_count(file, count, (what + " sparse count record").c_str(),
                            "sparse count"))
                return false;
            const int64_t veclen = h.veclens[c];
            // For 5 entries of veclen 3, type 3 has 5 records of 16 bytes, each a number and its
            // values; type 4 has one 20-byte record of numbers, then 3 value records of 20 bytes.
            if (h.datatype == 3) {
                if (!file.skip(count, 4 + 4 * veclen, (what + " sparse records").c_str()))
                    return false;
            } else if (!file.skip(1, 4 * int64_t(count), (what + " sparse number record").c_str()) ||
                       !file.skip(veclen, 4 * int64_t(count),
                                  (what + " sparse value records").c_str())) {
                return false;
            }
        }
        return true;
    }
}

void log_headers(const SectionHeaders& h)
{
    for (int c = 0; c < h.count; ++c) {
        // The stored texts are 16 bytes wide; the extra byte leaves room for a terminator.
        char name[17], unit[17];
        SectionHeaders::text(h.names, c, name);
        SectionHeaders::text(h.units, c, unit);
        filter_log(1, "||||  i  : %2d\n", c);
        filter_log(1, "||||  component_name    : %s\n", name);
        filter_log(1, "||||  unit              : %s\n", unit);
        filter_log(1, "||||  veclen            : %10d\n", h.veclens[c]);
        filter_log(1, "||||  null_flag         : %10d\n", h.flags[c]);
        filter_log(1, "||||  null_data         : %10.5f\n", double(h.nulls[c]));
    }
}

// Nothing is checked against the table sizes here: `read_step_section` calls this only after the
// count and veclens have matched the first step's.
void store_headers(const SectionHeaders& h, int first_component, int first_kind)
{
    int kind = first_kind;
    for (int c = 0; c < h.count; ++c) {
        const int component = first_component + c;
        std::memcpy(pm_names[component], h.names.data() + 16 * c, 16);
        std::memcpy(pm_units[component], h.units.data() + 16 * c, 16);
        m_veclens[component] = h.veclens[c];
        // The tables hold one flag and null value per kind, so a component's pair is repeated over
        // its veclen: with `first_kind` 5 and veclens 3 and 1, component 0 fills kinds 5 to 7 and
        // component 1 fills kind 8.
        for (int k = 0; k < h.veclens[c]; ++k, ++kind) {
            m_nullflags[kind] = h.flags[c];
            m_nulldatas[kind] = h.nulls[c];
        }
    }
}

}  // namespace ucdbin
