/*
 * Parses and writes the text header of portable anymap files and derives the raster layout from
 * it. Reading takes the magic, skips comments, takes width and height and, except for bitmaps, the
 * maximum value, then one white-space character. The magic must be known first, because it decides
 * both whether a maximum value is expected and how many bits a pixel has. The position after the
 * header is stored so that a caller can return to the raster later.
 */
#include "lib/image/PNMHeader.h"

#include <cctype>
#include <limits>

namespace orvi {
namespace pnm {

namespace {

bool isBlank(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/// An unsigned decimal after optional white space, which must be followed by
/// white space or the end of the stream; no sign, no overflow.
bool readNumber(std::ifstream& stream, size_t& value)
{
    int c = stream.peek();
    while (isBlank(c)) {
        stream.get();
        c = stream.peek();
    }
    if (c == std::char_traits<char>::eof() || !std::isdigit(c))
        return false;
    size_t number = 0;
    while (c != std::char_traits<char>::eof() && std::isdigit(c)) {
        const size_t digit = static_cast<size_t>(c - '0');
        // Tests before multiplying that the result still fits. If the limit were 255, 25 could
        // take a 5, as (255 - 5) / 10 is 25, but not a 6, which gives 24.
        if (number > (std::numeric_limits<size_t>::max() - digit) / 10)
            return false;
        number = number * 10 + digit;
        stream.get();
        // Peeking leaves the character after the number in the stream, which lets Header::read
        // consume exactly one blank before the raster. Raw pixel bytes may look like blanks and
        // must not be skipped.
        c = stream.peek();
    }
    if (c != std::char_traits<char>::eof() && !isBlank(c))
        return false;
    value = number;
    return true;
}

/// The magic number: a word after optional white space. Longer words than
/// any magic are cut at MagicLimit characters and fail, so that a file
/// without white space is not read whole into the word.
bool readMagic(std::ifstream& stream, std::string& magic)
{
    const size_t MagicLimit = 16;
    int c = stream.peek();
    while (isBlank(c)) {
        stream.get();
        c = stream.peek();
    }
    while (c != std::char_traits<char>::eof() && !isBlank(c)) {
        if (magic.size() == MagicLimit)
            return false;
        magic += static_cast<char>(stream.get());
        c = stream.peek();
    }
    return !magic.empty();
}

} // namespace

Header::Header()
    : m_magic(), m_width(0), m_height(0), m_max(0), m_bpp(0), m_bpl(0), m_size(0), m_offset(0)
{
}

Header::Header(std::ifstream& stream) : Header()
{
    read(stream);
}

Header::~Header() = default;

bool Header::read(std::ifstream& stream)
{
    m_width = m_height = m_max = 0;
    // readMagic appends to the string, so an earlier magic has to go first.
    m_magic.clear();
    bool ok = readMagic(stream, m_magic);
    if (ok) {
        skip_comment_line(stream);
        ok = readNumber(stream, m_width) && readNumber(stream, m_height);
    }
    if (ok && !isP1() && !isP4()) {
        skip_comment_line(stream);
        ok = readNumber(stream, m_max);
    }
    // The one white-space character that ends the header.
    if (ok)
        ok = isBlank(stream.get());
    // After a failure the offset is 0, which sends the stream back to the start of the file, even
    // if the header began further on.
    m_offset = ok ? stream.tellg() : std::streampos(0);
    // The order matters: the bytes per line use m_bpp, and the data size uses m_bpl.
    m_bpp = bit_per_pixel();
    m_bpl = byte_per_line();
    m_size = data_size();
    // Hitting the end of the file or failing a read leaves state bits that would make the seek
    // fail.
    stream.clear();
    stream.seekg(m_offset, std::ios::beg);
    return ok;
}

void Header::set(const std::string& magic, size_t width, size_t height)
{
    m_magic = magic;
    m_width = width;
    m_height = height;
    // The tests look at m_magic, so it must be stored before this line.
    m_max = isP1() || isP4() ? 0 : 255;
    m_bpp = bit_per_pixel();
    m_bpl = byte_per_line();
    m_size = data_size();
}

void Header::write(std::ofstream& stream) const
{
    stream << m_magic << '\n' << m_width << ' ' << m_height << '\n';
    // Bitmaps have 0 here and get no such line, matching read, which expects none for them. The
    // last line end written is the single blank that ends the header.
    if (m_max > 0)
        stream << m_max << '\n';
}

bool Header::isMagic(char digit) const
{
    return m_magic.size() == 2 && (m_magic[0] == 'P' || m_magic[0] == 'p') && m_magic[1] == digit;
}

bool Header::isP1() const { return isMagic('1'); }
bool Header::isP2() const { return isMagic('2'); }
bool Header::isP3() const { return isMagic('3'); }
bool Header::isP4() const { return isMagic('4'); }
bool Header::isP5() const { return isMagic('5'); }
bool Header::isP6() const { return isMagic('6'); }

size_t Header::bit_per_pixel() const
{
    if (isP1() || isP4())
        return 1;
    if (isP2() || isP5())
        return 8;
    if (isP3() || isP6())
        return 24;
    return 0;
}

size_t Header::byte_per_line() const
{
    // One-bit rows are rounded up to whole bytes: a width of 10 gives 2 bytes, while P6 gives 10 *
    // 3 = 30.
    return m_bpp == 1 ? (m_width + 7) / 8 : m_width * (m_bpp / 8);
}

size_t Header::data_size() const
{
    return m_height * m_bpl;
}

void Header::skip_header(std::ifstream& stream) const
{
    stream.clear();
    stream.seekg(m_offset, std::ios::beg);
}

int Header::skip_comment_line(std::ifstream& stream) const
{
    while (stream.peek() == '\n')
        stream.get();
    // At the end of the file peek returns the end marker, so a last comment without a line end
    // also stops the loop.
    while (stream.peek() == '#')
        next_line(stream);
    return stream.peek();
}

void Header::next_line(std::ifstream& stream) const
{
    stream.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
}

std::ostream& operator<<(std::ostream& os, const Header& header)
{
    return os << "\tmagic number : " << header.magic() << '\n'
              << "\twidth        : " << header.width() << '\n'
              << "\theight       : " << header.height() << '\n'
              << "\tmax          : " << header.maxValue();
}

} // namespace pnm
} // namespace orvi
