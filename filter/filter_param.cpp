// Reads the filter's parameter file. Every non-comment line is tested for
// the key names by substring, over the whole line and in a fixed order, so a
// longer name is tested before a name it contains; the first name found
// decides. The value is the text after the first "=" without blanks; a
// number key takes a whole number alone. A line that names no key is
// warned about and ignored.
#include "filter/filter_param.h"

#include "filter/filter_comm.h"
#include "filter/filter_failure.h"
#include "filter/filter_log.h"
#include "filter/filter_ranks.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// What a key sets.
enum class Key {
    StlAscii, StlBin, Plot3dConfig, VtkFile, VtkInPrefix, VtkInSuffix, InPrefix, InSuffix,
    OutPrefix, OutSuffix, Format, InDir, OutDir, FieldFile, GeomFile, UcdInp, StartStep,
    EndStep, NLayer, ElemAve, OutNum, FileType, Component, NodeSearch, HeadFoot, AvsUcd,
    MpiVolumeDiv, MpiStepDiv, MpiDiv, MultiElementType, TempDelete, BlockSize,
};

// The groups the usage text lists the keys in, in its order.
enum class Group { Input, UcdBinary, UcdText, Field, Stl, Plot3d, Vtk, Output, Mpi };

struct KeyName {
    const char* name;
    Key key;
    bool number;  // the value must be a whole number
    Group group;
    const char* default_value;
    const char* meaning;
};

// In the order they are tested.
const KeyName kKeys[] = {
    {"stl_ascii_file", Key::StlAscii, false, Group::Stl, "", "ASCII STL file in in_dir"},
    {"stl_bin_file", Key::StlBin, false, Group::Stl, "", "binary STL file in in_dir"},
    {"plot3d_config_file", Key::Plot3dConfig, false, Group::Plot3d, "",
     "file in in_dir naming grid, solution, function files"},
    {"vtk_file", Key::VtkFile, false, Group::Vtk, "", "VTK file"},
    {"vtk_in_prefix", Key::VtkInPrefix, false, Group::Vtk, "", "VTK file names begin with it"},
    {"vtk_in_suffix", Key::VtkInSuffix, false, Group::Vtk, "", "VTK file names end with it"},
    {"in_prefix", Key::InPrefix, false, Group::UcdBinary, "", "input file names begin with it"},
    {"in_suffix", Key::InSuffix, false, Group::UcdBinary, "", "input file names end with it"},
    {"out_prefix", Key::OutPrefix, false, Group::Output, "",
     "output names begin with it (required; a last \".\" is dropped)"},
    {"out_suffix", Key::OutSuffix, false, Group::Output, "",
     "logged only (a first \".\" is dropped)"},
    {"format", Key::Format, false, Group::Input, "%05d",
     "printf format of the step number in file names"},
    {"in_dir", Key::InDir, false, Group::Input, ".", "directory of the input files"},
    {"out_dir", Key::OutDir, false, Group::Output, ".", "directory of the output and temporaries"},
    {"field_file", Key::FieldFile, false, Group::Field, "", "AVS field header in in_dir"},
    {"geom_file", Key::GeomFile, false, Group::Field, "", "coordinate file of the grid"},
    {"ucd_inp", Key::UcdInp, false, Group::UcdText, "",
     "AVS UCD text file of every step, in in_dir"},
    {"start_step", Key::StartStep, true, Group::Input, "0", "first time step"},
    {"end_step", Key::EndStep, true, Group::Input, "0", "last time step (inclusive)"},
    {"n_layer", Key::NLayer, true, Group::Output, "0",
     "octree depth: 8^n_layer sub-volumes (8 at most)"},
    {"layer_number", Key::NLayer, true, Group::Output, "0", "same as n_layer"},
    {"element_average", Key::ElemAve, true, Group::Output, "0",
     "elements per sub-volume that set an unset n_layer"},
    {"ave_element", Key::ElemAve, true, Group::Output, "0", "same as element_average"},
    {"file_number", Key::OutNum, true, Group::Output, "0",
     "files of file type 1 (0: one per sub-volume)"},
    {"output_number", Key::OutNum, true, Group::Output, "0", "same as file_number"},
    {"file_type", Key::FileType, true, Group::Output, "0",
     "0 ORVIML documents, 1 grouped files, 2 step files"},
    {"output_type", Key::FileType, true, Group::Output, "0", "same as file_type"},
    {"component", Key::Component, true, Group::Output, "-1",
     "the one component written, from 0; negative: all"},
    {"nodesearch", Key::NodeSearch, true, Group::UcdBinary, "0",
     "1: renumber node ids (the readers set it when needed)"},
    {"headfoot", Key::HeadFoot, true, Group::Output, "0",
     "markers of the unused whole-model UCD writer"},
    {"avsucd", Key::AvsUcd, true, Group::Field, "0",
     "1: also keep ids, materials and element types"},
    {"mpi_volume_div", Key::MpiVolumeDiv, true, Group::Mpi, "-1",
     "groups over the sub-volumes (both: product = processes)"},
    {"mpi_step_div", Key::MpiStepDiv, true, Group::Mpi, "-1",
     "groups over the steps (both: product = processes)"},
    {"mpi_div", Key::MpiDiv, true, Group::Mpi, "2",
     "without both: 1 split sub-volumes, 2 steps, else pick"},
    {"multi_element_type", Key::MultiElementType, true, Group::UcdBinary, "0",
     "1: convert a mix of element types type by type"},
    {"temp_delete", Key::TempDelete, true, Group::UcdBinary, "1",
     "0: keep the element-type temporaries in out_dir"},
    {"blocksize", Key::BlockSize, true, Group::Input, "1024000",
     "items the readers read at a time"},
};

