// Array whose element type is chosen at run time: one contiguous block of
// values of one of the ten value types (or strings), shared by every copy
// through a ReferenceCounter as ValueArray shares its buffer. The element
// type is told by typeInfo(); visitValueType runs one instance per type.
#pragma once

#include "lib/core/ReferenceCounter.h"
#include "lib/core/ValueArray.h"
#include "lib/core/ValueTypes.h"
#include "lib/object/AnyValue.h"

#include <cstddef>
#include <string>

namespace orvi {

/// There is no copy-on-write: a write through one holder's pointer is seen
/// by every holder. Holders of one block must be copied, assigned and
/// released by one thread at a time.
class AnyValueArray {
public:
    /// An empty array: a counter of its own (count 1), no element type, no data.
    AnyValueArray();
    /// Shares other's data and counter and holds a clone of its descriptor.
    AnyValueArray(const AnyValueArray& other);
    /// Shares the buffer and counter of a typed array (one more holder); the
    /// element type is T. The buffer is released as the typed array releases
    /// it, whichever holder goes last.
    template <typename T>
    explicit AnyValueArray(const ValueArray<T>& array);
    ~AnyValueArray();

    /// Releases this array's share, then shares other's; nothing when other
    /// is this array. Returns this array.
    AnyValueArray& operator=(const AnyValueArray& other);

    /// Drops this array's share (the last holder frees data and counter) and
    /// its descriptor; the array then holds nothing: no counter, no type, no
    /// data. A second call does nothing.
    void unref();

    /// Releases the old share, then makes a private block of n uninitialised
    /// values of T (n empty strings for std::string). Returns the block, or
    /// null after reporting an error when it cannot be obtained (or n values
    /// of T do not fit in memory): the array then has element type T and size
    /// 0, never a size without data.
    template <typename T>
    void* allocate(size_t n);
    /// Replaces the content by a private copy of the n values at `values`,
    /// which may point into this array's own block: the copy is made before
    /// the old block is released. On a failed allocation as allocate<T>.
    template <typename T>
    void deepCopy(const T* values, size_t n);

    /// Element i seen as T. Not checked: T must be the element type and
    /// i below size().
    template <typename T>
    T& at(size_t i) { return static_cast<T*>(m_values)[i]; }
    template <typename T>
    const T& at(size_t i) const { return static_cast<const T*>(m_values)[i]; }

    /// Element i converted to T; only std::string exists (below).
    template <typename T>
    T to(size_t i) const;

    /// Reverses the byte order of every element wider than one byte, in
    /// place; char, unsigned char, string and untyped arrays stay unchanged.
    void swapByte();

    /// The element-type descriptor; null when the array is untyped.
    const AnyValue::TypeInfo* typeInfo() const { return m_type_info; }
    /// The number of values.
    size_t size() const { return m_size; }
    /// size() times the bytes of one value.
    size_t byteSize() const { return m_size * m_bytes_per_value; }
    void* pointer() { return m_values; }
    const void* pointer() const { return m_values; }
    /// The shared counter; null after unref().
    ReferenceCounter* counter() const { return m_counter; }

private:
    using Deleter = void (*)(void*);

    /// Releases, then installs the given block (which may be null) with a
    /// fresh counter.
    void install(AnyValue::TypeInfo* type_info, size_t bytes_per_value, size_t size,
                 void* values, Deleter deleter);

    ReferenceCounter* m_counter;
    AnyValue::TypeInfo* m_type_info;
    size_t m_bytes_per_value;
    size_t m_size;
    void* m_values;
    /// How the block was obtained (free, or array delete of its type); it is
    /// copied with the counter, so whichever holder goes last frees it right.
    Deleter m_deleter;
};

/// Element i as text: numeric elements written with a string stream's default
/// formatting (char and unsigned char as the character, float and double with
/// six significant digits), strings unchanged. For an untyped array, or an
/// element type outside the eleven, reports "Unsupported data type." and
/// returns "".
template <>
std::string AnyValueArray::to<std::string>(size_t i) const;

/// visitValueType on the array's element type: f(TypeTag<T>{}) for the one
/// of the ten value types T the array holds; false, without calling f, for an
/// untyped or string array.
template <typename F>
bool visitValueType(const AnyValueArray& array, F&& f)
{
    return visitValueType(array.typeInfo(), static_cast<F&&>(f));
}

#define ORVI_DECLARE(T, Name)                                              \
    extern template AnyValueArray::AnyValueArray(const ValueArray<T>&);    \
    extern template void* AnyValueArray::allocate<T>(size_t);              \
    extern template void AnyValueArray::deepCopy<T>(const T*, size_t);
ORVI_FOR_EACH_VALUE_TYPE(ORVI_DECLARE)
#undef ORVI_DECLARE
extern template void* AnyValueArray::allocate<std::string>(size_t);
extern template void AnyValueArray::deepCopy<std::string>(const std::string*, size_t);

} // namespace orvi
