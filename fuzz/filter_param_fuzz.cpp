// Arbitrary bytes as the filter's parameter file. Whatever is accepted
// leaves every text field terminated inside its array, a step format with
// one integer conversion, and the checked numbers in range.
#include "filter/filter_param.h"
#include "fuzz/FilterFuzzSupport.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool terminated(const char* field, size_t size)
{
    return std::memchr(field, '\0', size) != nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = filterfuzz::scratchDir() + "/run.param";
    filterfuzz::writeFile(path, data, size);
    filterfuzz::removeLogs();

    const int mpi = size > 0 && (data[0] & 1);
    const int result = read_parameters(path.c_str(), mpi != 0);
    const FilterParam& p = Fparam;
    const char* const fields[] = {p.in_dir, p.in_prefix, p.in_suffix, p.out_dir, p.out_prefix,
                                  p.out_suffix, p.field_file, p.geom_file, p.format, p.ucd_inp,
                                  p.tmp_dir, p.plot3d_config_file};
    for (const char* f : fields) {
        if (!terminated(f, 512))
            __builtin_trap();
    }
    if (result != 0)
        return 0;
    char name[512];
    if (p.file_type < 0 || p.file_type > 2 || p.out_num < 0 || p.blocksize < 1 ||
        p.blocksize > INT_MAX || p.n_layer > 8 || p.end_step < p.start_step ||
        p.nstep != p.end_step - p.start_step + 1 ||
        std::snprintf(name, sizeof name, p.format, INT_MIN) >= int(sizeof name))
        __builtin_trap();
    return 0;
}
