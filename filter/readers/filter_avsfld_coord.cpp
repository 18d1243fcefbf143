// Node coordinates of a structured grid from the files an AVS field header
// names: the step-file table's coordinate files (binary items of the
// header's data type, or text numbers), the single-file fields of the
// parameter record, and the structured-grid geometry file.
//
// Strided binary items (of coordinate and value files alike) are read in
// bulk, a chunk of items with the bytes between them at a time, and taken
// out of the chunk in memory: one read per chunk rather than one seek and
// one read per item.
#include "filter/readers/filter_avsfld.h"

#include "filter/filter_byteorder.h"
#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_parallel.h"
#include "filter/filter_param.h"
#include "filter/filter_range.h"
#include "filter/filter_ranks.h"
#include "filter/readers/filter_reader_common.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

namespace {

/// Bytes read per chunk of strided items; an item farther than this from
/// the next one is reached by a seek instead.
constexpr int64_t kChunkBytes = int64_t(4) << 20;
/// No file holds two items 2^48 items apart; a distance in bytes below it
/// fits a seek.
constexpr int64_t kLargestStride = int64_t(1) << 48;

struct ItemType {
    const char* word;
    int size;
};

// The binary item types by the header's `data` word; "byte" is unsigned.
constexpr ItemType kItemTypes[] = {
    {"byte", 1}, {"short", 2}, {"integer", 4}, {"float", 4}, {"double", 8},
};

/// The item type of `word` (exact match), or null.
const ItemType* item_type(const char* word)
{
    for (const ItemType& t : kItemTypes) {
        if (std::strcmp(word, t.word) == 0)
            return &t;
    }
    return nullptr;
}

template <typename T>
float item_value(const unsigned char* at)
{
    T value;
    std::memcpy(&value, at, sizeof(T));
    if (ENDIAN == 1)
        value = byte_swapped(value);
    if constexpr (std::is_same_v<T, double>)
        return to_float_or_infinity(value);
    else
        return static_cast<float>(value);
}

/// Calls f(T{}) for the C++ type of the item type.
template <typename F>
void visit_item(const ItemType& type, F&& f)
{
    switch (type.word[0]) {
    case 'b': f(static_cast<unsigned char>(0)); return;
    case 's': f(static_cast<int16_t>(0)); return;
    case 'i': f(static_cast<int32_t>(0)); return;
    case 'f': f(0.0f); return;
    default: f(0.0); return;
    }
}

/// Item `at` converted to float32 in the width and signedness of `type`.
float convert_item(const ItemType& type, const unsigned char* at)
{
    float value = 0.0f;
    visit_item(type, [&](auto tag) { value = item_value<decltype(tag)>(at); });
    return value;
}

/// `count` items of type T, `step` bytes apart from `base`, into
/// to[j * out_stride]. One thread: the copy of a chunk costs less than
/// reading it, and a parallel region per chunk more than it saves.
template <typename T>
void take_items(const unsigned char* base, int64_t count, int64_t step, float* to,
                int64_t out_stride)
{
    for (int64_t j = 0; j < count; j++)
        to[j * out_stride] = item_value<T>(base + j * step);
}

FILE* open_input(const char* name, const char* mode)
{
    if (!build_input_path(name))
        return nullptr;
    FILE* fp = std::fopen(filename, mode);
    if (fp == nullptr)
        filter_log(0, "can not open %s.\n", filename);
    return fp;
}

/// Moves `fp` on by `bytes` from where it stands; false at a failed seek.
bool skip_bytes(FILE* fp, int64_t bytes)
{
    return bytes == 0 || fseeko(fp, static_cast<off_t>(bytes), SEEK_CUR) == 0;
}

int short_read(const char* path, int64_t got, int64_t wanted)
{
    filter_log(0, "read error %lld != %lld . (%s)\n", static_cast<long long>(got),
               static_cast<long long>(wanted), path);
    return 255;
}

// The box of the first `count` nodes of `m_coords` into `min` and `max`;
// false, after a message naming the file of the axis, the node and the
// value, when a coordinate is not finite.
bool grid_box(int64_t count, const char* x_file, const char* y_file, const char* z_file)
{
    const char* const files[3] = {x_file, y_file, z_file};
    return coordinate_box(m_coords, count, files, min, max);
}

void log_box()
{
    if (mype_f != 0)
        return;
    filter_log(1, "  max -> %8.2f, %8.2f, %8.2f\n", double(max[0]), double(max[1]), double(max[2]));
    filter_log(1, "  min -> %8.2f, %8.2f, %8.2f\n", double(min[0]), double(min[1]), double(min[2]));
}

/// Nodes along the third index: a 2-D grid has one plane, whatever its
/// header says of dim3.
int64_t third_dim()
{
    return Fparam.ndim == 2 ? 1 : Fparam.dim3;
}

/// The grid's node count, or -1 for a dimension below 1 or an overflow.
int64_t grid_nodes()
{
    int64_t d = 0;
    if (Fparam.dim1 < 1 || Fparam.dim2 < 1 || third_dim() < 1 ||
        __builtin_mul_overflow(Fparam.dim1, Fparam.dim2, &d) ||
        __builtin_mul_overflow(d, third_dim(), &d))
        return -1;
    return d;
}

/// The one-file layout x y z x y z ...: `count` nodes in chunks.
int read_interleaved(const char* name, int64_t count)
{
    FILE* fp = open_input(name, "rb");
    if (fp == nullptr)
        return 255;
    const int64_t got = fld_read_items(fp, "float", 3 * count, m_coords);
    std::fclose(fp);
    return got == 3 * count ? 0 : short_read(filename, got, 3 * count);
}

// Coordinate `axis` = 0 for every node.
void clear_axis(int axis)
{
    for_each_index(0, m_nnodes, [axis](int64_t n) { m_coords[3 * n + axis] = 0.0f; });
}

bool is_text(const StepFile& file)
{
    return std::strstr(file.ftype, "ascii") != nullptr;
}

// Reads `count` values of coordinate file `file` into out[j * out_stride].
int read_coordinate_file(const StepFile& file, int64_t count, float* out, int64_t out_stride)
{
    const bool text = is_text(file);
    if (!text && item_type(Fparam.data) == nullptr) {
        filter_log(0, "Not support data type : %s\n", Fparam.data);
        return 255;
    }
    if (file.stride < 1 || file.skip < 0 || file.offset < 0) {
        filter_log(0, "%s: skip %d, offset %d and stride %lld must not be negative, the stride "
                      "at least 1.\n",
                   file.fname, file.skip, file.offset, static_cast<long long>(file.stride));
        return 255;
    }
    if (file.stride > kLargestStride) {
        filter_log(0, "%s: the stride %lld is too large.\n", file.fname,
                   static_cast<long long>(file.stride));
        return 255;
    }
    FILE* fp = open_input(file.fname, text ? "r" : "rb");
    if (fp == nullptr)
        return 255;
    int64_t got = 0;
    if (text) {
        std::vector<float> numbers;
        try {
            numbers.resize(static_cast<size_t>(count));
        } catch (const std::bad_alloc&) {
            std::fclose(fp);
            filter_log(0, "can not allocate memory(coord) %s.\n", filename);
            return 255;
        }
        got = fld_read_text(fp, file.skip, file.offset, file.stride, count, numbers.data());
        if (got < 0) {
            // -1: the file ended within its skipped lines; otherwise the
            // reader has said what it could not read.
            std::fclose(fp);
            if (got == -1)
                filter_log(0, "can not open %s.\n", filename);
            return 255;
        }
        for (int64_t j = 0; j < got; j++)
            out[j * out_stride] = numbers[static_cast<size_t>(j)];
    } else {
        got = fld_read_strided(fp, Fparam.data, file.skip, file.offset, file.stride, count, out,
                               out_stride);
    }
    std::fclose(fp);
    if (got == count)
        return 0;
    fld_log_short_file(file, got, count);
    return short_read(filename, got, count);
}

/// The header's `data` word types the binary coordinate files as it types
/// the values: coordinates read as integers are warned of (log and standard
/// error) with the box they give, before anything is written.
void warn_integer_coordinates(const StepFile* c, int nspace)
{
    const ItemType* type = item_type(Fparam.data);
    if (type == nullptr || std::strcmp(type->word, "float") == 0 ||
        std::strcmp(type->word, "double") == 0)
        return;
    bool binary = false;
    for (int i = 0; i < nspace; i++)
        binary = binary || !is_text(c[i]);
    if (!binary)
        return;
    char text[512];
    std::snprintf(text, sizeof text,
                  "warning: data=%s types the binary coordinate files as well as the values: "
                  "the coordinates are read as %s items and span the box %g %g %g %g %g %g "
                  "(min x y z, max x y z).\n",
                  type->word, type->word, double(min[0]), double(min[1]), double(min[2]),
                  double(max[0]), double(max[1]), double(max[2]));
    filter_log(1, "%s", text);
    std::fputs(text, stderr);
}

bool irregular()
{
    return std::strstr(Fparam.field, "irregular") != nullptr;
}

bool one_interleaved_file(const StepFile* c)
{
    if (Fparam.nspace != 3 || std::strcmp(Fparam.data, "float") != 0)
        return false;
    for (int i = 0; i < 3; i++) {
        if (std::strcmp(c[i].fname, c[0].fname) != 0 || std::strstr(c[i].ftype, "binary") == nullptr ||
            c[i].stride != 3 || c[i].skip != 4 * i || c[i].offset != 0)
            return false;
    }
    return true;
}

}  // namespace

