/*
 * Sets the plain count directly, freeing nothing even when it becomes zero.
 */
#include "lib/core/ReferenceCounter.h"

namespace orvi {

ReferenceCounter::ReferenceCounter(size_t value) : m_value(value) {}

ReferenceCounter::~ReferenceCounter() = default;

void ReferenceCounter::setValue(size_t value)
{
    m_value = value;
}

} // namespace orvi
