// Arbitrary bytes as an STL file, read as ASCII and then as binary STL; an
// accepted file must give a triangle model of three nodes per facet.
#include "filter/filter_byteorder.h"
#include "filter/filter_mesh.h"
#include "filter/filter_param.h"
#include "filter/readers/filter_io_stl.h"
#include "fuzz/FilterFuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace filterfuzz;

namespace {

void checkModel()
{
    const bool consistent = m_nelements == number_of_facets && m_nnodes == 3 * m_nelements &&
                            m_connectsize == m_nnodes && m_types[2] == number_of_facets;
    if (!consistent)
        __builtin_trap();
    for (int64_t i = 0; i < m_connectsize; ++i)
        if (m_connections[i] != i + 1)
            __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& dir = scratchDir();
    writeFile(dir + "/fuzz.stl", data, size);
    removeLogs();
    set_default_param();
    ENDIAN = 0;
    std::snprintf(Fparam.in_dir, sizeof Fparam.in_dir, "%s", dir.c_str());
    std::snprintf(Fparam.geom_file, sizeof Fparam.geom_file, "fuzz.stl");
    for (int binary = 0; binary < 2; ++binary) {
        resetModel();
        if ((binary ? stl_bin_read_geom() : stl_ascii_read_geom()) == 0 && setup_stl_geom() == 0)
            checkModel();
    }
    resetModel();
    return 0;
}
