// Per variable name, the smallest and the largest value seen, widened value
// by value, merged range by range and carried in a packed little-endian form.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class VariableRange {
public:
    VariableRange();
    VariableRange(const VariableRange& other);
    virtual ~VariableRange();
    /// Copies both maps; self-assignment changes nothing.
    VariableRange& operator=(const VariableRange& other);

    /// Widens the name's range to include `value`. The tests are strict, so
    /// a NaN is stored only for a new name and a stored NaN stays.
    void setValue(const std::string& name, float value);
    /// The name's minimum, or 0 when it has none.
    float min(const std::string& name) const;
    /// The name's maximum, or 1 when it has none.
    float max(const std::string& name) const;
    /// Empties both maps.
    void clear();
    /// Widens this range by `other`: an empty range becomes a copy of it;
    /// otherwise every name among `other`'s minima is widened by that
    /// minimum and by its maximum (when `other` holds one).
    void merge(const VariableRange& other);

    /// Bytes of the packed form: 16 + the sum over both maps of (name length + 13).
    uint64_t byteSize() const;
    /// Writes the packed form (u64 count, then name string form and f32 per
    /// minimum; the same for the maxima) into `buffer` of at least
    /// byteSize() bytes; returns the bytes written.
    uint64_t pack(char* buffer) const;
    /// Reads a packed form from the `size` bytes at `buffer`, overwriting the
    /// entries of the names it carries and keeping the others. Returns the
    /// bytes consumed, or 0 with the range untouched when a count or a name
    /// runs past the `size` bytes.
    uint64_t unpack(const char* buffer, uint64_t size);

private:
    std::map<std::string, float> m_min;
    std::map<std::string, float> m_max;
};
