/*
 * Holds text in a zero-filled heap buffer with a separate character count. New text is copied into
 * a fresh buffer before the old one is freed, so a failed allocation keeps the old text. assign
 * does this for assignment, format and replace, while the += operators do it themselves.
 * Comparison, number reading, replace and stream output stop at the first zero byte, whereas size
 * and the whole-text case changes go by the count.
 */
#include "lib/core/String.h"

#include "lib/core/Message.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <sstream>
#include <type_traits>

namespace orvi {

namespace {

// Compares two zero-terminated texts with their characters taken as signed
// chars, so bytes 128 to 255 sort before the ASCII characters.
int compareTexts(const char* a, const char* b)
{
    if (!a)
        a = "";
    if (!b)
        b = "";
    for (std::size_t i = 0;; ++i) {
        const signed char ca = static_cast<signed char>(a[i]);
        const signed char cb = static_cast<signed char>(b[i]);
        // Bytes are compared before the end is tested, so the terminator takes part: "ab" against
        // "abc" compares 0 with 99 and gives -1. Byte 200 counts as -56 and so sorts even before
        // the end of a shorter text.
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
}

// The zero fill supplies the terminator, which copyText never writes. The caller owns the buffer,
// releases it with std::free and has to test for null.
char* allocateZeroed(std::size_t bytes)
{
    char* buffer = static_cast<char*>(std::calloc(bytes, 1));
    if (!buffer)
        ORVI_ERROR("Cannot allocate memory.");
    return buffer;
}

// Copies `text` into `buffer` up to its first zero byte or `size` characters.
void copyText(char* buffer, const char* text, std::size_t size)
{
    // Text is cut at an embedded zero although callers count its full size: 'a', zero, 'b' with
    // size 3 copies one byte and leaves the rest zero.
    const void* zero = std::memchr(text, 0, size);
    const std::size_t length =
        zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text) : size;
    std::memcpy(buffer, text, length);
}

} // namespace

String::String() : m_data(nullptr), m_size(0) {}

// The members start empty because assign passes the old m_data to std::free.
String::String(const String& other) : m_data(nullptr), m_size(0)
{
    *this = other;
}

String::String(const std::string& text) : m_data(nullptr), m_size(0)
{
    *this = text;
}

String::~String()
{
    clear();
}

void String::clear()
{
    std::free(m_data);
    m_data = nullptr;
    m_size = 0;
}

bool String::assign(const char* text, std::size_t size)
{
    // The new buffer is filled before the old one is freed, so `text` may
    // point into this String's own buffer.
    char* buffer = allocateZeroed(size + 1);
    if (!buffer)
        return false;
    copyText(buffer, text, size);
    std::free(m_data);
    m_data = buffer;
    m_size = size;
    return true;
}

String& String::operator=(const String& other)
{
    if (other.m_size == 0 || &other == this)
        return *this;
    assign(other.m_data, other.m_size);
    return *this;
}

String& String::operator=(const std::string& text)
{
    if (text.empty())
        return *this;
    assign(text.data(), text.size());
    return *this;
}

String& String::operator+=(const String& other)
{
    if (other.m_size == 0)
        return *this;
    // An empty String may have a null m_data, which must not reach memcpy, so plain assignment
    // takes over.
    if (m_size == 0)
        return *this = other;

    // Read from `other` before the old buffer goes: it may be this String.
    char* buffer = allocateZeroed(m_size + other.m_size + 1);
    if (!buffer)
        return *this;
    std::memcpy(buffer, m_data, m_size);
    copyText(buffer + m_size, other.m_data, other.m_size);
    std::free(m_data);
    m_data = buffer;
    m_size += other.m_size;
    return *this;
}

String& String::operator+=(const std::string& text)
{
    if (text.empty())
        return *this;
    if (m_size == 0)
        return *this = text;

    char* buffer = allocateZeroed(m_size + text.size() + 1);
    if (!buffer)
        return *this;
    std::memcpy(buffer, m_data, m_size);
    copyText(buffer + m_size, text.data(), text.size());
    std::free(m_data);
    m_data = buffer;
    m_size += text.size();
    return *this;
}

bool String::operator==(const String& other) const
{
    return compareTexts(m_data, other.m_data) == 0;
}

bool String::operator!=(const String& other) const
{
    return compareTexts(m_data, other.m_data) != 0;
}

bool String::operator<(const String& other) const
{
    return compareTexts(m_data, other.m_data) < 0;
}

bool String::operator>(const String& other) const
{
    return compareTexts(m_data, other.m_data) > 0;
}

bool String::operator<=(const String& other) const
{
    return compareTexts(m_data, other.m_data) <= 0;
}

bool String::operator>=(const String& other) const
{
    return compareTexts(m_data, other.m_data) >= 0;
}

char* String::data()
{
    return m_data;
}

const char* String::data() const
{
    return m_data;
}

std::size_t String::size() const
{
    return m_size;
}

char& String::operator[](std::size_t i)
{
    return m_data[i];
}

const char& String::operator[](std::size_t i) const
{
    return m_data[i];
}

char& String::at(std::size_t i)
{
    return m_data[i];
}

const char& String::at(std::size_t i) const
{
    return m_data[i];
}

// The C locale's case mapping touches the 26 ASCII letters only; doing it
// here keeps the result independent of whatever locale the program sets.
void String::upper()
{
    for (std::size_t i = 0; i < m_size; ++i)
        upper(i);
}

void String::lower()
{
    for (std::size_t i = 0; i < m_size; ++i)
        lower(i);
}

void String::upper(std::size_t i)
{
    if (m_data[i] >= 'a' && m_data[i] <= 'z')
        m_data[i] = static_cast<char>(m_data[i] - 'a' + 'A');
}

void String::lower(std::size_t i)
{
    if (m_data[i] >= 'A' && m_data[i] <= 'Z')
        m_data[i] = static_cast<char>(m_data[i] - 'A' + 'a');
}

void String::format(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    // Retries with twice the room until the text and its terminator fit: 300 characters fail at
    // 256 and fit at 512.
    for (std::size_t capacity = 256;; capacity *= 2) {
        char* buffer = allocateZeroed(capacity);
        if (!buffer)
            break;
        std::va_list pass;
        // vsnprintf uses up the list it is given, so each attempt needs its own copy of args.
        va_copy(pass, args);
        const int length = std::vsnprintf(buffer, capacity, format, pass);
        va_end(pass);
        if (length < 0) {
            // An encoding error: the text cannot be formatted at any size.
            std::free(buffer);
            break;
        }
        if (static_cast<std::size_t>(length) < capacity) {
            // The String changes only here, after formatting is done, so the arguments may point
            // into its own text.
            assign(buffer, static_cast<std::size_t>(length));
            std::free(buffer);
            break;
        }
        std::free(buffer);
    }
    va_end(args);
}

void String::replace(const std::string& from, const std::string& to)
{
    // The empty text occurs at every position without moving the search on.
    if (from.empty())
        return;

    const std::string text = toStdString();
    std::string result;
    std::size_t position = 0;
    // The search runs over an unchanged copy and resumes after each match: replacing "aa" by "b"
    // in "aaa" matches at 0, goes on at 2 and gives "ba".
    for (std::size_t found; (found = text.find(from, position)) != std::string::npos;
         position = found + from.size()) {
        result.append(text, position, found - position);
        result += to;
    }
    result.append(text, position, std::string::npos);

    // operator= ignores an empty source and would keep the old text, so an empty result is cleared
    // explicitly.
    if (result.empty())
        clear();
    else
        assign(result.data(), result.size());
}

std::string String::toStdString() const
{
    return m_data ? std::string(m_data) : std::string();
}

template <typename T>
T String::toNumber(int base) const
{
    if (!m_data)
        return T(0);
    if constexpr (std::is_floating_point_v<T>) {
        (void)base;
        return static_cast<T>(std::strtod(m_data, nullptr));
    } else if constexpr (std::is_signed_v<T>) {
        return static_cast<T>(std::strtol(m_data, nullptr, base));
    } else {
        // The cast keeps only the low bits when T is narrower: "300" becomes 44 in an 8-bit
        // unsigned type.
        return static_cast<T>(std::strtoul(m_data, nullptr, base));
    }
}

template <typename T>
void String::setNumber(T value)
{
    std::ostringstream os;
    os << value;
    *this = os.str();
}

String operator+(const String& a, const String& b)
{
    String result(a);
    result += b;
    return result;
}

std::ostream& operator<<(std::ostream& os, const String& s)
{
    if (s.data())
        os << s.data();
    return os;
}

// The template bodies are defined in this file, so each value type is instantiated here to match
// the extern declarations in the header. Both go through the same type list, which keeps them in
// step.
#define ORVI_INSTANTIATE(T, Name)                                             \
    template T String::toNumber<T>(int) const;                                \
    template void String::setNumber<T>(T);
ORVI_FOR_EACH_VALUE_TYPE(ORVI_INSTANTIATE)
#undef ORVI_INSTANTIATE

} // namespace orvi
