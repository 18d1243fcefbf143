/*
 * Supplies what the node classes share: text building, number printing, the early answers of tree
 * differentiation and a default level of 0. Strings returned from here come from malloc and belong
 * to the caller, while the stream's own buffer comes from new[], so the two kinds of release must
 * not be mixed.
 */
#include "server/synthesis/FunctionCore.h"

#include "server/synthesis/FunctionCore_ops.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace FuncParser {

FunctionCore::str_stream::str_stream() : m_length(0), m_buffer(nullptr) {}

FunctionCore::str_stream::~str_stream()
{
    delete[] m_buffer;
}

FunctionCore::str_stream& FunctionCore::str_stream::operator<<(const char* piece)
{
    if (!piece)
        return *this;
    const std::size_t added = std::strlen(piece);
    char* grown = new char[m_length + added + 1];
    if (m_length)
        std::memcpy(grown, m_buffer, m_length);
    // The terminator is copied but not counted, so the next piece overwrites it: "ab" then "c"
    // gives lengths 2 and 3.
    std::memcpy(grown + m_length, piece, added + 1);
    delete[] m_buffer;
    m_buffer = grown;
    m_length += added;
    return *this;
}

FunctionCore::str_stream& FunctionCore::str_stream::operator<<(const FunctionCore& node)
{
    char* text = node.str();
    *this << text;
    std::free(text);
    return *this;
}

char* FunctionCore::str_stream::str() const
{
    char* text = static_cast<char*>(std::malloc(m_length + 1));
    // A stream with no text has a null buffer, which must not reach memcpy; the result is then an
    // empty string.
    if (m_length)
        std::memcpy(text, m_buffer, m_length);
    text[m_length] = '\0';
    return text;
}

FunctionCore::FunctionCore(double value, int depth)
    : m_constant(0), m_name(nullptr), m_value(value), m_bound(nullptr), m_depth(depth)
{
}

FunctionCore::~FunctionCore() = default;

int FunctionCore::level() const
{
    return 0;
}

FunctionCore* FunctionCore::numericDerivative(const FunctionCore& v) const
{
    // This test comes first, so a constant node gives 0 even with respect to itself.
    if (m_constant)
        return new FunctionCore_opConst(0.0);
    if (v.id() == id())
        return new FunctionCore_opConst(1.0);
    return nullptr;
}

char* FunctionCore::printNumber(double value)
{
    char buffer[256];
    // "%g" keeps six significant digits, so 1.0000001 prints as "1" and matches "1" in printsAs.
    std::snprintf(buffer, sizeof buffer, "%g", value);
    const std::size_t length = std::strlen(buffer);
    char* text = static_cast<char*>(std::malloc(length + 1));
    std::memcpy(text, buffer, length + 1);
    return text;
}

bool FunctionCore::printsAs(const FunctionCore& node, const char* text)
{
    char* printed = node.str();
    const bool same = std::strcmp(printed, text) == 0;
    std::free(printed);
    return same;
}

} // namespace FuncParser