int64_t fld_read_strided(FILE* fp, const char* data, int64_t skip, int64_t offset,
                         int64_t stride, int64_t count, float* out, int64_t out_stride)
{
    const ItemType* type = item_type(data);
    if (type == nullptr || stride < 1 || stride > kLargestStride || skip < 0 || offset < 0 ||
        offset > kLargestStride || count <= 0)
        return 0;
    const int64_t size = type->size;
    if (fseeko(fp, static_cast<off_t>(skip + offset * size), SEEK_CUR) != 0)
        return 0;
    const int64_t step = stride * size;
    if (step > kChunkBytes) {
        // Items far apart: one seek and one read each.
        unsigned char item[8];
        for (int64_t j = 0; j < count; j++) {
            if ((j > 0 && !skip_bytes(fp, step - size)) ||
                std::fread(item, static_cast<size_t>(size), 1, fp) != 1)
                return j;
            out[j * out_stride] = convert_item(*type, item);
        }
        return count;
    }
    const int64_t per_chunk = std::max<int64_t>(1, kChunkBytes / step);
    std::vector<unsigned char> chunk(static_cast<size_t>((per_chunk - 1) * step + size));
    int64_t done = 0;
    while (done < count) {
        if (done > 0 && !skip_bytes(fp, step - size))
            return done;
        const int64_t items = std::min(per_chunk, count - done);
        const size_t span = static_cast<size_t>((items - 1) * step + size);
        const size_t got = std::fread(chunk.data(), 1, span, fp);
        const int64_t whole = got < static_cast<size_t>(size)
                                  ? 0
                                  : (static_cast<int64_t>(got) - size) / step + 1;
        const unsigned char* base = chunk.data();
        float* to = out + done * out_stride;
        visit_item(*type, [&](auto tag) { take_items<decltype(tag)>(base, whole, step, to, out_stride); });
        done += whole;
        if (got < span)
            break;
    }
    return done;
}

