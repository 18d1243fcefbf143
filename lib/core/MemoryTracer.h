// Allocation tracer for debugging: allocation hooks report allocations and
// releases to it, and when it is destroyed it writes a memory report that
// lists every allocation still live as a leak.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>

namespace orvi {

class MemoryTracer {
public:
    /// Kind of an allocation or release; the value indexes the report names.
    /// Held as an int, so any int a hook passes is a valid value.
    enum AllocationType : int {
        Unknown = 0,
        New = 1,
        NewArray = 2,
        Delete = 3,
        DeleteArray = 4,
        Malloc = 5,
        Calloc = 6,
        Realloc = 7,
        Free = 8
    };

    /// One live allocation. The source file name is kept as a pointer and
    /// must outlive the record.
    class Node {
    public:
        Node() = default;
        Node(std::uint64_t size, const char* name, int line, AllocationType type)
            : m_size(size), m_name(name), m_line(line), m_type(type)
        {
        }

        std::uint64_t size() const { return m_size; }
        const char* name() const { return m_name; }
        int line() const { return m_line; }
        AllocationType type() const { return m_type; }

    private:
        std::uint64_t m_size = 0;
        const char* m_name = nullptr;
        int m_line = 0;
        AllocationType m_type = Unknown;
    };

    /// Suspends recording on a tracer for the lifetime of the lock.
    class Lock {
    public:
        explicit Lock(MemoryTracer* tracer);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        MemoryTracer* m_tracer;
    };

    /// True from the end of a constructor to the start of the destructor.
    static bool IsConstructed;
    /// File that receives the report; null: standard output. Not copied.
    static char* LogFileName;
    /// Program arguments shown in the report (index 0 is the command); set
    /// by the program, never by the tracer.
    static int ArgumentCount;
    static char** ArgumentValues;

    MemoryTracer();
    /// Also sets `LogFileName`, which later tracers keep using.
    explicit MemoryTracer(char* logFileName);
    /// Writes the report to `LogFileName` (truncated) or to standard output.
    /// A log file that cannot be opened loses the report without a message.
    ~MemoryTracer();

    virtual const char* className() const { return "orvi::MemoryTracer"; }

    /// Records an allocation; a second allocation at a recorded address
    /// replaces its record and is counted in addition to the first.
    void insert(void* address, std::size_t size, const char* name, int line, AllocationType type);
    /// Records a release when the address has a record of a matching kind;
    /// anything else is ignored and the record stays as a leak.
    void remove(void* address, const char* name, int line, AllocationType type);

    /// Sum of the sizes of all records.
    std::uint64_t leaked_memory_size() const;

    /// Calls are ignored while the lock count is above 0.
    void lock() { ++m_lockCount; }
    void unlock() { --m_lockCount; }

    /// Writes the memory report.
    void dump(std::ostream& os) const;

private:
    std::uint64_t m_currentAllocations = 0;
    std::uint64_t m_totalAllocations = 0;
    std::uint64_t m_totalDeallocations = 0;
    std::uint64_t m_currentBytes = 0;
    std::uint64_t m_peakBytes = 0;
    int m_lockCount = 0;
    std::map<void*, Node> m_records;
};

} // namespace orvi
