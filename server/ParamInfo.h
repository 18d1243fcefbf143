// The batch-mode parameter file: KEY=VALUE lines over a fixed set of 66
// known keys, with typed lookups by key and checked reads of the
// comma-separated transfer-function tables.
#pragma once

#include "lib/object/TransferFunction.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class ParamInfo {
public:
    /// Largest table resolution the table reads accept, the one limit of
    /// every table resolution in the system.
    static constexpr int32_t MaxTableResolution = orvi::TransferFunction::MaxResolution;

    /// True for each known key that a line of the loaded file gave.
    std::map<std::string, bool> states;
    /// The value text of each known key given.
    std::map<std::string, std::string> values;
    /// The 66 known keys, in their fixed order.
    std::vector<std::string> keyList;
    /// The path the record was loaded from.
    std::string filePath;
    /// The number (from 1) of the line that gave each known key.
    std::map<std::string, size_t> lines;

    ParamInfo() = default;
    ParamInfo(const ParamInfo& other) = default;
    ParamInfo& operator=(const ParamInfo& other) = default;
    ~ParamInfo() = default;

    /// Loads the file at `path`: spaces, tabs, carriage returns, line feeds
    /// and the bytes 0xE3 and 0x80 are removed from every line, which is
    /// then split at its first '='; lines of known keys are kept, the last
    /// line of a key winning. Every other line that is not empty and does
    /// not begin with '#' (an unknown key, a line without '=') and each line
    /// of the two keys without effect gets a warning on standard error with
    /// the file and line number. False, after "Cannot open PATH" on standard
    /// error and with the record unchanged, when the file cannot be opened.
    /// `report` false writes nothing (the other processes of a run that
    /// reads one file on each).
    bool LoadIN(const std::string& path, bool report = true);

    /// True when the loaded file gave the key.
    bool getState(std::string key);
    /// atol of the key's text, kept in 32 bits; 0 when absent or not a number.
    int32_t getInt(std::string key);
    /// strtod of the key's text, narrowed to float; 0 when absent or not a number.
    float getFloat(std::string key);
    /// The key's text; empty when absent.
    std::string getString(std::string key);

    /// "line N of PATH: ", the line that gave the key; empty when no loaded
    /// line gave it.
    std::string whereIs(const std::string& key) const;
    /// The given key's value as one whole number from `low` to `high`.
    /// False, with `fault` naming the line, the key, the value and (when out
    /// of range) the range, when it is not one; `value` is then untouched.
    bool getWholeNumber(const std::string& key, int64_t low, int64_t high, int64_t& value,
                        std::string& fault);
    /// The given key's value as one finite decimal number of at least `low`
    /// (-HUGE_VAL for no bound); false, with `fault` as above, otherwise.
    bool getDecimalNumber(const std::string& key, double low, double& value, std::string& fault);

    /// Every number key the loaded file gives, in the order of the key list:
    /// PARTICLE_LIMIT, SERVER_JOB_NUMBER (1 to 2147483647),
    /// RESOLUTION_WIDTH, RESOLUTION_HEIGHT (1 to Argument::MaxWindowSide)
    /// and CROP_TYPE (0 to 5) one whole number; the other CROP_ keys and
    /// the TF_NAME<i>_MIN_/MAX_ keys one finite decimal number,
    /// SERVER_LATENCY one of at least 0. False, with `fault` from the
    /// checked reads, at the first that is refused. TF_RESOLUTION is left
    /// to getResolution; the two keys without effect are not read.
    bool checkNumberKeys(std::string& fault);

    /// The key's value as a table resolution. False, reported, when the key
    /// is absent or its value is not one whole number from 1 to
    /// MaxTableResolution; `resolution` is then untouched.
    bool getResolution(std::string key, int32_t& resolution);
    /// The first `count` comma-separated values of the key's text (empty
    /// pieces skipped), each read as getInt reads a value. False, reported
    /// and with `table` untouched, when the key is absent, `count` is 0 or
    /// above 3 x MaxTableResolution, or the text holds fewer values; values
    /// after the first `count` are ignored.
    bool getIntTable(std::string key, size_t count, std::vector<int32_t>& table);
    /// The same for values read as getFloat reads them.
    bool getFloatTable(std::string key, size_t count, std::vector<float>& table);
};
