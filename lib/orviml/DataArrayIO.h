// The element-text, data-file and conversion steps shared by both DataArray
// roads (an array whose type the file chooses, and one whose type the caller
// fixes). Internal to lib/orviml.
#pragma once

#include "lib/core/FileHandle.h"
#include "lib/core/Message.h"
#include "lib/core/Tokenizer.h"
#include "lib/orviml/NumberText.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <sys/types.h>
#include <type_traits>

namespace orvi {
namespace orviml {
namespace DataArray {

/// The conversions of the road that reads into an array of a fixed type T:
/// the 8-bit types keep the low 8 bits of an element-text token's leading
/// integer (2.9 reads 2, 1e2 reads 1); everything else takes strtod's number
/// through a wider integer (ConvertReal), so -1 gives 4294967295 as unsigned
/// int and 255 as unsigned char.
struct TypedRoad {
    template <typename T>
    static T text(const char* token)
    {
        if constexpr (sizeof(T) == 1)
            return static_cast<T>(LowByte(ParseInteger(token)));
        else
            return ConvertReal<T>(ParseReal(token));
    }
    template <typename T>
    static T ascii(const char* token)
    {
        return ConvertReal<T>(ParseReal(token));
    }
};

/// The conversions of the road whose element type the file names: element
/// text keeps the low 8 bits of atol's integer for the 8-bit types; every
/// other number is strtod's, range-checked against the element type
/// (ConvertRealInRange: beyond the range it gives 0).
struct StoredTypeRoad {
    template <typename T>
    static T text(const char* token)
    {
        if constexpr (sizeof(T) == 1)
            return static_cast<T>(LowByte(ParseInteger(token)));
        else
            return ConvertRealInRange<T>(ParseReal(token));
    }
    template <typename T>
    static T ascii(const char* token)
    {
        return ConvertRealInRange<T>(ParseReal(token));
    }
};

/// Stores n values from the tokenizer. Once the text is exhausted the
/// tokenizer keeps returning its last token, so the last value repeats to the
/// end; that tail is filled directly instead of converting the token again.
template <typename Road, typename T>
void ReadTokens(T* values, size_t n, Tokenizer& tokenizer)
{
    for (size_t i = 0; i < n; ++i) {
        if (i > 0 && tokenizer.isLast()) {
            std::fill(values + i, values + n, values[i - 1]);
            return;
        }
        values[i] = Road::template text<T>(tokenizer.token().c_str());
    }
}

/// The length of an open file; false when it cannot be told.
inline bool FileLength(std::FILE* file, size_t* length)
{
    if (::fseeko(file, 0, SEEK_END) != 0)
        return false;
    const off_t end = ::ftello(file);
    if (end < 0 || ::fseeko(file, 0, SEEK_SET) != 0)
        return false;
    *length = static_cast<size_t>(end);
    return true;
}

inline bool IsDelimiter(char c)
{
    return c == ' ' || c == ',' || c == '\t' || c == '\n';
}

/// Stored values of U converted to T, as the binary reader takes them.
template <typename T, typename U>
T StoredValue(U value)
{
    if constexpr (std::is_floating_point_v<U>)
        return ConvertReal<T>(static_cast<double>(value));
    else
        return static_cast<T>(value);
}

template <typename T, typename U, typename Allocate>
bool ReadBinaryFile(std::FILE* file, size_t length, size_t n, const std::string& filename,
                    Allocate&& allocate)
{
    // Checked before allocating, so a lying count costs nothing.
    if (n > length / sizeof(U)) {
        ORVI_ERROR("Cannot read '%s'.", filename.c_str());
        return false;
    }
    T* values = nullptr;
    if (!allocate(&values)) {
        ORVI_ERROR("Cannot allocate memory for the external data.");
        return false;
    }
    if constexpr (std::is_same_v<T, U>) {
        if (n > 0 && std::fread(values, sizeof(T), n, file) != n) {
            ORVI_ERROR("Cannot read '%s'.", filename.c_str());
            return false;
        }
    } else {
        constexpr size_t kChunk = 4096;
        U stored[kChunk];
        for (size_t done = 0; done < n;) {
            const size_t want = std::min(kChunk, n - done);
            const size_t got = std::fread(stored, sizeof(U), want, file);
            for (size_t i = 0; i < got; ++i)
                values[done + i] = StoredValue<T, U>(stored[i]);
            done += got;
            if (got < want) {
                ORVI_ERROR("Cannot read '%s'.", filename.c_str());
                return false;
            }
        }
    }
    return true;
}

template <typename Road, typename T, typename Allocate>
bool ReadAsciiFile(std::FILE* file, size_t length, size_t n, const std::string& filename,
                   Allocate&& allocate, const char* textMemoryMessage)
{
    // A number takes one character and needs a delimiter before the next, so
    // the file holds at most (length + 1) / 2 of them.
    if (n > length / 2 + length % 2) {
        ORVI_ERROR("Cannot read '%s'.", filename.c_str());
        return false;
    }
    T* values = nullptr;
    if (!allocate(&values)) {
        ORVI_ERROR("Cannot allocate memory for the external data.");
        return false;
    }
    std::unique_ptr<char[]> text(new (std::nothrow) char[length + 1]);
    if (!text) {
        ORVI_ERROR("%s", textMemoryMessage);
        return false;
    }
    if (std::fread(text.get(), 1, length, file) != length) {
        ORVI_ERROR("Cannot read '%s'.", filename.c_str());
        return false;
    }
    text[length] = '\0';

    // Tokens are cut in place; each ends at a delimiter, which is replaced by
    // a zero so that strtod cannot run past it (it would skip a line end
    // after a lone carriage return).
    char* p = text.get();
    char* const end = p + length;
    size_t stored = 0;
    while (stored < n) {
        while (p < end && IsDelimiter(*p))
            ++p;
        if (p == end || *p == '\0')
            break;
        char* token = p;
        while (p < end && *p != '\0' && !IsDelimiter(*p))
            ++p;
        if (p < end)
            *p++ = '\0';
        values[stored++] = Road::template ascii<T>(token);
    }
    if (stored < n) {
        ORVI_ERROR("Cannot read '%s'.", filename.c_str());
        return false;
    }
    return true;
}

/// Reads n values of T from the data file `filename`, whose values are stored
/// as U; ascii numbers are converted as `Road` says. `allocate(T**)` gives the array a fresh buffer of n values and
/// returns false when it cannot; it is called only after the file has opened
/// and proved long enough.
template <typename Road, typename T, typename U, typename Allocate>
bool ReadDataFile(size_t n, const std::string& filename, const std::string& format,
                  Allocate&& allocate, const char* textMemoryMessage)
{
    const bool binary = format == "binary";
    if (!binary && format != "ascii") {
        ORVI_ERROR("Unknown format '%s'.", format.c_str());
        return false;
    }
    FileHandle file(std::fopen(filename.c_str(), binary ? "rb" : "r"));
    if (!file) {
        ORVI_ERROR("Cannot open '%s'.", filename.c_str());
        return false;
    }
    size_t length = 0;
    if (!FileLength(file.get(), &length)) {
        ORVI_ERROR("Cannot read '%s'.", filename.c_str());
        return false;
    }
    if (binary)
        return ReadBinaryFile<T, U>(file.get(), length, n, filename, allocate);
    return ReadAsciiFile<Road, T>(file.get(), length, n, filename, allocate, textMemoryMessage);
}

/// Writes n values to the data file `filename`: "ascii" as text, each value
/// followed by ", "; "binary" as the raw bytes (`bytes` per value). Every
/// write, the flush and the close are checked.
template <typename T>
bool WriteDataFile(const T* values, size_t n, size_t bytes, const std::string& filename,
                   const std::string& format,
                   void (*appendText)(std::string*, const T*, size_t, const char*))
{
    const bool binary = format == "binary";
    if (!binary && format != "ascii") {
        ORVI_ERROR("Unknown format '%s'.", format.c_str());
        return false;
    }
    std::FILE* file = std::fopen(filename.c_str(), binary ? "wb" : "w");
    if (!file) {
        ORVI_ERROR("Cannot open file '%s'.", filename.c_str());
        return false;
    }
    bool written = true;
    if (binary) {
        written = n == 0 || std::fwrite(values, bytes, n, file) == n;
    } else {
        constexpr size_t kChunk = 65536;
        std::string text;
        for (size_t done = 0; written && done < n; done += kChunk) {
            const size_t count = std::min(kChunk, n - done);
            text.clear();
            appendText(&text, values + done, count, ", ");
            written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
        }
    }
    written = std::fflush(file) == 0 && written && !std::ferror(file);
    written = std::fclose(file) == 0 && written;
    if (!written) {
        ORVI_ERROR("Cannot write '%s'.", filename.c_str());
        return false;
    }
    return true;
}

} // namespace DataArray
} // namespace orviml
} // namespace orvi
