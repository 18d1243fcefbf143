// The renderers of a scene in order of insertion, each under an id taken
// from one counter that every renderer manager of the process shares, so
// that ids are never given twice.
#pragma once

#include "lib/core/RendererBase.h"

#include <list>
#include <map>
#include <string>

namespace orvi {

/// Owns its renderers: deletes them through their virtual destructor when
/// destroyed, and on erase or change when asked. Lookups by an absent id or
/// name give null or no change, without a report; searches by name pass over
/// null renderers.
class RendererManager : public std::list<RendererBase*> {
public:
    using RendererList = std::list<RendererBase*>;

    RendererManager();
    RendererManager(const RendererManager&) = delete;
    RendererManager& operator=(const RendererManager&) = delete;

    virtual const char* className() const;
    /// Deletes every renderer.
    virtual ~RendererManager();

    /// Appends `renderer` under the next id of the shared counter; the id.
    int insert(RendererBase* renderer);

    /// Removes every renderer, deleting them when asked; the counter stays.
    void erase(bool delete_renderers);
    /// Removes the renderer `id`, deleting it when asked; absent id: nothing.
    void erase(int id, bool delete_renderer);
    /// The same for the first renderer (smallest id) named `name`.
    void erase(const std::string& name, bool delete_renderer);

    /// The renderer `id` becomes `renderer`, under the same id; the old one
    /// is deleted when asked (never when it is `renderer` itself). Absent
    /// id: nothing.
    void change(int id, RendererBase* renderer, bool delete_old);
    /// The same for the first renderer (smallest id) named `name`.
    void change(const std::string& name, RendererBase* renderer, bool delete_old);

    int nrenderers() const { return static_cast<int>(RendererList::size()); }
    /// The first renderer of the list; null when there is none.
    RendererBase* renderer();
    /// The renderer `id`; null when absent.
    RendererBase* renderer(int id);
    /// The first renderer (smallest id) named `name`; null when none.
    RendererBase* renderer(const std::string& name);
    bool hasRenderer() const { return !RendererList::empty(); }

private:
    using RendererMap = std::map<int, RendererList::iterator>;

    RendererMap::iterator findByName(const std::string& name);
    void eraseEntry(RendererMap::iterator entry, bool delete_renderer);
    void changeEntry(RendererMap::iterator entry, RendererBase* renderer, bool delete_old);

    RendererMap m_rendererMap;
};

} // namespace orvi