// Whether a number key's field holds 8 bits (the flags and switches); the
// other number fields hold 32.
bool is_8bit_key(Key key)
{
    return key == Key::FileType || key == Key::NodeSearch || key == Key::HeadFoot ||
           key == Key::AvsUcd || key == Key::MpiDiv || key == Key::MultiElementType ||
           key == Key::TempDelete;
}

bool is_mpi_key(Key key)
{
    return key == Key::MpiVolumeDiv || key == Key::MpiStepDiv || key == Key::MpiDiv;
}

constexpr size_t kMaxLine = 511;

// The decimal integer at the start of `text` (blanks skipped, optional
// sign, digits up to the first other character; 0 without digits), exactly
// modulo 2^64, and whether it fits in 64 bits.
struct Number {
    int64_t value;
    bool fits;
};

Number parse_number(const char* text)
{
    while (std::isspace(static_cast<unsigned char>(*text)))
        text++;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    uint64_t magnitude = 0;
    bool fits = true;
    for (; *text >= '0' && *text <= '9'; text++) {
        const uint64_t digit = static_cast<uint64_t>(*text - '0');
        if (magnitude > (UINT64_MAX - digit) / 10)
            fits = false;
        magnitude = magnitude * 10 + digit;
    }
    if (magnitude > static_cast<uint64_t>(INT64_MAX) + (negative ? 1u : 0u))
        fits = false;
    const uint64_t bits = negative ? 0 - magnitude : magnitude;
    return {static_cast<int64_t>(bits), fits};
}

// True when `text` holds one decimal integer and nothing else: blanks, an
// optional sign, digits, blanks (a carriage return ends a line too).
bool whole_number(const char* text)
{
    while (*text == ' ' || *text == '\t')
        text++;
    if (*text == '+' || *text == '-')
        text++;
    if (*text < '0' || *text > '9')
        return false;
    while (*text >= '0' && *text <= '9')
        text++;
    while (*text == ' ' || *text == '\t' || *text == '\r')
        text++;
    return *text == '\0';
}

// A line that changes nothing: empty, or blanks alone.
bool blank_line(const std::string& line)
{
    return line.find_first_not_of(" \t\r") == std::string::npos;
}

// A warning about the parameter file, in the log and, once per job (the
// launcher's rank 0 of an MPI job), on standard error.
void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));

