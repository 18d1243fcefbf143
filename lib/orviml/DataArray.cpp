/*
 * Moves value arrays between memory and element text or external data files. There are two roads:
 * an AnyValueArray receives values in the type T chosen by the caller, while a ValueArray<T> has a
 * fixed type and may be filled from a file stored as another type U. Readers obtain a fresh buffer
 * and fill it through ReadTokens or ReadDataFile; writers pass the raw values to WriteDataFile
 * along with AppendText as the text formatter. The templates are defined here, so the
 * instantiation lists at the end decide which types other source files can link against.
 */
#include "lib/orviml/DataArray.h"

#include "lib/core/File.h"
#include "lib/core/Message.h"
#include "lib/orviml/DataArrayIO.h"
#include "lib/object/AnyValueArray.h"
#include "lib/orviml/NumberText.h"

#include <algorithm>
#include <charconv>
#include <new>
#include <type_traits>

namespace orvi {
namespace orviml {
namespace DataArray {

namespace {

// A fresh buffer of n elements for `array`; false when it cannot be had.
template <typename T>
bool allocateValues(ValueArray<T>* array, size_t n, T** values)
{
    // ValueArray signals a lack of memory by std::bad_alloc, which becomes false here so that both
    // overloads fail alike and the caller does the reporting. Other exceptions pass through.
    try {
        *values = array->allocate(n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// A fresh block of n values of T for `array`; false when it cannot be had.
template <typename T>
bool allocateValues(AnyValueArray* array, size_t n, T** values)
{
    *values = static_cast<T*>(array->allocate<T>(n));
    // For AnyValueArray a null pointer is the sign of failure, so there is nothing to catch.
    return *values != nullptr;
}

} // namespace

// A base name of "volume" and the kind "coord" give "volume_coord.dat".
std::string GetDataFilename(const std::string& filename, const std::string& kind)
{
    return File(filename).baseName() + "_" + kind + ".dat";
}

// The last branch takes whatever is left over, so a type added to the value types needs its own
// branch here or it would be labelled "double".
template <typename T>
const char* TypeWord()
{
    if constexpr (std::is_same_v<T, char>)
        return "char";
    else if constexpr (std::is_same_v<T, unsigned char>)
        return "uchar";
    else if constexpr (std::is_same_v<T, short>)
        return "short";
    else if constexpr (std::is_same_v<T, unsigned short>)
        return "ushort";
    else if constexpr (std::is_same_v<T, int>)
        return "int";
    else if constexpr (std::is_same_v<T, unsigned int>)
        return "uint";
    else if constexpr (std::is_same_v<T, long>)
        return "long";
    else if constexpr (std::is_same_v<T, unsigned long>)
        return "ulong";
    else if constexpr (std::is_same_v<T, float>)
        return "float";
    else
        return "double";
}

// The separator follows each value, the last one included: 1 and 2 with "," become "1,2,".
template <typename T>
void AppendText(std::string* text, const T* values, size_t n, const char* separator)
{
    // 64 characters are ample: a 64-bit integer needs at most 20, and a floating-point number with
    // 6 significant digits fewer still, such as "-1.23457e-308". This is why the error code of
    // to_chars is not examined.
    char number[64];
    for (size_t i = 0; i < n; ++i) {
        std::to_chars_result result;
        if constexpr (std::is_floating_point_v<T>) {
            // The general notation with precision 6 is printf's "%g".
            result = std::to_chars(number, number + sizeof(number), values[i],
                                   std::chars_format::general, 6);
        } else if constexpr (sizeof(T) == 1) {
            // 8-bit values are numbers, never characters.
            result = std::to_chars(number, number + sizeof(number), static_cast<int>(values[i]));
        } else {
            result = std::to_chars(number, number + sizeof(number), values[i]);
        }
        // to_chars writes no terminating null, so the text is appended as the range up to
        // result.ptr.
        text->append(number, result.ptr);
        text->append(separator);
    }
}

std::string GetDataType(const AnyValueArray& array)
{
    // Stays in place when the visitor is not called, that is, for untyped arrays or element types
    // without a word.
    const char* word = "unknown";
    visitValueType(array, [&word](auto tag) { word = TypeWord<typename decltype(tag)::Type>(); });
    return word;
}

// Allocates n values without comparing n with the text. A count taken from a document has to pass
// CheckTextCount first, since afterwards the memory is already claimed.
template <typename T>
bool ReadInternalData(AnyValueArray* array, size_t n, Tokenizer& tokenizer)
{
    T* values = nullptr;
    if (!allocateValues(array, n, &values)) {
        ORVI_ERROR("Cannot allocate memory for the internal data.");
        return false;
    }
    ReadTokens<StoredTypeRoad>(values, n, tokenizer);
    return true;
}

template <typename T>
bool ReadExternalData(AnyValueArray* array, size_t n, const std::string& filename,
                      const std::string& format)
{
    // The allocation is passed as a callback, so ReadDataFile can fill the buffer without knowing
    // which array class owns it.
    const auto allocate = [array, n](T** values) { return allocateValues(array, n, values); };
    // T stands twice because the array takes on the type stored in the file, so no conversion
    // between element types is needed.
    return ReadDataFile<StoredTypeRoad, T, T>(n, filename, format, allocate,
                              "Cannot allocate memory for reading the external data.");
}

bool WriteExternalData(const AnyValueArray& array, const std::string& filename,
                       const std::string& format)
{
    // Two results are kept apart: numeric tells whether the element type was handled at all,
    // written whether the file was written. A failed write thus returns false without the
    // unsupported type message.
    bool written = false;
    const bool numeric = visitValueType(array, [&](auto tag) {
        using T = typename decltype(tag)::Type;
        written = WriteDataFile<T>(static_cast<const T*>(array.pointer()), array.size(),
                                   sizeof(T), filename, format, &AppendText<T>);
    });
    if (!numeric) {
        ORVI_ERROR("Unsupported data type '%s'.", GetDataType(array).c_str());
        return false;
    }
    return written;
}

// The array parameter selects this overload, which differs from the AnyValueArray one in using the
// typed road, with its own rules for splitting text.
template <typename T>
bool ReadInternalData(ValueArray<T>* array, size_t n, Tokenizer& tokenizer)
{
    T* values = nullptr;
    if (!allocateValues(array, n, &values)) {
        ORVI_ERROR("Cannot allocate memory for the internal data.");
        return false;
    }
    ReadTokens<TypedRoad>(values, n, tokenizer);
    return true;
}

// T is the element type of the array and U the type the file holds; a float array can thus be read
// from a file of doubles with T = float and U = double.
template <typename T, typename U>
bool ReadExternalData(ValueArray<T>* array, size_t n, const std::string& filename,
                      const std::string& format)
{
    const auto allocate = [array, n](T** values) { return allocateValues(array, n, values); };
    return ReadDataFile<TypedRoad, T, U>(n, filename, format, allocate, "Cannot allocate memory.");
}

// The element type is known at compile time, so no visitor is needed and there is no unsupported
// case to report.
template <typename T>
bool WriteExternalData(const ValueArray<T>& array, const std::string& filename,
                       const std::string& format)
{
    return WriteDataFile<T>(array.pointer(), array.size(), sizeof(T), filename, format,
                            &AppendText<T>);
}

// Makes one pair of array type T and stored type U available to other source files; using a pair
// that is not listed ends in a link error.
#define ORVI_INSTANTIATE_STORED(T, U)                                                      \
    template bool ReadExternalData<T, U>(ValueArray<T>*, size_t, const std::string&,      \
                                         const std::string&);
// Expands to the reader and writer for T plus one external reader for each of the eight stored
// types, so the three uses below yield 24 external readers.
#define ORVI_INSTANTIATE(T)                                                                \
    template bool ReadInternalData<T>(ValueArray<T>*, size_t, Tokenizer&);                 \
    template bool WriteExternalData<T>(const ValueArray<T>&, const std::string&,           \
                                       const std::string&);                                \
    ORVI_INSTANTIATE_STORED(T, char)                                                       \
    ORVI_INSTANTIATE_STORED(T, unsigned char)                                              \
    ORVI_INSTANTIATE_STORED(T, short)                                                      \
    ORVI_INSTANTIATE_STORED(T, unsigned short)                                             \
    ORVI_INSTANTIATE_STORED(T, int)                                                        \
    ORVI_INSTANTIATE_STORED(T, unsigned int)                                               \
    ORVI_INSTANTIATE_STORED(T, float)                                                      \
    ORVI_INSTANTIATE_STORED(T, double)
// These are the element types a ValueArray can be read into or written from. The AnyValueArray
// readers have a separate list further down, and a new type must be added to each list it is meant
// to serve.
ORVI_INSTANTIATE(float)
ORVI_INSTANTIATE(unsigned int)
ORVI_INSTANTIATE(unsigned char)
#undef ORVI_INSTANTIATE
#undef ORVI_INSTANTIATE_STORED

#define ORVI_INSTANTIATE(T)                                                                \
    template bool ReadInternalData<T>(AnyValueArray*, size_t, Tokenizer&);                 \
    template bool ReadExternalData<T>(AnyValueArray*, size_t, const std::string&,          \
                                      const std::string&);
ORVI_INSTANTIATE(char)
ORVI_INSTANTIATE(unsigned char)
ORVI_INSTANTIATE(short)
ORVI_INSTANTIATE(unsigned short)
ORVI_INSTANTIATE(int)
ORVI_INSTANTIATE(unsigned int)
ORVI_INSTANTIATE(float)
ORVI_INSTANTIATE(double)
#undef ORVI_INSTANTIATE

#define ORVI_INSTANTIATE(T, Name)                                                          \
    template const char* TypeWord<T>();                                                    \
    template void AppendText<T>(std::string*, const T*, size_t, const char*);
ORVI_FOR_EACH_VALUE_TYPE(ORVI_INSTANTIATE)
#undef ORVI_INSTANTIATE

} // namespace DataArray
} // namespace orviml
} // namespace orvi
