// AVS field (FLD) headers and their step-file table, and the readers of the
// node values of one step. The header is read twice: a first pass counts the
// steps (an "nstep" key, or the "EOT" lines before the first DO/ENDDO), the
// second fills the fields and the table. Every count, number and text of the
// header is checked against the table and the fields it goes into before it
// is stored, so that a malformed header fails with a message.
#include "filter/readers/filter_avsfld.h"

#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_model.h"
#include "filter/filter_parallel.h"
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
/// Bytes of the records that open a per-step value file.
const int64_t PerStepHeaderBytes = 80 + 80 + 4 + 80;

/// The table `read_fld_file` built and its steps, for `free_fld_table`
/// (`Fparam.nstep` may be set anew before the table is freed).
StepFileInfo* g_table = nullptr;
int64_t g_table_steps = 0;

/// Items per chunk of the chunked reads: `blocksize`, when it is a usable
/// positive 32-bit count.
int64_t chunk_items()
{
    const int64_t items = Fparam.blocksize;
    return items >= 1 && items <= INT_MAX ? items : 1024000;
}

/// Closes its file when it goes out of scope, unless released.
class FileCloser {
public:
    explicit FileCloser(std::FILE* file) : m_file(file) {}
    ~FileCloser()
    {
        if (m_file)
            std::fclose(m_file);
    }
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;
    std::FILE* get() const { return m_file; }

private:
    std::FILE* m_file;
};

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

bool text_entry(const StepFile& e)
{
    return std::strstr(e.ftype, "ascii") != nullptr;
}

/// Converts `count` items of `Item` in `raw` to float, byte-reversing each
/// on a big-endian host.
template <typename Item>
void convert_items(const unsigned char* raw, int64_t count, float* out)
{
    const bool reverse = ENDIAN == 1 && sizeof(Item) > 1;
    for_each_index(0, count, [&](int64_t i) {
        unsigned char bytes[sizeof(Item)];
        std::memcpy(bytes, raw + i * int64_t(sizeof(Item)), sizeof(Item));
        if (reverse)
            std::reverse(bytes, bytes + sizeof(Item));
        Item item;
        std::memcpy(&item, bytes, sizeof(Item));
        out[i] = to_float_or_infinity(double(item));
    });
}

/// The range of `count` values of one kind into row `row`, column `kind`
/// of the range tables.
void value_range(const float* values, int64_t count, int64_t row, int kind)
{
    FiniteRange range;
    finite_ranges(values, count, 1, 1, &range);
    store_value_ranges(row, kind, &range, 1);
}

/// The row of the range tables for step index `index`; false, after a
/// message, when it lies outside the converted steps.
bool check_step_index(int64_t index)
{
    if (index < 0 || index >= int64_t(m_nsteps)) {
        filter_log(0, "step index %lld lies outside the %d converted steps.\n", (long long)index,
                   m_nsteps);
        return false;
    }
    return true;
}

/// The single-variable value readers fill the start of `m_values`: their
/// files carry one variable.
bool check_one_variable()
{
    if (m_nkinds != 1) {
        filter_log(0, "the value file carries one variable, the model %d.\n", m_nkinds);
        return false;
    }
    return true;
}

