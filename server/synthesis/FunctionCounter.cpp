#include "server/synthesis/FunctionCounter.h"

namespace FuncParser {

std::atomic<std::int64_t> FunctionCounter::m_IDcnt{0};
std::atomic<std::int64_t> FunctionCounter::m_DATAcnt{0};

namespace {

// Nodes whose last holder is gone, deleted in order by the outermost
// release of the thread. A node's destructor releases its operands, which
// then join the queue instead of being deleted from inside that destructor.
struct ReleaseQueue {
    const FunctionCounter* head = nullptr;
    const FunctionCounter* tail = nullptr;
    bool draining = false;
};

thread_local ReleaseQueue t_release_queue;

} // namespace

FunctionCounter::FunctionCounter()
    : m_refcnt(0),
      m_id(m_IDcnt.fetch_add(1, std::memory_order_relaxed) + 1),
      m_next_dead(nullptr)
{
    m_DATAcnt.fetch_add(1, std::memory_order_relaxed);
}

FunctionCounter::FunctionCounter(const FunctionCounter& source)
    : m_refcnt(0), m_id(source.m_id), m_next_dead(nullptr)
{
    m_IDcnt.fetch_add(1, std::memory_order_relaxed);
    m_DATAcnt.fetch_add(1, std::memory_order_relaxed);
}

FunctionCounter::~FunctionCounter()
{
    m_DATAcnt.fetch_sub(1, std::memory_order_relaxed);
}

void FunctionCounter::release() const
{
    if (m_refcnt != 0 && --m_refcnt != 0)
        return;

    ReleaseQueue& queue = t_release_queue;
    m_next_dead = nullptr;
    if (queue.tail)
        queue.tail->m_next_dead = this;
    else
        queue.head = this;
    queue.tail = this;
    if (queue.draining)
        return;

    queue.draining = true;
    while (queue.head) {
        const FunctionCounter* node = queue.head;
        queue.head = node->m_next_dead;
        if (!queue.head)
            queue.tail = nullptr;
        delete node;
    }
    queue.draining = false;
}

} // namespace FuncParser
