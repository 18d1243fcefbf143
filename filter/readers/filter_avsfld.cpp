// AVS field (FLD) headers and their step-file table. The header is read
// twice: a first pass counts the steps (an "nstep" key, or the "EOT" lines
// before the first DO/ENDDO), the second fills the fields and the table.
// Every count, number and text of the header is checked against the table
// and the fields it goes into before it is stored, so that a malformed
// header fails with a message.
#include "filter/readers/filter_avsfld.h"

#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_param.h"
#include "filter/filter_range.h"
#include "filter/readers/filter_reader_common.h"

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

static_assert(sizeof(off_t) == 8, "file positions are 64-bit");

const int Failed = 255;
/// Characters of one header line, line end excluded.
const size_t LineChars = 511;
/// Step-file records (coordinate and value files over all steps) a table
/// may hold: about 580 MB.
const int64_t MaxTableRecords = int64_t(1) << 20;

/// The table `read_fld_file` built and its steps, for `free_fld_table`
/// (`Fparam.nstep` may be set anew before the table is freed).
StepFileInfo* g_table = nullptr;
int64_t g_table_steps = 0;

/// The pieces of `text` between any of the characters of `separators`.
std::vector<std::string> split(const char* text, const char* separators)
{
    std::vector<std::string> pieces;
    const char* p = text;
    while (*p != '\0') {
        p += std::strspn(p, separators);
        const size_t length = std::strcspn(p, separators);
        if (length > 0)
            pieces.emplace_back(p, length);
        p += length;
    }
    return pieces;
}

/// `text` as a whole decimal integer.
bool parse_integer(const std::string& text, int64_t& value)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0')
        return false;
    value = parsed;
    return true;
}

/// `text` as a whole decimal number that fits a float.
bool parse_float(const std::string& text, float& value)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    if (errno != 0 || end == text.c_str() || *end != '\0' || !(parsed >= -3.4028234663852886e38) ||
        !(parsed <= 3.4028234663852886e38))
        return false;
    value = float(parsed);
    return true;
}

/// Copies `value` into the field `field` of `size` bytes; false, after a
/// message, when it does not fit.
bool copy_text(char* field, size_t size, const std::string& value, const char* name)
{
    if (value.size() >= size) {
        filter_log(0, "the %s \"%s\" of the field header is longer than %d characters.\n", name,
                   value.c_str(), int(size) - 1);
        return false;
    }
    std::memcpy(field, value.c_str(), value.size() + 1);
    return true;
}

/// One header line, at most `LineChars` characters; false at the end of the
/// file or, with `too_long` set, for a longer line.
bool read_line(std::FILE* fp, char* line, size_t size, bool& too_long)
{
    too_long = false;
    if (!std::fgets(line, int(size), fp))
        return false;
    size_t length = std::strlen(line);
    const bool complete = length > 0 && line[length - 1] == '\n';
    if (!complete && !std::feof(fp)) {
        // The rest of the line is no line of its own.
        int c;
        while ((c = std::fgetc(fp)) != EOF && c != '\n') {
        }
        too_long = true;
        return true;
    }
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
        --length;
    too_long = length > LineChars;
    return true;
}

/// Lines a pass skips: empty ones and comments.
bool skipped_line(const char* line)
{
    return line[0] == '\n' || line[0] == '\r' || line[0] == '\0' || line[0] == '#';
}

enum class Key {
    None, Nstep, Ndim, Dim1, Dim2, Dim3, Nspace, Veclen, Data, Field, MinExt, MaxExt, Coord,
    Variable
};

/// The key a key line's first piece names: the first of the known keys it
/// contains.
Key classify_key(const std::string& key)
{
    static const struct {
        const char* text;
        Key key;
    } keys[] = {{"nstep", Key::Nstep},    {"ndim", Key::Ndim},       {"dim1", Key::Dim1},
                {"dim2", Key::Dim2},      {"dim3", Key::Dim3},       {"nspace", Key::Nspace},
                {"veclen", Key::Veclen},  {"data", Key::Data},       {"field", Key::Field},
                {"min_ext", Key::MinExt}, {"max_ext", Key::MaxExt},  {"coord", Key::Coord},
                {"variable", Key::Variable}};
    for (const auto& k : keys)
        if (key.find(k.text) != std::string::npos)
            return k.key;
    return Key::None;
}

