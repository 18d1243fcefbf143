/*
 * Builds input paths, reads whole lines, converts number texts and logs element counts for the
 * readers. Both path builders write the global `filename`, which the readers then open and quote
 * in their messages. Numbers are converted in two stages: plain_real and plain_integer take the
 * short common forms, and read_real and read_integer pass whatever those decline to the C library,
 * so declining a text is never an error in itself. log_element_counts reads the model globals and
 * belongs after they are filled.
 */
#include "filter/readers/filter_reader_common.h"

#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_param.h"

#include <cstdint>
#include <cstdlib>

bool build_input_path(const char* name)
{
    const int length = std::snprintf(filename, sizeof filename, "%s/%s", Fparam.in_dir, name);
    // snprintf returns the length the full path would have had, so a result of the buffer's size
    // or more means the path was cut.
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
    // The format comes from the parameters and must consume exactly one int. With "%04d", step 12
    // becomes "0012" between the prefix and the suffix.
    const int text = std::snprintf(buff, sizeof buff, Fparam.format, int(step));
#pragma GCC diagnostic pop
    // A step text that failed or was cut becomes -1, so both failures share the message below and
    // no path is built from a cut number.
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
    // Each fgets takes at most 511 characters, and pieces are joined until one ends in a newline.
    while (std::fgets(chunk, sizeof chunk, fp)) {
        line += chunk;
        if (!line.empty() && line.back() == '\n')
            return true;
    }
    // A last line without a newline still counts as a line; the next call then returns false.
    return !line.empty();
}

bool plain_real(const char* text, double& value)
{
    static const double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const char* p = text;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    // Hex floats are strtod's.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        return false;
    uint64_t w = 0;
    int significant = 0;
    int64_t exponent = 0;
    bool any = false;
    const auto take = [&](char c) {
        any = true;
        // Leading zeros use up none of the 19 digits, which always fit in 64 bits. In "0.05" they
        // still lower the exponent, giving w = 5 and exponent = -2.
        if (w == 0 && c == '0')
            return true;
        w = 10 * w + uint64_t(c - '0');
        return ++significant <= 19;
    };
    for (; digit(*p); ++p)
        if (!take(*p))
            return false;
    if (*p == '.') {
        for (++p; digit(*p); ++p, --exponent)
            if (!take(*p))
                return false;
    }
    if (!any)
        return false;
    // An exponent is one with at least one digit.
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        const bool down = *q == '-';
        if (*q == '-' || *q == '+')
            ++q;
        int64_t e = 0;
        // Digits stop being added once e reaches 100000, so a long exponent cannot overflow.
        for (; digit(*q); ++q)
            e = e < 100000 ? 10 * e + (*q - '0') : e;
        // Without a digit after the 'e' or its sign the exponent is ignored, so "3e" reads as 3,
        // as strtod has it.
        if (digit(q[-1]))
            exponent += down ? -e : e;
    }
    // Within these limits both operands are exact doubles and the single operation rounds once.
    // "12.50e1" gives w = 1250 and exponent = -1, hence 1250 / 10 = 125.
    if (w > (uint64_t(1) << 53) || exponent < -22 || exponent > 22)
        return false;
    const double x = exponent < 0 ? double(w) / powers[-exponent] : double(w) * powers[exponent];
    // The sign is applied to the double, so "-0" keeps its negative zero.
    value = negative ? -x : x;
    return true;
}

bool read_real(const char* text, double& value)
{
    if (plain_real(text, value))
        return true;
    char* end = nullptr;
    // Leading white space, "inf", "nan" and hex floats are handled here. `value` becomes 0 when
    // the text holds no number.
    value = std::strtod(text, &end);
    return end != text;
}

bool plain_integer(const char* text, int64_t& value)
{
    const char* p = text;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    uint64_t v = 0;
    int digits = 0;
    // The loop may take a 19th digit, which still fits in 64 bits and only marks the text as too
    // long. Leading zeros count as digits here.
    for (; *p >= '0' && *p <= '9' && digits <= 18; ++p, ++digits)
        v = 10 * v + uint64_t(*p - '0');
    if (digits == 0 || digits > 18)
        return false;
    value = negative ? -int64_t(v) : int64_t(v);
    return true;
}

bool read_integer(const char* text, int64_t& value)
{
    if (plain_integer(text, value))
        return true;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (end == text)
        return false;
    // Assigned only after the check, so `value` keeps its old content when there is no number.
    value = v;
    return true;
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
    // Each line is itself the format and must hold one %10d. Types with a count of zero are
    // printed too.
    for (const auto& t : type_lines)
        filter_log(1, t.line, m_types[t.code]);
}