void warn(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    filter_log(1, "warning: %s", text);
    if (filter_launcher_rank() == 0) {
        std::fprintf(stderr, "%s: warning: %s", filter_program, text);
        std::fflush(stderr);
    }
}

// The number cut to 32 bits (two's complement).
int32_t cut32(const Number& n)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(n.value)));
}

signed char cut8(const Number& n)
{
    return static_cast<signed char>(static_cast<uint8_t>(static_cast<uint64_t>(n.value)));
}

void copy_value(char* field, const std::string& value)
{
    std::snprintf(field, 512, "%s", value.c_str());
}

// True when `format` holds exactly one conversion of an int ("%%" aside):
// flags, a width and one of d, i, u, x, and its result fits a 512-byte name.
bool valid_step_format(const char* format)
{
    int conversions = 0;
    for (const char* p = format; *p != '\0'; p++) {
        if (*p != '%')
            continue;
        p++;
        if (*p == '%')
            continue;
        while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr)
            p++;
        while (*p >= '0' && *p <= '9')
            p++;
        if (*p == '\0' || std::strchr("diux", *p) == nullptr)
            return false;
        conversions++;
    }
    if (conversions != 1)
        return false;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int length = std::snprintf(nullptr, 0, format, INT_MIN);
#pragma GCC diagnostic pop
    return length >= 0 && length < 512;
}

void log_parameters()
{
    const FilterParam& p = Fparam;
    filter_log(1, "NEW:param->input_format     : %i\n", p.input_format);
    filter_log(1, "param->in_dir     : %s\n", p.in_dir);
    filter_log(1, "param->in_prefix  : %s\n", p.in_prefix);
    filter_log(1, "param->in_suffix  : %s\n", p.in_suffix);
    filter_log(1, "param->out_dir    : %s\n", p.out_dir);
    filter_log(1, "param->out_prefix : %s\n", p.out_prefix);
    filter_log(1, "param->out_suffix : %s\n", p.out_suffix);
    filter_log(1, "param->tmp_dir    : %s\n", p.tmp_dir);
    filter_log(1, "param->format     : %s\n", p.format);
    filter_log(1, "param->start_step : %d\n", static_cast<int>(p.start_step));
    filter_log(1, "param->end_step   : %d\n", static_cast<int>(p.end_step));
    filter_log(1, "param->n_layer    : %d\n", static_cast<int>(p.n_layer));
    filter_log(1, "param->elem_ave   : %d\n", static_cast<int>(p.elem_ave));
    filter_log(1, "param->file_type  : %d\n", p.file_type);
    filter_log(1, "param->out_num    : %d\n", static_cast<int>(p.out_num));
    filter_log(1, "param->field_file : %s\n", p.field_file);
    filter_log(1, "param->ucd_inp    : %s\n", p.ucd_inp);
    filter_log(1, "param->geom_file  : %s\n", p.geom_file);
    filter_log(1, "param->avsucd     : %d\n", p.avsucd);
    filter_log(1, "param->mpi_div          : %d\n", p.mpi_div);
    filter_log(1, "param->mpi_volume_div   : %d\n", p.mpi_volume_div);
    filter_log(1, "param->mpi_step_div     : %d\n", p.mpi_step_div);
    filter_log(1, "param->mult_element_type: %d\n", p.mult_element_type);
    filter_log(1, "param->temp_delete      : %d\n", p.temp_delete);
    filter_log(1, "param->blocksize        : %d\n", static_cast<int>(p.blocksize));
    // The keys the lines above leave out.
    filter_log(1, "param->component        : %d\n", static_cast<int>(p.component));
    filter_log(1, "param->nodesearch       : %d\n", p.nodesearch);
    filter_log(1, "param->headfoot         : %d\n", p.headfoot);
    filter_log(1, "param->plot3d_config_file: %s\n", p.plot3d_config_file);
}

}  // namespace

