// Splits a text into tokens separated by any of a set of delimiter
// characters; runs of delimiters and delimiters at either end give no
// empty tokens.
#pragma once

#include <cstddef>
#include <string>

namespace orvi {

class Tokenizer {
public:
    /// Empty source and delimiters; no token left.
    Tokenizer();
    /// Positions at the first token of `source`.
    Tokenizer(const std::string& source, const std::string& delimiters);
    Tokenizer(const Tokenizer& other);
    ~Tokenizer();

    Tokenizer& operator=(const Tokenizer& other);
    /// Replaces the source, keeps the delimiters and positions at its first token.
    Tokenizer& operator=(const std::string& source);

    /// True when no token is left to take.
    bool isLast() const;
    /// The current token, then moves on to the next one. Once no token is
    /// left, it keeps returning the last token.
    std::string token();

private:
    void positionAtFirst();

    std::string m_source;
    std::string m_delimiters;
    std::string m_token;
    std::size_t m_begin;
    std::size_t m_end;
};

} // namespace orvi
