// The checks before the first write. Inputs are opened and closed again
// (a directory in the place of a file is refused too); the output
// directory is tested with faccessat, which leaves no probe behind.
#include "filter/filter_convert_checks.h"

#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_param.h"
#include "filter/readers/filter_reader_common.h"
#include "filter/readers/filter_ucdinp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <set>
#include <string>

namespace {

// `filename` opens for reading and is no directory; `what` says what the
// file is for in the message.
bool readable(const std::string& what)
{
    // Non-blocking, so that a FIFO in the place of a file does not stop
    // the check.
    const int fd = ::open(filename, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        filter_log(0, "can not open %s (%s): %s.\n", filename, what.c_str(), std::strerror(errno));
        return false;
    }
    struct stat info;
    const bool directory = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
    ::close(fd);
    if (directory) {
        filter_log(0, "can not open %s (%s): it is a directory.\n", filename, what.c_str());
        return false;
    }
    return true;
}

std::string step_text(int64_t step)
{
    return "step " + std::to_string(step);
}

int check_ucd_binary_steps()
{
    for (int64_t s = Fparam.start_step; s <= Fparam.end_step; s++) {
        if (!build_step_path(s) || !readable("the input of " + step_text(s)))
            return 255;
    }
    return 0;
}

// A table file named by several entries is opened once.
bool readable_once(std::set<std::string>& seen, const char* name, const std::string& what)
{
    if (!build_input_path(name))
        return false;
    if (!seen.insert(filename).second)
        return true;
    return readable(what);
}

int check_field_steps()
{
    std::set<std::string> seen;
    const bool uniform = std::strstr(Fparam.field, "uniform") != nullptr;
    // The coordinates: the first step's files of the table, or the
    // geometry file.
    if (!uniform && Fparam.coordfile[0][0] != '\0' && Fparam.stepf != nullptr) {
        for (int64_t a = 0; a < Fparam.nspace && a < 3; a++) {
            if (!readable_once(seen, Fparam.stepf[0].coord[a].fname, "the coordinates"))
                return 255;
        }
    } else if (!uniform && Fparam.coordfile[0][0] == '\0' && Fparam.geom_file[0] != '\0') {
        if (!readable_once(seen, Fparam.geom_file, "the coordinates"))
            return 255;
    }
    if (Fparam.in_prefix[0] != '\0') {
        for (int64_t s = Fparam.start_step; s <= Fparam.end_step; s++) {
            if (!build_step_path(s) || !readable("the values of " + step_text(s)))
                return 255;
        }
        return 0;
    }
    // The table's step i holds the values of step start_step + i.
    const int64_t steps = Fparam.end_step - Fparam.start_step + 1;
    if (Fparam.stepf == nullptr || steps > Fparam.nstep) {
        filter_log(0, "%s/%s describes %" PRId64 " steps; start_step %" PRId64 " to end_step %" PRId64
                      " asks for %" PRId64 ".\n",
                   Fparam.in_dir, Fparam.field_file, Fparam.stepf != nullptr ? Fparam.nstep : 0,
                   Fparam.start_step, Fparam.end_step, steps);
        return 255;
    }
    for (int64_t i = 0; i < steps; i++) {
        for (int k = 0; k < m_nkinds && k < Fparam.veclen; k++) {
            if (!readable_once(seen, Fparam.stepf[i].value[k].fname,
                               "the values of " + step_text(Fparam.start_step + i)))
                return 255;
        }
    }
    return 0;
}

}  // namespace

int check_output_directory()
{
    const char* dir = Fparam.out_dir;
    struct stat info;
    if (::stat(dir, &info) != 0) {
        filter_log(0, "the output directory %s does not exist: %s.\n", dir, std::strerror(errno));
        return 255;
    }
    if (!S_ISDIR(info.st_mode)) {
        filter_log(0, "the output directory %s is not a directory.\n", dir);
        return 255;
    }
    // Creating a file takes writing and searching the directory.
    if (::faccessat(AT_FDCWD, dir, W_OK | X_OK, AT_EACCESS) != 0) {
        filter_log(0, "can not create files in the output directory %s: %s.\n", dir,
                   std::strerror(errno));
        return 255;
    }
    return 0;
}

int check_step_inputs(const InputReader& reader)
{
    switch (reader.format) {
    case InputFormat::UcdBinary:
        return check_ucd_binary_steps();
    case InputFormat::UcdText:
        return check_ucd_ascii_steps(Fparam.start_step, Fparam.end_step);
    case InputFormat::Field:
        return check_field_steps();
    default:
        // STL reads one file with the geometry; PLOT3D opens every file
        // before the first block.
        return 0;
    }
}

bool output_file_system(uint64_t* block, uint64_t* free)
{
    struct statvfs fs;
    if (::statvfs(Fparam.out_dir, &fs) != 0 || fs.f_blocks == 0)
        return false;
    *block = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
    // The blocks kept for root are free to root alone.
    *free = uint64_t(::geteuid() == 0 ? fs.f_bfree : fs.f_bavail) * *block;
    return *block > 0;
}

int check_free_space(const char* what, uint64_t needed, uint64_t replaced, uint64_t free)
{
    filter_log(1, "|||| %s about %" PRIu64 " bytes, %" PRIu64 " free in %s, %" PRIu64
                  " in the files it replaces.\n",
               what, needed, free, Fparam.out_dir, replaced);
    if (needed <= free || needed - free <= replaced)
        return 0;
    filter_log(0, "%s about %" PRIu64 " bytes, but the file system of %s has %" PRIu64
                  " bytes free (%" PRIu64 " with the files the run would replace).\n",
               what, needed, Fparam.out_dir, free, free + replaced);
    return 255;
}