void print_parameter_keys(FILE* out, bool mpi_build)
{
    struct Heading {
        Group group;
        const char* title;
    };
    const Heading headings[] = {
        {Group::Input, "Input, every format"},
        {Group::UcdBinary,
         "AVS UCD binary, the default input: IN_DIR/IN_PREFIX<step>IN_SUFFIX a step"},
        {Group::UcdText, "AVS UCD text"},
        {Group::Field, "AVS field (a structured grid)"},
        {Group::Stl, "STL"},
        {Group::Plot3d, "PLOT3D"},
        {Group::Vtk, "VTK (refused: not in this build)"},
        {Group::Output, "Output"},
        {Group::Mpi, mpi_build ? "MPI split" : "MPI split (dravo_filter_mpi only; ignored here)"},
    };
    // The names as a line is tested for them, wrapped at 78 columns.
    std::string line = " ";
    for (const KeyName& k : kKeys) {
        if (line.size() + 1 + std::strlen(k.name) > 78) {
            std::fprintf(out, "%s\n", line.c_str());
            line = " ";
        }
        line += std::string(" ") + k.name;
    }
    std::fprintf(out, "%s\n", line.c_str());
    for (const Heading& h : headings) {
        std::fprintf(out, "\n%s\n", h.title);
        for (const KeyName& k : kKeys) {
            if (k.group != h.group)
                continue;
            const std::string setting = std::string(k.name) + "=" + k.default_value;
            std::fprintf(out, "  %-21s %s\n", setting.c_str(), k.meaning);
        }
    }
}

void set_default_param()
{
    std::memset(&Fparam, 0, sizeof Fparam);
    std::strcpy(Fparam.in_dir, ".");
    std::strcpy(Fparam.out_dir, ".");
    std::strcpy(Fparam.format, "%05d");
    std::strcpy(Fparam.tmp_dir, "..");
    Fparam.component = -1;
    Fparam.mpi_volume_div = -1;
    Fparam.mpi_step_div = -1;
    Fparam.mpi_div = 2;
    Fparam.temp_delete = 1;
    Fparam.blocksize = 1024000;
    Fparam.nstep = 1;
}

