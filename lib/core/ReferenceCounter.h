// The number of holders of one shared buffer. Every shared array of the
// library keeps one on the heap beside its buffer; the last holder deletes
// both. Updates are plain (not atomic): one thread at a time per buffer.
#pragma once

#include <cstddef>

namespace orvi {

class ReferenceCounter {
public:
    /// A counter holding `value` (the arrays always start it at 1).
    explicit ReferenceCounter(size_t value);
    ~ReferenceCounter();

    void setValue(size_t value);
    /// The number of holders.
    size_t value() const { return m_value; }
    void increment() { ++m_value; }
    void decrement() { --m_value; }

private:
    size_t m_value;
};

} // namespace orvi
