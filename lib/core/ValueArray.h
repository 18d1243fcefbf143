// Typed array whose element buffer is shared by every copy: copying or
// assigning adds a holder to one ReferenceCounter, the last holder frees the
// buffer. There is no copy-on-write; only the sized, pointer and vector
// constructors, allocate and deepCopy make a private buffer.
#pragma once

#include "lib/core/ByteOrder.h"
#include "lib/core/ReferenceCounter.h"
#include "lib/core/ValueTypes.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace orvi {

/// Elements of the ten value types start uninitialised; class elements
/// (std::string, frequency tables, any default-constructible class) start
/// default-constructed. The full definitions are in this header, so the
/// template can be used with further element types; the ten value types and
/// std::string are instantiated once in ValueArray.cpp.
///
/// No operation checks an index or the size. Holders of one buffer must be
/// copied, assigned and released by one thread at a time.
template <typename T>
class ValueArray {
public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;
    using reverse_iterator = std::reverse_iterator<T*>;
    using const_reverse_iterator = std::reverse_iterator<const T*>;

    /// Holds a counter of its own (count 1) but no buffer.
    ValueArray();
    /// Private buffer of `size` elements.
    explicit ValueArray(size_t size);
    /// Private copy of the `size` elements at `values` (null only with size 0).
    ValueArray(const T* values, size_t size);
    /// Private copy of the vector's elements.
    ValueArray(const std::vector<T>& values);
    /// Shares other's buffer (one more holder).
    ValueArray(const ValueArray& other);
    ~ValueArray();

    /// Releases this array's buffer and shares other's; nothing when other is
    /// this array. Returns this array.
    ValueArray& operator=(const ValueArray& other);

    /// Shares other's buffer without releasing what this array held; a caller
    /// that reuses an array calls deallocate first.
    void shallowCopy(const ValueArray& other);
    /// Replaces the content by a private copy of other's elements. Other may
    /// be this array or share its buffer: the copy is made before the release.
    void deepCopy(const ValueArray& other);
    /// Replaces the content by a private copy of the `size` elements at
    /// `values`, which may point into this array's own buffer.
    void deepCopy(const T* values, size_t size);
    /// Releases, then makes a private buffer of `size` elements; returns it.
    T* allocate(size_t size);
    /// Releases; the array then holds nothing (no counter, no buffer).
    void deallocate();

    /// Sets every byte of the buffer to the low 8 bits of `value` for
    /// trivially copyable elements (fill(0) zeroes the array). Elements of any
    /// other type (std::string, class types) are each assigned a
    /// value-initialised element, whatever `value` is: strings become empty.
    void fill(int value);
    /// Reverses the byte order of every element of an arithmetic type wider
    /// than one byte; changes nothing for other element types.
    void swapByte();

    /// Stores a new counter (count 1) without releasing anything.
    void create_counter();
    /// Adds one holder when there is a counter.
    void ref();
    /// Releases this holder, freeing buffer and counter when it was the last;
    /// the array then holds nothing.
    void unref();

    size_t size() const { return m_size; }
    /// size() times the bytes of one element (for strings, of the object).
    size_t byteSize() const { return m_size * sizeof(T); }
    bool isEmpty() const { return m_size == 0; }
    T* pointer() { return m_values; }
    const T* pointer() const { return m_values; }
    /// The shared counter; null when the array holds nothing.
    ReferenceCounter* counter() const { return m_counter; }

    T& operator[](size_t i) { return m_values[i]; }
    const T& operator[](size_t i) const { return m_values[i]; }
    T& at(size_t i) { return m_values[i]; }
    const T& at(size_t i) const { return m_values[i]; }
    T& front() { return m_values[0]; }
    const T& front() const { return m_values[0]; }
    T& back() { return m_values[m_size - 1]; }
    const T& back() const { return m_values[m_size - 1]; }

    iterator begin() { return m_values; }
    const_iterator begin() const { return m_values; }
    iterator end() { return m_values + m_size; }
    const_iterator end() const { return m_values + m_size; }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    /// "orvi::ValueArray" for every element type.
    const char* className() const { return "orvi::ValueArray"; }

private:
    /// Makes a buffer of `size` elements holding a copy of `values` (when not
    /// null) and installs it with a new counter, after releasing what this
    /// array held. Nothing is released when an allocation fails.
    void replaceWithCopy(const T* values, size_t size);
    static void copyElements(T* to, const T* from, size_t size);

    ReferenceCounter* m_counter;
    size_t m_size;
    T* m_values;
};