/// Reads the `m_nnodes` float32 values of one variable into the start of
/// `m_values` and records their range at step index `index`.
bool read_single_values(std::FILE* fp, int64_t index)
{
    const int64_t delivered = fld_read_items(fp, "float", m_nnodes, m_values);
    if (delivered != m_nnodes) {
        filter_log(0, "read error %lld != %lld .\n", (long long)delivered, (long long)m_nnodes);
        return false;
    }
    if (m_nnodes > 0)
        value_range(m_values, m_nnodes, index, 0);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Helpers

int fld_item_size(const char* data)
{
    if (std::strcmp(data, "byte") == 0)
        return 1;
    if (std::strcmp(data, "short") == 0)
        return 2;
    if (std::strcmp(data, "integer") == 0 || std::strcmp(data, "float") == 0)
        return 4;
    if (std::strcmp(data, "double") == 0)
        return 8;
    return 0;
}

int64_t fld_read_items(std::FILE* fp, const char* data, int64_t count, float* out)
{
    const int size = fld_item_size(data);
    if (size == 0 || count <= 0)
        return 0;
    const int64_t chunk = chunk_items();
    const bool is_float = std::strcmp(data, "float") == 0;
    std::vector<unsigned char> raw;
    if (!is_float)
        raw.resize(size_t(std::min(chunk, count)) * size_t(size));
    int64_t done = 0;
    while (done < count) {
        const int64_t want = std::min(chunk, count - done);
        unsigned char* target =
            is_float ? reinterpret_cast<unsigned char*>(out + done) : raw.data();
        const int64_t got = int64_t(std::fread(target, size_t(size), size_t(want), fp));
        if (is_float) {
            if (ENDIAN == 1)
                for_each_index(done, done + got,
                               [&](int64_t i) { out[i] = ConvertEndianF(out[i]); });
        } else if (std::strcmp(data, "byte") == 0) {
            convert_items<unsigned char>(raw.data(), got, out + done);
        } else if (size == 2) {
            convert_items<int16_t>(raw.data(), got, out + done);
        } else if (size == 4) {
            convert_items<int32_t>(raw.data(), got, out + done);
        } else {
            convert_items<double>(raw.data(), got, out + done);
        }
        done += got;
        if (got < want)
            break;
    }
    return done;
}

namespace {
// The longest text of one value the text readers take.
constexpr size_t kLongestNumberText = 255;
} // namespace

int64_t fld_read_text(std::FILE* fp, int64_t skip, int64_t offset, int64_t stride, int64_t count,
                      float* out)
{
    int c = 0;
    for (int64_t line = 0; line < skip; ++line) {
        while ((c = getc_unlocked(fp)) != EOF && c != '\n') {
        }
        if (c == EOF)
            return -1;
    }
    if (stride < 1)
        stride = 1;
    int64_t seen = 0, taken = 0;
    std::string number;
    c = 0;
    while (taken < count && c != EOF) {
        number.clear();
        while ((c = getc_unlocked(fp)) != EOF && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
        }
        while (c != EOF && c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            // No number is this long: a file without blanks must not grow
            // one string without bound.
            if (number.size() == kLongestNumberText) {
                filter_log(0, "a value of %s is longer than %d characters.\n", filename,
                           static_cast<int>(kLongestNumberText));
                return -2;
            }
            number.push_back(char(c));
            c = getc_unlocked(fp);
        }
        if (number.empty())
            break;
        const int64_t position = seen++ - offset;
        if (position < 0 || position % stride != 0)
            continue;
        char* end = nullptr;
        const double value = std::strtod(number.c_str(), &end);
        if (end == number.c_str() || *end != '\0') {
            filter_log(0, "\"%s\" of %s is not a number.\n", number.c_str(), filename);
            return -2;
        }
        out[taken++] = to_float_or_infinity(value);
    }
    // Text is read line by line: the rest of the last value's line is used up.
    while (c != EOF && c != '\n')
        c = getc_unlocked(fp);
    return taken;
}

int fld_skip_bytes(std::FILE* fp, int64_t bytes)
{
    if (bytes == 0)
        return 0;
    if (bytes < 0)
        return -1;
    return ::fseeko(fp, off_t(bytes), SEEK_CUR) == 0 ? 0 : -1;
}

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
    }
    for (int64_t s = 0; s < std::min<int64_t>(Fparam.nstep, 4); ++s) {
        log_records(s, "coord", Fparam.stepf[s].coord, Fparam.nspace);
        log_records(s, "value", Fparam.stepf[s].value, Fparam.veclen);
    }
    return set_model_shape() ? 0 : Failed;
}

// ---------------------------------------------------------------------------
// Values