const char* const KeySeparators = " =\t\r\n";
const char* const PieceSeparators = " \t\r\n";

/// Pass 1: the step count from the first "nstep" key, else the "EOT" lines
/// before the first DO or ENDDO line. True when the count is known.
bool count_steps(std::FILE* fp)
{
    Fparam.nstep = 1;
    int64_t eot = 0;
    bool known = false;
    char line[LineChars + 4];
    bool too_long = false;
    while (read_line(fp, line, sizeof line, too_long)) {
        if (too_long || skipped_line(line))
            continue;
        if (std::strchr(line, '=')) {
            const std::vector<std::string> pieces = split(line, KeySeparators);
            if (!pieces.empty() && classify_key(pieces[0]) == Key::Nstep) {
                int64_t value = 0;
                if (pieces.size() > 1 && parse_integer(pieces[1], value))
                    Fparam.nstep = value;
                return true;
            }
        } else if (std::strstr(line, "ENDDO")) {
            break;
        } else if (std::strstr(line, "EOT")) {
            Fparam.nstep = ++eot;
            known = true;
        } else if (std::strstr(line, "DO")) {
            break;
        }
    }
    return known;
}

void set_default_fields()
{
    Fparam.ndim = Fparam.dim1 = Fparam.dim2 = Fparam.dim3 = 1;
    Fparam.nspace = Fparam.veclen = 1;
    Fparam.data[0] = Fparam.field[0] = '\0';
    for (int i = 0; i < 3; ++i) {
        Fparam.coordfile[i][0] = Fparam.coordtype[i][0] = '\0';
        Fparam.coordskip[i] = 0;
        Fparam.coordstride[i] = 1;
        Fparam.min_ext[i] = Fparam.max_ext[i] = 0.0f;
    }
    Fparam.valuefile[0] = Fparam.valuetype[0] = '\0';
    Fparam.valueskip = 0;
}

void set_default_record(StepFile& file)
{
    std::memset(&file, 0, sizeof file);
    file.stride = 1;
    file.close = 1;
}

/// Builds the table of `nstep` steps of `nspace` coordinate and `veclen`
/// value records, all at their defaults.
bool build_table()
{
    // The step count may come from pass 1 alone.
    if (Fparam.nstep < 1 || Fparam.nstep > INT_MAX) {
        filter_log(0, "nstep %lld of the field header is outside 1..%d.\n",
                   (long long)Fparam.nstep, INT_MAX);
        return false;
    }
    const int64_t records_per_step = Fparam.nspace + Fparam.veclen;
    if (Fparam.nstep > MaxTableRecords / records_per_step) {
        filter_log(0,
                   "the step-file table of %lld steps of %lld coordinate and %lld value files "
                   "exceeds %lld files.\n",
                   (long long)Fparam.nstep, (long long)Fparam.nspace, (long long)Fparam.veclen,
                   (long long)MaxTableRecords);
        return false;
    }
    auto* table = static_cast<StepFileInfo*>(std::calloc(size_t(Fparam.nstep), sizeof(StepFileInfo)));
    if (!table) {
        filter_log(0, "can not allocate memory(sf).\n");
        return false;
    }
    Fparam.stepf = g_table = table;
    g_table_steps = Fparam.nstep;
    for (int64_t s = 0; s < Fparam.nstep; ++s) {
        table[s].coord = static_cast<StepFile*>(std::malloc(size_t(Fparam.nspace) * sizeof(StepFile)));
        table[s].value = static_cast<StepFile*>(std::malloc(size_t(Fparam.veclen) * sizeof(StepFile)));
        if (!table[s].coord || !table[s].value) {
            filter_log(0, "can not allocate memory(sf).\n");
            return false;
        }
        for (int64_t k = 0; k < Fparam.nspace; ++k)
            set_default_record(table[s].coord[k]);
        for (int64_t k = 0; k < Fparam.veclen; ++k)
            set_default_record(table[s].value[k]);
    }
    return true;
}

