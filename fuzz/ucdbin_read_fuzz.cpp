// Arbitrary bytes as an AVS UCD binary geometry file and a later step file:
// the first four bytes (little-endian) give the length of the first file,
// the rest holds the first file and then the second. The geometry and both
// steps are read as the driver reads them; an accepted geometry must leave
// arrays that agree with its counts.
#include "filter/filter_byteorder.h"
#include "filter/filter_mesh.h"
#include "filter/filter_param.h"
#include "filter/readers/filter_ucdbin.h"
#include "fuzz/FilterFuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace filterfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& dir = scratchDir();
    if (size < 4)
        return 0;
    uint32_t first = 0;
    std::memcpy(&first, data, 4);
    const size_t first_size = first < size - 4 ? first : size - 4;
    writeFile(dir + "/fuzz00000.ucd", data + 4, first_size);
    writeFile(dir + "/fuzz00001.ucd", data + 4 + first_size, size - 4 - first_size);
    removeLogs();

    resetModel();
    set_default_param();
    ENDIAN = 0;
    m_elementsize = ucd_elementsize;
    std::snprintf(Fparam.in_dir, sizeof Fparam.in_dir, "%s", dir.c_str());
    std::snprintf(Fparam.in_prefix, sizeof Fparam.in_prefix, "fuzz");
    std::snprintf(Fparam.in_suffix, sizeof Fparam.in_suffix, ".ucd");
    Fparam.start_step = 0;
    Fparam.end_step = 1;
    if (read_ucdbin_geom() == 0) {
        int64_t connections = 0;
        for (int64_t e = 0; e < m_nelements; ++e)
            connections += ucd_elementsize[m_elemtypes[e]];
        int64_t kinds = 0;
        for (int c = 0; c < m_ncomponents; ++c)
            kinds += m_veclens[c];
        const bool consistent = m_nnodes > 0 && m_nelements > 0 && m_coords && m_ids &&
                                m_connections && connections == m_connectsize &&
                                m_nkinds == m_nnodekinds + m_nelemkinds && kinds == m_nkinds &&
                                m_ncomponents == m_nnodecomponents + m_nelemcomponents &&
                                m_filesize == int64_t(first_size);
        if (!consistent)
            __builtin_trap();
        if (prepareValues(2, m_nelemcomponents != 0) && read_ucdbin_data(0) == 0)
            read_ucdbin_data(1);
    }
    resetModel();
    return 0;
}
