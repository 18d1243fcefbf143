// Reference count and id of an expression-tree node, with the class-wide
// counters of ids handed out and of nodes alive.
#pragma once

#include <atomic>
#include <cstdint>

namespace FuncParser {

class FunctionCounter {
public:
    virtual ~FunctionCounter();
    FunctionCounter& operator=(const FunctionCounter&) = delete;

    /// One more holder: the count grows by one.
    void adopt() const { ++m_refcnt; }

    /// One holder less. A node whose count is then zero (or already was) is
    /// deleted; its operands are released in turn from a per-thread queue,
    /// so releasing a tree of any depth uses constant stack.
    void release() const;

    /// Number of handles and parent nodes that hold the node.
    std::int64_t refCount() const { return m_refcnt; }
    /// The node's id; copies share the id of their source.
    std::int64_t id() const { return m_id; }

    /// The last id handed out (0 before the first node).
    static std::atomic<std::int64_t> m_IDcnt;
    /// The number of nodes alive.
    static std::atomic<std::int64_t> m_DATAcnt;

protected:
    /// A fresh node: count 0 and the next id.
    FunctionCounter();
    /// A copy: count 0 and the id of `source` (an id is still used up).
    FunctionCounter(const FunctionCounter& source);

private:
    mutable std::int64_t m_refcnt;
    std::int64_t m_id;
    // Next node in the release queue while the node waits for deletion.
    mutable const FunctionCounter* m_next_dead;
};

} // namespace FuncParser