/// The reading state of pass 2.
struct HeaderPass {
    int line = 0;  // of the line being read
    int64_t step = 0;
    int64_t do_step = -1;
    bool count_known = false;
    bool ndim_seen = false;
    bool veclen_seen = false;
    bool built = false;
};

/// A value of `nstep`, `nspace` or `veclen`: within its limits, and not a
/// change of a table already built.
bool check_table_size(const char* name, int64_t value, int64_t current, bool built, int64_t high)
{
    if (value < 1 || value > high) {
        filter_log(0, "%s %lld of the field header is outside 1..%lld.\n", name, (long long)value,
                   (long long)high);
        return false;
    }
    if (built && value != current) {
        filter_log(0, "%s changes from %lld to %lld after the step-file table is built.\n", name,
                   (long long)current, (long long)value);
        return false;
    }
    return true;
}

/// Sets the items of one "coord" or "variable" line into `record`.
bool read_file_items(const char* line, StepFile& record)
{
    for (const std::string& piece : split(line, PieceSeparators)) {
        const size_t equals = piece.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string value = piece.substr(equals + 1);
        int64_t number = 0;
        auto integer = [&](const char* name, int64_t low, int64_t high) {
            if (parse_integer(value, number) && number >= low && number <= high)
                return true;
            filter_log(0, "the %s \"%s\" of the field header is not a whole number in %lld..%lld.\n",
                       name, value.c_str(), (long long)low, (long long)high);
            return false;
        };
        if (piece.find("file=") != std::string::npos) {
            if (!copy_text(record.fname, sizeof record.fname, value, "file name"))
                return false;
        } else if (piece.find("filetype=") != std::string::npos) {
            if (!copy_text(record.ftype, sizeof record.ftype, value, "file type"))
                return false;
        } else if (piece.find("skip=") != std::string::npos) {
            if (!integer("skip", 0, INT_MAX))
                return false;
            record.skip = int(number);
        } else if (piece.find("offset=") != std::string::npos) {
            if (!integer("offset", 0, INT_MAX))
                return false;
            record.offset = int(number);
        } else if (piece.find("stride=") != std::string::npos) {
            if (!integer("stride", 1, INT64_MAX))
                return false;
            record.stride = number;
        } else if (piece.find("close=") != std::string::npos) {
            if (!integer("close", 0, 127))
                return false;
            record.close = static_cast<signed char>(number);
        }
    }
    return true;
}

