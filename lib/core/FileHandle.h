// An open C stream that closes itself: what the readers that work on
// std::FILE hold while they read.
#pragma once

#include <cstdio>
#include <memory>

namespace orvi {

/// Closes a C stream; the deleter of FileHandle.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

/// A stream from std::fopen, closed when the handle goes; null when the
/// open failed.
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

} // namespace orvi
