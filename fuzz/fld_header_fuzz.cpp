// Arbitrary bytes as an AVS field header, read as the driver reads it. An
// accepted header leaves a step-file table of `nstep` steps whose texts end
// inside their fields and whose numbers are in range, and model counts that
// agree with the dimensions.
#include "filter/filter_mesh.h"
#include "filter/filter_param.h"
#include "filter/readers/filter_avsfld.h"
#include "fuzz/FilterFuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool terminated(const char* field, size_t size)
{
    return std::memchr(field, '\0', size) != nullptr;
}

void checkRecord(const StepFile& r)
{
    if (!terminated(r.fname, sizeof r.fname) || !terminated(r.ftype, sizeof r.ftype) ||
        r.skip < 0 || r.offset < 0 || r.stride < 1)
        __builtin_trap();
}

void checkAccepted()
{
    const FilterParam& p = Fparam;
    if (!p.stepf || p.nstep < 1 || p.nspace < 1 || p.nspace > 3 || p.veclen < 1 ||
        (p.ndim != 2 && p.ndim != 3) || !terminated(p.data, sizeof p.data) ||
        !terminated(p.field, sizeof p.field) || !terminated(p.valuefile, sizeof p.valuefile))
        __builtin_trap();
    const int64_t nodes = p.dim1 * p.dim2 * (p.ndim == 3 ? p.dim3 : 1);
    if (m_nnodes != nodes || m_nkinds != p.veclen || m_connectsize != m_elemcoms * m_nelements)
        __builtin_trap();
    for (int64_t s = 0; s < p.nstep; ++s) {
        for (int64_t k = 0; k < p.nspace; ++k)
            checkRecord(p.stepf[s].coord[k]);
        for (int64_t k = 0; k < p.veclen; ++k)
            checkRecord(p.stepf[s].value[k]);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& dir = filterfuzz::scratchDir();
    filterfuzz::writeFile(dir + "/fuzz.fld", data, size);
    filterfuzz::removeLogs();

    set_default_param();
    std::snprintf(Fparam.in_dir, sizeof Fparam.in_dir, "%s", dir.c_str());
    std::snprintf(Fparam.field_file, sizeof Fparam.field_file, "fuzz.fld");
    if (read_fld_file() == 0)
        checkAccepted();
    free_fld_table();
    return 0;
}
