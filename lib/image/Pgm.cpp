#include "lib/image/Pgm.h"

#include "lib/core/File.h"
#include "lib/image/PNMFile.h"

namespace orvi {

Pgm::Pgm() : m_header(), m_width(0), m_height(0), m_data() {}

Pgm::Pgm(size_t width, size_t height, const ValueArray<unsigned char>& pixels)
    : m_header(), m_width(width), m_height(height), m_data(pixels)
{
    set_header();
}

Pgm::Pgm(const std::string& filename) : Pgm()
{
    m_is_success = read(filename);
}

const char* Pgm::className() const
{
    return "orvi::Pgm";
}

Pgm::~Pgm() = default;

bool Pgm::read(const std::string& filename)
{
    m_filename = filename;
    m_is_success = pnm::readFile(filename, pnm::GraymapFormat, m_header, [this](size_t bytes) {
        m_data.allocate(bytes);
        return m_data.pointer();
    });
    if (m_is_success) {
        m_width = m_header.width();
        m_height = m_header.height();
    }
    return m_is_success;
}

bool Pgm::write(const std::string& filename)
{
    m_filename = filename;
    set_header();
    m_is_success = pnm::writeFile(filename, m_header, m_data.pointer());
    return m_is_success;
}

void Pgm::set_header()
{
    m_header.set("P5", m_width, m_height);
}

bool Pgm::CheckFileExtension(const std::string& filename)
{
    const std::string extension = File(filename).extension();
    return extension == "pgm" || extension == "PGM";
}

bool Pgm::CheckFileFormat(const std::string& filename)
{
    return pnm::checkFileFormat(filename, pnm::GraymapFormat);
}

std::ostream& operator<<(std::ostream& os, const Pgm& file)
{
    return os << file.header();
}

} // namespace orvi
