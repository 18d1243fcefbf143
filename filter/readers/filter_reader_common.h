// Steps every input reader takes alike: the input file's path, lines of any
// length, a file closed at the end of its scope, and the log of the element
// counts once the elements are read.
#ifndef DRAVO_FILTER_READER_COMMON_H
#define DRAVO_FILTER_READER_COMMON_H

#include <cstdint>
#include <cstdio>
#include <string>

/// Sets `filename` to `name` in `Fparam.in_dir`; false after a level-0
/// message when the path does not fit.
bool build_input_path(const char* name);

/// Sets `filename` to the input file of `step` ("%s/%s%s%s" of `in_dir`,
/// `in_prefix`, the step in `Fparam.format` left in `buff`, `in_suffix`);
/// false after a level-0 message when the path does not fit.
bool build_step_path(int64_t step);

/// One line of any length, line end included; false at the end of the file.
bool read_whole_line(std::FILE* fp, std::string& line);

/// The leading real number of `text` as std::strtod reads it, into `value`;
/// false when the text begins with none. A plain decimal ([+-]digits[.digits]
/// [e[+-]digits]) of at most 19 significant digits whose value is the
/// correctly rounded product or quotient of two exact doubles (a significand
/// up to 2^53 and a power of ten up to 1e22) is converted by `plain_real`, to
/// the bits strtod gives in less time; every other text goes to strtod.
bool read_real(const char* text, double& value);

/// The leading decimal integer of `text` as std::strtoll in base 10 reads
/// it (clamped to the int64 range), into `value`; false when the text
/// begins with none. A sign and up to 18 digits are converted by
/// `plain_integer`, every other text by strtoll.
bool read_integer(const char* text, int64_t& value);

/// The conversions of read_real and read_integer alone: true with `value`
/// for a text they take, false for one they leave to the library. They read
/// no further than the first character that cannot continue the number, so
/// a number followed by a blank, a tab, a line end or a NUL byte reads the
/// same.
bool plain_real(const char* text, double& value);
bool plain_integer(const char* text, int64_t& value);

/// Closes its file when it goes out of scope, unless released.
class FileCloser {
public:
    explicit FileCloser(std::FILE* file) : m_file(file) {}
    ~FileCloser()
    {
        if (m_file)
            std::fclose(m_file);
    }
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;
    std::FILE* get() const { return m_file; }

private:
    std::FILE* m_file;
};

/// Logs (level 1) `m_nelements`, `m_connectsize` and the count in `m_types`
/// of every element type the filter takes.
void log_element_counts();

#endif
