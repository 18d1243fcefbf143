// Arbitrary bytes as a multi-step AVS UCD text file, read as the driver
// reads it: the file, the geometry after step 1 with the component tables,
// then up to three steps. An accepted geometry and data block must leave
// arrays that agree with their counts.
#include "filter/filter_byteorder.h"
#include "filter/filter_mesh.h"
#include "filter/filter_param.h"
#include "filter/readers/filter_ucdinp.h"
#include "fuzz/FilterFuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace filterfuzz;

namespace {

// The model cleared, with the text reader's file closed.
void resetReader()
{
    if (m_ucd_ascii_fp)
        std::fclose(m_ucd_ascii_fp);
    m_ucd_ascii_fp = nullptr;
    resetModel();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& dir = scratchDir();
    writeFile(dir + "/fuzz.inp", data, size);
    removeLogs();

    resetReader();
    set_default_param();
    ENDIAN = 0;
    m_elementsize = ucd_elementsize;
    std::snprintf(Fparam.in_dir, sizeof Fparam.in_dir, "%s", dir.c_str());
    std::snprintf(Fparam.ucd_inp, sizeof Fparam.ucd_inp, "fuzz.inp");
    Fparam.start_step = 1;
    Fparam.end_step = 3;
    if (read_inp_file() == 0 && skip_ucd_ascii(1) == 0 && read_ucd_ascii_geom() == 0) {
        int64_t connections = 0;
        for (int64_t e = 0; e < m_nelements; ++e)
            connections += ucd_elementsize[m_elemtypes[e]];
        if (connections != m_connectsize || m_nnodes < 1)
            __builtin_trap();
        if (read_ucd_ascii_value(-1) == 0) {
            int64_t kinds = 0;
            for (int c = 0; c < m_ncomponents; ++c)
                kinds += m_veclens[c];
            if (kinds != m_nkinds || m_nkinds != m_nnodekinds + m_nelemkinds ||
                m_ncomponents != m_nnodecomponents + m_nelemcomponents)
                __builtin_trap();
            std::rewind(m_ucd_ascii_fp);
            if (prepareValues(3, m_nelemkinds != 0)) {
                for (int s = 1; s <= 3; ++s) {
                    if (skip_ucd_ascii(s) != 0)
                        break;
                    if ((m_cycle_type == 1 || s == 1) && skip_ucd_ascii_geom() != 0)
                        break;
                    if (read_ucd_ascii_value(s) != 0)
                        break;
                }
            }
        }
    }
    resetModel();
    return 0;
}
