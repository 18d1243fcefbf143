// Per variable name, the smallest and the largest value seen, widened value
// by value, merged range by range and carried in a packed little-endian form.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

class VariableRange {
public:
    /// A name whose two stored values, once found, are widened in place: a
    /// setValue through it is setValue(name()), without a lookup per value.
    /// It looks the name up again in another range, and after the range it
    /// found them in was cleared, assigned or merged into while empty.
    class Entry {
    public:
        Entry() = default;
        explicit Entry(std::string name) : m_name(std::move(name)) {}
        const std::string& name() const { return m_name; }

    private:
        friend class VariableRange;
        std::string m_name;
        float* m_min = nullptr;
        float* m_max = nullptr;
        /// The identity of the range's maps the pointers belong to; 0 none.
        uint64_t m_maps = 0;
    };

    VariableRange();
    VariableRange(const VariableRange& other);
    virtual ~VariableRange();
    /// Copies both maps; self-assignment changes nothing.
    VariableRange& operator=(const VariableRange& other);

    /// Widens the name's range to include `value`. The tests are strict, so
    /// a NaN is stored only for a new name and a stored NaN stays.
    void setValue(const std::string& name, float value);
    /// The same for the entry's name.
    void setValue(Entry& entry, float value)
    {
        if (entry.m_maps != m_maps || !entry.m_min || !entry.m_max) {
            find(entry, value);
            return;
        }
        if (*entry.m_min > value)
            *entry.m_min = value;
        if (value > *entry.m_max)
            *entry.m_max = value;
    }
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
    /// setValue(entry.name(), value), then the entry points to both values.
    void find(Entry& entry, float value);
    /// A new identity: the entries found so far look their names up again.
    void renew();

    std::map<std::string, float> m_min;
    std::map<std::string, float> m_max;
    /// Changes whenever map nodes an entry may point to can go.
    uint64_t m_maps;
};
