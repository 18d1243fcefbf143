/*
 * Stores bits packed into bytes that several array objects can share through a reference counter.
 * The sized constructors, the deep copies and allocate() all go through replace(), which builds
 * the new buffer completely before it gives up the old share. Shallow copies and assignment only
 * take another share, so a bit written through one holder is seen by the others. Whole-array
 * operations work on bytes and also touch the padding, which count() therefore masks out.
 */
#include "lib/core/BitArray.h"

#include "lib/core/Message.h"

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace orvi {

namespace {

// Bit 10 lies in byte 1 under the mask 128 >> 2 = 32.
unsigned char maskOf(size_t i)
{
    return static_cast<unsigned char>(128u >> (i % 8));
}

// Copies the `nbits` bools at `values` into the bits of `bytes`, leaving the
// padding bits of the last byte as they are.
void packBits(unsigned char* bytes, const bool* values, size_t nbits)
{
    for (size_t i = 0; i < nbits; ++i) {
        // Both cases write, because the buffer comes from malloc and its bits start with arbitrary
        // values.
        if (values[i])
            bytes[i / 8] |= maskOf(i);
        else
            bytes[i / 8] &= static_cast<unsigned char>(~maskOf(i));
    }
}

} // namespace

BitArray::BitArray() : m_counter(nullptr), m_size(0), m_data(nullptr)
{
    create_counter();
}

// The members must be null before replace() runs, since it calls unref() on them on success and on
// failure alike.
BitArray::BitArray(size_t nbits) : m_counter(nullptr), m_size(0), m_data(nullptr)
{
    replace(nbits, nullptr, nullptr);
}

BitArray::BitArray(const unsigned char* bytes, size_t nbits)
    : m_counter(nullptr), m_size(0), m_data(nullptr)
{
    replace(nbits, bytes, nullptr);
}

BitArray::BitArray(const bool* values, size_t nbits)
    : m_counter(nullptr), m_size(0), m_data(nullptr)
{
    replace(nbits, nullptr, values);
}

BitArray::BitArray(const BitArray& other) : m_counter(nullptr), m_size(0), m_data(nullptr)
{
    shallowCopy(other);
}

const char* BitArray::className() const
{
    return "orvi::BitArray";
}

BitArray::~BitArray()
{
    unref();
}

BitArray& BitArray::operator=(const BitArray& other)
{
    if (&other == this)
        return *this;
    // Take other's share before releasing ours, so that other stays valid
    // even if the release destroys the object it lives in.
    ReferenceCounter* counter = other.m_counter;
    const size_t size = other.m_size;
    unsigned char* data = other.m_data;
    if (counter)
        counter->increment();
    unref();
    m_counter = counter;
    m_size = size;
    m_data = data;
    return *this;
}

void BitArray::shallowCopy(const BitArray& other)
{
    m_counter = other.m_counter;
    m_size = other.m_size;
    // The counter must be taken over before ref(), which increments whatever m_counter points to.
    m_data = other.m_data;
    ref();
}

void BitArray::deepCopy(const BitArray& other)
{
    // If other holds nothing, this array still gets a counter of its own, with size 0 and no
    // bytes.
    replace(other.m_size, other.m_data, nullptr);
}

void BitArray::deepCopy(const unsigned char* bytes, size_t nbits)
{
    replace(nbits, bytes, nullptr);
}

void BitArray::deepCopy(const bool* values, size_t nbits)
{
    replace(nbits, nullptr, values);
}

void BitArray::allocate(size_t nbits)
{
    // Release first: the old bytes are not needed for the new ones.
    unref();
    replace(nbits, nullptr, nullptr);
}

void BitArray::deallocate()
{
    unref();
}

void BitArray::create_counter()
{
    m_counter = new ReferenceCounter(1);
}

void BitArray::ref()
{
    if (m_counter)
        m_counter->increment();
}

void BitArray::unref()
{
    if (m_counter) {
        m_counter->decrement();
        if (m_counter->value() == 0) {
            // The pointer is null for an array of size 0, which free accepts.
            std::free(m_data);
            delete m_counter;
        }
    }
    // Cleared even when other holders remain: this object no longer has a share, and a second
    // unref() then does nothing.
    m_counter = nullptr;
    m_size = 0;
    m_data = nullptr;
}

void BitArray::replace(size_t nbits, const unsigned char* bytes, const bool* values)
{
    // bitSize() must stay representable: byteSize() * 8 >= nbits.
    if (nbits > SIZE_MAX - 7) {
        unref();
        ORVI_ERROR("Cannot allocate a bit array of %zu bits.", nbits);
        return;
    }
    // Rounds up: 9 bits take 2 bytes and leave 7 padding bits.
    const size_t nbytes = byteSizeOf(nbits);
    unsigned char* data = nullptr;
    // For zero bits malloc is not called, because malloc(0) may return null and would look like a
    // failure.
    if (nbytes > 0) {
        data = static_cast<unsigned char*>(std::malloc(nbytes));
        if (!data) {
            unref();
            ORVI_ERROR("Cannot allocate a bit array of %zu bits.", nbits);
            return;
        }
        // Copying bytes brings the source's padding along; packing bools leaves the padding as
        // malloc returned it. With neither source the whole buffer stays uncleared.
        if (bytes)
            std::memcpy(data, bytes, nbytes);
        else if (values)
            packBits(data, values, nbits);
    }
    // The nothrow form returns null instead of throwing, so the new bytes can be freed below; no
    // member owns them yet.
    ReferenceCounter* counter = new (std::nothrow) ReferenceCounter(1);
    if (!counter) {
        std::free(data);
        unref();
        ORVI_ERROR("Cannot allocate a bit array of %zu bits.", nbits);
        return;
    }
    // The source may lie in the bytes released here; it has been copied.
    unref();
    // These assignments have to follow unref(), which resets all three members.
    m_counter = counter;
    m_size = nbits;
    m_data = data;
}

void BitArray::set()
{
    // A null pointer must not be passed to memset, even with a length of 0.
    if (m_data)
        std::memset(m_data, 0xff, byteSize());
}

void BitArray::reset()
{
    if (m_data)
        std::memset(m_data, 0, byteSize());
}

void BitArray::flip()
{
    const size_t n = byteSize();
    // Needs no null test: without bytes the size is 0 and the loop does not run.
    for (size_t i = 0; i < n; ++i)
        m_data[i] = static_cast<unsigned char>(~m_data[i]);
}

void BitArray::set(size_t i)
{
    // The assert is compiled out when NDEBUG is defined, so the caller has to keep i in range.
    assert(i < m_size);
    m_data[i / 8] |= maskOf(i);
}

void BitArray::reset(size_t i)
{
    assert(i < m_size);
    m_data[i / 8] &= static_cast<unsigned char>(~maskOf(i));
}

void BitArray::flip(size_t i)
{
    assert(i < m_size);
    m_data[i / 8] ^= maskOf(i);
}

bool BitArray::test(size_t i) const
{
    assert(i < m_size);
    return (m_data[i / 8] & maskOf(i)) != 0;
}

// For 9 bits the padding is 7 and the mask for the last byte is 0x80, so only bit 8 counts there;
// with no padding the mask is 0xff.
size_t BitArray::count() const
{
    const size_t n = byteSize();
    // Without this return, n - 1 below would wrap around to the largest size_t.
    if (n == 0)
        return 0;
    size_t total = 0;
    for (size_t i = 0; i + 1 < n; ++i)
        total += static_cast<size_t>(__builtin_popcount(m_data[i]));
    // The padding bits are the low-order bits of the last byte.
    const unsigned last = m_data[n - 1] & (0xffu << paddingBit()) & 0xffu;
    return total + static_cast<size_t>(__builtin_popcount(last));
}

BitArray& BitArray::operator&=(const BitArray& other)
{
    const size_t n = byteSize();
    // Whole bytes are combined, so padding takes part: with 16 bits here and 9 in other, bits 9 to
    // 15 here meet other's padding bits.
    const size_t common = n < other.byteSize() ? n : other.byteSize();
    for (size_t i = 0; i < common; ++i)
        m_data[i] &= other.m_data[i];
    for (size_t i = common; i < n; ++i)
        m_data[i] = 0;
    return *this;
}

BitArray& BitArray::operator|=(const BitArray& other)
{
    const size_t n = byteSize();
    const size_t common = n < other.byteSize() ? n : other.byteSize();
    // The size of this array does not change; bytes that only other has are ignored.
    for (size_t i = 0; i < common; ++i)
        m_data[i] |= other.m_data[i];
    return *this;
}

BitArray& BitArray::operator^=(const BitArray& other)
{
    const size_t n = byteSize();
    const size_t common = n < other.byteSize() ? n : other.byteSize();
    // An array combined with itself, or with a holder of the same bytes, becomes all 0.
    for (size_t i = 0; i < common; ++i)
        m_data[i] ^= other.m_data[i];
    return *this;
}

} // namespace orvi
