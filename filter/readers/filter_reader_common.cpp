#include "filter/readers/filter_reader_common.h"

#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_param.h"

bool build_input_path(const char* name)
{
    const int length = std::snprintf(filename, sizeof filename, "%s/%s", Fparam.in_dir, name);
    if (length < 0 || size_t(length) >= sizeof filename) {
        filter_log(0, "the path of %s is longer than %d characters.\n", name,
                   int(sizeof filename) - 1);
        return false;
    }
    return true;
}

bool build_step_path(int64_t step)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int text = std::snprintf(buff, sizeof buff, Fparam.format, int(step));
#pragma GCC diagnostic pop
    const int path = text < 0 || size_t(text) >= sizeof buff
                         ? -1
                         : std::snprintf(filename, sizeof filename, "%s/%s%s%s", Fparam.in_dir,
                                         Fparam.in_prefix, buff, Fparam.in_suffix);
    if (path < 0 || size_t(path) >= sizeof filename) {
        filter_log(0, "the input path of step %d is longer than %d characters.\n", int(step),
                   int(sizeof filename) - 1);
        return false;
    }
    return true;
}

bool read_whole_line(std::FILE* fp, std::string& line)
{
    line.clear();
    char chunk[512];
    while (std::fgets(chunk, sizeof chunk, fp)) {
        line += chunk;
        if (!line.empty() && line.back() == '\n')
            return true;
    }
    return !line.empty();
}

void log_element_counts()
{
    filter_log(1, "|||| m_nelements       : %10d\n", int(m_nelements));
    filter_log(1, "|||| m_connectsize     : %10d\n", int(m_connectsize));
    static const struct {
        int code;
        const char* line;
    } type_lines[] = {
        {2, "|||| Trai    (type 2)  : %10d\n"}, {3, "|||| Quad    (type 3)  : %10d\n"},
        {4, "|||| Tetra   (type 4)  : %10d\n"}, {5, "|||| Pyramid (type 5)  : %10d\n"},
        {6, "|||| Prism   (type 6)  : %10d\n"}, {7, "|||| Hexa    (type 7)  : %10d\n"},
        {9, "|||| Trai2   (type 9)  : %10d\n"}, {10, "|||| Quad2   (type10)  : %10d\n"},
        {11, "|||| Tetra2  (type11)  : %10d\n"}, {12, "|||| Pyramid2(type12)  : %10d\n"},
        {13, "|||| Prism2  (type13)  : %10d\n"}, {14, "|||| Hexa2   (type14)  : %10d\n"},
    };
    for (const auto& t : type_lines)
        filter_log(1, t.line, m_types[t.code]);
}
