// Reads the filter's parameter file. Every non-comment line is tested for
// the key names by substring, over the whole line and in a fixed order, so a
// longer name is tested before a name it contains; the first name found
// decides. The value is the text after the first "=" without blanks; a
// number key takes a whole number alone. A line that names no key is
// warned about and ignored.
//
// Three tables describe the record: the keys (name, field, default, usage
// text and what a key marks beside its value), the log lines and the
// broadcast, each row naming its field by member pointer, from whose type
// come the number range, the log's conversion and the MPI type. A new key
// is a row of the first and a log line; the log and the broadcast keep
// their own fixed orders, and a field travels only when process 0 may
// change it after the reading.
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
#include <type_traits>
#include <utility>

namespace {

// A field of the record: its kind, its size (characters of a text, items of
// a number array) and its place in a given record. `into<&FilterParam::x>`
// describes the field x from its declaration.
enum class Kind { Text, Int64, Int32, Int8, Float };

struct Field {
    Kind kind;
    int64_t count;
    void* (*at)(FilterParam&);
};

template <typename T> struct KindOf;
template <> struct KindOf<char> { static constexpr Kind value = Kind::Text; };
template <> struct KindOf<int64_t> { static constexpr Kind value = Kind::Int64; };
template <> struct KindOf<int> { static constexpr Kind value = Kind::Int32; };
template <> struct KindOf<signed char> { static constexpr Kind value = Kind::Int8; };
template <> struct KindOf<float> { static constexpr Kind value = Kind::Float; };

template <auto Member>
void* field_at(FilterParam& p)
{
    return &(p.*Member);
}

template <auto Member>
constexpr Field make_field()
{
    using T = std::remove_reference_t<decltype(std::declval<FilterParam&>().*Member)>;
    using Item = std::remove_all_extents_t<T>;
    return {KindOf<Item>::value, static_cast<int64_t>(sizeof(T) / sizeof(Item)), &field_at<Member>};
}

template <auto Member>
constexpr Field into = make_field<Member>();

// What a key does beside storing its value in its field.
enum class Rule {
    Plain,
    KeepIfEmpty,      // an empty value leaves the field as it was
    NoLastPoint,      // one trailing "." is dropped
    NoFirstPoint,     // one leading "." is dropped
    Structured,       // marks a structured grid
    LayerGiven,       // sets n_layer_given
    MpiSplit,         // stored by the MPI build only, else logged as ignored
    BlockSize,        // checked after the file, on the number as given
};

// The groups the usage text lists the keys in, in its order.
enum class Group { Input, UcdBinary, UcdText, Field, Stl, Plot3d, Vtk, Output, Mpi };

// A key of the parameter file. A key whose field holds a number takes a
// whole number that the field holds (-128 to 127 in 8 bits, else
// -2147483648 to 2147483647). `set_default_param` stores every row's
// default, so the keys of one field give it one default.
struct KeyName {
    const char* name;
    Field field;
    Group group;
    const char* default_value;
    const char* meaning;
    Rule rule = Rule::Plain;
    int selects = 0;  // the input_format the key selects; 0 for none
};

// In the order they are tested.
constexpr KeyName kKeys[] = {
    {"stl_ascii_file", into<&FilterParam::geom_file>, Group::Stl, "", "ASCII STL file in in_dir",
     Rule::Plain, 2},
    {"stl_bin_file", into<&FilterParam::geom_file>, Group::Stl, "", "binary STL file in in_dir",
     Rule::Plain, 3},
    {"plot3d_config_file", into<&FilterParam::plot3d_config_file>, Group::Plot3d, "",
     "file in in_dir naming grid, solution, function files", Rule::Plain, 4},
    {"vtk_file", into<&FilterParam::field_file>, Group::Vtk, "", "VTK file", Rule::Plain, 5},
    {"vtk_in_prefix", into<&FilterParam::in_prefix>, Group::Vtk, "", "VTK file names begin with it",
     Rule::Plain, 5},
    {"vtk_in_suffix", into<&FilterParam::in_suffix>, Group::Vtk, "", "VTK file names end with it",
     Rule::Plain, 5},
    {"in_prefix", into<&FilterParam::in_prefix>, Group::UcdBinary, "",
     "input file names begin with it"},
    {"in_suffix", into<&FilterParam::in_suffix>, Group::UcdBinary, "",
     "input file names end with it"},
    {"out_prefix", into<&FilterParam::out_prefix>, Group::Output, "",
     "output names begin with it (required; a last \".\" is dropped)", Rule::NoLastPoint},
    {"out_suffix", into<&FilterParam::out_suffix>, Group::Output, "",
     "logged only (a first \".\" is dropped)", Rule::NoFirstPoint},
    {"format", into<&FilterParam::format>, Group::Input, "%05d",
     "printf format of the step number in file names"},
    {"in_dir", into<&FilterParam::in_dir>, Group::Input, ".", "directory of the input files",
     Rule::KeepIfEmpty},
    {"out_dir", into<&FilterParam::out_dir>, Group::Output, ".",
     "directory of the output and temporaries", Rule::KeepIfEmpty},
    {"field_file", into<&FilterParam::field_file>, Group::Field, "", "AVS field header in in_dir",
     Rule::Structured},
    {"geom_file", into<&FilterParam::geom_file>, Group::Field, "", "coordinate file of the grid",
     Rule::Structured},
    {"ucd_inp", into<&FilterParam::ucd_inp>, Group::UcdText, "",
     "AVS UCD text file of every step, in in_dir"},
    {"start_step", into<&FilterParam::start_step>, Group::Input, "0", "first time step"},
    {"end_step", into<&FilterParam::end_step>, Group::Input, "0", "last time step (inclusive)"},
    {"n_layer", into<&FilterParam::n_layer>, Group::Output, "0",
     "octree depth: 8^n_layer sub-volumes (8 at most)", Rule::LayerGiven},
    {"layer_number", into<&FilterParam::n_layer>, Group::Output, "0", "same as n_layer",
     Rule::LayerGiven},
    {"element_average", into<&FilterParam::elem_ave>, Group::Output, "0",
     "elements per sub-volume that set an unset n_layer"},
    {"ave_element", into<&FilterParam::elem_ave>, Group::Output, "0", "same as element_average"},
    {"file_number", into<&FilterParam::out_num>, Group::Output, "0",
     "files of file type 1 (0: one per sub-volume)"},
    {"output_number", into<&FilterParam::out_num>, Group::Output, "0", "same as file_number"},
    {"file_type", into<&FilterParam::file_type>, Group::Output, "0",
     "0 ORVIML documents, 1 grouped files, 2 step files"},
    {"output_type", into<&FilterParam::file_type>, Group::Output, "0", "same as file_type"},
    {"component", into<&FilterParam::component>, Group::Output, "-1",
     "the one component written, from 0; negative: all"},
    {"nodesearch", into<&FilterParam::nodesearch>, Group::UcdBinary, "0",
     "1: renumber node ids (the readers set it when needed)"},
    {"headfoot", into<&FilterParam::headfoot>, Group::Output, "0",
     "markers of the unused whole-model UCD writer"},
    {"avsucd", into<&FilterParam::avsucd>, Group::Field, "0",
     "1: also keep ids, materials and element types"},
    {"mpi_volume_div", into<&FilterParam::mpi_volume_div>, Group::Mpi, "-1",
     "groups over the sub-volumes (both: product = processes)", Rule::MpiSplit},
    {"mpi_step_div", into<&FilterParam::mpi_step_div>, Group::Mpi, "-1",
     "groups over the steps (both: product = processes)", Rule::MpiSplit},
    {"mpi_div", into<&FilterParam::mpi_div>, Group::Mpi, "2",
     "without both: 1 split sub-volumes, 2 steps, else pick", Rule::MpiSplit},
    {"multi_element_type", into<&FilterParam::mult_element_type>, Group::UcdBinary, "0",
     "1: convert a mix of element types type by type"},
    {"temp_delete", into<&FilterParam::temp_delete>, Group::UcdBinary, "1",
     "0: keep the element-type temporaries in out_dir"},
    {"blocksize", into<&FilterParam::blocksize>, Group::Input, "1024000",
     "items the readers read at a time", Rule::BlockSize},
};

// The log's line of each value, in its order, after the reading.
struct LogLine {
    const char* label;
    Field field;
};

constexpr LogLine kLogLines[] = {
    {"NEW:param->input_format     : ", into<&FilterParam::input_format>},
    {"param->in_dir     : ", into<&FilterParam::in_dir>},
    {"param->in_prefix  : ", into<&FilterParam::in_prefix>},
    {"param->in_suffix  : ", into<&FilterParam::in_suffix>},
    {"param->out_dir    : ", into<&FilterParam::out_dir>},
    {"param->out_prefix : ", into<&FilterParam::out_prefix>},
    {"param->out_suffix : ", into<&FilterParam::out_suffix>},
    {"param->tmp_dir    : ", into<&FilterParam::tmp_dir>},
    {"param->format     : ", into<&FilterParam::format>},
    {"param->start_step : ", into<&FilterParam::start_step>},
    {"param->end_step   : ", into<&FilterParam::end_step>},
    {"param->n_layer    : ", into<&FilterParam::n_layer>},
    {"param->elem_ave   : ", into<&FilterParam::elem_ave>},
    {"param->file_type  : ", into<&FilterParam::file_type>},
    {"param->out_num    : ", into<&FilterParam::out_num>},
    {"param->field_file : ", into<&FilterParam::field_file>},
    {"param->ucd_inp    : ", into<&FilterParam::ucd_inp>},
    {"param->geom_file  : ", into<&FilterParam::geom_file>},
    {"param->avsucd     : ", into<&FilterParam::avsucd>},
    {"param->mpi_div          : ", into<&FilterParam::mpi_div>},
    {"param->mpi_volume_div   : ", into<&FilterParam::mpi_volume_div>},
    {"param->mpi_step_div     : ", into<&FilterParam::mpi_step_div>},
    {"param->mult_element_type: ", into<&FilterParam::mult_element_type>},
    {"param->temp_delete      : ", into<&FilterParam::temp_delete>},
    {"param->blocksize        : ", into<&FilterParam::blocksize>},
    // The keys the lines above leave out.
    {"param->component        : ", into<&FilterParam::component>},
    {"param->nodesearch       : ", into<&FilterParam::nodesearch>},
    {"param->headfoot         : ", into<&FilterParam::headfoot>},
    {"param->plot3d_config_file: ", into<&FilterParam::plot3d_config_file>},
};

// The record as `bcast_param` sends it, in its order, each field in its own
// type. input_format and plot3d_config_file stay out: every process reads
// them from the same parameter file and nothing changes them later.
constexpr Field kBroadcast[] = {
    into<&FilterParam::in_dir>, into<&FilterParam::in_prefix>, into<&FilterParam::in_suffix>,
    into<&FilterParam::field_file>, into<&FilterParam::ucd_inp>, into<&FilterParam::geom_file>,
    into<&FilterParam::out_dir>, into<&FilterParam::out_prefix>, into<&FilterParam::out_suffix>,
    into<&FilterParam::format>, into<&FilterParam::tmp_dir>,
    into<&FilterParam::start_step>, into<&FilterParam::end_step>, into<&FilterParam::n_layer>,
    into<&FilterParam::component>, into<&FilterParam::elem_ave>, into<&FilterParam::out_num>,
    into<&FilterParam::file_type>,
    into<&FilterParam::nstep>, into<&FilterParam::ndim>, into<&FilterParam::dim1>,
    into<&FilterParam::dim2>, into<&FilterParam::dim3>, into<&FilterParam::nspace>,
    into<&FilterParam::veclen>,
    into<&FilterParam::data>, into<&FilterParam::field>, into<&FilterParam::coordfile>,
    into<&FilterParam::coordtype>, into<&FilterParam::coordskip>, into<&FilterParam::coordstride>,
    into<&FilterParam::valuefile>, into<&FilterParam::valuetype>, into<&FilterParam::valueskip>,
    into<&FilterParam::struct_grid>, into<&FilterParam::n_layer_given>,
    into<&FilterParam::nodesearch>, into<&FilterParam::headfoot>, into<&FilterParam::avsucd>,
    into<&FilterParam::mult_element_type>, into<&FilterParam::temp_delete>,
    into<&FilterParam::mpi_volume_div>, into<&FilterParam::mpi_step_div>,
    into<&FilterParam::mpi_div>,
    into<&FilterParam::min_ext>, into<&FilterParam::max_ext>, into<&FilterParam::blocksize>,
};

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

// The numbers a number key's field takes: 8 bits for the flags and
// switches, 32 for the others.
struct Range {
    int64_t low;
    int64_t high;
};

Range range_of(Kind kind)
{
    return kind == Kind::Int8 ? Range{INT8_MIN, INT8_MAX} : Range{INT32_MIN, INT32_MAX};
}

// Stores a key's value in `field` of `Fparam`: a text whole, a number cut
// to 32 bits (sign-extended in 64, the low 8 bits in 8).
void store(const Field& field, const std::string& text, const Number& number)
{
    void* at = field.at(Fparam);
    switch (field.kind) {
    case Kind::Text:
        std::snprintf(static_cast<char*>(at), static_cast<size_t>(field.count), "%s", text.c_str());
        break;
    case Kind::Int64: *static_cast<int64_t*>(at) = cut32(number); break;
    case Kind::Int32: *static_cast<int*>(at) = cut32(number); break;
    case Kind::Int8: *static_cast<signed char*>(at) = cut8(number); break;
    case Kind::Float: *static_cast<float*>(at) = static_cast<float>(cut32(number)); break;
    }
}

// What the rows mark beside the record while the file is read.
struct Reading {
    bool structured = false;  // a field_file or geom_file line
    int64_t blocksize = 0;    // the block size as given, uncut (INT64_MAX beyond 64 bits)
};

// Stores a line's value as its key's row says.
void set_key(const KeyName& key, std::string value, const Number& number, Reading& reading)
{
    switch (key.rule) {
    case Rule::Plain:
    case Rule::MpiSplit: break;
    case Rule::KeepIfEmpty:
        if (value.empty())
            return;
        break;
    case Rule::NoLastPoint:
        if (!value.empty() && value.back() == '.')
            value.pop_back();
        break;
    case Rule::NoFirstPoint:
        if (!value.empty() && value.front() == '.')
            value.erase(0, 1);
        break;
    case Rule::Structured: reading.structured = true; break;
    case Rule::LayerGiven: Fparam.n_layer_given = 1; break;
    case Rule::BlockSize: reading.blocksize = number.fits ? number.value : INT64_MAX; break;
    }
    store(key.field, value, number);
    if (key.selects != 0)
        Fparam.input_format = key.selects;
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
    for (const LogLine& line : kLogLines) {
        const void* at = line.field.at(Fparam);
        switch (line.field.kind) {
        case Kind::Text: filter_log(1, "%s%s\n", line.label, static_cast<const char*>(at)); break;
        case Kind::Int64:
            // Through the low 32 bits, as the file gave them.
            filter_log(1, "%s%d\n", line.label, static_cast<int>(*static_cast<const int64_t*>(at)));
            break;
        case Kind::Int32: filter_log(1, "%s%d\n", line.label, *static_cast<const int*>(at)); break;
        case Kind::Int8:
            filter_log(1, "%s%d\n", line.label, *static_cast<const signed char*>(at));
            break;
        case Kind::Float:
            filter_log(1, "%s%g\n", line.label,
                       static_cast<double>(*static_cast<const float*>(at)));
            break;
        }
    }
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
    for (const KeyName& k : kKeys)
        store(k.field, k.default_value, parse_number(k.default_value));
    // Replaced by a copy of out_dir once a file is read.
    std::strcpy(Fparam.tmp_dir, "..");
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

    Reading reading;
    reading.blocksize = Fparam.blocksize;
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
        const bool number_key = found->field.kind != Kind::Text;
        if (number_key && !whole_number(raw)) {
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
        if (number_key && found->rule != Rule::BlockSize) {
            const Range range = range_of(found->field.kind);
            if (!number.fits || number.value < range.low || number.value > range.high) {
                filter_log(0,
                           "line %d of %s: the value of %s lies outside %lld to %lld.\n",
                           line_number, path, found->name, static_cast<long long>(range.low),
                           static_cast<long long>(range.high));
                result = 255;
                break;
            }
        }
        // The single-process build notes the MPI keys and leaves them unset.
        if (!mpi_keys && found->rule == Rule::MpiSplit) {
            filter_log(1, "paramter (%s) is ignored.\n", found->name);
            continue;
        }

        set_key(*found, value, number, reading);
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
    Fparam.struct_grid = reading.structured ? 1 : 0;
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
    if (reading.blocksize < 1 || reading.blocksize > INT_MAX) {
        filter_log(0, "param->blocksize must lie in 1 to %d : %lld\n", INT_MAX,
                   static_cast<long long>(reading.blocksize));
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

// One field of `Fparam` in its own MPI type; 0 or 255.
int bcast_field(const Field& field, int comm)
{
    void* at = field.at(Fparam);
    switch (field.kind) {
    case Kind::Text:
    case Kind::Int8: return filter_bcast_chars(at, field.count, comm);
    case Kind::Int64: return filter_bcast_longs(static_cast<int64_t*>(at), field.count, comm);
    case Kind::Int32: return filter_bcast_ints(static_cast<int*>(at), field.count, comm);
    case Kind::Float: return filter_bcast_floats(static_cast<float*>(at), field.count, comm);
    }
    return 255;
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
    const int comm = m_mpi_comm;
    bool ok = true;
    for (const Field& field : kBroadcast)
        ok = ok && bcast_field(field, comm) == 0;
    if (ok && Fparam.struct_grid)
        ok = bcast_step_table(rank, comm) == 0;
    return ok ? 0 : 255;
}
