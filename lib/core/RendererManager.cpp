/*
 * Keeps renderers in the inherited list, for their order, and in a map from id to list iterator,
 * for lookup. The two must stay in step, so adding and removing go through insert and erase here,
 * not through the list's own functions. A lookup by id or name yields a map entry, on which
 * eraseEntry or changeEntry then acts.
 */
#include "lib/core/RendererManager.h"

namespace orvi {

RendererManager::RendererManager() = default;

const char* RendererManager::className() const
{
    return "orvi::RendererManager";
}

RendererManager::~RendererManager()
{
    erase(true);
}

int RendererManager::insert(RendererBase* renderer)
{
    // Shared by every manager of the process: ids are never reused.
    static int renderer_id = 0;
    // Incremented before use, so the first id is 1.
    const int id = ++renderer_id;
    push_back(renderer);
    // A list iterator stays valid while other elements come and go, so the map can keep it until
    // this element is erased.
    m_rendererMap[id] = std::prev(RendererList::end());
    return id;
}

void RendererManager::erase(bool delete_renderers)
{
    if (delete_renderers)
        for (RendererBase* r : *this)
            delete r;
    RendererList::clear();
    m_rendererMap.clear();
}

void RendererManager::erase(int id, bool delete_renderer)
{
    const RendererMap::iterator entry = m_rendererMap.find(id);
    if (entry != m_rendererMap.end())
        eraseEntry(entry, delete_renderer);
}

void RendererManager::erase(const std::string& name, bool delete_renderer)
{
    const RendererMap::iterator entry = findByName(name);
    if (entry != m_rendererMap.end())
        eraseEntry(entry, delete_renderer);
}

// The map entry holds the iterator to the list node, so it goes last, and the renderer is deleted
// while that node still exists.
void RendererManager::eraseEntry(RendererMap::iterator entry, bool delete_renderer)
{
    if (delete_renderer)
        delete *entry->second;
    RendererList::erase(entry->second);
    m_rendererMap.erase(entry);
}

void RendererManager::change(int id, RendererBase* renderer, bool delete_old)
{
    const RendererMap::iterator entry = m_rendererMap.find(id);
    if (entry != m_rendererMap.end())
        changeEntry(entry, renderer, delete_old);
}

void RendererManager::change(const std::string& name, RendererBase* renderer, bool delete_old)
{
    const RendererMap::iterator entry = findByName(name);
    if (entry != m_rendererMap.end())
        changeEntry(entry, renderer, delete_old);
}

void RendererManager::changeEntry(RendererMap::iterator entry, RendererBase* renderer,
                                  bool delete_old)
{
    // A reference into the list node: storing through it swaps the renderer without changing its
    // place or the map.
    RendererBase*& slot = *entry->second;
    if (delete_old && slot != renderer)
        delete slot;
    slot = renderer;
}

RendererBase* RendererManager::renderer()
{
    return RendererList::empty() ? nullptr : RendererList::front();
}

RendererBase* RendererManager::renderer(int id)
{
    const RendererMap::iterator entry = m_rendererMap.find(id);
    return entry == m_rendererMap.end() ? nullptr : *entry->second;
}

RendererBase* RendererManager::renderer(const std::string& name)
{
    const RendererMap::iterator entry = findByName(name);
    return entry == m_rendererMap.end() ? nullptr : *entry->second;
}

RendererManager::RendererMap::iterator RendererManager::findByName(const std::string& name)
{
    // The map runs in ascending id, so the smallest id wins among equal names.
    for (RendererMap::iterator e = m_rendererMap.begin(); e != m_rendererMap.end(); ++e) {
        const RendererBase* candidate = *e->second;
        if (candidate && candidate->name() == name)
            return e;
    }
    return m_rendererMap.end();
}

} // namespace orvi
