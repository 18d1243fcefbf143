// The batch-mode parameter file: KEY=VALUE lines over a fixed set of known
// keys, with typed lookups by key and checked reads of the numbers and of
// the comma-separated transfer-function tables. One table in ParamInfo.cpp
// holds every key with the kind of its value; the list of known keys, the
// number checks and the warnings are read from it.
#pragma once

#include "lib/core/ValueArray.h"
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

    /// What a key's value is, which says how it is checked and read.
    enum class Kind {
        NoEffect,   ///< known, read by nothing; a line that gives it is warned about
        Whole,      ///< one whole number within the key's range
        Decimal,    ///< one finite decimal number of at least the key's least value
        Text,       ///< a path, taken as it stands
        Expression, ///< an expression, checked by its reader
        Resolution, ///< the resolution of the tables (getResolution)
        Table,      ///< comma-separated table values (getColorTable, getOpacityTable)
    };

    /// The transfer-function groups 1 to Groups; group i has the keys
    /// "TF_NAME<i>_" followed by each suffix of GroupKey, in this order.
    static constexpr int Groups = 5;
    enum GroupKey { VarC, MinC, MaxC, VarO, MinO, MaxO, TableC, TableO, GroupKeyCount };
    /// "TF_NAME<i>_" of group i.
    static std::string groupPrefix(int group);
    /// The key of group i: groupPrefix(group) and the suffix ("VAR_C", ...).
    static std::string groupKey(int group, GroupKey key);
    /// The kind of a group's key.
    static Kind groupKeyKind(GroupKey key);

    /// True for each known key that a line of the loaded file gave.
    std::map<std::string, bool> states;
    /// The value text of each known key given.
    std::map<std::string, std::string> values;
    /// The known keys, in their fixed order; empty until a file is loaded.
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
    /// of a key without effect gets a warning on standard error with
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

    /// Every Whole and Decimal key the loaded file gives, in the order of
    /// the key list, read by getWholeNumber or getDecimalNumber within its
    /// range: PARTICLE_LIMIT, SERVER_JOB_NUMBER (1 to 2147483647),
    /// RESOLUTION_WIDTH, RESOLUTION_HEIGHT (1 to Argument::MaxWindowSide)
    /// and CROP_TYPE (0 to 5) whole numbers; the other CROP_ keys and the
    /// TF_NAME<i>_MIN_/MAX_ keys finite decimal numbers, SERVER_LATENCY one
    /// of at least 0. False, with `fault` from the checked reads, at the
    /// first that is refused. TF_RESOLUTION is left to getResolution; the
    /// keys without effect are not read.
    bool checkNumberKeys(std::string& fault);

    /// The key's value as a table resolution. False, reported, when the key
    /// is absent or its value is not one whole number from 1 to
    /// MaxTableResolution; `resolution` is then untouched.
    bool getResolution(std::string key, int32_t& resolution);
    /// The colour table of group i (its TABLE_C key): 3 x `resolution`
    /// comma-separated values, each read as "%d," reads one (an optional
    /// sign and digits) and kept as its low 8 bits; values after them are
    /// ignored, and so is one comma that ends the text.
    /// False, with `table` untouched and `fault` naming the key and its
    /// line, when the key is absent, `resolution` lies outside 1 to
    /// MaxTableResolution, the text holds fewer values, or one of them is
    /// empty or begins with no number (it would read as 0).
    bool getColorTable(int group, int32_t resolution, orvi::ValueArray<unsigned char>& table,
                       std::string& fault);
    /// The opacity table of group i (its TABLE_O key): `resolution` values,
    /// each read as "%f," reads one; otherwise as getColorTable.
    bool getOpacityTable(int group, int32_t resolution, orvi::ValueArray<float>& table,
                         std::string& fault);
};
