#include "lib/image/Ppm.h"

#include "lib/core/File.h"
#include "lib/image/PNMFile.h"

namespace orvi {

Ppm::Ppm() : m_header(), m_width(0), m_height(0), m_data() {}

Ppm::Ppm(size_t width, size_t height, const ValueArray<unsigned char>& pixels)
    : m_header(), m_width(width), m_height(height), m_data(pixels)
{
    set_header();
}

Ppm::Ppm(const std::string& filename) : Ppm()
{
    m_is_success = read(filename);
}

const char* Ppm::className() const
{
    return "orvi::Ppm";
}

Ppm::~Ppm() = default;

bool Ppm::read(const std::string& filename)
{
    m_filename = filename;
    m_is_success = pnm::readFile(filename, pnm::PixmapFormat, m_header, [this](size_t bytes) {
        m_data.allocate(bytes);
        return m_data.pointer();
    });
    if (m_is_success) {
        m_width = m_header.width();
        m_height = m_header.height();
    }
    return m_is_success;
}

bool Ppm::write(const std::string& filename)
{
    m_filename = filename;
    set_header();
    m_is_success = pnm::writeFile(filename, m_header, m_data.pointer());
    return m_is_success;
}

void Ppm::set_header()
{
    m_header.set("P6", m_width, m_height);
}

bool Ppm::CheckFileExtension(const std::string& filename)
{
    const std::string extension = File(filename).extension();
    return extension == "ppm" || extension == "PPM";
}

bool Ppm::CheckFileFormat(const std::string& filename)
{
    return pnm::checkFileFormat(filename, pnm::PixmapFormat);
}

std::ostream& operator<<(std::ostream& os, const Ppm& file)
{
    return os << file.header();
}

} // namespace orvi
