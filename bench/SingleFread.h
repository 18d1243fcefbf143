// The baseline of the file-reading benchmarks: the bytes a reader consumes,
// read with one fread into a fresh, uninitialised buffer (as a reader's own
// arrays are), from the page cache.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace benchsupport {

/// One fread of `bytes` bytes from `offset` of `name`; false when the file
/// cannot be opened or holds fewer bytes.
inline bool singleFread(const std::string& name, long offset, std::size_t bytes)
{
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (!file)
        return false;
    std::fseek(file, offset, SEEK_SET);
    std::unique_ptr<char[]> buffer(new char[bytes]);
    const std::size_t read = std::fread(buffer.get(), 1, bytes, file);
    std::fclose(file);
    benchmark::DoNotOptimize(buffer.get());
    return read == bytes;
}

} // namespace benchsupport