/// Reads one key line of pass 2.
bool read_key_line(const char* line, HeaderPass& pass)
{
    const std::vector<std::string> pieces = split(line, KeySeparators);
    if (pieces.empty())
        return true;
    const Key key = classify_key(pieces[0]);
    if (key == Key::None)
        return true;
    if (pieces.size() < 2) {
        filter_log(0, "the key %s of the field header has no value.\n", pieces[0].c_str());
        return false;
    }
    const std::string& value = pieces[1];
    int64_t number = 0;
    const bool integer_key = key == Key::Nstep || key == Key::Ndim || key == Key::Dim1 ||
                             key == Key::Dim2 || key == Key::Dim3 || key == Key::Nspace ||
                             key == Key::Veclen || key == Key::Coord || key == Key::Variable;
    if (integer_key && !parse_integer(value, number)) {
        filter_log(0, "the value \"%s\" of %s in the field header is not a whole number.\n",
                   value.c_str(), pieces[0].c_str());
        return false;
    }
    switch (key) {
    case Key::Nstep:
        if (!check_table_size("nstep", number, Fparam.nstep, pass.built, INT_MAX))
            return false;
        // The lines that follow describe step `pass.step`, and a DO line
        // met before names a step at most this one: both must lie in the
        // table.
        if (number <= pass.step) {
            filter_log(0, "nstep %lld of the field header does not cover the %lld steps described "
                          "up to it.\n",
                       (long long)number, (long long)pass.step + 1);
            return false;
        }
        Fparam.nstep = number;
        break;
    case Key::Ndim:
        Fparam.ndim = number;
        pass.ndim_seen = true;
        break;
    case Key::Dim1: Fparam.dim1 = number; break;
    case Key::Dim2: Fparam.dim2 = number; break;
    case Key::Dim3: Fparam.dim3 = number; break;
    case Key::Nspace:
        if (!check_table_size("nspace", number, Fparam.nspace, pass.built, 3))
            return false;
        Fparam.nspace = number;
        break;
    case Key::Veclen:
        if (!check_table_size("veclen", number, Fparam.veclen, pass.built, INT_MAX))
            return false;
        Fparam.veclen = number;
        pass.veclen_seen = true;
        break;
    case Key::Data:
        if (!copy_text(Fparam.data, sizeof Fparam.data, value, "data type"))
            return false;
        break;
    case Key::Field:
        if (!copy_text(Fparam.field, sizeof Fparam.field, value, "field kind"))
            return false;
        break;
    case Key::MinExt:
    case Key::MaxExt: {
        // min_ext=x y z: the numbers that follow the key.
        float* ext = key == Key::MinExt ? Fparam.min_ext : Fparam.max_ext;
        for (size_t i = 1; i < pieces.size() && i <= 3; ++i) {
            if (!parse_float(pieces[i], ext[i - 1])) {
                filter_log(0, "the extent \"%s\" of the field header is not a number.\n",
                           pieces[i].c_str());
                return false;
            }
        }
        break;
    }
    case Key::Coord:
    case Key::Variable: {
        if (!pass.built) {
            if (!build_table())
                return false;
            pass.built = true;
        }
        const bool coord = key == Key::Coord;
        const int64_t count = coord ? Fparam.nspace : Fparam.veclen;
        if (number < 1 || number > count) {
            filter_log(0, "%s number %lld of the field header is outside 1..%lld.\n",
                       coord ? "coordinate" : "variable", (long long)number, (long long)count);
            return false;
        }
        const int64_t n = number - 1;
        StepFile& record = coord ? Fparam.stepf[pass.step].coord[n] : Fparam.stepf[pass.step].value[n];
        if (!read_file_items(line, record))
            return false;
        record.line = pass.line;
        if (coord) {
            std::strcpy(Fparam.coordfile[n], record.fname);
            std::strcpy(Fparam.coordtype[n], record.ftype);
            Fparam.coordskip[n] = record.skip;
            Fparam.coordstride[n] = record.stride;
        } else {
            std::strcpy(Fparam.valuefile, record.fname);
            std::strcpy(Fparam.valuetype, record.ftype);
            Fparam.valueskip = record.skip;
        }
        break;
    }
    case Key::None:
        break;
    }
    if (pass.count_known && pass.ndim_seen && pass.veclen_seen && !pass.built) {
        if (!build_table())
            return false;
        pass.built = true;
        pass.count_known = pass.ndim_seen = pass.veclen_seen = false;
    }
    return true;
}

/// Pass 2: the fields and the table, up to the `nstep`-th "EOT" line.
bool read_fields(std::FILE* fp, HeaderPass& pass)
{
    char line[LineChars + 4];
    bool too_long = false;
    while (read_line(fp, line, sizeof line, too_long)) {
        pass.line += pass.line < INT_MAX ? 1 : 0;
        if (too_long) {
            filter_log(0, "a line of the field header %s is longer than %d characters.\n",
                       filename, int(LineChars));
            return false;
        }
        if (skipped_line(line))
            continue;
        if (std::strstr(line, "filetype=unformatted")) {
            filter_log(0, "Not support file_type=unformatted .\n");
            return false;
        }
        if (std::strchr(line, '=')) {
            if (!read_key_line(line, pass))
                return false;
        } else if (std::strstr(line, "ENDDO")) {
            continue;
        } else if (std::strstr(line, "EOT")) {
            if (++pass.step >= Fparam.nstep)
                break;
        } else if (std::strstr(line, "DO")) {
            pass.do_step = pass.step;
        }
    }
    return true;
}

