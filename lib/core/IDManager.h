// Pairs of (object id, renderer id) in order of insertion, with a flip table
// that permutes the order in which the pairs are visited by index.
#pragma once

#include <cstddef>
#include <list>
#include <utility>
#include <vector>

namespace orvi {

/// Every insertion or erasure through these operations restores the list
/// order. The operations on the last pair change nothing on an empty list,
/// and objectID() and rendererID() then give -1.
class IDManager : public std::list<std::pair<int, int>> {
public:
    using IDPair = std::pair<int, int>;
    using IDList = std::list<IDPair>;

    /// No pairs, empty flip table.
    IDManager();

    virtual const char* className() const;
    virtual ~IDManager();

    /// The pair that index `index` stands for in the current order; (-1, -1)
    /// for an index beyond the flip table or a table left stale by changes
    /// made to the list directly.
    IDPair operator[](std::size_t index) const;
    std::size_t size() const { return IDList::size(); }

    /// Appends the pair.
    void insert(int object_id, int renderer_id);
    /// Appends (object_id, renderer id of the last pair).
    void insertObjectID(int object_id);
    /// Appends (object id of the last pair, renderer_id).
    void insertRendererID(int renderer_id);

    /// The object ids paired with `renderer_id`, in list order.
    std::vector<int> objectID(int renderer_id) const;
    /// The object id of the last pair.
    int objectID() const;
    /// The renderer ids paired with `object_id`, in list order.
    std::vector<int> rendererID(int object_id) const;
    /// The renderer id of the last pair.
    int rendererID() const;

    /// Removes every pair.
    void erase();
    /// Removes every pair equal to (object_id, renderer_id).
    void erase(int object_id, int renderer_id);
    void eraseByObjectID(int object_id);
    void eraseByRendererID(int renderer_id);

    /// The last pair's object id becomes `object_id`.
    void changeObject(int object_id);
    /// The last pair with that renderer id gets `object_id`; none: nothing.
    void changeObject(int renderer_id, int object_id);
    /// The last pair equal to `pair` gets `object_id`; none: nothing.
    void changeObject(const IDPair& pair, int object_id);
    /// The last pair's renderer id becomes `renderer_id`.
    void changeRenderer(int renderer_id);
    /// The last pair with that object id gets `renderer_id`; none: nothing.
    void changeRenderer(int object_id, int renderer_id);
    /// The last pair equal to `pair` gets `renderer_id`; none: nothing.
    void changeRenderer(const IDPair& pair, int renderer_id);

    /// The flip table becomes its next permutation in lexicographic order,
    /// from the last one back to 0, 1, ..., size-1.
    void flip();
    /// The flip table becomes 0, 1, ..., size-1.
    void update_flip_table();

private:
    template <typename Match>
    void eraseMatching(Match match);

    std::vector<int> m_flipTable;
};

} // namespace orvi
