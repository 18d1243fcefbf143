// The data of a DataArray element: the naming rule of external data files,
// the type words, and the readers and writers of the element text and of
// external "ascii" and "binary" data files. Ascii data files are split at
// runs of blanks, commas, tabs and line ends; binary data files hold the
// values raw in the host's byte order, without header.
//
// Two roads read the same format. Into an orvi::AnyValueArray the file's
// "type" chooses the element type, and element text is split like an ascii
// file. Into an orvi::ValueArray<T> the caller fixes T, every stored value
// is converted to T, and element text is split at blanks and line ends only.
#pragma once

#include "lib/core/Tokenizer.h"
#include "lib/core/ValueArray.h"

#include <cstddef>
#include <string>

namespace orvi {

class AnyValueArray;

namespace orviml {
namespace DataArray {

/// The name of an external data file: the base name of `filename` (its last
/// path component up to the first '.'), "_", `kind` and ".dat";
/// dir/run.step1.orviml with "value" gives run_value.dat.
std::string GetDataFilename(const std::string& filename, const std::string& kind);

/// The type word written for T: "char", "uchar", "short", "ushort", "int",
/// "uint", "long", "ulong", "float" or "double".
template <typename T>
const char* TypeWord();

/// The type word of the array's element type: "char", "uchar", "short",
/// "ushort", "int", "uint", "long", "ulong", "float", "double"; "unknown"
/// for a string or untyped array. "long", "ulong" and "unknown" are written
/// but never read back.
std::string GetDataType(const AnyValueArray& array);

/// Gives `array` n values of T (one of the eight readable types) from the
/// element text: the 8-bit types keep the low 8 bits of atol's integer, the
/// others take strtod's number, integers truncated toward zero and 0 when
/// the number lies beyond T's range. A
/// short text repeats its last value; a text without tokens gives zeros.
/// n is taken as given: DataArrayTag::read_data bounds it first.
/// False, with "Cannot allocate memory for the internal data.", when the
/// values cannot be allocated.
template <typename T>
bool ReadInternalData(AnyValueArray* array, size_t n, Tokenizer& tokenizer);

/// Gives `array` n values of T from a data file of T: "binary" raw values,
/// "ascii" numbers read by strtod for every type and range-checked as for
/// element text (256 as unsigned char gives 0). Failures as for the typed
/// ReadExternalData below; a short ascii file fails with "Cannot read '%s'.".
template <typename T>
bool ReadExternalData(AnyValueArray* array, size_t n, const std::string& filename,
                      const std::string& format);

/// Writes the array's values to a data file as the typed WriteExternalData
/// does; a string or untyped array fails with "Unsupported data type '%s'.".
bool WriteExternalData(const AnyValueArray& array, const std::string& filename,
                       const std::string& format);

/// Fills `array` with n values from the element text: every token is
/// converted to T (float: strtod rounded; unsigned int: strtod truncated
/// through a 64-bit integer, modulo 2^32; unsigned char: atol modulo 256).
/// Once the text runs out the last value repeats, so a short text stands for
/// a constant tail; a text without tokens gives zeros. n is taken as given:
/// DataArrayTag::read_data bounds it first. False, with "Cannot allocate
/// memory for the internal data.", when the buffer cannot be had.
template <typename T>
bool ReadInternalData(ValueArray<T>* array, size_t n, Tokenizer& tokenizer);

/// Fills `array` with n values of T from a data file whose values are
/// stored as U. Format "binary": n values of U, raw; more bytes are ignored.
/// Format "ascii": numbers read by strtod and converted to T. A file that
/// cannot hold n values fails with "Cannot read '%s'." before anything is
/// allocated; one that cannot be opened with "Cannot open '%s'."; another
/// format with "Unknown format '%s'.". Every file opened is closed again.
template <typename T, typename U>
bool ReadExternalData(ValueArray<T>* array, size_t n, const std::string& filename,
                      const std::string& format);

/// Writes the values of `array` to a data file: "ascii" prints each value
/// followed by ", " on one line; "binary" writes the buffer as it is. False,
/// with a report, when the file cannot be created ("Cannot open file '%s'."),
/// written whole or closed ("Cannot write '%s'."), or the format is unknown
/// ("Unknown format '%s'.", no file is created).
template <typename T>
bool WriteExternalData(const ValueArray<T>& array, const std::string& filename,
                       const std::string& format);

/// Appends every value in its text form (integers in decimal, 8-bit ones as
/// numbers; floating values with 6 significant digits) followed by
/// `separator`.
template <typename T>
void AppendText(std::string* text, const T* values, size_t n, const char* separator);

#define ORVI_DATAARRAY_DECLARE_STORED(T, U)                                               \
    extern template bool ReadExternalData<T, U>(ValueArray<T>*, size_t, const std::string&, \
                                                const std::string&);
#define ORVI_DATAARRAY_DECLARE(T)                                                          \
    extern template bool ReadInternalData<T>(ValueArray<T>*, size_t, Tokenizer&);          \
    extern template bool WriteExternalData<T>(const ValueArray<T>&, const std::string&,    \
                                              const std::string&);                         \
    ORVI_DATAARRAY_DECLARE_STORED(T, char)                                                 \
    ORVI_DATAARRAY_DECLARE_STORED(T, unsigned char)                                        \
    ORVI_DATAARRAY_DECLARE_STORED(T, short)                                                \
    ORVI_DATAARRAY_DECLARE_STORED(T, unsigned short)                                       \
    ORVI_DATAARRAY_DECLARE_STORED(T, int)                                                  \
    ORVI_DATAARRAY_DECLARE_STORED(T, unsigned int)                                         \
    ORVI_DATAARRAY_DECLARE_STORED(T, float)                                                \
    ORVI_DATAARRAY_DECLARE_STORED(T, double)
ORVI_DATAARRAY_DECLARE(float)
ORVI_DATAARRAY_DECLARE(unsigned int)
ORVI_DATAARRAY_DECLARE(unsigned char)
#undef ORVI_DATAARRAY_DECLARE
#undef ORVI_DATAARRAY_DECLARE_STORED

#define ORVI_DATAARRAY_DECLARE(T)                                                          \
    extern template bool ReadInternalData<T>(AnyValueArray*, size_t, Tokenizer&);          \
    extern template bool ReadExternalData<T>(AnyValueArray*, size_t, const std::string&,   \
                                             const std::string&);
ORVI_DATAARRAY_DECLARE(char)
ORVI_DATAARRAY_DECLARE(unsigned char)
ORVI_DATAARRAY_DECLARE(short)
ORVI_DATAARRAY_DECLARE(unsigned short)
ORVI_DATAARRAY_DECLARE(int)
ORVI_DATAARRAY_DECLARE(unsigned int)
ORVI_DATAARRAY_DECLARE(float)
ORVI_DATAARRAY_DECLARE(double)
#undef ORVI_DATAARRAY_DECLARE

#define ORVI_DATAARRAY_DECLARE(T, Name)                                                    \
    extern template const char* TypeWord<T>();                                             \
    extern template void AppendText<T>(std::string*, const T*, size_t, const char*);
ORVI_FOR_EACH_VALUE_TYPE(ORVI_DATAARRAY_DECLARE)
#undef ORVI_DATAARRAY_DECLARE

} // namespace DataArray
} // namespace orviml
} // namespace orvi
