#include "lib/image/Pbm.h"

#include "lib/core/File.h"
#include "lib/image/PNMFile.h"

namespace orvi {

Pbm::Pbm() : m_header(), m_width(0), m_height(0), m_data() {}

Pbm::Pbm(size_t width, size_t height, const BitArray& pixels)
    : m_header(), m_width(width), m_height(height), m_data(pixels)
{
    set_header();
}

Pbm::Pbm(const std::string& filename) : Pbm()
{
    m_is_success = read(filename);
}

const char* Pbm::className() const
{
    return "orvi::Pbm";
}

Pbm::~Pbm() = default;

bool Pbm::read(const std::string& filename)
{
    m_filename = filename;
    m_is_success = pnm::readFile(filename, pnm::BitmapFormat, m_header, [this](size_t bytes) {
        m_data.allocate(bytes * 8);
        m_data.reset();
        return m_data.pointer();
    });
    if (m_is_success) {
        m_width = m_header.width();
        m_height = m_header.height();
    }
    return m_is_success;
}

bool Pbm::write(const std::string& filename)
{
    m_filename = filename;
    set_header();
    m_is_success = pnm::writeFile(filename, m_header, m_data.pointer());
    return m_is_success;
}

void Pbm::set_header()
{
    m_header.set("P4", m_width, m_height);
}

bool Pbm::CheckFileExtension(const std::string& filename)
{
    const std::string extension = File(filename).extension();
    return extension == "pbm" || extension == "PBM";
}

bool Pbm::CheckFileFormat(const std::string& filename)
{
    return pnm::checkFileFormat(filename, pnm::BitmapFormat);
}

std::ostream& operator<<(std::ostream& os, const Pbm& file)
{
    return os << file.header();
}

} // namespace orvi
