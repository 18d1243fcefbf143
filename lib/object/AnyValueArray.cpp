/*
 * Holds a run-time typed block through three things kept in step: a shared reference counter, a
 * shared data pointer with the function that frees it, and a type descriptor each holder owns
 * alone. Copying and assignment add a holder to the same block, while allocate and deepCopy build
 * a fresh block and pass it to install, which starts a new count at 1. All releasing goes through
 * unref, so the counter alone decides when the data is freed. Text conversion and byte swapping
 * pick the element type from the descriptor at run time.
 */
#include "lib/object/AnyValueArray.h"

#include "lib/core/ByteOrder.h"
#include "lib/core/Message.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <type_traits>

namespace orvi {

namespace {

void freeBlock(void* values)
{
    std::free(values);
}

// The cast back to T matters: array delete must see the real element type to run the destructors,
// as std::string needs.
template <typename T>
void deleteArray(void* values)
{
    delete[] static_cast<T*>(values);
}

/// A new block of n values of T, or null. Numeric values come from malloc,
/// uninitialised (one byte is asked for when n is 0, so that null always
/// means failure); strings from array new, empty. `deleter` receives the
/// matching release.
template <typename T>
void* newBlock(size_t n, void (*&deleter)(void*))
{
    // Guards the multiplication below: with 8-byte values and a 64-bit size_t, n = 2^61 would wrap
    // to 0 bytes and yield a tiny block that looks valid.
    if (n > SIZE_MAX / sizeof(T))
        return nullptr;
    // Strings must be constructed before use, so raw malloc memory will not do for them.
    if constexpr (std::is_same_v<T, std::string>) {
        deleter = &deleteArray<std::string>;
        return new (std::nothrow) std::string[n];
    } else {
        deleter = &freeBlock;
        return std::malloc(n == 0 ? 1 : n * sizeof(T));
    }
}

} // namespace

AnyValueArray::AnyValueArray()
    : m_counter(new ReferenceCounter(1)),
      m_type_info(nullptr),
      m_bytes_per_value(0),
      m_size(0),
      m_values(nullptr),
      m_deleter(nullptr)
{
}

// The descriptor is cloned rather than shared because every holder deletes its own in unref.
AnyValueArray::AnyValueArray(const AnyValueArray& other)
    : m_counter(other.m_counter),
      m_type_info(other.m_type_info ? other.m_type_info->clone() : nullptr),
      m_bytes_per_value(other.m_bytes_per_value),
      m_size(other.m_size),
      m_values(other.m_values),
      m_deleter(other.m_deleter)
{
    // The counter is null when other has been through unref; this array then holds nothing either.
    if (m_counter)
        m_counter->increment();
}

// The deleter is array delete, not free, because the block comes from the typed array and not from
// newBlock's malloc branch.
template <typename T>
AnyValueArray::AnyValueArray(const ValueArray<T>& array)
    : m_counter(array.counter()),
      m_type_info(new AnyValue::SetTypeInfo<T>()),
      m_bytes_per_value(sizeof(T)),
      m_size(array.size()),
      m_values(const_cast<T*>(array.pointer())),
      m_deleter(&deleteArray<T>)
{
    if (m_counter)
        m_counter->increment();
    else
        m_counter = new ReferenceCounter(1); // a released array: nothing to share
}

AnyValueArray::~AnyValueArray()
{
    unref();
}

AnyValueArray& AnyValueArray::operator=(const AnyValueArray& other)
{
    if (&other == this)
        return *this;
    // Take other's share before releasing ours, so that sharing one block
    // with other never lets the count reach zero on the way.
    AnyValue::TypeInfo* type_info = other.m_type_info ? other.m_type_info->clone() : nullptr;
    ReferenceCounter* counter = other.m_counter;
    const size_t bytes_per_value = other.m_bytes_per_value;
    const size_t size = other.m_size;
    void* values = other.m_values;
    const Deleter deleter = other.m_deleter;
    // If both arrays share a block with count 2, it goes to 3 here and back to 2 in unref.
    if (counter)
        counter->increment();
    unref();
    m_counter = counter;
    m_type_info = type_info;
    m_bytes_per_value = bytes_per_value;
    m_size = size;
    m_values = values;
    m_deleter = deleter;
    return *this;
}

void AnyValueArray::unref()
{
    if (m_counter) {
        m_counter->decrement();
        if (m_counter->value() == 0) {
            if (m_values && m_deleter)
                m_deleter(m_values);
            delete m_counter;
        }
    }
    // Outside the counter test, since the descriptor belongs to this holder whatever the count is.
    delete m_type_info;
    m_counter = nullptr;
    m_type_info = nullptr;
    m_bytes_per_value = 0;
    m_size = 0;
    m_values = nullptr;
    m_deleter = nullptr;
}

// Takes ownership of type_info and values; the caller must not delete either afterwards.
void AnyValueArray::install(AnyValue::TypeInfo* type_info, size_t bytes_per_value, size_t size,
                            void* values, Deleter deleter)
{
    // Does nothing after allocate, which has already released; for deepCopy this is where the old
    // block goes.
    unref();
    m_counter = new ReferenceCounter(1);
    m_type_info = type_info;
    m_bytes_per_value = bytes_per_value;
    // A failed allocation keeps its element type but reports size 0, so loops over size() never
    // touch the null pointer.
    m_size = values ? size : 0;
    m_values = values;
    m_deleter = deleter;
}

template <typename T>
void* AnyValueArray::allocate(size_t n)
{
    // Release first: the old block is not needed for the new one.
    unref();
    Deleter deleter = nullptr;
    void* values = newBlock<T>(n, deleter);
    if (!values)
        ORVI_ERROR("Cannot allocate memory for %zu values of type '%s'.", n,
                   AnyValue::SetTypeInfo<T>().typeName());
    install(new AnyValue::SetTypeInfo<T>(), sizeof(T), n, values, deleter);
    return values;
}

template <typename T>
void AnyValueArray::deepCopy(const T* values, size_t n)
{
    // The source may lie in the block released by install: copy it first.
    Deleter deleter = nullptr;
    void* copy = newBlock<T>(n, deleter);
    if (!copy)
        ORVI_ERROR("Cannot allocate memory for %zu values of type '%s'.", n,
                   AnyValue::SetTypeInfo<T>().typeName());
    else if constexpr (std::is_same_v<T, std::string>)
        std::copy(values, values + n, static_cast<std::string*>(copy));
    else if (n > 0)
        std::memcpy(copy, values, n * sizeof(T));
    install(new AnyValue::SetTypeInfo<T>(), sizeof(T), n, copy, deleter);
}

template <>
std::string AnyValueArray::to<std::string>(size_t i) const
{
    // Strings are handled first because visitValueType covers only the ten value types and would
    // return false for them.
    if (m_type_info && m_type_info->type() == typeid(std::string))
        return at<std::string>(i);
    std::string text;
    const bool numeric = visitValueType(m_type_info, [&](auto tag) {
        using T = typename decltype(tag)::Type;
        // A fresh stream per call keeps the default formatting: a float 1234567 becomes
        // "1.23457e+06".
        std::ostringstream stream;
        stream << at<T>(i);
        text = stream.str();
    });
    if (!numeric)
        ORVI_ERROR("Unsupported data type.");
    return text;
}

// Works on the shared block, so every holder sees the swap, and a second call through another
// holder undoes it.
void AnyValueArray::swapByte()
{
    visitValueType(m_type_info, [&](auto tag) {
        using T = typename decltype(tag)::Type;
        // For a two-byte element, 0x1234 becomes 0x3412; one-byte types compile to an empty body.
        if constexpr (sizeof(T) > 1) {
            T* values = static_cast<T*>(m_values);
            for (size_t i = 0; i < m_size; ++i)
                values[i] = byteSwapped(values[i]);
        }
    });
}

// The member templates are defined in this source file, so other files can link only against the
// instances listed here.
#define ORVI_INSTANTIATE(T, Name)                                          \
    template AnyValueArray::AnyValueArray(const ValueArray<T>&);           \
    template void* AnyValueArray::allocate<T>(size_t);                     \
    template void AnyValueArray::deepCopy<T>(const T*, size_t);
ORVI_FOR_EACH_VALUE_TYPE(ORVI_INSTANTIATE)
#undef ORVI_INSTANTIATE
template void* AnyValueArray::allocate<std::string>(size_t);
template void AnyValueArray::deepCopy<std::string>(const std::string*, size_t);

} // namespace orvi
