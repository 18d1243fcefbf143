#include "lib/core/Message.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace orvi {

namespace {

const char* const kTags[] = {"ORVI ERROR", "ORVI WARNING", "ORVI DEBUG", "ORVI ASSERT"};
const char* const kColors[] = {"31", "35", "34", "33"};

// Texts up to this many bytes (with the terminating zero) format in place;
// longer ones are formatted whole into a buffer of their own size.
constexpr std::size_t kBufferSize = 512;

} // namespace

Message::Message(MessageType type, const char* file, int line, const char* function, bool silent)
    : m_type(type), m_file(file), m_line(line), m_function(function), m_silent(silent)
{
}

void Message::operator()(const char* format, ...) const
{
    if (m_silent)
        return;

    char buffer[kBufferSize];
    std::va_list args;
    va_start(args, format);
    std::va_list retry;
    va_copy(retry, args);
    const int length = std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);

    const char* text = buffer;
    std::vector<char> large;
    if (length < 0) {
        buffer[0] = '\0';
    } else if (static_cast<std::size_t>(length) >= sizeof(buffer)) {
        large.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(large.data(), large.size(), format, retry);
        text = large.data();
    }
    va_end(retry);

    // Colour codes only for a terminal: in a pipe or a file they are noise.
    const int kind = static_cast<int>(m_type);
    if (isatty(fileno(stderr)))
        std::fprintf(stderr, "\x1b[%sm%s\x1b[0m: %s\n", kColors[kind], kTags[kind], text);
    else
        std::fprintf(stderr, "%s: %s\n", kTags[kind], text);
    std::fflush(stderr);
    std::fprintf(stderr, "\tFILE: %s (%d)\n", m_file, m_line);
    std::fflush(stderr);
    std::fprintf(stderr, "\tFUNC: %s\n", m_function);
    std::fflush(stderr);

    if (m_type == Assert)
        std::abort();
}

} // namespace orvi
