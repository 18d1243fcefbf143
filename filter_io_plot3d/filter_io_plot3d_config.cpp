// The PLOT3D configuration file: lines "<section>_<key>=<value>" without
// blanks around '=', '#' lines ignored. The section word selects the grid
// (coordinate), solution or function settings; the key is matched by
// substring against the known names. Tokens are scanned with field widths
// one wider than they may be, so that a longer token is seen and refused
// instead of cut; a value is bounded by the field it goes into (a file
// prefix of 1023 characters fits a line).
#include "filter_io_plot3d/filter_io_plot3d_config.h"

#include "filter/filter_log.h"
#include "filter/filter_param.h"
#include "filter_io_plot3d/filter_io_file_reader.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

Plot3dConfig sParams;

namespace {

constexpr int kLineMax = 2047;    // characters of a line
constexpr size_t kWordMax = 50;   // section word and key

void set_block_defaults(Plot3dConfigBlock* block, int kind, int num_vars)
{
    std::memset(block->file_prefix, 0, 512);
    std::memset(block->file_suffix, 0, sizeof block->file_suffix);
    block->iblanks = 0;
    block->read_mode = 0;
    block->precision = 3;
    block->use_bytecount = 1;
    block->endian = 0;
    block->section_kind = kind;
    block->num_vars = num_vars;
    block->use_blockcount = 1;
    block->file_given = 0;
}

[[noreturn]] void refuse(const char* path, const char* line, const char* why)
{
    filter_log(0, "PLOT3D config %s: %s: %s\n", path, why, line);
    filter_io_fatal("Malformed PLOT3D config file", __LINE__, __FILE__);
}

// Copies `value` into a field of `size` bytes; refuses a value that does
// not fit.
void set_text(char* field, size_t size, const char* value, const char* path, const char* line)
{
    if (std::strlen(value) >= size) {
        char why[64];
        std::snprintf(why, sizeof why, "value longer than %zu characters", size - 1);
        refuse(path, line, why);
    }
    std::snprintf(field, size, "%s", value);
}

// Applies one "<key>=<value>" to `block`; every known name the key holds
// takes effect.
void apply_setting(Plot3dConfigBlock* block, const char* key, const char* value,
                   const char* path, const char* line)
{
    if (std::strstr(key, "field_type"))
        set_text(sParams.field_type, sizeof sParams.field_type, value, path, line);
    if (std::strstr(key, "file_prefix")) {
        set_text(block->file_prefix, sizeof block->file_prefix, value, path, line);
        block->file_given = 1;
    }
    if (std::strstr(key, "file_suffix")) {
        set_text(block->file_suffix, sizeof block->file_suffix, value, path, line);
        block->file_given = 1;
    }
    if (std::strstr(key, "mode_iblanks") && value[0] == '1')
        block->iblanks = 1;
    if (std::strstr(key, "mode_endian") && (value[0] == 'b' || value[0] == 'B'))
        block->endian = 1;
    if (std::strstr(key, "read_mode") && (value[0] == 'b' || value[0] == 'B'))
        block->read_mode = 1;
    if (std::strstr(key, "mode_precision") && (value[0] == 'f' || value[0] == 'F'))
        block->precision = 2;
    if (std::strstr(key, "mode_usebytecount") && value[0] == '0')
        block->use_bytecount = 0;
    if (std::strstr(key, "mode_useblockcount") && value[0] == '0')
        block->use_blockcount = 0;
    if (std::strstr(key, "num_vars")) {
        // The leading decimal integer, as atol takes it, within int range.
        errno = 0;
        const long n = std::strtol(value, nullptr, 10);
        if (errno != 0 || n < INT_MIN || n > INT_MAX)
            refuse(path, line, "num_vars out of range");
        block->num_vars = static_cast<int>(n);
    }
}

// One line (newline included when it has one): skipped, or applied.
void read_line(const char* line, const char* path)
{
    if (line[0] == '#')
        return;
    char section[kWordMax + 2] = "";
    char key[kWordMax + 2] = "";
    // The whole line fits: the value is refused by the field it goes into.
    char value[kLineMax + 1] = "";
    const int found = std::sscanf(line, "%51[a-zA-Z]_%51[a-zA-Z_]=%2047s", section, key, value);
    if ((found >= 1 && std::strlen(section) > kWordMax) ||
        (found >= 2 && std::strlen(key) > kWordMax))
        refuse(path, line, "section word or key longer than 50 characters");
    if (found != 3)
        return;

    Plot3dConfigBlock* block;
    if (std::strstr(section, "coordinate"))
        block = &sParams.coordinate;
    else if (std::strstr(section, "solution"))
        block = &sParams.solution;
    else if (std::strstr(section, "function"))
        block = &sParams.function;
    else
        return;
    apply_setting(block, key, value, path, line);
}

}  // namespace