int read_variables_3(int s)
{
    if (!Fparam.stepf || s < 0 || int64_t(s) >= Fparam.nstep) {
        filter_log(0, "step index %d lies outside the step-file table of %lld steps.\n", s,
                   (long long)Fparam.nstep);
        return Failed;
    }
    if (!check_step_index(s))
        return Failed;
    if (s <= pre_step) {
        filter_log(0, "step index %d lies before the next step to read, %d.\n", s, pre_step + 1);
        return Failed;
    }
    if (!m_value_fp || m_nkinds > Fparam.veclen) {
        filter_log(0, "no value file slots for %d kinds.\n", m_nkinds);
        return Failed;
    }
    float* scratch = static_cast<float*>(std::malloc(size_t(std::max<int64_t>(m_nnodes, 1)) * sizeof(float)));
    if (!scratch) {
        filter_log(0, "can not allocate memory(values).\n");
        return Failed;
    }
    auto fail = [&](int k) {
        if (m_value_fp[k]) {
            std::fclose(m_value_fp[k]);
            m_value_fp[k] = nullptr;
        }
        std::free(scratch);
        return Failed;
    };
    for (int k = 0; k < m_nkinds; ++k) {
        for (int u = pre_step + 1; u <= s; ++u) {
            const StepFile& e = Fparam.stepf[u].value[k];
            if (!build_input_path(e.fname))
                return fail(k);
            if (!m_value_fp[k]) {
                m_value_fp[k] = std::fopen(filename, text_entry(e) ? "r" : "rb");
                if (!m_value_fp[k]) {
                    filter_log(0, "can not open %s.\n", filename);
                    return fail(k);
                }
            }
            std::FILE* fp = m_value_fp[k];
            if (text_entry(e)) {
                const int64_t taken = fld_read_text(fp, e.skip, e.offset, e.stride, m_nnodes, scratch);
                if (taken == -1)
                    filter_log(0, "can not open %s.\n", filename);
                else if (taken >= 0 && taken != m_nnodes)
                    filter_log(0, "read error %lld != %lld .\n", (long long)taken,
                               (long long)m_nnodes);
                if (taken != m_nnodes)
                    return fail(k);
            } else {
                const int size = std::max(fld_item_size(Fparam.data), 1);
                const int64_t pass_over = u < s ? e.skip + m_nnodes * size : e.skip;
                if (fld_skip_bytes(fp, pass_over) != 0) {
                    filter_log(0, "can not seek in %s.\n", filename);
                    return fail(k);
                }
                if (u == s) {
                    const int64_t delivered = fld_read_items(fp, Fparam.data, m_nnodes, scratch);
                    if (delivered != m_nnodes) {
                        filter_log(0, "read error %lld != %lld .\n", (long long)delivered,
                                   (long long)m_nnodes);
                        return fail(k);
                    }
                }
            }
            if (u == s && m_nnodes > 0) {
                value_range(scratch, m_nnodes, s, k);
                const int kinds = m_nkinds;
                float* values = m_values;
                for_each_index(0, m_nnodes,
                               [&](int64_t j) { values[j * kinds + k] = scratch[j]; });
            }
            if (e.close == 1) {
                std::fclose(fp);
                m_value_fp[k] = nullptr;
            }
        }
    }
    pre_step = s;
    std::free(scratch);
    return 0;
}

int read_variables_per_step(int t)
{
    const int64_t index = int64_t(t) - Fparam.start_step;
    if (!check_step_index(index) || !check_one_variable() || !build_step_path(t))
        return Failed;
    FileCloser file(std::fopen(filename, "rb"));
    if (!file.get()) {
        filter_log(0, "can not open %s.\n", filename);
        return Failed;
    }
    if (::fseeko(file.get(), off_t(PerStepHeaderBytes), SEEK_SET) != 0 ||
        !read_single_values(file.get(), index))
        return Failed;
    return 0;
}

int read_variables(int t)
{
    const int64_t index = int64_t(t) - Fparam.start_step;
    if (!check_step_index(index) || !check_one_variable() || !build_input_path(Fparam.valuefile))
        return Failed;
    FileCloser file(std::fopen(filename, "rb"));
    if (!file.get()) {
        filter_log(0, "can not open %s.\n", filename);
        return Failed;
    }
    for (;;) {
        int32_t step = 0;
        if (std::fread(&step, sizeof step, 1, file.get()) != 1) {
            filter_log(0, "step %d is not in %s.\n", t, filename);
            return Failed;
        }
        if (ENDIAN == 1)
            step = ConvertEndianI(step);
        if (step == t)
            break;
        if (fld_skip_bytes(file.get(), 4 * m_nnodes) != 0) {
            filter_log(0, "can not seek in %s.\n", filename);
            return Failed;
        }
    }
    return read_single_values(file.get(), index) ? 0 : Failed;
}

int read_variables_2(std::FILE* fp, int t)
{
    const int64_t index = int64_t(t) - Fparam.start_step;
    if (!fp) {
        filter_log(0, "can not open %s.\n", filename);
        return Failed;
    }
    if (!check_step_index(index) || !check_one_variable())
        return Failed;
    if (t <= pre_step || Fparam.valueskip < 0) {
        filter_log(0, "step %d lies before the next step to read, %d.\n", t, pre_step + 1);
        return Failed;
    }
    for (int u = pre_step + 1; u < t; ++u) {
        if (fld_skip_bytes(fp, Fparam.valueskip + 4 * m_nnodes) != 0) {
            filter_log(0, "can not seek in the value file.\n");
            return Failed;
        }
    }
    pre_step = t;
    if (fld_skip_bytes(fp, Fparam.valueskip) != 0) {
        filter_log(0, "can not seek in the value file.\n");
        return Failed;
    }
    return read_single_values(fp, index) ? 0 : Failed;
}
