// Packed array of bits whose bytes are shared by every copy through one
// ReferenceCounter, as ValueArray shares its elements: a copy is another
// holder of the same bytes, the last holder frees them, no copy-on-write.
// Bit i lies in byte i / 8 under the mask 128 >> (i % 8): bit 0 is the most
// significant bit of byte 0. The low-order bits of the last byte beyond
// size() are padding.
#pragma once

#include "lib/core/ReferenceCounter.h"

#include <cstddef>

namespace orvi {

/// Buffers made from a size alone start uncleared. A size whose bytes cannot
/// be had (a bit count too large to round up to whole bytes in size_t, or
/// one whose bytes malloc refuses) is reported as an error and leaves the
/// array holding nothing (no counter, size 0, no bytes).
///
/// No bit operation checks its index: indices must be below size(). Holders
/// of one buffer must be copied, assigned and released by one thread at a time.
class BitArray {
public:
    /// Holds a counter of its own (count 1), size 0 and no bytes.
    BitArray();
    /// Private buffer of `nbits` uncleared bits.
    explicit BitArray(size_t nbits);
    /// Private copy of the byteSize() bytes at `bytes`, padding bits included.
    BitArray(const unsigned char* bytes, size_t nbits);
    /// Private buffer whose bit i is values[i], for i below nbits; the padding
    /// bits are left uncleared.
    BitArray(const bool* values, size_t nbits);
    /// Shares other's bytes (one more holder).
    BitArray(const BitArray& other);

    /// "orvi::BitArray".
    virtual const char* className() const;
    virtual ~BitArray();

    /// Releases this array's bytes and shares other's; nothing when other is
    /// this array. Returns this array.
    BitArray& operator=(const BitArray& other);

    /// Shares other's bytes without releasing what this array held; a caller
    /// that reuses an array calls deallocate first.
    void shallowCopy(const BitArray& other);
    /// Replaces the content by a private copy of other's bytes. Other may be
    /// this array or share its bytes: the copy is made before the release.
    void deepCopy(const BitArray& other);
    /// Replaces the content by a private copy of the bytes of `nbits` bits at
    /// `bytes`, which may point into this array's own bytes.
    void deepCopy(const unsigned char* bytes, size_t nbits);
    /// Replaces the content by `nbits` bits taken from `values`, as the bool
    /// constructor does.
    void deepCopy(const bool* values, size_t nbits);
    /// Releases, then makes a private buffer of `nbits` uncleared bits.
    void allocate(size_t nbits);
    /// Releases; the array then holds nothing (no counter, no bytes).
    void deallocate();

    /// Stores a new counter (count 1) without releasing anything.
    void create_counter();
    /// Adds one holder when there is a counter.
    void ref();
    /// Releases this holder, freeing bytes and counter when it was the last;
    /// the array then holds nothing.
    void unref();

    /// Every byte 255, padding bits included.
    void set();
    /// Every byte 0.
    void reset();
    /// Every byte inverted.
    void flip();
    void set(size_t i);
    void reset(size_t i);
    void flip(size_t i);
    /// Whether bit i is set.
    bool test(size_t i) const;
    bool operator[](size_t i) const { return test(i); }
    /// The number of set bits among bits 0 to size() - 1 (padding not counted).
    size_t count() const;

    /// Combine byte by byte with other's byte at the same position. Where
    /// other has fewer bytes, its missing bytes count as 0: `&=` clears this
    /// array's bytes beyond them, `|=` and `^=` leave them as they are. Other
    /// may be this array.
    BitArray& operator&=(const BitArray& other);
    BitArray& operator|=(const BitArray& other);
    BitArray& operator^=(const BitArray& other);

    /// The number of bits.
    size_t size() const { return m_size; }
    /// (size() + 7) / 8.
    size_t byteSize() const { return byteSizeOf(m_size); }
    /// size() rounded up to a multiple of 8.
    size_t bitSize() const { return byteSize() * 8; }
    /// bitSize() - size(): the padding bits at the low end of the last byte.
    size_t paddingBit() const { return bitSize() - m_size; }
    unsigned char* pointer() { return m_data; }
    const unsigned char* pointer() const { return m_data; }
    /// The shared counter; null when the array holds nothing.
    ReferenceCounter* counter() const { return m_counter; }

private:
    static size_t byteSizeOf(size_t nbits) { return nbits / 8 + (nbits % 8 != 0); }
    /// Makes a buffer of `nbits` bits (and a new counter) and fills it from
    /// `bytes` or `values` when one is given, then releases what this array
    /// held and installs the buffer. A refused size releases and reports.
    void replace(size_t nbits, const unsigned char* bytes, const bool* values);

    ReferenceCounter* m_counter;
    size_t m_size;
    unsigned char* m_data;
};

} // namespace orvi
