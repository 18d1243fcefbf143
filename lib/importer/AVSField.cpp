/*
 * Reads and writes AVS field files: a text header that starts with "# AVS", form feeds, then
 * big-endian binary data. read() takes the values and coordinates from one file, while read_data()
 * takes header, coordinates and values from three files and leaves the last one open for
 * progress(), which loads one time step per call. Both go through read_header() first, because the
 * sizes of the binary blocks are computed from the header members. New values arrive in a fresh
 * array that replaces the old one only when complete.
 */
#include "lib/importer/AVSField.h"

#include "lib/core/File.h"
#include "lib/core/Message.h"
#include "lib/core/Tokenizer.h"
#include "lib/importer/BinaryFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <limits>
#include <new>
#include <type_traits>

namespace orvi {

namespace {

// The position of a name is the numeric value of its enumerator: read_header() casts the index to
// the enum, and field() and type() cast back. Names and enumerators therefore have to change
// together.
const std::string FieldTypeToString[] = {"unknown", "uniform", "rectilinear", "irregular"};
const std::string DataTypeToString[] = {"unknown", "byte", "short", "integer", "float", "double"};

// fgets() stores at most 255 characters of a line in such a buffer; the rest of a longer line
// arrives as if it were the next line.
const int LineBytes = 256;
const char FormFeed = '\f';

/// Bytes per value of a data type; 0 for the unknown type.
unsigned bytesPerValue(AVSField::DataType type)
{
    switch (type) {
    case AVSField::Byte: return 1;
    case AVSField::Short: return 2;
    case AVSField::Integer: return 4;
    case AVSField::Float: return 4;
    case AVSField::Double: return 8;
    default: return 0;
    }
}

/// Calls f(TypeTag<T>{}) for the element type of a known data type.
template <typename F>
bool visitDataType(AVSField::DataType type, F&& f)
{
    // The sizes of these element types have to agree with bytesPerValue(): read_variable()
    // allocates by the type given here but reads by the size given there.
    switch (type) {
    case AVSField::Byte: f(TypeTag<unsigned char>{}); return true;
    case AVSField::Short: f(TypeTag<short>{}); return true;
    case AVSField::Integer: f(TypeTag<int>{}); return true;
    case AVSField::Float: f(TypeTag<float>{}); return true;
    case AVSField::Double: f(TypeTag<double>{}); return true;
    default: return false;
    }
}

std::vector<std::string> tokens(const std::string& line, const char* delimiters)
{
    std::vector<std::string> result;
    Tokenizer tokenizer(line, delimiters);
    while (!tokenizer.isLast())
        result.push_back(tokenizer.token());
    return result;
}

/// The bytes left from the current position of a stream; false when unknown.
bool remainingBytes(std::FILE* stream, std::uint64_t& bytes)
{
    BinaryFile file(stream);
    std::uint64_t size = 0;
    std::uint64_t position = 0;
    // Without the last test, a position behind the end would wrap the unsigned subtraction into a
    // huge remainder, and the size checks of the readers would pass.
    if (!file.size(size) || !file.tell(position) || position > size)
        return false;
    bytes = size - position;
    return true;
}

/// A value as a float; doubles beyond the float range become infinities.
template <typename T>
float asFloat(T value)
{
    // Converting a double outside the float range is undefined in C++, so 1e39 is mapped to
    // infinity before the cast. NaN fails both comparisons and is cast as it is.
    if constexpr (std::is_same_v<T, double>) {
        if (value > std::numeric_limits<float>::max())
            return std::numeric_limits<float>::infinity();
        if (value < -std::numeric_limits<float>::max())
            return -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

/// Visits every element of an array as a float.
template <typename F>
void forEachAsFloat(const AnyValueArray& array, F&& f)
{
    visitValueType(array, [&](auto tag) {
        using T = typename decltype(tag)::Type;
        const T* values = static_cast<const T*>(array.pointer());
        for (size_t i = 0; i < array.size(); ++i)
            f(asFloat(values[i]));
    });
}

} // namespace

AVSField::AVSField()
    : m_number_of_steps(0),
      m_global_min_value(0),
      m_global_max_value(0),
      m_has_range(false),
      m_data_file(nullptr),
      m_current_time_step(0),
      m_binary_offset(0)
{
    // Sets the header fields only; the step, range and file members get their start values in the
    // list above.
    initialize();
}

AVSField::AVSField(const std::string& header_file, const std::string& coord_file,
                   const std::string& data_file)
    : AVSField()
{
    m_is_success = read_data(header_file, coord_file, data_file);
}

// Copies the description of the field only. Values, coordinates, steps and range stay those of
// this object, and so does the open data file, which keeps two objects from closing the same
// handle.
AVSField& AVSField::operator=(const AVSField& other)
{
    if (&other == this)
        return *this;
    m_bits = other.m_bits;
    m_signed = other.m_signed;
    m_veclen = other.m_veclen;
    m_nspace = other.m_nspace;
    m_ndim = other.m_ndim;
    m_dim = other.m_dim;
    m_min_ext = other.m_min_ext;
    m_max_ext = other.m_max_ext;
    m_has_min_max_ext = other.m_has_min_max_ext;
    m_field_type = other.m_field_type;
    m_data_type = other.m_data_type;
    m_labels = other.m_labels;
    return *this;
}

AVSField::~AVSField()
{
    close();
}

const char* AVSField::className() const
{
    return "orvi::AVSField";
}

void AVSField::initialize()
{
    m_bits = 0;
    m_signed = true;
    m_veclen = 1;
    m_nspace = 0;
    m_ndim = 0;
    // Dimensions start at 1, not 0, because valueCount() multiplies all three: a 64 x 64 field
    // without dim3 still has 64 x 64 x 1 points.
    m_dim = Vector3<unsigned int>(1, 1, 1);
    m_min_ext = Vector3<float>(0, 0, 0);
    m_max_ext = Vector3<float>(1, 1, 1);
    m_has_min_max_ext = false;
    m_field_type = UniformField;
    m_data_type = UnknownDataType;
    m_labels.clear();
}

bool AVSField::read_header(std::FILE* file)
{
    char line[LineBytes];
    if (std::fseek(file, 0, SEEK_SET) != 0 || !std::fgets(line, sizeof(line), file) ||
        std::strncmp(line, "# AVS", 5) != 0)
        return false;

    // Key pass: "key value" lines up to the first form-feed line.
    const char* separators = " =,\t\n";
    // Since '=' is a separator, "dim1=64" and "dim1 = 64" both split into "dim1" and "64". A
    // header without a form feed is read to the end of the file.
    while (std::fgets(line, sizeof(line), file) && line[0] != FormFeed) {
        // Comment lines may carry settings too, but read_comment() handles those in its own pass.
        if (line[0] == '#')
            continue;
        const std::vector<std::string> words = tokens(line, separators);
        if (words.size() < 2)
            continue;
        const std::string& key = words[0];
        const char* value = words[1].c_str();
        if (key == "nsteps")
            m_number_of_steps = static_cast<int>(std::atol(value));
        else if (key == "veclen")
            m_veclen = static_cast<int>(std::atol(value));
        else if (key == "nspace")
            m_nspace = static_cast<int>(std::atol(value));
        else if (key == "ndim")
            m_ndim = static_cast<int>(std::atol(value));
        else if (key == "dim1")
            m_dim[0] = static_cast<unsigned int>(std::atol(value));
        else if (key == "dim2")
            m_dim[1] = static_cast<unsigned int>(std::atol(value));
        else if (key == "dim3")
            m_dim[2] = static_cast<unsigned int>(std::atol(value));
        else if (key == "field") {
            // Reset first, so that a name that matches nothing gives the unknown type and does not
            // keep the previous one. The comparison is exact, including case.
            m_field_type = UnknownFieldType;
            for (int t = 1; t < 4; ++t)
                if (words[1] == FieldTypeToString[t])
                    m_field_type = static_cast<FieldType>(t);
        } else if (key == "data") {
            m_data_type = UnknownDataType;
            for (int t = 1; t < 6; ++t)
                if (words[1] == DataTypeToString[t])
                    m_data_type = static_cast<DataType>(t);
        } else if (key == "label") {
            // All words after the key become labels, so a label that contains a space is stored as
            // two.
            m_labels.assign(words.begin() + 1, words.end());
        } else if (key == "min_ext" || key == "max_ext") {
            Vector3<float>& ext = key == "min_ext" ? m_min_ext : m_max_ext;
            // Components missing from the line keep their value: "min_ext = 1 2" changes x and y
            // and leaves z alone.
            for (size_t i = 0; i < 3 && i + 1 < words.size(); ++i)
                ext[i] = asFloat(std::strtod(words[i + 1].c_str(), nullptr));
            // One flag covers both corners, so a file that gives only one of them is written back
            // with both.
            m_has_min_max_ext = true;
        }
    }
    // The second pass has to come last, because it derives the default bits from the data type
    // found above.
    return read_comment(file);
}

bool AVSField::read_comment(std::FILE* file)
{
    if (std::fseek(file, 0, SEEK_SET) != 0)
        return false;
    // These defaults come before the comment lines are scanned, so that "# bits" and "# signed"
    // lines can override them.
    switch (m_data_type) {
    case Byte: m_bits = 8; m_signed = false; break;
    case Short: m_bits = 16; m_signed = true; break;
    case Integer: m_bits = 32; m_signed = true; break;
    case Float: m_bits = 32; m_signed = true; break;
    case Double: m_bits = 64; m_signed = true; break;
    default: break;
    }
    // 0 stands for "no form feed found", and read() tests for it. A real offset is at least 1, as
    // it lies behind a form feed.
    m_binary_offset = 0;
    char line[LineBytes];
    for (;;) {
        // Taken before the line is read, so that start is the position of the first character of
        // the line.
        const long start = std::ftell(file);
        if (!std::fgets(line, sizeof(line), file))
            break;
        if (line[0] == FormFeed) {
            // The binary part follows the header's form feeds directly.
            const std::uint64_t feeds = line[1] == FormFeed ? 2 : 1;
            // Form feeds at 200 and 201 put the binary data at 202; a single one at 200 puts it at
            // 201.
            m_binary_offset = static_cast<std::uint64_t>(start) + feeds;
            break;
        }
        if (line[0] != '#' || std::strlen(line) < 2 || !std::strchr(line, '='))
            continue;
        // Here '=' is not a separator and has to stand alone: "# bits = 8" gives three words,
        // while "# bits=8" gives one and is skipped.
        const std::vector<std::string> words = tokens(line + 1, " ,\t\n");
        if (words.size() < 3 || words[1] != "=")
            continue;
        if (words[0] == "bits")
            m_bits = static_cast<int>(std::atol(words[2].c_str()));
        else if (words[0] == "signed")
            m_signed = words[2] == "signed";
    }
    return true;
}

bool AVSField::read_data(const std::string& header_file, const std::string& coord_file,
                         const std::string& data_file)
{
    std::FILE* header = std::fopen(header_file.c_str(), "rb");
    if (!header) {
        ORVI_ERROR("Cannot open %s.", header_file.c_str());
        return false;
    }
    // The result is kept until the file is closed, so that success and failure share the same
    // fclose().
    const bool has_header = read_header(header);
    std::fclose(header);
    if (!has_header)
        return false;
    showheader();

    std::FILE* coords = std::fopen(coord_file.c_str(), "rb");
    if (!coords) {
        ORVI_ERROR("Cannot open %s.", coord_file.c_str());
        return false;
    }
    const bool has_coords = read_coord(coords);
    std::fclose(coords);
    if (!has_coords)
        return false;

    // One step is held at a time, whatever nsteps the header gave: progress() puts each step into
    // array 0.
    m_number_of_steps = 1;
    m_value_arrays.assign(1, AnyValueArray());
    // A data file left open by an earlier call is closed first, or its handle would be lost when
    // the pointer is overwritten.
    close();
    m_data_file = std::fopen(data_file.c_str(), "rb");
    if (!m_data_file) {
        ORVI_ERROR("Cannot open %s.", data_file.c_str());
        return false;
    }
    m_current_time_step = 0;
    return true;
}

bool AVSField::read_coord(std::FILE* file)
{
    // m_dim has three components, so the loops over ndim below must not go further.
    if (m_ndim < 0 || m_ndim > 3) {
        ORVI_ERROR("Invalid ndim %d.", m_ndim);
        return false;
    }
    std::uint64_t entries = 0;
    // A rectilinear field counts the sum of its dimensions and an irregular one their product: 4 x
    // 3 gives 7 or 12 entries. A uniform field has no coordinates to read.
    switch (m_field_type) {
    case UniformField: return true;
    case RectilinearField:
        for (int i = 0; i < m_ndim; ++i)
            entries += m_dim[i];
        break;
    case IrregularField:
        entries = 1;
        for (int i = 0; i < m_ndim; ++i) {
            if (!checkedProduct({entries, m_dim[i]}, entries)) {
                ORVI_ERROR("File read error: coordinate data.");
                return false;
            }
        }
        break;
    default: ORVI_ERROR("Unknown field type"); return false;
    }
    std::cout << "nvertices=" << entries << std::endl;
    // With an unknown data type no coordinates are read, and the call still succeeds.
    if (m_data_type == UnknownDataType)
        return true;
    std::uint64_t count = 0;
    std::uint64_t bytes = 0;
    std::uint64_t left = 0;
    // Each entry takes nspace floats, so 12 entries in 3 dimensions need 3 x 12 x 4 = 144 bytes.
    // The need is compared with the rest of the file before memory is allocated for it.
    if (m_nspace < 0 || !checkedProduct({std::uint64_t(m_nspace), entries, 4}, bytes) ||
        !remainingBytes(file, left) || bytes > left) {
        ORVI_ERROR("File read error: coordinate data.");
        return false;
    }
    count = bytes / 4;
    ValueArray<float> coords;
    try {
        coords.allocate(count);
    } catch (const std::bad_alloc&) {
        ORVI_ERROR("Cannot allocate memory for the coordinate data.");
        return false;
    }
    if (count > 0 && std::fread(coords.pointer(), 4, count, file) != count) {
        ORVI_ERROR("File read error: coordinate data.");
        return false;
    }
    coords.swapByte();
    // Assigned only after a complete read, so a failure leaves the earlier coordinates in place.
    m_coordinates = coords;
    return true;
}

bool AVSField::valueCount(std::uint64_t& count) const
{
    // All three dimensions count regardless of ndim: veclen 3 with 64 x 64 x 1 gives 12288 values.
    // A dimension of 0 is accepted and gives no values.
    if (m_veclen < 0 ||
        !checkedProduct({std::uint64_t(m_veclen), m_dim[0], m_dim[1], m_dim[2]}, count)) {
        ORVI_ERROR("Invalid number of values: veclen %d, dims %u %u %u.", m_veclen, m_dim[0],
                   m_dim[1], m_dim[2]);
        return false;
    }
    return true;
}

bool AVSField::read_variable(std::FILE* file, int index)
{
    if (index < 0 || std::size_t(index) >= m_value_arrays.size()) {
        ORVI_ERROR("Value array %d does not exist.", index);
        return false;
    }
    const unsigned size = bytesPerValue(m_data_type);
    if (size == 0) {
        ORVI_ERROR("Unknown data type");
        return false;
    }
    std::uint64_t count = 0;
    std::uint64_t left = 0;
    if (!valueCount(count))
        return false;
    // Dividing the remainder avoids a multiplication that could overflow. With 100 bytes left and
    // 8-byte doubles, at most 12 values pass.
    if (!remainingBytes(file, left) || count > left / size) {
        ORVI_ERROR("File read error: value data.");
        return false;
    }
    AnyValueArray array;
    void* buffer = nullptr;
    visitDataType(m_data_type, [&](auto tag) {
        using T = typename decltype(tag)::Type;
        buffer = array.allocate<T>(count);
    });
    if (!buffer) {
        ORVI_ERROR("Cannot allocate memory for the value data.");
        return false;
    }
    if (count > 0 && std::fread(buffer, size, count, file) != count) {
        ORVI_ERROR("File read error: value data.");
        return false;
    }
    array.swapByte();
    // A fresh buffer: holders of the previous one keep the earlier values.
    m_value_arrays[std::size_t(index)] = array;
    return true;
}

// Consumes the four-byte time that stands before the values of a step. It is printed but not
// stored, so callers need this mainly to reach the values.
bool AVSField::read_time(std::FILE* file)
{
    float time = 0;
    if (std::fread(&time, 4, 1, file) != 1)
        return false;
    std::cout << "time :" << time << std::endl;
    return true;
}

bool AVSField::skip_variable(std::FILE* file)
{
    std::uint64_t count = 0;
    if (!valueCount(count))
        return false;
    std::uint64_t bytes = 0;
    // This has to match the bytes read_variable() consumes, or whatever follows the skipped block
    // would be read from the wrong place.
    if (!checkedProduct({count, bytesPerValue(m_data_type)}, bytes))
        return false;
    BinaryFile stream(file);
    return stream.skip(bytes);
}

// Loads the next time step, a time followed by one block of values, into array 0. It needs the
// file that read_data() opened and a header that gives the block size.
bool AVSField::progress()
{
    if (!m_data_file) {
        ORVI_ERROR("No data file is open.");
        return false;
    }
    // clear() or setValues() may have left no array, and read_variable() refuses an index without
    // one.
    if (m_value_arrays.empty())
        m_value_arrays.assign(1, AnyValueArray());
    BinaryFile file(m_data_file);
    std::uint64_t position = 0;
    // Remembered before the time is read, because a failure in the values must also undo those
    // four bytes.
    file.tell(position);
    if (!read_time(m_data_file) || !read_variable(m_data_file, 0)) {
        ORVI_ERROR("Cannot read time step %llu.",
                   static_cast<unsigned long long>(m_current_time_step));
        // Stay before the step, so that the file position matches the count.
        file.seek(position);
        return false;
    }
    ++m_current_time_step;
    return true;
}

bool AVSField::rewind()
{
    if (!m_data_file) {
        ORVI_ERROR("No data file is open.");
        return false;
    }
    // Only the file position and the count go back; array 0 keeps the last step until progress()
    // is called again.
    std::rewind(m_data_file);
    m_current_time_step = 0;
    return true;
}

void AVSField::close()
{
    if (m_data_file)
        std::fclose(m_data_file);
    // Setting the pointer to null allows repeated calls, such as read_data() followed by the
    // destructor, without closing a handle twice.
    m_data_file = nullptr;
}

bool AVSField::read(const std::string& filename)
{
    m_filename = filename;
    std::FILE* file = std::fopen(filename.c_str(), "rb");
    if (!file) {
        ORVI_ERROR("Cannot open %s.", filename.c_str());
        m_is_success = false;
        return false;
    }
    bool ok = read_header(file);
    if (ok) {
        if (m_value_arrays.empty())
            m_value_arrays.assign(1, AnyValueArray());
        if (m_binary_offset == 0) {
            ORVI_ERROR("File read error: no form feed ends the header of %s.", filename.c_str());
            ok = false;
        } else {
            BinaryFile stream(file);
            // The header passes leave the file position behind the text they scanned, so it is set
            // explicitly. In a single file the values come first, and read_coord() continues where
            // read_variable() stopped.
            ok = stream.seek(m_binary_offset) && read_variable(file, 0) && read_coord(file);
        }
    }
    std::fclose(file);
    m_is_success = ok;
    return ok;
}

bool AVSField::write_header(std::ofstream& file) const
{
    const char* user = std::getenv("USER");
    const std::time_t now = std::time(nullptr);
    // The line has to begin with "# AVS", which read_header() and CheckFileFormat() both test.
    file << "# AVS field generated by ORVI (" << "1.1.1" << ")" << std::endl;
    file << "#" << std::endl;
    file << "# Author: " << (user ? user : "") << std::endl;
    // ctime() ends its text with a line end, so none is added here.
    file << "# Date:   " << std::ctime(&now);
    file << "#" << std::endl;
    // The spaces around '=' are needed in this line and the next, since read_comment() accepts '='
    // only as a word of its own.
    file << "# bits = " << m_bits << std::endl;
    file << "# signed = " << (m_signed ? "signed" : "unsigned") << std::endl;
    file << "#" << std::endl;
    file << "nspace = " << m_nspace << std::endl;
    file << "veclen = " << m_veclen << std::endl;
    file << "ndim   = " << m_ndim << std::endl;
    file << "dim1   = " << m_dim[0] << std::endl;
    // Dimensions beyond ndim are left out; a newly created field reads them back as 1.
    if (m_ndim >= 2)
        file << "dim2   = " << m_dim[1] << std::endl;
    if (m_ndim >= 3)
        file << "dim3   = " << m_dim[2] << std::endl;
    file << "data   = " << type() << std::endl;
    file << "field  = " << field() << std::endl;
    if (m_has_min_max_ext) {
        file << "min_ext = " << m_min_ext[0] << " " << m_min_ext[1] << " " << m_min_ext[2]
             << std::endl;
        file << "max_ext = " << m_max_ext[0] << " " << m_max_ext[1] << " " << m_max_ext[2]
             << std::endl;
    }
    if (!m_labels.empty()) {
        file << "label  = ";
        for (const std::string& label : m_labels)
            file << label << " ";
        file << std::endl;
    }
    return static_cast<bool>(file);
}

bool AVSField::write_node(std::ofstream& file) const
{
    if (m_value_arrays.empty()) {
        ORVI_ERROR("The field holds no values.");
        return false;
    }
    // The readers swap from big-endian: write a swapped copy.
    AnyValueArray swapped;
    // Only the first array is written, even when setValues() supplied several.
    const AnyValueArray& values = m_value_arrays[0];
    visitValueType(values, [&](auto tag) {
        using T = typename decltype(tag)::Type;
        // The swap works in place, so it is done on a deep copy; otherwise the values of this
        // field, and of others sharing the block, would be changed.
        swapped.deepCopy(static_cast<const T*>(values.pointer()), values.size());
    });
    swapped.swapByte();
    // With two form feeds, read_comment() finds the right offset even when the first byte of the
    // values happens to equal a form feed.
    file << FormFeed << FormFeed;
    if (swapped.byteSize() > 0)
        file.write(static_cast<const char*>(swapped.pointer()),
                   static_cast<std::streamsize>(swapped.byteSize()));
    return static_cast<bool>(file);
}

bool AVSField::write(const std::string& filename)
{
    m_filename = filename;
    m_is_success = false;
    // The file holds no coordinates: a rectilinear or irregular field would
    // not read back, so it is refused before the file is touched.
    if (m_field_type == RectilinearField || m_field_type == IrregularField) {
        ORVI_ERROR("Cannot write %s: the coordinates of a %s field are not written.",
                   filename.c_str(), field().c_str());
        return false;
    }
    std::ofstream file(filename, std::ios::binary | std::ios::trunc);
    if (!file) {
        ORVI_ERROR("Cannot open %s.", filename.c_str());
        return false;
    }
    if (!write_header(file) || !write_node(file))
        return false;
    // Closing flushes the buffered bytes, so a late error such as a full disk shows in the stream
    // state before success is recorded.
    file.close();
    if (!file) {
        ORVI_ERROR("Cannot write %s.", filename.c_str());
        return false;
    }
    m_is_success = true;
    return true;
}

// Widens the known range by the values in array 0. Called after each progress(), it gathers the
// range over the steps seen so far, although only one of them is in memory.
void AVSField::updateMinMax()
{
    if (m_value_arrays.empty() || m_value_arrays[0].size() == 0)
        return;
    forEachAsFloat(m_value_arrays[0], [&](float value) {
        // The first value ever seen sets both ends; starting from 0 would wrongly put 0 into the
        // range of values between 5 and 9.
        if (!m_has_range) {
            m_global_min_value = m_global_max_value = value;
            m_has_range = true;
        }
        m_global_min_value = std::min(m_global_min_value, value);
        m_global_max_value = std::max(m_global_max_value, value);
    });
}

void AVSField::calculate_global_min_max()
{
    if (m_value_arrays.empty() || m_value_arrays[0].size() == 0)
        return;
    // Unlike updateMinMax(), this drops the earlier range and starts again from the arrays held
    // now.
    bool first = true;
    for (const AnyValueArray& array : m_value_arrays) {
        forEachAsFloat(array, [&](float value) {
            if (first) {
                m_global_min_value = m_global_max_value = value;
                first = false;
            }
            m_global_min_value = std::min(m_global_min_value, value);
            m_global_max_value = std::max(m_global_max_value, value);
        });
    }
    m_has_range = true;
}

void AVSField::showheader() const
{
    std::cout << "veclen=" << m_veclen << std::endl;
    std::cout << "nspace=" << m_nspace << std::endl;
    std::cout << "ndim=" << m_ndim << std::endl;
    std::cout << "dim=" << m_dim[0] << " " << m_dim[1] << " " << m_dim[2] << std::endl;
}

const std::string& AVSField::field() const
{
    // The cast turns a negative value into a large one, so the single comparison below catches
    // both ends and falls back to "unknown".
    const unsigned index = static_cast<unsigned>(m_field_type);
    return FieldTypeToString[index < 4 ? index : 0];
}

const std::string& AVSField::type() const
{
    const unsigned index = static_cast<unsigned>(m_data_type);
    return DataTypeToString[index < 6 ? index : 0];
}

const AnyValueArray& AVSField::values(int index) const
{
    // The method returns a reference, so a bad index needs an object that outlives the call.
    static const AnyValueArray none;
    if (index < 0 || std::size_t(index) >= m_value_arrays.size()) {
        ORVI_ERROR("Value array %d does not exist.", index);
        return none;
    }
    return m_value_arrays[std::size_t(index)];
}

void AVSField::setMinExt(const Vector3<float>& ext)
{
    m_min_ext = ext;
    // Also makes write_header() write both corners, the other one with its current value.
    m_has_min_max_ext = true;
}

void AVSField::setMaxExt(const Vector3<float>& ext)
{
    m_max_ext = ext;
    m_has_min_max_ext = true;
}

void AVSField::setValues(std::vector<AnyValueArray> arrays)
{
    // Only the arrays and the step count change. The caller keeps dimensions, veclen and data type
    // in agreement with them, because write() takes the header from those fields.
    m_value_arrays = std::move(arrays);
    m_number_of_steps = static_cast<int>(m_value_arrays.size());
}

void AVSField::setCoords(const ValueArray<float>& coords)
{
    // When both arrays already share the same block there is nothing to take over, and the
    // assignment is skipped.
    if (coords.counter() != m_coordinates.counter() || coords.pointer() != m_coordinates.pointer())
        m_coordinates = coords;
}

void AVSField::clear()
{
    // Releases values and coordinates but leaves the header fields, the range and an open data
    // file as they are.
    m_value_arrays.clear();
    m_coordinates = ValueArray<float>();
    m_coordinates.deallocate();
}

bool AVSField::CheckFileExtension(const std::string& filename)
{
    const std::string extension = File(filename).extension(false);
    // Only these two spellings pass; a mixed one such as "Fld" does not.
    return extension == "fld" || extension == "FLD";
}

bool AVSField::CheckFileFormat(const std::string& filename)
{
    std::FILE* file = std::fopen(filename.c_str(), "rb");
    if (!file) {
        ORVI_ERROR("Cannot open %s.", filename.c_str());
        return false;
    }
    char line[LineBytes];
    // Tests the first line just as read_header() does, so a pass says nothing about the keys or
    // the binary data.
    const bool ok = std::fgets(line, sizeof(line), file) && std::strncmp(line, "# AVS", 5) == 0;
    std::fclose(file);
    return ok;
}

// Prints the header fields for people to read; the layout differs from the one write_header()
// produces and cannot be read back as a field.
std::ostream& operator<<(std::ostream& os, const AVSField& field)
{
    os << "bits    : " << field.bits() << std::endl;
    os << "signed  : " << (field.isSigned() ? "signed" : "unsigned") << std::endl;
    os << "veclen  : " << field.veclen() << std::endl;
    os << "nspace  : " << field.nspace() << std::endl;
    os << "ndim    : " << field.ndim() << std::endl;
    os << "dim     : " << field.dim()[0] << " " << field.dim()[1] << " " << field.dim()[2]
       << std::endl;
    os << "min ext : " << field.minExt()[0] << " " << field.minExt()[1] << " "
       << field.minExt()[2] << std::endl;
    os << "max ext : " << field.maxExt()[0] << " " << field.maxExt()[1] << " "
       << field.maxExt()[2] << std::endl;
    os << "data    : " << field.type() << std::endl;
    os << "field   : " << field.field() << std::endl;
    os << "label   : ";
    for (const std::string& label : field.labels())
        os << label << " ";
    os << std::endl;
    return os;
}

} // namespace orvi
