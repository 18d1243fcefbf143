/*
 * Keeps an ordered list of id pairs and a table of list positions that decides which pair an index
 * yields. Insertions and erasures change the list and then reset the table, which discards a
 * flipped order. The change operations rewrite a pair in place and leave the table alone, so a
 * flipped order survives them. Lookups by id scan the list and ignore the table.
 */
#include "lib/core/IDManager.h"

#include <algorithm>
#include <iterator>

namespace orvi {

IDManager::IDManager() = default;

const char* IDManager::className() const
{
    return "orvi::IDManager";
}

IDManager::~IDManager() = default;

IDManager::IDPair IDManager::operator[](std::size_t index) const
{
    if (index >= m_flipTable.size())
        return IDPair(-1, -1);
    const int position = m_flipTable[index];
    // Erasing from the list directly can leave positions past its end; without this test the walk
    // below would run off the list.
    if (position < 0 || static_cast<std::size_t>(position) >= IDList::size())
        return IDPair(-1, -1);
    // List iterators cannot jump, so this walks `position` steps from the front.
    return *std::next(IDList::begin(), position);
}

void IDManager::insert(int object_id, int renderer_id)
{
    push_back(IDPair(object_id, renderer_id));
    update_flip_table();
}

void IDManager::insertObjectID(int object_id)
{
    // An empty list has no last pair to borrow the renderer id from, and back() on it would be
    // undefined.
    if (!IDList::empty())
        insert(object_id, back().second);
}

void IDManager::insertRendererID(int renderer_id)
{
    if (!IDList::empty())
        insert(back().first, renderer_id);
}

std::vector<int> IDManager::objectID(int renderer_id) const
{
    std::vector<int> ids;
    for (const IDPair& p : *this)
        if (p.second == renderer_id)
            ids.push_back(p.first);
    return ids;
}

int IDManager::objectID() const
{
    return IDList::empty() ? -1 : back().first;
}

std::vector<int> IDManager::rendererID(int object_id) const
{
    std::vector<int> ids;
    for (const IDPair& p : *this)
        if (p.first == object_id)
            ids.push_back(p.second);
    return ids;
}

int IDManager::rendererID() const
{
    return IDList::empty() ? -1 : back().second;
}

void IDManager::erase()
{
    IDList::clear();
    m_flipTable.clear();
}

template <typename Match>
void IDManager::eraseMatching(Match match)
{
    remove_if(match);
    // Runs even when nothing matched, so a fruitless erase also resets a flipped order.
    update_flip_table();
}

void IDManager::erase(int object_id, int renderer_id)
{
    const IDPair pair(object_id, renderer_id);
    eraseMatching([&](const IDPair& p) { return p == pair; });
}

void IDManager::eraseByObjectID(int object_id)
{
    eraseMatching([&](const IDPair& p) { return p.first == object_id; });
}

void IDManager::eraseByRendererID(int renderer_id)
{
    eraseMatching([&](const IDPair& p) { return p.second == renderer_id; });
}

namespace {

// The pair nearest the end of `list` that `match` accepts; null when none.
template <typename Match>
IDManager::IDPair* lastMatch(IDManager::IDList& list, Match match)
{
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (match(*it))
            return &*it;
    return nullptr;
}

} // namespace

void IDManager::changeObject(int object_id)
{
    if (!IDList::empty())
        back().first = object_id;
}

// With pairs (1,5), (2,5), (3,6), the call changeObject(5, 9) turns (2,5) into (9,5) and leaves
// (1,5) as it is.
void IDManager::changeObject(int renderer_id, int object_id)
{
    if (IDPair* p = lastMatch(*this, [&](const IDPair& q) { return q.second == renderer_id; }))
        p->first = object_id;
}

void IDManager::changeObject(const IDPair& pair, int object_id)
{
    const IDPair wanted = pair;
    if (IDPair* p = lastMatch(*this, [&](const IDPair& q) { return q == wanted; }))
        p->first = object_id;
}

void IDManager::changeRenderer(int renderer_id)
{
    if (!IDList::empty())
        back().second = renderer_id;
}

void IDManager::changeRenderer(int object_id, int renderer_id)
{
    if (IDPair* p = lastMatch(*this, [&](const IDPair& q) { return q.first == object_id; }))
        p->second = renderer_id;
}

void IDManager::changeRenderer(const IDPair& pair, int renderer_id)
{
    const IDPair wanted = pair;
    if (IDPair* p = lastMatch(*this, [&](const IDPair& q) { return q == wanted; }))
        p->second = renderer_id;
}

void IDManager::flip()
{
    std::vector<int> table = m_flipTable;
    // With three pairs, 0 1 2 becomes 0 2 1, so index 1 then yields the third pair; 2 1 0 wraps to
    // 0 1 2. A table of zero or one entries stays the same.
    std::next_permutation(table.begin(), table.end());
    m_flipTable = table;
}

void IDManager::update_flip_table()
{
    m_flipTable.clear();
    const std::size_t n = IDList::size();
    m_flipTable.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        m_flipTable.push_back(static_cast<int>(i));
}

} // namespace orvi
