#include "server/synthesis/VariableRange.h"

#include "lib/core/Message.h"
#include "server/synthesis/LittleEndian.h"
#include "server/synthesis/StringForm.h"

#include <atomic>
#include <cinttypes>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Widens one map's entry: `replace(stored, value)` decides.
template <typename Replace>
void widen(std::map<std::string, float>& map, const std::string& name, float value,
           Replace replace)
{
    auto it = map.find(name);
    if (it == map.end())
        map.emplace(name, value);
    else if (replace(it->second, value))
        it->second = value;
}

void widenMin(std::map<std::string, float>& map, const std::string& name, float value)
{
    widen(map, name, value, [](float stored, float v) { return stored > v; });
}

void widenMax(std::map<std::string, float>& map, const std::string& name, float value)
{
    widen(map, name, value, [](float stored, float v) { return v > stored; });
}

uint64_t packMap(char* buffer, const std::map<std::string, float>& map)
{
    char* out = buffer;
    vexo::le::putU64(out, map.size());
    out += 8;
    for (const auto& [name, value] : map) {
        out += vexo::stringform::write(out, name);
        vexo::le::putF32(out, value);
        out += 4;
    }
    return static_cast<uint64_t>(out - buffer);
}

using Entries = std::vector<std::pair<std::string, float>>;

// Reads one count and its entries; 0 when the form runs past `size` bytes.
uint64_t readEntries(const char* buffer, uint64_t size, const char* what, Entries& entries)
{
    if (size < 8) {
        ORVI_ERROR("Variable range truncated: %" PRIu64 " bytes left for the count of %s.",
                   size, what);
        return 0;
    }
    const uint64_t count = vexo::le::getU64(buffer);
    uint64_t used = 8;
    // An entry takes at least 12 bytes (count, no text, value): a count that
    // cannot fit is refused before anything is read.
    if (count > (size - used) / 12) {
        ORVI_ERROR("Variable range of %" PRIu64 " %s runs past the %" PRIu64 " bytes left.",
                   count, what, size - used);
        return 0;
    }
    for (uint64_t i = 0; i < count; ++i) {
        std::string name;
        const uint64_t n = vexo::stringform::read(buffer + used, size - used, name);
        if (n == 0 || size - used - n < 4) {
            ORVI_ERROR("Variable range truncated in entry %" PRIu64 " of %" PRIu64 " %s.", i,
                       count, what);
            return 0;
        }
        used += n;
        entries.emplace_back(std::move(name), vexo::le::getF32(buffer + used));
        used += 4;
    }
    return used;
}

// Identities of map pairs, unique in the process, so that an entry never
// takes a new range at an old one's address for the one it found.
uint64_t newMapsIdentity()
{
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace

VariableRange::VariableRange() : m_maps(newMapsIdentity()) {}

VariableRange::VariableRange(const VariableRange& other)
    : m_min(other.m_min), m_max(other.m_max), m_maps(newMapsIdentity())
{
}

VariableRange::~VariableRange() = default;

VariableRange& VariableRange::operator=(const VariableRange& other)
{
    if (this != &other) {
        m_min = other.m_min;
        m_max = other.m_max;
        renew();
    }
    return *this;
}

void VariableRange::renew()
{
    m_maps = newMapsIdentity();
}

void VariableRange::setValue(const std::string& name, float value)
{
    widenMin(m_min, name, value);
    widenMax(m_max, name, value);
}

void VariableRange::find(Entry& entry, float value)
{
    // Map nodes stay where they are while others come and go.
    setValue(entry.m_name, value);
    entry.m_min = &m_min.find(entry.m_name)->second;
    entry.m_max = &m_max.find(entry.m_name)->second;
    entry.m_maps = m_maps;
}

float VariableRange::min(const std::string& name) const
{
    auto it = m_min.find(name);
    return it == m_min.end() ? 0.0f : it->second;
}

float VariableRange::max(const std::string& name) const
{
    auto it = m_max.find(name);
    return it == m_max.end() ? 1.0f : it->second;
}

void VariableRange::clear()
{
    m_min.clear();
    m_max.clear();
    renew();
}

void VariableRange::merge(const VariableRange& other)
{
    if (m_min.empty() && m_max.empty()) {
        *this = other;
        return;
    }
    for (const auto& [name, a] : other.m_min) {
        setValue(name, a);
        auto b = other.m_max.find(name);
        if (b != other.m_max.end())
            setValue(name, b->second);
    }
}

uint64_t VariableRange::byteSize() const
{
    uint64_t size = 16;
    for (const auto& entry : m_min)
        size += entry.first.size() + 13;
    for (const auto& entry : m_max)
        size += entry.first.size() + 13;
    return size;
}

uint64_t VariableRange::pack(char* buffer) const
{
    const uint64_t used = packMap(buffer, m_min);
    return used + packMap(buffer + used, m_max);
}

uint64_t VariableRange::unpack(const char* buffer, uint64_t size)
{
    // Both parts are read in full before the range changes, so that a
    // malformed form leaves it as it was.
    Entries minima;
    Entries maxima;
    const uint64_t used = readEntries(buffer, size, "minima", minima);
    if (used == 0)
        return 0;
    const uint64_t rest = readEntries(buffer + used, size - used, "maxima", maxima);
    if (rest == 0)
        return 0;
    for (auto& [name, value] : minima)
        m_min[name] = value;
    for (auto& [name, value] : maxima)
        m_max[name] = value;
    return used + rest;
}
