#include "server/ParamInfo.h"

#include "lib/core/Message.h"
#include "server/Argument.h"
#include "server/NumberText.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

const char* const KnownKeys[] = {
    "SUB_PIXEL_LEVEL", "REPEAT_LEVEL", "PARTICLE_LIMIT", "RESOLUTION_WIDTH",
    "RESOLUTION_HEIGHT", "CROP_TYPE", "CROP_CXMIN", "CROP_CYMIN", "CROP_CZMIN", "CROP_CXMAX",
    "CROP_CYMAX", "CROP_CZMAX", "CROP_SCENTERX", "CROP_SCENTERY", "CROP_SCENTERZ",
    "CROP_SRADIUS", "CROP_PCENTERX", "CROP_PCENTERY", "CROP_PCENTERZ", "CROP_PRADIUS",
    "CROP_PHEIGHT", "PFI_PATH_SERVER", "TF_RESOLUTION", "TF_SYNTH",
    "TF_NAME1_VAR_C", "TF_NAME1_MIN_C", "TF_NAME1_MAX_C", "TF_NAME1_VAR_O", "TF_NAME1_MIN_O",
    "TF_NAME1_MAX_O", "TF_NAME1_TABLE_C", "TF_NAME1_TABLE_O",
    "TF_NAME2_VAR_C", "TF_NAME2_MIN_C", "TF_NAME2_MAX_C", "TF_NAME2_VAR_O", "TF_NAME2_MIN_O",
    "TF_NAME2_MAX_O", "TF_NAME2_TABLE_C", "TF_NAME2_TABLE_O",
    "TF_NAME3_VAR_C", "TF_NAME3_MIN_C", "TF_NAME3_MAX_C", "TF_NAME3_VAR_O", "TF_NAME3_MIN_O",
    "TF_NAME3_MAX_O", "TF_NAME3_TABLE_C", "TF_NAME3_TABLE_O",
    "TF_NAME4_VAR_C", "TF_NAME4_MIN_C", "TF_NAME4_MAX_C", "TF_NAME4_VAR_O", "TF_NAME4_MIN_O",
    "TF_NAME4_MAX_O", "TF_NAME4_TABLE_C", "TF_NAME4_TABLE_O",
    "TF_NAME5_VAR_C", "TF_NAME5_MIN_C", "TF_NAME5_MAX_C", "TF_NAME5_VAR_O", "TF_NAME5_MIN_O",
    "TF_NAME5_MAX_O", "TF_NAME5_TABLE_C", "TF_NAME5_TABLE_O",
    "SERVER_LATENCY", "SERVER_JOB_NUMBER",
};
static_assert(sizeof(KnownKeys) / sizeof(KnownKeys[0]) == 66, "the parameter file has 66 keys");

// The whole-number keys and the values each takes.
struct WholeKey {
    const char* key;
    int64_t low;
    int64_t high;
};
const WholeKey WholeKeys[] = {
    {"PARTICLE_LIMIT", 1, INT32_MAX},
    {"RESOLUTION_WIDTH", 1, Argument::MaxWindowSide},
    {"RESOLUTION_HEIGHT", 1, Argument::MaxWindowSide},
    {"CROP_TYPE", 0, 5},
    {"SERVER_JOB_NUMBER", 1, INT32_MAX},
};

bool endsWith(const std::string& text, const char* tail)
{
    const size_t n = std::strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// The keys of a decimal number: the crop region's, the latency and the
// transfer functions' ranges.
bool isDecimalKey(const std::string& key)
{
    if (key.compare(0, 5, "CROP_") == 0)
        return key != "CROP_TYPE";
    if (key.compare(0, 7, "TF_NAME") == 0)
        return endsWith(key, "_MIN_C") || endsWith(key, "_MAX_C") || endsWith(key, "_MIN_O") ||
               endsWith(key, "_MAX_O");
    return key == "SERVER_LATENCY";
}

bool isRemoved(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\xE3' || c == '\x80';
}

// The value as strtod gives it, rounded to float as IEEE arithmetic rounds;
// a finite double beyond the float range is not left to the cast.
float toFloat(double value)
{
    if (!(std::fabs(value) > FLT_MAX) || std::isinf(value))
        return static_cast<float>(value);
    // Halfway between FLT_MAX and 2^128: below it the nearest float is FLT_MAX.
    const double halfway = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
    const float magnitude = std::fabs(value) < halfway ? FLT_MAX : INFINITY;
    return value < 0 ? -magnitude : magnitude;
}

int32_t toInt(const std::string& text)
{
    return static_cast<int32_t>(static_cast<uint32_t>(std::strtol(text.c_str(), nullptr, 10)));
}

float toFloat(const std::string& text)
{
    return toFloat(std::strtod(text.c_str(), nullptr));
}

// The first `count` non-empty comma-separated pieces of `text`, converted;
// false when there are fewer. Memory grows with the pieces found, never
// with `count`.
template <typename T, typename Convert>
bool readTable(const std::string& key, const std::string& text, size_t count,
               std::vector<T>& table, Convert convert)
{
    if (count == 0 || count > size_t(3) * ParamInfo::MaxTableResolution) {
        ORVI_ERROR("Parameter %s: a table of %zu values is not accepted.", key.c_str(), count);
        return false;
    }
    std::vector<T> read;
    size_t start = 0;
    while (read.size() < count && start < text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            read.push_back(convert(text.substr(start, end - start)));
        start = end + 1;
    }
    if (read.size() < count) {
        ORVI_ERROR("Parameter %s holds %zu values, fewer than the %zu of its table.",
                   key.c_str(), read.size(), count);
        return false;
    }
    table.swap(read);
    return true;
}

} // namespace

