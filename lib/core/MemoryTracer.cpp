/*
 * Keeps one record per live address, fed by insert and remove, and turns what is left into a text
 * report when the tracer is destroyed. Running counters for the usage section are kept beside the
 * records, while the leak section is computed from the records themselves. One lock count gates
 * both entry points: callers can raise it through Lock, and the two methods raise it around their
 * own work. The log file name and program arguments are static pointers that must still be valid
 * when the destructor runs.
 */
#include "lib/core/MemoryTracer.h"

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace orvi {

namespace {

// Indexed by AllocationType, so the order must follow the enumerators' values, 0 to 8.
const char* const AllocationName[] = {"unknown", "new",    "new[]",   "delete", "delete[]",
                                      "malloc",  "calloc", "realloc", "free"};
constexpr int AllocationNameCount = sizeof(AllocationName) / sizeof(AllocationName[0]);

// Kinds outside the table are reported as "unknown".
const char* allocationName(MemoryTracer::AllocationType type)
{
    const int index = static_cast<int>(type);
    return index >= 0 && index < AllocationNameCount ? AllocationName[index] : AllocationName[0];
}

// Decimal digits with a comma before each of the last three groups of three.
std::string grouped(std::uint64_t value)
{
    std::string text = std::to_string(value);
    std::size_t position = text.size();
    // 1234567 gets a comma at position 4, then at 1, giving 1,234,567; 123456 stops at position 3,
    // so no comma leads. From 13 digits on the front group grows longer, as in 1234,567,890,123.
    for (int commas = 0; commas < 3 && position > 3; ++commas) {
        position -= 3;
        text.insert(position, 1, ',');
    }
    return text;
}

std::string addressText(const void* address)
{
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(address));
    return buffer;
}

// A release must come from the same family as the allocation: delete[] does not close a record
// made by new. Realloc stands on both sides, since it gives up one block and yields another.
bool releases(MemoryTracer::AllocationType release, MemoryTracer::AllocationType record)
{
    switch (release) {
    case MemoryTracer::Delete:
        return record == MemoryTracer::New;
    case MemoryTracer::DeleteArray:
        return record == MemoryTracer::NewArray;
    case MemoryTracer::Free:
    case MemoryTracer::Realloc:
        return record == MemoryTracer::Malloc || record == MemoryTracer::Calloc ||
               record == MemoryTracer::Realloc;
    default:
        return false;
    }
}

} // namespace

bool MemoryTracer::IsConstructed = false;
char* MemoryTracer::LogFileName = nullptr;
int MemoryTracer::ArgumentCount = 0;
char** MemoryTracer::ArgumentValues = nullptr;

MemoryTracer::Lock::Lock(MemoryTracer* tracer) : m_tracer(tracer)
{
    if (m_tracer)
        m_tracer->lock();
}

MemoryTracer::Lock::~Lock()
{
    if (m_tracer)
        m_tracer->unlock();
}

MemoryTracer::MemoryTracer()
{
    IsConstructed = true;
}

MemoryTracer::MemoryTracer(char* logFileName)
{
    LogFileName = logFileName;
    IsConstructed = true;
}

MemoryTracer::~MemoryTracer()
{
    // Cleared before the report is written, so code that checks the flag already sees the tracer
    // as gone during the output.
    IsConstructed = false;
    if (LogFileName) {
        std::ofstream file(LogFileName, std::ios::out | std::ios::trunc);
        dump(file);
    } else {
        dump(std::cout);
    }
}

void MemoryTracer::insert(void* address, std::size_t size, const char* name, int line,
                          AllocationType type)
{
    if (m_lockCount > 0)
        return;
    // The map allocates a node below; if a hook reports that allocation back here, the raised
    // count makes the nested call return at once.
    ++m_lockCount;
    m_records[address] = Node(size, name, line, type);
    m_currentBytes += size;
    // The peak does not fall: with 100 and 50 bytes live, releasing 100 and adding 60 gives 110
    // now but a peak of 150.
    if (m_currentBytes > m_peakBytes)
        m_peakBytes = m_currentBytes;
    ++m_currentAllocations;
    ++m_totalAllocations;
    --m_lockCount;
}

void MemoryTracer::remove(void* address, const char* /*name*/, int /*line*/, AllocationType type)
{
    if (m_lockCount > 0)
        return;
    ++m_lockCount;
    const auto record = m_records.find(address);
    if (record != m_records.end() && releases(type, record->second.type())) {
        --m_currentAllocations;
        ++m_totalDeallocations;
        // The size comes from the record, as the release does not state one, so this must precede
        // the erase.
        m_currentBytes -= record->second.size();
        m_records.erase(record);
    }
    --m_lockCount;
}

std::uint64_t MemoryTracer::leaked_memory_size() const
{
    std::uint64_t total = 0;
    for (const auto& record : m_records)
        total += record.second.size();
    return total;
}

void MemoryTracer::dump(std::ostream& os) const
{
    os << "O R V I  M E M O R Y  D E B U G  R E P O R T" << std::endl;
    os << "Time: " << __TIME__ << std::endl;
    os << "Date: " << __DATE__ << std::endl;

    // A missing argument vector or a null argument is shown as nothing.
    const bool haveArguments = ArgumentCount > 0 && ArgumentValues;
    os << "Command: ";
    if (haveArguments && ArgumentValues[0])
        os << ArgumentValues[0];
    os << std::endl;
    os << "Argument: ";
    for (int i = 1; haveArguments && i < ArgumentCount; ++i) {
        if (ArgumentValues[i])
            os << ArgumentValues[i];
        os << ' ';
    }
    os << std::endl;
    os << std::endl;

    os << "M E M O R Y  U S A G E" << std::endl;
    os << "Current number of allocations: " << m_currentAllocations << std::endl;
    os << "Total number of memory allocations: " << m_totalAllocations << std::endl;
    os << "Total number of memory deallocations: " << m_totalDeallocations << std::endl;
    os << "Peak amount of allocated memory: " << grouped(m_peakBytes) << " bytes" << std::endl;
    os << std::endl;

    os << "M E M O R Y  L E A K S" << std::endl;
    // Can be lower than the current number of allocations: two inserts at one address count twice
    // there but leave one record.
    os << "Number of memory leaks: " << m_records.size() << std::endl;
    os << "Total amount of leaked memory: " << grouped(leaked_memory_size()) << " bytes"
       << std::endl;
    os << std::endl;

    if (m_records.empty())
        return;
    os << "L E A K E D  M E M O R Y" << std::endl;
    // The map orders records by address, so the list does not follow the order of allocation.
    for (const auto& record : m_records) {
        const Node& node = record.second;
        // A null source name would put the stream in a failed state and
        // lose the rest of the report.
        os << addressText(record.first) << ": " << (node.name() ? node.name() : "") << "("
           << node.line() << "), " << grouped(node.size()) << " bytes, "
           << allocationName(node.type()) << std::endl;
    }
}

} // namespace orvi
