// The filter's log and error files. Each file is opened once for appending
// and kept open; a message goes out in one write() so that messages of
// threads and processes land whole. The path is formed on every call (the
// environment and the rank may change), and the file is opened again when
// its name changes or the file was removed or replaced meanwhile.
#include "filter/filter_log.h"

#include "filter/filter_ranks.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

const char* filter_program = "dravo_filter";

char log_file[512];
char log_func[512];
int log_line;

namespace {

struct OpenLog {
    std::string path;
    int fd = -1;
};

std::mutex g_log_mutex;
OpenLog g_logs[2];

std::string log_path(int level)
{
    const char* base = std::getenv(level == 0 ? "FILTER_ERRFILE" : "FILTER_LOGFILE");
    if (base == nullptr)
        base = level == 0 ? "./dravo_filter.err" : "./dravo_filter.log";
    char rank[32];
    std::snprintf(rank, sizeof rank, ".%04d", myrank);
    return std::string(base) + rank;
}

// The message formatted whole, led by the one blank of the line format.
std::string format_message(const char* format, va_list args)
{
    char small[512];
    small[0] = ' ';
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(small + 1, sizeof small - 1, format, copy);
    va_end(copy);
    if (n < 0)
        return std::string(" ");
    if (static_cast<size_t>(n) < sizeof small - 1)
        return std::string(small, static_cast<size_t>(n) + 1);
    std::vector<char> big(static_cast<size_t>(n) + 2);
    big[0] = ' ';
    std::vsnprintf(big.data() + 1, big.size() - 1, format, args);
    return std::string(big.data(), static_cast<size_t>(n) + 1);
}

bool still_same_file(const OpenLog& log)
{
    struct stat by_name, by_fd;
    if (::stat(log.path.c_str(), &by_name) != 0 || ::fstat(log.fd, &by_fd) != 0)
        return false;
    return by_name.st_dev == by_fd.st_dev && by_name.st_ino == by_fd.st_ino;
}

bool write_all(int fd, const std::string& text)
{
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n <= 0)
            return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// The first failure's reason and where it was written.
struct FailureReason {
    std::string text;
    std::string file;
    bool written = false;
};
FailureReason g_reason;

bool starts_with_word(const std::string& text, size_t at, const char* word)
{
    for (size_t i = 0; word[i] != '\0'; i++, at++) {
        if (at >= text.size() || std::tolower(static_cast<unsigned char>(text[at])) != word[i])
            return false;
    }
    return true;
}

// The first line of `text` from `begin`, without the blanks around it.
std::string first_line(const std::string& text, size_t begin)
{
    const size_t end = text.find_first_of("\r\n", begin);
    std::string line = text.substr(begin, end == std::string::npos ? end : end - begin);
    line.erase(line.find_last_not_of(" \t") + 1);
    return line;
}

// The reason a level-0 message gives: its first line, of a fatal report
// the text alone; empty for a warning.
std::string reason_of(const std::string& message)
{
    size_t begin = message.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos || starts_with_word(message, begin, "warning"))
        return std::string();
    const char* const fatal = "##!! Error: ";
    if (message.compare(begin, std::strlen(fatal), fatal) != 0)
        return first_line(message, begin);
    begin += std::strlen(fatal);
    const size_t end = message.find(" !!##", begin);
    const size_t length = end == std::string::npos ? end : end - begin;
    std::string text = first_line(message.substr(begin, length), 0);
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

// Appends the message to the file of `level`; true when all of it went in.
bool append_message(int level, const std::string& message)
{
    const std::string path = log_path(level);
    std::lock_guard<std::mutex> lock(g_log_mutex);
    OpenLog& log = g_logs[level];
    if (log.fd >= 0 && (log.path != path || !still_same_file(log))) {
        ::close(log.fd);
        log.fd = -1;
    }
    if (log.fd < 0) {
        log.fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (log.fd < 0)
            return false;
        log.path = path;
    }
    return write_all(log.fd, message);
}

}  // namespace

void filter_log(int level, const char* format, ...)
{
    if (level != 0 && level != 1)
        return;
    va_list args;
    va_start(args, format);
    const std::string message = format_message(format, args);
    va_end(args);
    const bool written = append_message(level, message);
    if (level != 0)
        return;
    std::lock_guard<std::mutex> lock(g_log_mutex);
    if (!g_reason.text.empty())
        return;
    g_reason.text = reason_of(message);
    g_reason.file = log_path(0);
    g_reason.written = written;
}

void filter_log_note(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string message = format_message(format, args);
    va_end(args);
    append_message(0, message);
}

std::string filter_failure_reason()
{
    std::lock_guard<std::mutex> lock(g_log_mutex);
    return g_reason.text;
}

std::string filter_error_file(bool* written)
{
    std::lock_guard<std::mutex> lock(g_log_mutex);
    *written = !g_reason.text.empty() && g_reason.written;
    return g_reason.text.empty() ? log_path(0) : g_reason.file;
}

void filter_forget_failure_reason()
{
    std::lock_guard<std::mutex> lock(g_log_mutex);
    g_reason = FailureReason();
}

int get_localtime(char* buffer)
{
    struct timeval now;
    ::gettimeofday(&now, nullptr);
    struct tm local;
    const time_t seconds = now.tv_sec;
    ::localtime_r(&seconds, &local);
    return std::snprintf(buffer, 64, "%d/%02d/%02d %02d:%02d:%02d:%03d", local.tm_year + 1900,
                         local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                         local.tm_sec, static_cast<int>(now.tv_usec / 1000));
}

int f_log(int line, const char* file, const char* function)
{
    log_line = line;
    if (std::strcmp(file, log_file) != 0) {
        std::printf("\n  **File|: %s :|**", file);
        std::snprintf(log_file, sizeof log_file, "%s", file);
    }
    if (std::strcmp(function, log_func) != 0) {
        std::printf("\nFunction|: %s :|**\n", function);
        std::snprintf(log_func, sizeof log_func, "%s", function);
    }
    return std::printf("   %5d|:", line);
}