bool ParamInfo::LoadIN(const std::string& path, bool report)
{
    std::error_code error;
    std::ifstream file;
    if (!std::filesystem::is_directory(path, error))
        file.open(path, std::ios::in);
    if (!file.is_open()) {
        if (report) {
            std::fprintf(stderr, "Cannot open %s\n", path.c_str());
            std::fflush(stderr);
        }
        return false;
    }

    filePath = path;
    for (const char* key : KnownKeys)
        keyList.emplace_back(key);
    for (const std::string& key : keyList)
        states[key] = false;

    // What the file holds beyond its known keys is ignored, and said so:
    // a misspelt key would otherwise leave its setting at the default.
    // Empty lines and lines that begin with '#' are comments.
    const auto warn = [&](size_t number, const std::string& what) {
        if (report)
            std::fprintf(stderr, "Warning: %s line %zu: %s\n", path.c_str(), number,
                         what.c_str());
    };
    std::string line;
    size_t number = 0;
    while (std::getline(file, line)) {
        ++number;
        std::string kept;
        for (char c : line) {
            if (!isRemoved(c))
                kept.push_back(c);
        }
        const bool comment = kept.empty() || kept[0] == '#';
        const size_t equals = kept.find('=');
        if (equals == std::string::npos) {
            if (!comment)
                warn(number, "\"" + kept + "\" is no KEY=VALUE line; it is ignored.");
            continue;
        }
        const std::string key = kept.substr(0, equals);
        bool known = false;
        for (const std::string& name : keyList) {
            if (name == key) {
                values[key] = kept.substr(equals + 1);
                states[key] = true;
                lines[key] = number;
                known = true;
                break;
            }
        }
        if (!known && !comment)
            warn(number, "unknown key \"" + key + "\"; the line is ignored.");
        else if (key == "SUB_PIXEL_LEVEL")
            warn(number, "SUB_PIXEL_LEVEL has no effect: the subpixel level is computed from "
                         "PARTICLE_LIMIT.");
        else if (key == "REPEAT_LEVEL")
            warn(number, "REPEAT_LEVEL has no effect.");
    }
    return true;
}

bool ParamInfo::getState(std::string key)
{
    return states[key];
}

int32_t ParamInfo::getInt(std::string key)
{
    return toInt(values[key]);
}

float ParamInfo::getFloat(std::string key)
{
    return toFloat(values[key]);
}

std::string ParamInfo::getString(std::string key)
{
    return values[key];
}

std::string ParamInfo::whereIs(const std::string& key) const
{
    const auto line = lines.find(key);
    if (line == lines.end())
        return {};
    return "line " + std::to_string(line->second) + " of " + filePath + ": ";
}

bool ParamInfo::getWholeNumber(const std::string& key, int64_t low, int64_t high,
                               int64_t& value, std::string& fault)
{
    const std::string text = values[key];
    const NumberRead read = ReadWholeNumber(text, low, high, value);
    if (read == NumberRead::Read)
        return true;
    fault = whereIs(key) + WholeNumberFault(read, key, text, low, high);
    return false;
}

bool ParamInfo::getDecimalNumber(const std::string& key, double low, double& value,
                                 std::string& fault)
{
    const std::string text = values[key];
    const NumberRead read = ReadDecimalNumber(text, low, value);
    if (read == NumberRead::Read)
        return true;
    fault = whereIs(key) + DecimalNumberFault(read, key, text, low);
    return false;
}

bool ParamInfo::checkNumberKeys(std::string& fault)
{
    // Read whole before any is used: a part of a value taken as the number
    // (1e8 read as 1) or a number cut to its field would run with a
    // setting the file does not say.
    const std::vector<std::string> keys = keyList;
    for (const std::string& key : keys) {
        if (!getState(key))
            continue;
        int64_t whole = 0;
        double decimal = 0.0;
        for (const WholeKey& entry : WholeKeys) {
            if (key == entry.key && !getWholeNumber(key, entry.low, entry.high, whole, fault))
                return false;
        }
        // A latency is a time; the other decimal keys are coordinates,
        // lengths and value ranges of any sign.
        const double low = key == "SERVER_LATENCY" ? 0.0 : -HUGE_VAL;
        if (isDecimalKey(key) && !getDecimalNumber(key, low, decimal, fault))
            return false;
    }
    return true;
}

bool ParamInfo::getResolution(std::string key, int32_t& resolution)
{
    if (!getState(key)) {
        ORVI_ERROR("Parameter %s is not given.", key.c_str());
        return false;
    }
    // The whole text is the number, range-checked before it is kept in 32
    // bits, so that neither a fraction nor a large number that would wrap
    // is taken for an accepted one.
    const std::string& text = values[key];
    int64_t value = 0;
    if (ReadWholeNumber(text, 1, MaxTableResolution, value) != NumberRead::Read) {
        ORVI_ERROR("Parameter %s=%s is not a table resolution from 1 to %d.", key.c_str(),
                   text.c_str(), static_cast<int>(MaxTableResolution));
        return false;
    }
    resolution = static_cast<int32_t>(value);
    return true;
}

bool ParamInfo::getIntTable(std::string key, size_t count, std::vector<int32_t>& table)
{
    if (!getState(key)) {
        ORVI_ERROR("Parameter %s is not given.", key.c_str());
        return false;
    }
    return readTable(key, values[key], count, table,
                     [](const std::string& piece) { return toInt(piece); });
}

bool ParamInfo::getFloatTable(std::string key, size_t count, std::vector<float>& table)
{
    if (!getState(key)) {
        ORVI_ERROR("Parameter %s is not given.", key.c_str());
        return false;
    }
    return readTable(key, values[key], count, table,
                     [](const std::string& piece) { return toFloat(piece); });
}