void plot3d_config_initializeConfig()
{
    set_block_defaults(&sParams.coordinate, 0, 3);
    set_block_defaults(&sParams.solution, 1, 5);
    set_block_defaults(&sParams.function, 2, 0);
    std::memset(sParams.field_type, 0, sizeof sParams.field_type);
    std::snprintf(sParams.field_type, sizeof sParams.field_type, "irregular");
}

void plot3d_config_dumpConfigBlock(const Plot3dConfigBlock* section)
{
    filter_log(1, "##\t grid_file_prefix:%s \n", section->file_prefix);
    filter_log(1, "##\t grid_file_suffix:%s \n", section->file_suffix);
    filter_log(1, "##\t  has_iblanks: %i \n", section->iblanks);
    filter_log(1, "##\t  readmode: %i \n", section->read_mode);
    filter_log(1, "##\t  precision: %i \n", section->precision);
    filter_log(1, "##\t  use bytecount: %i \n", section->use_bytecount);
    filter_log(1, "##\t  num vars: %i \n", section->num_vars);
    filter_log(1, "##\t  read grid: %i \n", section->num_vars);
}

int plot3d_config_read()
{
    char path[sizeof Fparam.in_dir + sizeof Fparam.plot3d_config_file + 1];
    std::snprintf(path, sizeof path, "%s/%s", Fparam.in_dir, Fparam.plot3d_config_file);
    FILE* file = std::fopen(path, "r");
    if (file == nullptr) {
        filter_log(0, "can not open PLOT3D config: %s .\n", path);
        filter_io_fatal("Cannot open config file.", __LINE__, __FILE__);
    }
    filter_log(1, "Reading PLOT3D config file:%s\n", path);
    plot3d_config_initializeConfig();

    char line[kLineMax + 1];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (std::strchr(line, '\n') == nullptr) {
            // Longer than a line may be, unless only the newline is left.
            const int next = std::fgetc(file);
            if (next != '\n' && next != EOF) {
                if (line[0] != '#') {
                    std::fclose(file);
                    refuse(path, line, "line longer than 2047 characters");
                }
                int c = next;
                while (c != '\n' && c != EOF)
                    c = std::fgetc(file);
            }
        }
        read_line(line, path);
    }
    std::fclose(file);

    filter_log(1, "## PLOT3D Coordinate params:\n");
    plot3d_config_dumpConfigBlock(&sParams.coordinate);
    filter_log(1, "## PLOT3D Solution params:\n");
    plot3d_config_dumpConfigBlock(&sParams.solution);
    filter_log(1, "## PLOT3D Function params:\n");
    plot3d_config_dumpConfigBlock(&sParams.function);

    // The solution reader delivers the five arrays of the PLOT3D solution
    // format; the model counts num_vars components for them.
    if (sParams.solution.file_given && sParams.solution.num_vars != 5) {
        filter_log(0, "PLOT3D config %s: solution_num_vars is %i; solution files hold 5 "
                      "variables per point\n",
                   path, sParams.solution.num_vars);
        filter_io_fatal("Unsupported solution num_vars", __LINE__, __FILE__);
    }
    return 0;
}
