#include "server/ParamInfo.h"

#include "lib/core/Message.h"
#include "server/Argument.h"
#include "server/NumberText.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

using Kind = ParamInfo::Kind;

// A known key: its name (for a group's key, the suffix after
// "TF_NAME<i>_"), the kind of its value and, for a number, its range
// (-HUGE_VAL for a decimal without a least value); for a key without
// effect, the warning a line that gives it gets.
struct KeyRow {
    const char* name;
    Kind kind;
    double low;
    double high;
    const char* note;
};

// The keys before the transfer-function groups, in key-list order.
const KeyRow HeadKeys[] = {
    {"SUB_PIXEL_LEVEL", Kind::NoEffect, 0, 0,
     "SUB_PIXEL_LEVEL has no effect: the subpixel level is computed from PARTICLE_LIMIT."},
    {"REPEAT_LEVEL", Kind::NoEffect, 0, 0, "REPEAT_LEVEL has no effect."},
    {"PARTICLE_LIMIT", Kind::Whole, 1, INT32_MAX, nullptr},
    {"RESOLUTION_WIDTH", Kind::Whole, 1, Argument::MaxWindowSide, nullptr},
    {"RESOLUTION_HEIGHT", Kind::Whole, 1, Argument::MaxWindowSide, nullptr},
    {"CROP_TYPE", Kind::Whole, 0, 5, nullptr},
    // Coordinates and lengths of any sign.
    {"CROP_CXMIN", Kind::Decimal, -HUGE_VAL, 0, nullptr},
    {"CROP_CYMIN", Kind::Decimal, -HUGE_VAL, 0, nullptr},
    {"CROP_CZMIN", Kind::Decimal, -HUGE_VAL, 0, nullptr},
    {"CROP_CXMAX", Kind::Decimal, -HUGE_VAL, 0, nullptr},
    {"CROP_CYMAX", Kind::Decimal, -HUGE_VAL, 0, nullptr},
    {"CROP_CZMAX", Kind::Decimal, -HUGE_VAL, 0, nullptr},
    {"CROP_SCENTERX", Kind::Decimal, -HUGE_VAL, 0, nullptr},
    {"CROP_SCENTERY", Kind::Decimal, -HUGE_VAL, 0, nullptr},
    {"CROP_SCENTERZ", Kind::Decimal, -HUGE_VAL, 0, nullptr},
    {"CROP_SRADIUS", Kind::Decimal, -HUGE_VAL, 0, nullptr},
    {"CROP_PCENTERX", Kind::Decimal, -HUGE_VAL, 0, nullptr},
    {"CROP_PCENTERY", Kind::Decimal, -HUGE_VAL, 0, nullptr},
    {"CROP_PCENTERZ", Kind::Decimal, -HUGE_VAL, 0, nullptr},
    {"CROP_PRADIUS", Kind::Decimal, -HUGE_VAL, 0, nullptr},
    {"CROP_PHEIGHT", Kind::Decimal, -HUGE_VAL, 0, nullptr},
    {"PFI_PATH_SERVER", Kind::Text, 0, 0, nullptr},
    {"TF_RESOLUTION", Kind::Resolution, 0, 0, nullptr},
    {"TF_SYNTH", Kind::Expression, 0, 0, nullptr},
};

// The keys of each transfer-function group, in key-list order and in the
// order of ParamInfo::GroupKey; the ranges take values of any sign.
const KeyRow GroupKeys[] = {
    {"VAR_C", Kind::Expression, 0, 0, nullptr},
    {"MIN_C", Kind::Decimal, -HUGE_VAL, 0, nullptr},
    {"MAX_C", Kind::Decimal, -HUGE_VAL, 0, nullptr},
    {"VAR_O", Kind::Expression, 0, 0, nullptr},
    {"MIN_O", Kind::Decimal, -HUGE_VAL, 0, nullptr},
    {"MAX_O", Kind::Decimal, -HUGE_VAL, 0, nullptr},
    {"TABLE_C", Kind::Table, 0, 0, nullptr},
    {"TABLE_O", Kind::Table, 0, 0, nullptr},
};
static_assert(sizeof(GroupKeys) / sizeof(GroupKeys[0]) == ParamInfo::GroupKeyCount,
              "one row for each group key");

// The keys after the groups. A latency is a time.
const KeyRow TailKeys[] = {
    {"SERVER_LATENCY", Kind::Decimal, 0.0, 0, nullptr},
    {"SERVER_JOB_NUMBER", Kind::Whole, 1, INT32_MAX, nullptr},
};

// Every known key with its row, in key-list order.
struct KnownKey {
    std::string name;
    const KeyRow* row;
};

const std::vector<KnownKey>& knownKeys()
{
    static const std::vector<KnownKey> keys = [] {
        std::vector<KnownKey> list;
        for (const KeyRow& row : HeadKeys)
            list.push_back({row.name, &row});
        for (int group = 1; group <= ParamInfo::Groups; ++group) {
            for (const KeyRow& row : GroupKeys)
                list.push_back({ParamInfo::groupPrefix(group) + row.name, &row});
        }
        for (const KeyRow& row : TailKeys)
            list.push_back({row.name, &row});
        return list;
    }();
    return keys;
}

