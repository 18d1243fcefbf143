// Ordered tree of values: any number of top-level nodes, each with any
// number of ordered children, walked by pre-order and sibling iterators.
// The tree owns its nodes, never what a stored pointer points to.
#pragma once

#include "lib/core/Message.h"

#include <cstddef>
#include <memory>
#include <new>

namespace orvi {

/// `Allocator` supplies the node storage; an allocation that throws
/// std::bad_alloc is reported and the operation fails.
template <typename T, typename Allocator = std::allocator<T>>
class Tree {
public:
    /// One stored value with its links. Top-level nodes have a null parent
    /// and are linked into a ring through the head node; below the top
    /// level the sibling chains end in null.
    struct tree_node {
        tree_node* parent = nullptr;
        tree_node* firstChild = nullptr;
        tree_node* lastChild = nullptr;
        tree_node* prevSibling = nullptr;
        tree_node* nextSibling = nullptr;
        T data;

        tree_node() : data() {}
        explicit tree_node(const T& value) : data(value) {}
    };

    class sibling_iterator;

    /// Position in a tree; a null `node` stands at no node.
    class iterator_base {
    public:
        iterator_base() = default;
        explicit iterator_base(tree_node* n) : node(n) {}
        virtual ~iterator_base() = default;

        virtual iterator_base& operator++() = 0;
        virtual iterator_base& operator--() = 0;
        /// n steps of this iterator's own increment or decrement.
        virtual iterator_base& operator+=(unsigned int n) = 0;
        virtual iterator_base& operator-=(unsigned int n) = 0;

        T& operator*() const { return node->data; }
        T* operator->() const { return &node->data; }

        /// Iterators are equal when they stand at the same node.
        bool operator==(const iterator_base& other) const { return node == other.node; }
        bool operator!=(const iterator_base& other) const { return node != other.node; }

        tree_node* node = nullptr;

    protected:
        iterator_base(const iterator_base&) = default;
        iterator_base& operator=(const iterator_base&) = default;

        /// When set, the next pre-order increment does not descend.
        bool m_skipChildren = false;
    };

    /// Node, then its children from first to last, depth first.
    class pre_order_iterator : public iterator_base {
    public:
        pre_order_iterator() = default;
        explicit pre_order_iterator(tree_node* n) : iterator_base(n) {}
        /// A sibling iterator at a node keeps it; one that has run off the
        /// end of its parent's children stands where pre-order continues
        /// after that parent's subtree.
        pre_order_iterator(const sibling_iterator& other) : iterator_base(other.node)
        {
            if (this->node || !other.parent)
                return;
            this->node = other.parent->lastChild ? other.parent->lastChild : other.parent;
            this->m_skipChildren = true;
            ++*this;
        }
        pre_order_iterator(const pre_order_iterator&) = default;
        pre_order_iterator& operator=(const pre_order_iterator&) = default;

        pre_order_iterator& operator++() override
        {
            tree_node*& n = this->node;
            if (!n)
                return *this;
            if (this->m_skipChildren || !n->firstChild) {
                this->m_skipChildren = false;
                while (!n->nextSibling) {
                    n = n->parent;
                    if (!n)
                        return *this;
                }
                n = n->nextSibling;
            } else {
                n = n->firstChild;
            }
            return *this;
        }

        pre_order_iterator& operator--() override
        {
            tree_node*& n = this->node;
            if (!n)
                return *this;
            if (n->prevSibling) {
                n = n->prevSibling;
                while (n->lastChild)
                    n = n->lastChild;
            } else {
                n = n->parent;
            }
            return *this;
        }

        pre_order_iterator& operator+=(unsigned int count) override
        {
            while (count-- > 0)
                ++*this;
            return *this;
        }

        pre_order_iterator& operator-=(unsigned int count) override
        {
            while (count-- > 0)
                --*this;
            return *this;
        }
    };

    /// The children of one node; `parent` is that node, used to step back
    /// from past the last child.
    class sibling_iterator : public iterator_base {
    public:
        sibling_iterator() = default;
        explicit sibling_iterator(tree_node* n) : iterator_base(n), parent(n ? n->parent : nullptr) {}
        sibling_iterator(tree_node* n, tree_node* p) : iterator_base(n), parent(p) {}
        sibling_iterator(const sibling_iterator&) = default;
        sibling_iterator& operator=(const sibling_iterator&) = default;

        sibling_iterator& operator++() override
        {
            if (this->node)
                this->node = this->node->nextSibling;
            return *this;
        }

        sibling_iterator& operator--() override
        {
            if (this->node)
                this->node = this->node->prevSibling;
            else if (parent)
                this->node = parent->lastChild;
            return *this;
        }

        sibling_iterator& operator+=(unsigned int count) override
        {
            while (count-- > 0)
                ++*this;
            return *this;
        }

        sibling_iterator& operator-=(unsigned int count) override
        {
            while (count-- > 0)
                --*this;
            return *this;
        }

        tree_node* parent = nullptr;
    };

    Tree() { initialize_head(); }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    virtual const char* className() const { return "orvi::Tree"; }