void log_header(int64_t do_step)
{
    const FilterParam& p = Fparam;
    filter_log(1, "param->nstep    : %lld\n", (long long)p.nstep);
    filter_log(1, "param->ndim     : %lld\n", (long long)p.ndim);
    filter_log(1, "param->dim1     : %lld\n", (long long)p.dim1);
    filter_log(1, "param->dim2     : %lld\n", (long long)p.dim2);
    filter_log(1, "param->dim3     : %lld\n", (long long)p.dim3);
    filter_log(1, "param->nspace   : %lld\n", (long long)p.nspace);
    filter_log(1, "param->veclen   : %lld\n", (long long)p.veclen);
    filter_log(1, "param->data     : %s\n", p.data);
    filter_log(1, "param->field    : %s\n", p.field);
    for (int i = 0; i < 3; ++i) {
        filter_log(1, "param->coordfile   : %s\n", p.coordfile[i]);
        filter_log(1, "param->coordtype   : %s\n", p.coordtype[i]);
        filter_log(1, "param->coordskip   : %lld\n", (long long)p.coordskip[i]);
        filter_log(1, "param->coordstride : %lld\n", (long long)p.coordstride[i]);
    }
    filter_log(1, "param->valuefile   : %s\n", p.valuefile);
    filter_log(1, "param->valuetype   : %s\n", p.valuetype);
    filter_log(1, "param->valueskip   : %lld\n", (long long)p.valueskip);
    filter_log(1, "do_step            : %lld\n", (long long)do_step);
    for (int i = 0; i < 3; ++i)
        filter_log(1, "param->min_ext[%d]  : %f\n", i, double(p.min_ext[i]));
    for (int i = 0; i < 3; ++i)
        filter_log(1, "param->max_ext[%d]  : %f\n", i, double(p.max_ext[i]));
}

void log_records(int64_t step, const char* kind, const StepFile* records, int64_t count)
{
    for (int64_t k = 0; k < count; ++k) {
        const StepFile& r = records[k];
        const int s = int(step), n = int(k);
        filter_log(1, "param->stepf[%3d].%s[%2d].fname : %s\n", s, kind, n, r.fname);
        filter_log(1, "param->stepf[%3d].%s[%2d].ftype : %s\n", s, kind, n, r.ftype);
        filter_log(1, "param->stepf[%3d].%s[%2d].skip  : %d\n", s, kind, n, r.skip);
        filter_log(1, "param->stepf[%3d].%s[%2d].offset: %d\n", s, kind, n, r.offset);
        filter_log(1, "param->stepf[%3d].%s[%2d].stride: %lld\n", s, kind, n, (long long)r.stride);
        filter_log(1, "param->stepf[%3d].%s[%2d].close : %d\n", s, kind, n, int(r.close));
    }
}

/// The model counts of the grid the header describes.
bool set_model_shape()
{
    const FilterParam& p = Fparam;
    if (p.ndim != 2 && p.ndim != 3) {
        filter_log(0, "Not support dimension : %lld\n", (long long)p.ndim);
        return false;
    }
    const int64_t dims[3] = {p.dim1, p.dim2, p.ndim == 3 ? p.dim3 : 1};
    int64_t nodes = 1, elements = 1;
    for (int i = 0; i < int(p.ndim); ++i) {
        if (dims[i] < 1 || dims[i] > INT_MAX) {
            filter_log(0, "dim%d %lld of the field header is outside 1..%d.\n", i + 1,
                       (long long)dims[i], INT_MAX);
            return false;
        }
        if (__builtin_mul_overflow(nodes, dims[i], &nodes) || nodes > INT64_MAX / 16) {
            filter_log(0, "the grid of the field header has too many nodes.\n");
            return false;
        }
        elements *= dims[i] - 1;
    }
    // A uniform grid's nodes are spaced over the extents: their span must
    // be a finite float, or the lattice's coordinates would not be.
    for (int a = 0; std::strstr(p.field, "uniform") != nullptr && a < int(p.ndim); ++a) {
        if (!std::isfinite(p.max_ext[a] - p.min_ext[a])) {
            filter_log(0, "the extents %g to %g of axis %d of the field header span more than "
                          "the float range.\n",
                       double(p.min_ext[a]), double(p.max_ext[a]), a + 1);
            return false;
        }
    }
    m_nnodes = nodes;
    m_nelements = elements;
    m_elemcoms = p.ndim == 3 ? 8 : 4;
    m_element_type = p.ndim == 3 ? 7 : 3;
    m_connectsize = int64_t(m_elemcoms) * elements;
    m_ncomponents = m_nkinds = int(p.veclen);
    m_desctype = 1;
    m_datatype = 1;
    return true;
}