const KeyRow* rowOf(const std::string& key)
{
    for (const KnownKey& known : knownKeys()) {
        if (known.name == key)
            return known.row;
    }
    return nullptr;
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

// One colour value at `cursor` as "%d," reads it (leading white space, an
// optional sign, decimal digits), kept as its low 8 bits; false when no
// number begins there.
bool readByte(const char* cursor, unsigned char& value)
{
    while (std::isspace(static_cast<unsigned char>(*cursor)))
        ++cursor;
    char* stop = nullptr;
    const long long read = std::strtoll(cursor, &stop, 10);
    if (stop == cursor)
        return false;
    value = static_cast<unsigned char>(static_cast<unsigned long long>(read));
    return true;
}

// One opacity at `cursor` as "%f," reads it; false when no number begins there.
bool readOpacity(const char* cursor, float& value)
{
    while (std::isspace(static_cast<unsigned char>(*cursor)))
        ++cursor;
    char* stop = nullptr;
    const float read = std::strtof(cursor, &stop);
    if (stop == cursor)
        return false;
    value = read;
    return true;
}

// The first `count` values of a table key's comma-separated text: a value
// at the cursor, then on past the next comma, to the end of the text. A
// piece that holds no number is refused, not read as 0: "0.1,,0.3" would
// give its second entry an opacity the file does not say, or, were empty
// pieces skipped, every later entry its neighbour's value. Memory grows
// with the values found, never with `count` alone.
template <typename T, typename Read>
bool readTable(ParamInfo& p, const std::string& key, size_t perEntry, int32_t resolution,
               orvi::ValueArray<T>& table, std::string& fault, Read read)
{
    if (!p.getState(key)) {
        fault = "Parameter " + key + " is not given.";
        return false;
    }
    if (resolution < 1 || resolution > ParamInfo::MaxTableResolution) {
        fault = "Parameter " + key + ": a table of resolution " + std::to_string(resolution) +
                " is not accepted.";
        return false;
    }
    const std::string& text = p.values[key];
    const size_t count = perEntry * static_cast<size_t>(resolution);
    std::vector<T> found;
    const char* cursor = text.c_str();
    const char* const end = cursor + text.size();
    while (found.size() < count && cursor < end) {
        const void* comma = std::memchr(cursor, ',', static_cast<size_t>(end - cursor));
        const char* const next = comma ? static_cast<const char*>(comma) : end;
        T value{};
        if (!read(cursor, value)) {
            fault = p.whereIs(key) + "Parameter " + key + ": value " +
                    std::to_string(found.size() + 1) + " of its table, \"" +
                    std::string(cursor, next) + "\", is not a number.";
            return false;
        }
        found.push_back(value);
        cursor = comma ? next + 1 : end;
    }
    if (found.size() < count) {
        fault = p.whereIs(key) + "Parameter " + key + " holds " + std::to_string(found.size()) +
                " of the " + std::to_string(count) + " values its table needs (TF_RESOLUTION=" +
                std::to_string(resolution) + ").";
        return false;
    }
    table = orvi::ValueArray<T>(found);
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
    for (const KnownKey& known : knownKeys())
        keyList.push_back(known.name);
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
        const KeyRow* const row = rowOf(key);
        if (row) {
            values[key] = kept.substr(equals + 1);
            states[key] = true;
            lines[key] = number;
            if (row->kind == Kind::NoEffect)
                warn(number, row->note);
        } else if (!comment) {
            warn(number, "unknown key \"" + key + "\"; the line is ignored.");
        }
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
    for (const KnownKey& known : knownKeys()) {
        const auto given = states.find(known.name);
        if (given == states.end() || !given->second)
            continue;
        const KeyRow& row = *known.row;
        int64_t whole = 0;
        double decimal = 0.0;
        if (row.kind == Kind::Whole &&
            !getWholeNumber(known.name, static_cast<int64_t>(row.low),
                            static_cast<int64_t>(row.high), whole, fault))
            return false;
        if (row.kind == Kind::Decimal && !getDecimalNumber(known.name, row.low, decimal, fault))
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

bool ParamInfo::getColorTable(int group, int32_t resolution,
                              orvi::ValueArray<unsigned char>& table, std::string& fault)
{
    return readTable(*this, groupKey(group, TableC), 3, resolution, table, fault, readByte);
}

bool ParamInfo::getOpacityTable(int group, int32_t resolution, orvi::ValueArray<float>& table,
                                std::string& fault)
{
    return readTable(*this, groupKey(group, TableO), 1, resolution, table, fault, readOpacity);
}

std::string ParamInfo::groupPrefix(int group)
{
    return "TF_NAME" + std::to_string(group) + "_";
}

std::string ParamInfo::groupKey(int group, GroupKey key)
{
    return groupPrefix(group) + GroupKeys[key].name;
}

ParamInfo::Kind ParamInfo::groupKeyKind(GroupKey key)
{
    return GroupKeys[key].kind;
}
