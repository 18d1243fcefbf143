// One error report of the class library, written to standard error as a
// tag with the text (the tag coloured when standard error is a terminal),
// then the reporting file, line and function.
#pragma once

namespace orvi {

class Message {
public:
    enum MessageType { Error = 0, Warning = 1, Debug = 2, Assert = 3 };

    /// Stores the report's kind and origin; `file` and `function` must not be null.
    Message(MessageType type, const char* file, int line, const char* function, bool silent);

    /// Formats the text printf-style and writes the three report lines, the
    /// tag in colour only when standard error is a terminal; nothing when
    /// silent. A non-silent Assert ends the program afterwards.
    void operator()(const char* format, ...) const __attribute__((format(printf, 2, 3)));

private:
    MessageType m_type;
    const char* m_file;
    int m_line;
    const char* m_function;
    bool m_silent;
};

} // namespace orvi

/// Reports an error from the calling function: ORVI_ERROR("Cannot open '%s'.", name);
#define ORVI_ERROR(...)                                                       \
    ::orvi::Message(::orvi::Message::Error, __FILE_NAME__, __LINE__,          \
                    __PRETTY_FUNCTION__, false)(__VA_ARGS__)