/// A DO block gives every later step the files of step `do_step`, names
/// included. A value file closed after each step (close=1) is read anew
/// from its start, so those steps would all get the same values: said on
/// standard error and in the log, once, when more than one of them is
/// converted.
void warn_repeated_values(int64_t do_step)
{
    const int64_t converted = Fparam.end_step - Fparam.start_step + 1;
    const int64_t last = std::min<int64_t>(Fparam.nstep, converted) - 1;
    if (last <= do_step)
        return;
    const StepFile* values = Fparam.stepf[do_step].value;
    for (int64_t k = 0; k < Fparam.veclen; ++k) {
        if (values[k].close != 1)
            continue;
        const long long first = Fparam.start_step + do_step;
        char later[64];
        if (last == do_step + 1)
            std::snprintf(later, sizeof later, "step %lld", first + 1);
        else
            std::snprintf(later, sizeof later, "steps %lld to %lld", first + 1,
                          (long long)(Fparam.start_step + last));
        char text[2048];
        std::snprintf(text, sizeof text,
                      "warning: %s: the DO block repeats the files of step %lld for %s; variable "
                      "%lld (%s) has close=1 and is read anew from its start, so each of these "
                      "steps gets the values of step %lld (close=0 reads them one after another "
                      "from the open file).\n",
                      filename, first, later, (long long)(k + 1), values[k].fname, first);
        filter_log(1, "%s", text);
        std::fputs(text, stderr);
        return;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Header

void free_fld_table()
{
    if (Fparam.stepf) {
        const int64_t steps = Fparam.stepf == g_table ? g_table_steps : Fparam.nstep;
        for (int64_t s = 0; s < steps; ++s) {
            std::free(Fparam.stepf[s].coord);
            std::free(Fparam.stepf[s].value);
        }
        std::free(Fparam.stepf);
    }
    Fparam.stepf = g_table = nullptr;
    g_table_steps = 0;
}

int read_fld_file()
{
    free_fld_table();
    if (!build_input_path(Fparam.field_file))
        return Failed;
    FileCloser file(std::fopen(filename, "r"));
    if (!file.get()) {
        std::printf("Can't open file : %s\n", filename);
        return Failed;
    }
    HeaderPass pass;
    pass.count_known = count_steps(file.get());
    std::rewind(file.get());
    set_default_fields();
    if (!read_fields(file.get(), pass))
        return Failed;
    if (!pass.built) {
        // A header without file lines still gets a table, of defaults.
        if (!build_table())
            return Failed;
    }

    log_header(pass.do_step);
    if (pass.do_step >= 0) {
        const StepFileInfo& from = Fparam.stepf[pass.do_step];
        for (int64_t s = pass.do_step + 1; s < Fparam.nstep; ++s) {
            std::memcpy(Fparam.stepf[s].coord, from.coord, size_t(Fparam.nspace) * sizeof(StepFile));
            std::memcpy(Fparam.stepf[s].value, from.value, size_t(Fparam.veclen) * sizeof(StepFile));
        }
        warn_repeated_values(pass.do_step);
    }
    for (int64_t s = 0; s < std::min<int64_t>(Fparam.nstep, 4); ++s) {
        log_records(s, "coord", Fparam.stepf[s].coord, Fparam.nspace);
        log_records(s, "value", Fparam.stepf[s].value, Fparam.veclen);
    }
    return set_model_shape() ? 0 : Failed;
}