int read_parameters(const char* path, bool mpi_keys)
{
    set_default_param();
    FILE* fp = std::fopen(path, "r");
    if (fp == nullptr) {
        const int error = errno;
        std::printf("can not open %s .\n", path);
        filter_log(0, "can not open the parameter file %s: %s.\n", path, std::strerror(error));
        return 255;
    }

    bool structured = false;
    int64_t blocksize_given = Fparam.blocksize;
    int result = 0;
    int line_number = 0;
    std::string line;
    for (int c = 0; c != EOF && result == 0;) {
        line.clear();
        while ((c = std::fgetc(fp)) != EOF && c != '\n')
            line.push_back(static_cast<char>(c));
        if (c == EOF && line.empty())
            break;
        line_number++;
        if (line.size() > kMaxLine) {
            filter_log(0, "line %d of %s is longer than %d characters.\n", line_number, path,
                       static_cast<int>(kMaxLine));
            result = 255;
            break;
        }
        // The line's text ends at a NUL byte, as a C string would.
        line.resize(std::strlen(line.c_str()));
        if (line.empty() || line[0] == '#' || blank_line(line))
            continue;

        const KeyName* found = nullptr;
        for (const KeyName& k : kKeys) {
            if (line.find(k.name) != std::string::npos) {
                found = &k;
                break;
            }
        }
        // Only a "#" in the first column makes a comment; an indented one
        // that names no key changes nothing either.
        const bool indented_hash = line[line.find_first_not_of(" \t")] == '#';
        std::string shown = line;
        if (!shown.empty() && shown.back() == '\r')
            shown.pop_back();
        if (found == nullptr) {
            if (!indented_hash)
                warn("line %d of %s names no key and is ignored: %s\n", line_number, path,
                     shown.c_str());
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            filter_log(0, "line %d of %s names %s but has no \"=\".\n", line_number, path,
                       found->name);
            result = 255;
            break;
        }
        const char* raw = line.c_str() + equals + 1;
        if (found->number && !whole_number(raw)) {
            std::string given = raw;
            if (!given.empty() && given.back() == '\r')
                given.pop_back();
            filter_log(0, "line %d of %s: the value \"%s\" of %s is not a whole number.\n",
                       line_number, path, given.c_str(), found->name);
            result = 255;
            break;
        }
        if (indented_hash)
            warn("line %d of %s sets %s: only a \"#\" in the first column makes a comment.\n",
                 line_number, path, found->name);
        std::string value;
        for (const char* p = raw; *p != '\0' && *p != '\n' && *p != '\r'; p++) {
            if (*p != ' ')
                value.push_back(*p);
        }
        const Number number = parse_number(raw);
        // A number its field cannot hold would be cut to another value; the
        // block size has a narrower range checked below.
        if (found->number && found->key != Key::BlockSize) {
            const int64_t low = is_8bit_key(found->key) ? INT8_MIN : INT32_MIN;
            const int64_t high = is_8bit_key(found->key) ? INT8_MAX : INT32_MAX;
            if (!number.fits || number.value < low || number.value > high) {
                filter_log(0,
                           "line %d of %s: the value of %s lies outside %lld to %lld.\n",
                           line_number, path, found->name, static_cast<long long>(low),
                           static_cast<long long>(high));
                result = 255;
                break;
            }
        }
        // The single-process build notes the MPI keys and leaves them unset.
        if (!mpi_keys && is_mpi_key(found->key)) {
            filter_log(1, "paramter (%s) is ignored.\n", found->name);
            continue;
        }

        FilterParam& f = Fparam;
        switch (found->key) {
        case Key::StlAscii: copy_value(f.geom_file, value); f.input_format = 2; break;
        case Key::StlBin: copy_value(f.geom_file, value); f.input_format = 3; break;
        case Key::Plot3dConfig: copy_value(f.plot3d_config_file, value); f.input_format = 4; break;
        case Key::VtkFile: copy_value(f.field_file, value); f.input_format = 5; break;
        case Key::VtkInPrefix: copy_value(f.in_prefix, value); f.input_format = 5; break;
        case Key::VtkInSuffix: copy_value(f.in_suffix, value); f.input_format = 5; break;
        case Key::InPrefix: copy_value(f.in_prefix, value); break;
        case Key::InSuffix: copy_value(f.in_suffix, value); break;
        case Key::OutPrefix:
            if (!value.empty() && value.back() == '.')
                value.pop_back();
            copy_value(f.out_prefix, value);
            break;
        case Key::OutSuffix:
            if (!value.empty() && value.front() == '.')
                value.erase(0, 1);
            copy_value(f.out_suffix, value);
            break;
        case Key::Format: copy_value(f.format, value); break;
        case Key::InDir:
            if (!value.empty())
                copy_value(f.in_dir, value);
            break;
        case Key::OutDir:
            if (!value.empty())
                copy_value(f.out_dir, value);
            break;
        case Key::FieldFile: copy_value(f.field_file, value); structured = true; break;
        case Key::GeomFile: copy_value(f.geom_file, value); structured = true; break;
        case Key::UcdInp: copy_value(f.ucd_inp, value); break;
        case Key::StartStep: f.start_step = cut32(number); break;
        case Key::EndStep: f.end_step = cut32(number); break;
        case Key::NLayer: f.n_layer = cut32(number); f.n_layer_given = 1; break;
        case Key::ElemAve: f.elem_ave = cut32(number); break;
        case Key::OutNum: f.out_num = cut32(number); break;
        case Key::FileType: f.file_type = cut8(number); break;
        case Key::Component: f.component = cut32(number); break;
        case Key::NodeSearch: f.nodesearch = cut8(number); break;
        case Key::HeadFoot: f.headfoot = cut8(number); break;
        case Key::AvsUcd: f.avsucd = cut8(number); break;
        case Key::MpiVolumeDiv: f.mpi_volume_div = cut32(number); break;
        case Key::MpiStepDiv: f.mpi_step_div = cut32(number); break;
        case Key::MpiDiv: f.mpi_div = cut8(number); break;
        case Key::MultiElementType: f.mult_element_type = cut8(number); break;
        case Key::TempDelete: f.temp_delete = cut8(number); break;
        case Key::BlockSize:
            f.blocksize = cut32(number);
            blocksize_given = number.fits ? number.value : INT64_MAX;
            break;
        }
    }
    std::fclose(fp);
    if (result != 0)
        return result;

    std::memcpy(Fparam.tmp_dir, Fparam.out_dir, sizeof Fparam.tmp_dir);
    log_parameters();
    if (Fparam.n_layer >= 9) {
        warn("n_layer %lld is cut to 8, the deepest octree (16777216 sub-volumes).\n",
             static_cast<long long>(Fparam.n_layer));
        Fparam.n_layer = 8;
        filter_log(1, "The value of specified n_layer exceeded the limit value.\n");
    }
    Fparam.struct_grid = structured ? 1 : 0;
    filter_log(1, "param->struct_grid      : %d\n", Fparam.struct_grid);
    Fparam.nstep = Fparam.end_step - Fparam.start_step + 1;
    if (Fparam.end_step < Fparam.start_step) {
        filter_log(0, "The laege and small relation is wrong.\n");
        filter_log(0, "start_step %lld is above end_step %lld.\n",
                   static_cast<long long>(Fparam.start_step), static_cast<long long>(Fparam.end_step));
        return 255;
    }

    // Every output name begins with it: without one the index would be the
    // hidden "out_dir/.pfi".
    if (Fparam.out_prefix[0] == '\0') {
        filter_log(0, "param->out_prefix must not be empty: give the key out_prefix, which "
                      "begins every output file name.\n");
        result = 255;
    }
    if (!valid_step_format(Fparam.format)) {
        filter_log(0, "param->format must hold exactly one integer conversion : %s\n",
                   Fparam.format);
        result = 255;
    }
    if (Fparam.out_num < 0) {
        filter_log(0, "param->out_num must not be negative : %d\n",
                   static_cast<int>(Fparam.out_num));
        result = 255;
    }
    if (blocksize_given < 1 || blocksize_given > INT_MAX) {
        filter_log(0, "param->blocksize must lie in 1 to %d : %lld\n", INT_MAX,
                   static_cast<long long>(blocksize_given));
        result = 255;
    }
    if (Fparam.file_type < 0 || Fparam.file_type > 2) {
        filter_log(0, "param->file_type must be 0, 1 or 2 : %d\n", Fparam.file_type);
        result = 255;
    }
    return result;
}