int read_coord_1(int step)
{
    if (Fparam.stepf == nullptr || step < 0 || step >= Fparam.nstep) {
        filter_log(0, "no coordinate files for step index %d.\n", step);
        return 255;
    }
    if (Fparam.nspace < 1 || Fparam.nspace > 3) {
        filter_log(0, "nspace %lld is not 1, 2 or 3.\n", static_cast<long long>(Fparam.nspace));
        return 255;
    }
    const StepFile* c = Fparam.stepf[step].coord;
    const int64_t d = grid_nodes();
    if (d != m_nnodes) {
        filter_log(0, "the grid of %lld nodes does not match the model's %lld.\n",
                   static_cast<long long>(d), static_cast<long long>(m_nnodes));
        return 255;
    }
    const int nspace = static_cast<int>(Fparam.nspace);
    if (one_interleaved_file(c)) {
        if (read_interleaved(c[0].fname, d) != 0)
            return 255;
    } else if (irregular()) {
        for (int i = 0; i < nspace; i++) {
            if (read_coordinate_file(c[i], m_nnodes, m_coords + i, 3) != 0)
                return 255;
        }
        for (int i = nspace; i < 3; i++)
            clear_axis(i);
    } else {
        // One value per grid line along each index.
        const int64_t dims[3] = {Fparam.dim1, Fparam.dim2, third_dim()};
        std::vector<float> lines[3];
        for (int i = 0; i < 3; i++) {
            lines[i].assign(static_cast<size_t>(dims[i]), 0.0f);
            if (i < nspace && read_coordinate_file(c[i], dims[i], lines[i].data(), 1) != 0)
                return 255;
        }
        const int64_t d1 = dims[0], d12 = dims[0] * dims[1];
        for_each_index(0, d, [&](int64_t n) {
            m_coords[3 * n] = lines[0][static_cast<size_t>(n % d1)];
            m_coords[3 * n + 1] = lines[1][static_cast<size_t>((n / d1) % dims[1])];
            m_coords[3 * n + 2] = lines[2][static_cast<size_t>(n / d12)];
        });
    }
    // The axes past nspace are zeros; the others come from their files.
    const auto file_of = [&](int axis) {
        return one_interleaved_file(c) ? c[0].fname : c[std::min(axis, nspace - 1)].fname;
    };
    if (!grid_box(d, file_of(0), file_of(1), file_of(2)))
        return 255;
    log_box();
    warn_integer_coordinates(c, nspace);
    return 0;
}

