// The library's own text type: a zero-terminated character buffer it
// allocates itself, with number conversions, comparisons, case changes,
// substitution and printf-style formatting. Empty means no buffer at all.
#pragma once

#include "lib/core/ValueTypes.h"

#include <cstddef>
#include <iosfwd>
#include <string>

namespace orvi {

class String {
public:
    /// Empty: no buffer, size 0.
    String();
    String(const String& other);
    String(const std::string& text);
    ~String();

    /// An empty source leaves the String as it is; otherwise the String
    /// holds a copy of the source text. Safe when `other` is this String.
    String& operator=(const String& other);
    String& operator=(const std::string& text);

    /// Appends the text; an empty source changes nothing. Safe when `other`
    /// is this String.
    String& operator+=(const String& other);
    String& operator+=(const std::string& text);

    bool operator==(const String& other) const;
    bool operator!=(const String& other) const;
    bool operator<(const String& other) const;
    bool operator>(const String& other) const;
    bool operator<=(const String& other) const;
    bool operator>=(const String& other) const;

    /// The buffer; null for an empty String.
    char* data();
    const char* data() const;
    /// Number of characters, counted as given even past an embedded zero.
    std::size_t size() const;

    /// Character i, unchecked: i must be below size().
    char& operator[](std::size_t i);
    const char& operator[](std::size_t i) const;
    char& at(std::size_t i);
    const char& at(std::size_t i) const;

    /// Case changes in the C locale, of the whole text or of character i.
    void upper();
    void lower();
    void upper(std::size_t i);
    void lower(std::size_t i);

    /// The String becomes the printf-style formatted text.
    void format(const char* format, ...) __attribute__((format(printf, 2, 3)));

    /// Replaces every occurrence of `from`, left to right and without
    /// overlap, by `to`; replaced text is not searched again. An empty
    /// `from` changes nothing. An empty result leaves the String empty.
    void replace(const std::string& from, const std::string& to);

    std::string toStdString() const;

    /// The text as a number: signed integers by strtol and unsigned ones by
    /// strtoul with `base`, floating-point by strtod (base ignored); 0 for an
    /// empty String or a text that does not start with a number.
    template <typename T>
    T toNumber(int base = 10) const;

    /// The String becomes the text a default-formatted output stream writes
    /// for `value` (six significant digits for floating-point).
    template <typename T>
    void setNumber(T value);

private:
    // Frees the buffer: empty afterwards.
    void clear();
    // Replaces the buffer by a zero-filled one of `size` + 1 bytes holding
    // `text` up to its first zero byte; false (String untouched) when the
    // buffer cannot be allocated.
    bool assign(const char* text, std::size_t size);

    char* m_data;
    std::size_t m_size;
};

String operator+(const String& a, const String& b);

/// Writes the text; nothing for an empty String.
std::ostream& operator<<(std::ostream& os, const String& s);

#define ORVI_DECLARE(T, Name)                                                 \
    extern template T String::toNumber<T>(int) const;                         \
    extern template void String::setNumber<T>(T);
ORVI_FOR_EACH_VALUE_TYPE(ORVI_DECLARE)
#undef ORVI_DECLARE

} // namespace orvi
