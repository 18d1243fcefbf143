// Scratch files of the fuzz targets whose readers take files: one directory
// per process, emptied before every input and removed at exit, and the split
// of one input into the several files a reader opens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace fuzzfiles {

/// The line that separates the files of one input: the document or index
/// first, then the data files in the order each target names them.
constexpr std::string_view kSeparator = "\n#####\n";

/// The scratch directory of this process.
inline const std::string& scratchDir()
{
    static const std::string path = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "orvi_fuzz_XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        return pattern;
    }();
    static const int removal = std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(scratchDir(), ignored);
    });
    (void)removal;
    return path;
}

/// The path of `name` in the scratch directory.
inline std::string path(const std::string& name)
{
    return scratchDir() + "/" + name;
}

/// The pieces of the input between separators; at least one, maybe empty.
inline std::vector<std::string> split(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = input.find(kSeparator, begin);
        if (end == std::string_view::npos) {
            parts.emplace_back(input.substr(begin));
            return parts;
        }
        parts.emplace_back(input.substr(begin, end - begin));
        begin = end + kSeparator.size();
    }
}

/// Removes every file the previous input left.
inline void clear()
{
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(scratchDir(), ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

/// Writes `content` to the scratch file `name`; aborts when it cannot.
inline void write(const std::string& name, const std::string& content)
{
    std::FILE* file = std::fopen(path(name).c_str(), "wb");
    if (!file || std::fwrite(content.data(), 1, content.size(), file) != content.size() ||
        std::fclose(file) != 0)
        std::abort();
}

/// Clears the directory and writes part i of the input as names[i]; parts
/// beyond the names are dropped, names beyond the parts are not written.
inline std::vector<std::string> writeParts(const std::uint8_t* data, std::size_t size,
                                           const std::vector<std::string>& names)
{
    clear();
    std::vector<std::string> parts = split(data, size);
    for (std::size_t i = 0; i < parts.size() && i < names.size(); ++i)
        write(names[i], parts[i]);
    return parts;
}

/// Replaces every "@DIR@" of `text` with the scratch directory, so that a
/// seed can name a file beside the document by an absolute path.
inline std::string withDirectory(std::string text)
{
    const std::string token = "@DIR@";
    for (std::size_t at = text.find(token); at != std::string::npos;
         at = text.find(token, at + scratchDir().size()))
        text.replace(at, token.size(), scratchDir());
    return text;
}

} // namespace fuzzfiles