namespace {

// The receivers' step-file table, built by the last broadcast.
StepFileInfo* g_received_table = nullptr;
int64_t g_received_steps = 0;

void free_received_table()
{
    if (g_received_table != nullptr && Fparam.stepf == g_received_table) {
        for (int64_t i = 0; i < g_received_steps; i++) {
            std::free(g_received_table[i].coord);
            std::free(g_received_table[i].value);
        }
        std::free(g_received_table);
        Fparam.stepf = nullptr;
    }
    g_received_table = nullptr;
    g_received_steps = 0;
}

bool bcast_step_file(StepFile& f, int comm)
{
    return filter_bcast_chars(f.fname, sizeof f.fname, comm) == 0 &&
           filter_bcast_chars(f.ftype, sizeof f.ftype, comm) == 0 &&
           filter_bcast_ints(&f.skip, 1, comm) == 0 && filter_bcast_ints(&f.offset, 1, comm) == 0 &&
           filter_bcast_longs(&f.stride, 1, comm) == 0 && filter_bcast_chars(&f.close, 1, comm) == 0 &&
           filter_bcast_ints(&f.line, 1, comm) == 0;
}

// The step-file table of a structured grid: receivers build a fresh one of
// the broadcast shape, then every record follows. A flag first says whether
// process 0 holds a table at all (it has none before the header is read).
int bcast_step_table(int rank, int comm)
{
    FilterParam& p = Fparam;
    char present = p.stepf != nullptr && p.nstep > 0 ? 1 : 0;
    if (filter_bcast_chars(&present, 1, comm) != 0)
        return 255;
    if (!present)
        return 0;
    if (rank > 0) {
        free_received_table();
        const int64_t steps = p.nstep;
        StepFileInfo* table = static_cast<StepFileInfo*>(std::calloc(static_cast<size_t>(steps),
                                                                     sizeof(StepFileInfo)));
        bool ok = table != nullptr;
        for (int64_t i = 0; ok && i < steps; i++) {
            table[i].coord = static_cast<StepFile*>(std::calloc(static_cast<size_t>(p.nspace > 0 ? p.nspace : 1),
                                                                sizeof(StepFile)));
            table[i].value = static_cast<StepFile*>(std::calloc(static_cast<size_t>(p.veclen > 0 ? p.veclen : 1),
                                                                sizeof(StepFile)));
            ok = table[i].coord != nullptr && table[i].value != nullptr;
        }
        p.stepf = table;
        g_received_table = table;
        g_received_steps = table != nullptr ? steps : 0;
        if (!ok) {
            filter_log(0, "can not allocate memory(stepf).\n");
            return 255;
        }
    }
    for (int64_t i = 0; i < p.nstep; i++) {
        for (int64_t c = 0; c < p.nspace; c++)
            if (!bcast_step_file(p.stepf[i].coord[c], comm))
                return 255;
        for (int64_t c = 0; c < p.veclen; c++)
            if (!bcast_step_file(p.stepf[i].value[c], comm))
                return 255;
    }
    return 0;
}

}  // namespace

