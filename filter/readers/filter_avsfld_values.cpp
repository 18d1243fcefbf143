// The node values of one step of AVS field (FLD) input, from the files the
// step-file table or the parameter record names (binary items of the
// header's data type, or text numbers), and the item and text readers the
// coordinate readers share.
#include "filter/readers/filter_avsfld.h"

#include "filter/filter_byteorder.h"
#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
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

const int Failed = 255;
/// Bytes of the records that open a per-step value file.
const int64_t PerStepHeaderBytes = 80 + 80 + 4 + 80;

/// Items per chunk of the chunked reads: `blocksize`, when it is a usable
/// positive 32-bit count.
int64_t chunk_items()
{
    const int64_t items = Fparam.blocksize;
    return items >= 1 && items <= INT_MAX ? items : 1024000;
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
    const bool reverse = ENDIAN == 1;
    for_each_index(0, count, [&](int64_t i) {
        Item item;
        std::memcpy(&item, raw + i * int64_t(sizeof(Item)), sizeof(Item));
        if (reverse)
            item = byte_swapped(item);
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

/// The bytes of one step of the binary value file of `e`: its `skip`
/// bytes, then `m_nnodes` items `stride` items apart; the next step's block
/// follows. False when the count overflows, which no file holds.
bool binary_block_bytes(const StepFile& e, int64_t& bytes)
{
    const int64_t size = std::max(fld_item_size(Fparam.data), 1);
    return !__builtin_mul_overflow(m_nnodes, e.stride, &bytes) &&
           !__builtin_mul_overflow(bytes, size, &bytes) &&
           !__builtin_add_overflow(bytes, int64_t(e.skip), &bytes);
}

/// Reads the `m_nnodes` values of one step of the binary value file of `e`
/// into `out`, `fp` standing at the start of the step's `block` bytes, and
/// leaves `fp` at the block's end. False after a message.
bool read_binary_step(std::FILE* fp, const StepFile& e, int64_t block, float* out)
{
    int64_t delivered = 0;
    if (e.stride == 1 && e.offset == 0) {
        // Back to back: read in chunks straight into the values.
        if (fld_skip_bytes(fp, e.skip) != 0) {
            filter_log(0, "can not seek in %s.\n", filename);
            return false;
        }
        delivered = fld_read_items(fp, Fparam.data, m_nnodes, out);
    } else {
        const off_t start = ::ftello(fp);
        delivered = fld_read_strided(fp, Fparam.data, e.skip, e.offset, e.stride, m_nnodes, out, 1);
        // Whatever the offset, the next step's block begins where this one
        // ends.
        if (delivered == m_nnodes && (start < 0 || ::fseeko(fp, start + off_t(block), SEEK_SET) != 0)) {
            filter_log(0, "can not seek in %s.\n", filename);
            return false;
        }
    }
    if (delivered != m_nnodes) {
        fld_log_short_file(e, delivered, m_nnodes);
        filter_log(0, "read error %lld != %lld .\n", (long long)delivered, (long long)m_nnodes);
        return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Helpers

void fld_log_short_file(const StepFile& record, int64_t got, int64_t wanted)
{
    filter_log(0,
               "line %d of %s/%s: %s ends before the %lld values the line names (%lld read; "
               "skip %d, offset %d, stride %lld).\n",
               record.line, Fparam.in_dir, Fparam.field_file, filename, (long long)wanted,
               (long long)got, record.skip, record.offset, (long long)record.stride);
}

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
                               [&](int64_t i) { out[i] = byte_swapped(out[i]); });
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
                int64_t block = 0;
                if (!binary_block_bytes(e, block)) {
                    fld_log_short_file(e, 0, m_nnodes);
                    return fail(k);
                }
                if (u < s && fld_skip_bytes(fp, block) != 0) {
                    filter_log(0, "can not seek in %s.\n", filename);
                    return fail(k);
                }
                if (u == s && !read_binary_step(fp, e, block, scratch))
                    return fail(k);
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
            step = byte_swapped(step);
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