    /// Erases every node, then frees the head.
    virtual ~Tree()
    {
        clear();
        if (m_head)
            freeNode(m_head);
    }

    /// The first top-level node; `end()` when the tree is empty.
    pre_order_iterator begin() const
    {
        return pre_order_iterator(m_head ? m_head->nextSibling : nullptr);
    }

    /// The head node, where a pre-order walk of the whole tree ends.
    pre_order_iterator end() const { return pre_order_iterator(m_head); }

    /// The children of the node of `position`, first to last.
    sibling_iterator begin(const iterator_base& position) const
    {
        tree_node* n = position.node;
        return sibling_iterator(n ? n->firstChild : nullptr, n);
    }

    /// Past the last child of the node of `position`.
    sibling_iterator end(const iterator_base& position) const
    {
        return sibling_iterator(nullptr, position.node);
    }

    /// New node holding `value` just before the node of `position`, among
    /// its siblings; an iterator at the new node, or a null one when the
    /// node cannot be allocated or `position` stands at no node.
    template <typename Iterator>
    Iterator insert(Iterator position, const T& value)
    {
        tree_node* next = position.node;
        if (!next)
            return Iterator();
        tree_node* n = newNode(value);
        if (!n)
            return Iterator();
        n->parent = next->parent;
        n->nextSibling = next;
        n->prevSibling = next->prevSibling;
        next->prevSibling = n;
        if (n->prevSibling)
            n->prevSibling->nextSibling = n;
        else
            n->parent->firstChild = n;
        return Iterator(n);
    }

    /// New node holding `value` as the last child of the node of `parent`;
    /// an iterator at the new node, or a null one when the node cannot be
    /// allocated or `parent` is null or the head.
    template <typename Iterator>
    Iterator appendChild(Iterator parent, const T& value)
    {
        tree_node* p = parent.node;
        if (!p || p == m_head)
            return Iterator();
        tree_node* n = newNode(value);
        if (!n)
            return Iterator();
        n->parent = p;
        n->prevSibling = p->lastChild;
        if (p->lastChild)
            p->lastChild->nextSibling = n;
        else
            p->firstChild = n;
        p->lastChild = n;
        return Iterator(n);
    }

    /// Frees every descendant of the node of `position`; the node stays.
    void eraseChildren(const iterator_base& position) { eraseChildren(position.node); }

    /// Frees the node of `position` with its descendants and unlinks it;
    /// a null position or the head changes nothing.
    void erase(const iterator_base& position) { erase(position.node); }

    /// Erases every top-level node; the head remains.
    void clear()
    {
        if (!m_head)
            return;
        while (m_head->nextSibling != m_head)
            erase(m_head->nextSibling);
    }

    /// Number of nodes met by a pre-order walk from `begin()` to `end()`.
    std::size_t size() const
    {
        std::size_t count = 0;
        const pre_order_iterator last = end();
        for (pre_order_iterator it = begin(); it != last; ++it)
            ++count;
        return count;
    }

private:
    using NodeAllocator = typename std::allocator_traits<Allocator>::template rebind_alloc<tree_node>;
    using NodeTraits = std::allocator_traits<NodeAllocator>;

    void initialize_head()
    {
        m_head = allocateNode();
        if (!m_head) {
            ORVI_ERROR("Cannot allocate memory for the head node.");
            return;
        }
        ::new (static_cast<void*>(m_head)) tree_node();
        m_head->prevSibling = m_head;
        m_head->nextSibling = m_head;
    }

    static tree_node* allocateNode()
    {
        NodeAllocator allocator;
        try {
            return NodeTraits::allocate(allocator, 1);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }

    static tree_node* newNode(const T& value)
    {
        tree_node* n = allocateNode();
        if (!n) {
            ORVI_ERROR("Cannot allocate memory for the appending node.");
            return nullptr;
        }
        return ::new (static_cast<void*>(n)) tree_node(value);
    }

    static void freeNode(tree_node* n)
    {
        n->~tree_node();
        NodeAllocator allocator;
        NodeTraits::deallocate(allocator, n, 1);
    }

    // Frees the descendants of `n` children first, each child list from
    // first to last, without recursion so that deep trees cannot exhaust
    // the stack.
    static void eraseChildren(tree_node* n)
    {
        if (!n)
            return;
        tree_node* current = n->firstChild;
        while (current && current != n) {
            if (current->firstChild) {
                current = current->firstChild;
                continue;
            }
            tree_node* up = current->parent;
            tree_node* next = current->nextSibling;
            up->firstChild = next;
            freeNode(current);
            current = next ? next : up;
        }
        n->firstChild = nullptr;
        n->lastChild = nullptr;
    }

    void erase(tree_node* n)
    {
        if (!n || n == m_head)
            return;
        eraseChildren(n);
        if (n->prevSibling)
            n->prevSibling->nextSibling = n->nextSibling;
        else
            n->parent->firstChild = n->nextSibling;
        if (n->nextSibling)
            n->nextSibling->prevSibling = n->prevSibling;
        else
            n->parent->lastChild = n->prevSibling;
        freeNode(n);
    }

    tree_node* m_head = nullptr;
};

} // namespace orvi
