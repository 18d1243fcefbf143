// Arbitrary bytes as the filter's parameter file. Whatever is accepted
// leaves every text field terminated inside its array, a step format with
// one integer conversion, and the checked numbers in range.
#include "filter/filter_model.h"
#include "filter/filter_param.h"

#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// One scratch directory per process, for the input and the log files.
const std::string& scratchDir()
{
    static const std::string dir = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "param_fuzz_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        ::setenv("FILTER_LOGFILE", (pattern + "/log").c_str(), 1);
        ::setenv("FILTER_ERRFILE", (pattern + "/err").c_str(), 1);
        return pattern;
    }();
    static const int removal = std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(scratchDir(), ignored);
    });
    (void)removal;
    return dir;
}

bool terminated(const char* field, size_t size)
{
    return std::memchr(field, '\0', size) != nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = scratchDir() + "/run.param";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        std::abort();
    // The logs would grow without bound over a run.
    std::remove((scratchDir() + "/log.0000").c_str());
    std::remove((scratchDir() + "/err.0000").c_str());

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
