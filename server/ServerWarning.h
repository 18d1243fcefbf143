// Warnings of the server about requests it corrects, through the library's
// error reporter.
#pragma once

#include "lib/core/Message.h"

/// Reports a warning from the calling function, printf-style.
#define SERVER_WARNING(...)                                                   \
    ::orvi::Message(::orvi::Message::Warning, __FILE_NAME__, __LINE__,        \
                    __PRETTY_FUNCTION__, false)(__VA_ARGS__)