int bcast_param(int rank)
{
    FilterParam& p = Fparam;
    const int comm = m_mpi_comm;
    bool ok = true;
    auto chars = [&](void* field, int64_t n) { ok = ok && filter_bcast_chars(field, n, comm) == 0; };
    auto longs = [&](int64_t* field, int64_t n) { ok = ok && filter_bcast_longs(field, n, comm) == 0; };
    auto ints = [&](int* field) { ok = ok && filter_bcast_ints(field, 1, comm) == 0; };
    auto floats = [&](float* field, int64_t n) { ok = ok && filter_bcast_floats(field, n, comm) == 0; };

    for (char* text : {p.in_dir, p.in_prefix, p.in_suffix, p.field_file, p.ucd_inp, p.geom_file,
                       p.out_dir, p.out_prefix, p.out_suffix, p.format, p.tmp_dir})
        chars(text, 512);
    for (int64_t* field : {&p.start_step, &p.end_step, &p.n_layer, &p.component, &p.elem_ave, &p.out_num})
        longs(field, 1);
    chars(&p.file_type, 1);
    for (int64_t* field : {&p.nstep, &p.ndim, &p.dim1, &p.dim2, &p.dim3, &p.nspace, &p.veclen})
        longs(field, 1);
    chars(p.data, sizeof p.data);
    chars(p.field, sizeof p.field);
    chars(p.coordfile, sizeof p.coordfile);
    chars(p.coordtype, sizeof p.coordtype);
    longs(p.coordskip, 3);
    longs(p.coordstride, 3);
    chars(p.valuefile, sizeof p.valuefile);
    chars(p.valuetype, sizeof p.valuetype);
    longs(&p.valueskip, 1);
    for (signed char* flag : {&p.struct_grid, &p.n_layer_given, &p.nodesearch, &p.headfoot, &p.avsucd,
                              &p.mult_element_type, &p.temp_delete})
        chars(flag, 1);
    ints(&p.mpi_volume_div);
    ints(&p.mpi_step_div);
    chars(&p.mpi_div, 1);
    floats(p.min_ext, 3);
    floats(p.max_ext, 3);
    longs(&p.blocksize, 1);
    if (ok && p.struct_grid)
        ok = bcast_step_table(rank, comm) == 0;
    return ok ? 0 : 255;
}