int read_geom()
{
    FILE* fp = open_input(Fparam.geom_file, "rb");
    if (fp == nullptr)
        return 255;
    const std::string path = filename;
    unsigned char head[176];
    if (std::fread(head, 1, sizeof head, fp) != sizeof head) {
        std::fclose(fp);
        filter_log(0, "%s is shorter than its 176-byte header.\n", path.c_str());
        return 255;
    }
    const size_t title = strnlen(reinterpret_cast<const char*>(head), sizeof m_title);
    std::memset(m_title, 0, sizeof m_title);
    std::memcpy(m_title, head, title);
    int32_t dims[3];
    std::memcpy(dims, head + 164, sizeof dims);
    int64_t d = 1;
    for (int32_t& dim : dims) {
        if (ENDIAN == 1)
            dim = byte_swapped(dim);
        // Three int32 dimensions may overflow 64 bits.
        if (d >= 0 && (dim < 1 || __builtin_mul_overflow(d, int64_t(dim), &d)))
            d = -1;
    }
    if (d != m_nnodes) {
        std::fclose(fp);
        filter_log(0, "%s: the grid %d x %d x %d does not hold the header's %lld nodes.\n",
                   path.c_str(), dims[0], dims[1], dims[2], static_cast<long long>(m_nnodes));
        return 255;
    }
    std::vector<float> axes[3];
    try {
        for (std::vector<float>& axis : axes)
            axis.resize(static_cast<size_t>(m_nnodes));
    } catch (const std::bad_alloc&) {
        std::fclose(fp);
        filter_log(0, "can not allocate memory(coord) %s.\n", path.c_str());
        return 255;
    }
    for (std::vector<float>& axis : axes) {
        const size_t got = std::fread(axis.data(), sizeof(float), axis.size(), fp);
        if (got != axis.size()) {
            std::fclose(fp);
            return short_read(path.c_str(), static_cast<int64_t>(got), m_nnodes);
        }
    }
    std::fclose(fp);
    for_each_index(0, m_nnodes, [&axes](int64_t n) {
        for (int a = 0; a < 3; a++) {
            const float v = axes[a][static_cast<size_t>(n)];
            m_coords[3 * n + a] = ENDIAN == 1 ? byte_swapped(v) : v;
        }
        if (m_ids != nullptr)
            m_ids[n] = static_cast<int>(n + 1);
    });
    if (!grid_box(d, path.c_str(), path.c_str(), path.c_str()))
        return 255;
    log_box();
    return 0;
}

int read_coord()
{
    const int64_t d = grid_nodes();
    if (d != m_nnodes) {
        filter_log(0, "the grid of %lld nodes does not match the model's %lld.\n",
                   static_cast<long long>(d), static_cast<long long>(m_nnodes));
        return 255;
    }
    const bool one_file = std::strcmp(Fparam.coordfile[0], Fparam.coordfile[1]) == 0 &&
                          std::strcmp(Fparam.coordfile[0], Fparam.coordfile[2]) == 0 &&
                          Fparam.coordstride[0] == 3 && Fparam.coordstride[1] == 3 &&
                          Fparam.coordstride[2] == 3 && Fparam.coordskip[0] == 0 &&
                          Fparam.coordskip[1] == 4 && Fparam.coordskip[2] == 8;
    if (one_file) {
        if (read_interleaved(Fparam.coordfile[0], d) != 0)
            return 255;
    } else {
        const int axes = static_cast<int>(std::min<int64_t>(std::max<int64_t>(Fparam.ndim, 0), 3));
        for (int i = 0; i < axes; i++) {
            FILE* fp = open_input(Fparam.coordfile[i], "rb");
            if (fp == nullptr)
                return 255;
            const int64_t got = fld_read_strided(fp, "float", Fparam.coordskip[i], 0,
                                                 Fparam.coordstride[i], d, m_coords + i, 3);
            std::fclose(fp);
            if (got != d)
                return short_read(filename, got, d);
        }
        for (int i = axes; i < 3; i++)
            clear_axis(i);
    }
    const char* const x = Fparam.coordfile[0];
    if (!grid_box(d, x, one_file ? x : Fparam.coordfile[1],
                        one_file ? x : Fparam.coordfile[2]))
        return 255;
    log_box();
    return 0;
}