template <typename T>
ValueArray<T>::ValueArray() : m_counter(nullptr), m_size(0), m_values(nullptr)
{
    create_counter();
}

template <typename T>
ValueArray<T>::ValueArray(size_t size) : m_counter(nullptr), m_size(0), m_values(nullptr)
{
    replaceWithCopy(nullptr, size);
}

template <typename T>
ValueArray<T>::ValueArray(const T* values, size_t size)
    : m_counter(nullptr), m_size(0), m_values(nullptr)
{
    replaceWithCopy(values, size);
}

template <typename T>
ValueArray<T>::ValueArray(const std::vector<T>& values)
    : m_counter(nullptr), m_size(0), m_values(nullptr)
{
    replaceWithCopy(values.data(), values.size());
}

template <typename T>
ValueArray<T>::ValueArray(const ValueArray& other)
    : m_counter(nullptr), m_size(0), m_values(nullptr)
{
    shallowCopy(other);
}

template <typename T>
ValueArray<T>::~ValueArray()
{
    unref();
}

template <typename T>
ValueArray<T>& ValueArray<T>::operator=(const ValueArray& other)
{
    if (&other == this)
        return *this;
    // Take other's share before releasing ours, so that other stays valid
    // even if the release destroys the object it lives in.
    ReferenceCounter* counter = other.m_counter;
    const size_t size = other.m_size;
    T* values = other.m_values;
    if (counter)
        counter->increment();
    unref();
    m_counter = counter;
    m_size = size;
    m_values = values;
    return *this;
}

template <typename T>
void ValueArray<T>::shallowCopy(const ValueArray& other)
{
    m_counter = other.m_counter;
    m_size = other.m_size;
    m_values = other.m_values;
    ref();
}

template <typename T>
void ValueArray<T>::deepCopy(const ValueArray& other)
{
    replaceWithCopy(other.m_values, other.m_size);
}

template <typename T>
void ValueArray<T>::deepCopy(const T* values, size_t size)
{
    replaceWithCopy(values, size);
}

template <typename T>
T* ValueArray<T>::allocate(size_t size)
{
    // Release first: the old buffer is not needed for the new one.
    unref();
    replaceWithCopy(nullptr, size);
    return m_values;
}

template <typename T>
void ValueArray<T>::deallocate()
{
    unref();
}

template <typename T>
void ValueArray<T>::fill(int value)
{
    if (m_size == 0)
        return;
    if constexpr (std::is_trivially_copyable_v<T>)
        std::memset(static_cast<void*>(m_values), value & 0xff, byteSize());
    else
        std::fill(m_values, m_values + m_size, T());
}

template <typename T>
void ValueArray<T>::swapByte()
{
    if constexpr (std::is_arithmetic_v<T> && sizeof(T) > 1) {
        for (size_t i = 0; i < m_size; ++i)
            m_values[i] = byteSwapped(m_values[i]);
    }
}

template <typename T>
void ValueArray<T>::create_counter()
{
    m_counter = new ReferenceCounter(1);
}

template <typename T>
void ValueArray<T>::ref()
{
    if (m_counter)
        m_counter->increment();
}

template <typename T>
void ValueArray<T>::unref()
{
    if (m_counter) {
        m_counter->decrement();
        if (m_counter->value() == 0) {
            delete[] m_values;
            delete m_counter;
        }
    }
    m_counter = nullptr;
    m_size = 0;
    m_values = nullptr;
}

template <typename T>
void ValueArray<T>::replaceWithCopy(const T* values, size_t size)
{
    std::unique_ptr<T[]> buffer(new T[size]);
    if (values)
        copyElements(buffer.get(), values, size);
    std::unique_ptr<ReferenceCounter> counter(new ReferenceCounter(1));
    // The source may live in the buffer released here; it has been copied.
    unref();
    m_counter = counter.release();
    m_size = size;
    m_values = buffer.release();
}

template <typename T>
void ValueArray<T>::copyElements(T* to, const T* from, size_t size)
{
    if (size == 0)
        return;
    if constexpr (std::is_trivially_copyable_v<T>)
        std::memcpy(static_cast<void*>(to), static_cast<const void*>(from), size * sizeof(T));
    else
        std::copy(from, from + size, to);
}

#define ORVI_DECLARE(T, Name) extern template class ValueArray<T>;
ORVI_FOR_EACH_VALUE_TYPE(ORVI_DECLARE)
#undef ORVI_DECLARE
extern template class ValueArray<std::string>;

} // namespace orvi
