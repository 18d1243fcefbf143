/*
 * Works one token ahead of its caller: m_token is already cut out, with m_begin and m_end as its
 * bounds. If only m_end is npos, the token runs to the end of the source; if both are, nothing is
 * left.
 */
#include "lib/core/Tokenizer.h"

namespace orvi {

Tokenizer::Tokenizer() : m_begin(std::string::npos), m_end(std::string::npos) {}

Tokenizer::Tokenizer(const std::string& source, const std::string& delimiters)
    : m_source(source), m_delimiters(delimiters), m_begin(std::string::npos),
      m_end(std::string::npos)
{
    positionAtFirst();
}

Tokenizer::Tokenizer(const Tokenizer& other) = default;

Tokenizer::~Tokenizer() = default;

Tokenizer& Tokenizer::operator=(const Tokenizer& other) = default;

Tokenizer& Tokenizer::operator=(const std::string& source)
{
    m_source = source;
    positionAtFirst();
    return *this;
}

bool Tokenizer::isLast() const
{
    return m_begin == std::string::npos && m_end == std::string::npos;
}

std::string Tokenizer::token()
{
    const std::string result = m_token;
    // The token ran to the end of the source, so clearing m_begin is enough to make isLast true.
    if (m_end == std::string::npos) {
        m_begin = std::string::npos;
        return result;
    }
    // With source "a,b" and delimiter ',', the first call returns "a" and moves the bounds from 0
    // and 1 to 2 and npos.
    m_begin = m_source.find_first_not_of(m_delimiters, m_end);
    if (m_begin == std::string::npos) {
        m_end = std::string::npos;
        return result;
    }
    m_end = m_source.find_first_of(m_delimiters, m_begin);
    m_token = m_source.substr(m_begin, m_end == std::string::npos ? std::string::npos
                                                                  : m_end - m_begin);
    return result;
}

void Tokenizer::positionAtFirst()
{
    m_end = 0;
    m_begin = m_source.find_first_not_of(m_delimiters);
    if (m_begin == std::string::npos) {
        m_end = std::string::npos;
        return;
    }
    // Without delimiters nothing is found, so a non-empty source is one token.
    m_end = m_source.find_first_of(m_delimiters, m_begin);
    m_token = m_source.substr(m_begin, m_end == std::string::npos ? std::string::npos
                                                                  : m_end - m_begin);
}

} // namespace orvi
