/*
 * Keeps the scene's objects in a tree whose root is the manager itself, and maps integer ids to
 * tree nodes. Lookups by id or name go through the map and then act on the node, so tree and map
 * must change together; the root has no id. Inserting, erasing and replacing also refresh the
 * union of the objects' external boxes, from which one scale and a centre are derived. Rotation,
 * translation and scaling reach either the whole tree or the active object with its descendants,
 * as m_enableAllMove selects. Objects still in the tree are deleted by the destructor.
 */
#include "lib/object/ObjectManager.h"

#include "lib/core/ElementArithmetic.h"
#include "lib/core/Matrix44.h"

#include <cmath>
#include <unordered_set>

namespace orvi {

namespace {

using Vec = Vector3<float>;

// Used for the starting corners of the union, which are inverted: min at 1000000 and max at
// -1000000, so the first counted box within that range replaces both.
const float kFarCoord = 1000000.0f;
const float kExternalHalfEdge = 3.0f;
// Twice kExternalHalfEdge; the two must be changed together.
const double kExternalEdge = 6.0;

bool isTiny(float value)
{
    return std::fabs(static_cast<double>(value)) < 1e-6;
}

// A box whose six components are all zero does not count for the union.
bool isZeroBox(const Vec& min_coord, const Vec& max_coord)
{
    for (std::size_t i = 0; i < 3; ++i)
        if (!isTiny(min_coord[i]) || !isTiny(max_coord[i]))
            return false;
    return true;
}

bool isFinite(const Matrix44<float>& m)
{
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t j = 0; j < 4; ++j)
            if (!std::isfinite(m[i][j]))
                return false;
    return true;
}

} // namespace

ObjectManager::ObjectManager()
    : ObjectTree(),
      ObjectBase(true),
      m_hasActiveObject(false),
      m_enableAllMove(true),
      m_root(),
      m_activeObject(),
      m_currentObjectID(0)
{
    ObjectTree::clear();
    Xform::initialize();
    insert_root();
    storeObjectBox(Vec(kFarCoord), Vec(-kFarCoord));
    storeExternalBox(Vec(-kExternalHalfEdge), Vec(kExternalHalfEdge));
}

const char* ObjectManager::className() const
{
    return "orvi::ObjectManager";
}

ObjectManager::~ObjectManager()
{
    if (m_root.node) {
        pre_order_iterator it = m_root;
        // The walk steps past the root, which holds this manager: deleting it would re-enter this
        // destructor. The nodes outlive their objects until clear(), so the slots are nulled
        // meanwhile.
        for (++it; it != end(); ++it) {
            delete *it;
            *it = nullptr;
        }
    }
    ObjectTree::clear();
    m_objectMap.clear();
}

ObjectBase::ObjectType ObjectManager::objectType() const
{
    return Manager;
}

void ObjectManager::insert_root()
{
    m_root = ObjectTree::insert(begin(), static_cast<ObjectBase*>(this));
}

int ObjectManager::insert(ObjectBase* object)
{
    if (!object)
        return -1;
    object->updateNormalizeParameters();
    update_normalize_parameters(object->minExternalCoord(), object->maxExternalCoord());
    const pre_order_iterator node = appendChild(m_root, object);
    if (!node.node)
        return -1;
    // Incremented before use, so ids start at 1. Erasing does not reset the counter, so an old id
    // does not come to mean a newer object.
    const int id = ++m_currentObjectID;
    m_objectMap[id] = node;
    return id;
}

int ObjectManager::insert(int parent_id, ObjectBase* object)
{
    if (!object)
        return -1;
    object->updateNormalizeParameters();
    update_normalize_parameters(object->minExternalCoord(), object->maxExternalCoord());
    const ObjectMap::iterator parent = find(parent_id);
    if (parent == m_objectMap.end())
        return -1;
    const pre_order_iterator node = appendChild(parent->second, object);
    if (!node.node)
        return -1;
    const int id = ++m_currentObjectID;
    m_objectMap[id] = node;
    return id;
}

void ObjectManager::erase(bool delete_objects)
{
    if (delete_objects && m_root.node) {
        pre_order_iterator it = m_root;
        for (++it; it != end(); ++it) {
            delete *it;
            *it = nullptr;
        }
    }
    // After clear() the iterators in the map and in m_activeObject would refer to removed nodes,
    // so they are dropped too. The root is put back before the recomputation, which walks from
    // m_root.
    ObjectTree::clear();
    m_objectMap.clear();
    m_hasActiveObject = false;
    m_activeObject = pre_order_iterator();
    insert_root();
    update_normalize_parameters();
}

void ObjectManager::erase(int id, bool delete_object)
{
    const ObjectMap::iterator entry = find(id);
    if (entry != m_objectMap.end())
        eraseSubtree(entry->second, delete_object);
}

void ObjectManager::erase(const std::string& name, bool delete_object)
{
    const ObjectMap::iterator entry = findByName(name);
    if (entry != m_objectMap.end())
        eraseSubtree(entry->second, delete_object);
}

void ObjectManager::eraseSubtree(pre_order_iterator position, bool delete_objects)
{
    // Every node of the subtree goes with it, so every id, object and active
    // state that refers to one of them goes too.
    std::unordered_set<const ObjectTree::tree_node*> nodes;
    const pre_order_iterator last(ObjectTree::end(position));
    for (pre_order_iterator it = position; it != last; ++it) {
        nodes.insert(it.node);
        if (delete_objects) {
            delete *it;
            *it = nullptr;
        }
    }
    if (m_hasActiveObject && nodes.count(m_activeObject.node)) {
        m_hasActiveObject = false;
        m_activeObject = pre_order_iterator();
    }
    // If 3 and 4 are children of 2, erasing 2 removes the three ids. The map's erase() returns the
    // next entry, so the iterator is advanced by hand only when an entry stays.
    for (ObjectMap::iterator e = m_objectMap.begin(); e != m_objectMap.end();) {
        if (nodes.count(e->second.node))
            e = m_objectMap.erase(e);
        else
            ++e;
    }
    // The nodes go last, after no id or active state refers to them. The union is then rebuilt
    // from what remains, because adding boxes can only widen it.
    ObjectTree::erase(position);
    update_normalize_parameters();
}

void ObjectManager::change(int id, ObjectBase* object, bool delete_old)
{
    if (!object)
        return;
    const ObjectMap::iterator entry = find(id);
    if (entry == m_objectMap.end())
        return;
    // A reference into the tree node: assigning to it swaps the object while the id, the position
    // and the children stay.
    ObjectBase*& slot = *entry->second;
    ObjectBase* old = slot;
    // Copied by value before the delete, because the new object takes over this pose after the old
    // one may be gone.
    const Xform pose = old ? old->xform() : Xform();
    if (delete_old && old != object)
        delete old;
    object->updateNormalizeParameters();
    object->setXform(pose);
    slot = object;
    update_normalize_parameters();
}

void ObjectManager::change(const std::string& name, ObjectBase* object, bool delete_old)
{
    const ObjectMap::iterator entry = findByName(name);
    if (entry != m_objectMap.end())
        change(entry->first, object, delete_old);
}

int ObjectManager::nobjects() const
{
    return static_cast<int>(size());
}

bool ObjectManager::hasObject() const
{
    return size() > 1;
}

ObjectBase* ObjectManager::object()
{
    if (!m_root.node || !m_root.node->firstChild)
        return nullptr;
    return m_root.node->firstChild->data;
}

ObjectBase* ObjectManager::object(int id)
{
    const ObjectMap::iterator entry = find(id);
    return entry == m_objectMap.end() ? nullptr : *entry->second;
}

ObjectBase* ObjectManager::object(const std::string& name)
{
    const ObjectMap::iterator entry = findByName(name);
    return entry == m_objectMap.end() ? nullptr : *entry->second;
}

ObjectManager::ObjectMap::iterator ObjectManager::findByName(const std::string& name)
{
    for (ObjectMap::iterator e = m_objectMap.begin(); e != m_objectMap.end(); ++e) {
        const ObjectBase* candidate = *e->second;
        if (candidate && candidate->name() == name)
            return e;
    }
    return m_objectMap.end();
}

int ObjectManager::objectID(const ObjectBase* object) const
{
    for (const ObjectMap::value_type& e : m_objectMap)
        if (*e.second == object)
            return e.first;
    return -1;
}

int ObjectManager::idOfNode(const ObjectTree::tree_node* node) const
{
    if (!node)
        return -1;
    for (const ObjectMap::value_type& e : m_objectMap)
        if (e.second.node == node)
            return e.first;
    return -1;
}

int ObjectManager::parentObjectID(const pre_order_iterator& position) const
{
    const ObjectTree::tree_node* node = position.node;
    if (!node || position == end())
        return -1;
    const ObjectTree::tree_node* parent = node->parent;
    // A parent that is the root gives -1, like an unknown position. With 1 under the root and 2
    // under 1, the parent of 2 is 1 and the parent of 1 is -1.
    if (!parent || parent == m_root.node)
        return -1;
    return idOfNode(parent);
}

int ObjectManager::parentObjectID(int id) const
{
    if (id < 0)
        return -1;
    const ObjectMap::const_iterator entry = find(id);
    return entry == m_objectMap.end() ? -1 : parentObjectID(entry->second);
}

int ObjectManager::parentObjectID(const ObjectBase* object) const
{
    if (!m_root.node)
        return -1;
    for (pre_order_iterator it = m_root; it != end(); ++it)
        if (*it == object)
            return parentObjectID(it);
    return -1;
}

int ObjectManager::activeObjectID() const
{
    return m_hasActiveObject ? idOfNode(m_activeObject.node) : -1;
}

bool ObjectManager::setActiveObjectID(int id)
{
    const ObjectMap::iterator entry = find(id);
    // An unknown id leaves the previous active object in place. A successful call does not touch
    // m_enableAllMove, so the controls still act on the whole tree while that is true.
    if (entry == m_objectMap.end())
        return false;
    m_activeObject = entry->second;
    m_hasActiveObject = true;
    return true;
}

ObjectBase* ObjectManager::activeObject()
{
    return m_hasActiveObject && m_activeObject.node ? *m_activeObject : nullptr;
}

void ObjectManager::eraseActiveObject()
{
    if (m_hasActiveObject && m_activeObject.node)
        eraseSubtree(m_activeObject, true);
    else
        update_normalize_parameters();
}

void ObjectManager::resetActiveObjectXform()
{
    ObjectBase* active = activeObject();
    if (!active)
        return;
    // The saved pose alone would ignore how the scene has been moved, so the manager's current
    // transform is applied to it. Descendants are not changed here.
    active->resetXform();
    active->multiplyXform(XformControl::xform());
}

// Null means that single-object control is on with no active object; rotate(), translate() and
// scale() then return without doing anything.
ObjectBase* ObjectManager::get_control_target()
{
    if (m_enableAllMove)
        return this;
    return activeObject();
}

ObjectManager::pre_order_iterator ObjectManager::get_control_first_pointer() const
{
    if (m_enableAllMove) {
        // The callers have already moved the target itself, so the range starts after it: past the
        // root here, or at the active object's first child below.
        pre_order_iterator first = m_root;
        return first.node ? ++first : end();
    }
    return pre_order_iterator(begin(m_activeObject));
}

ObjectManager::pre_order_iterator ObjectManager::get_control_last_pointer() const
{
    if (m_enableAllMove)
        return end();
    return pre_order_iterator(ObjectTree::end(m_activeObject));
}

Vector3<float> ObjectManager::get_rotation_center(const ObjectBase*) const
{
    // The manager's position is the centre in both modes, so an active object turns about that
    // point and not about its own position.
    return translation();
}

void ObjectManager::rotate(const Matrix33<float>& rotation)
{
    ObjectBase* target = get_control_target();
    if (!target)
        return;
    // Taken once before anything moves, so that the target and its descendants turn about the same
    // point.
    const Vec center = get_rotation_center(target);
    target->rotate(rotation, center);
    const pre_order_iterator last = get_control_last_pointer();
    for (pre_order_iterator it = get_control_first_pointer(); it != last; ++it)
        if (*it)
            (*it)->rotate(rotation, center);
}

void ObjectManager::translate(const Vector3<float>& translation)
{
    ObjectBase* target = get_control_target();
    if (!target)
        return;
    target->translate(translation);
    const pre_order_iterator last = get_control_last_pointer();
    for (pre_order_iterator it = get_control_first_pointer(); it != last; ++it)
        if (*it)
            (*it)->translate(translation);
}

void ObjectManager::scale(const Vector3<float>& scaling)
{
    ObjectBase* target = get_control_target();
    if (!target)
        return;
    const Vec center = get_rotation_center(target);
    target->scale(scaling, center);
    const pre_order_iterator last = get_control_last_pointer();
    for (pre_order_iterator it = get_control_first_pointer(); it != last; ++it)
        if (*it)
            (*it)->scale(scaling, center);
}

void ObjectManager::resetXform()
{
    if (m_root.node)
        for (pre_order_iterator it = m_root; it != end(); ++it)
            if (*it)
                (*it)->resetXform();
    XformControl::resetXform();
}

void ObjectManager::resetXform(int id)
{
    const ObjectMap::iterator entry = find(id);
    if (entry == m_objectMap.end() || !*entry->second)
        return;
    ObjectBase* target = *entry->second;

    // T = M · X⁻¹ carries the object from its pose X to the manager's M;
    // applied to each descendant it keeps the descendant's pose relative to
    // the object. A singular X leaves no such relation to keep.
    const Xform manager = XformControl::xform();
    // Saved before setXform() overwrites the pose, because the carry matrix needs it. With pure
    // translations, an object at x = 1 and the manager at 5 give a carry of +4; a child at 2 goes
    // to 6 and stays 1 away.
    const Xform current = target->xform();
    float determinant = 0.0f;
    const Matrix44<float> inverse =
        static_cast<const Matrix44<float>&>(current).inverse(&determinant);
    Matrix44<float> carry(manager);
    carry *= inverse;

    target->setXform(manager);
    // The object itself has its new pose by now; only the descendants are left where they are. The
    // finite test also catches an inverse that overflowed although the determinant was not zero.
    if (determinant == 0.0f || !isFinite(carry))
        return;
    const pre_order_iterator last(ObjectTree::end(entry->second));
    for (pre_order_iterator it(begin(entry->second)); it != last; ++it) {
        if (!*it)
            continue;
        Matrix44<float> m(carry);
        m *= (*it)->xform();
        (*it)->setXform(Xform(m));
    }
}

Xform ObjectManager::xform() const
{
    return XformControl::xform();
}

Xform ObjectManager::xform(int id) const
{
    const ObjectMap::const_iterator entry = find(id);
    if (entry == m_objectMap.end() || !*entry->second)
        return Xform();
    return (*entry->second)->xform();
}

void ObjectManager::updateExternalCoords()
{
    update_normalize_parameters();
}

void ObjectManager::update_normalize_parameters(const Vector3<float>& min_coord,
                                                const Vector3<float>& max_coord)
{
    if (isZeroBox(min_coord, max_coord))
        return;
    Vec lo = minObjectCoord();
    Vec hi = maxObjectCoord();
    // Adding -3..3 and then -1..5 on one axis gives -3..5. The box only grows here; shrinking it
    // takes the overload without arguments.
    for (std::size_t i = 0; i < 3; ++i) {
        if (min_coord[i] < lo[i])
            lo[i] = min_coord[i];
        if (max_coord[i] > hi[i])
            hi[i] = max_coord[i];
    }
    storeObjectBox(lo, hi);
    update_center_and_scale();
}

void ObjectManager::update_normalize_parameters()
{
    storeExternalBox(Vec(-kExternalHalfEdge), Vec(kExternalHalfEdge));
    storeObjectBox(Vec(kFarCoord), Vec(-kFarCoord));

    bool counted = false;
    if (size() > 1) {
        // The root is skipped, as the manager's own external box must not enter the union. The
        // objects' boxes are read as stored; updateMinMaxCoords() is not called on them.
        pre_order_iterator it = m_root;
        for (++it; it != end(); ++it) {
            const ObjectBase* o = *it;
            if (!o || isZeroBox(o->minExternalCoord(), o->maxExternalCoord()))
                continue;
            update_normalize_parameters(o->minExternalCoord(), o->maxExternalCoord());
            counted = true;
        }
    }
    // With nothing counted the object box is still inverted, with an extent of -2000000, which
    // would give a negative factor. Scale 1 and centre 0 are stored instead.
    if (!counted) {
        storeNormalize(Vec(1.0f));
        storeObjectCenter(Vec(0.0f));
    }
}

void ObjectManager::update_center_and_scale()
{
    const Vec extent = maxObjectCoord() - minObjectCoord();
    // One factor from the longest edge serves the three axes, which keeps the proportions: a box
    // of 12 x 4 x 3 gets 6 / 12 = 0.5 and becomes 6 x 2 x 1.5.
    float largest = extent.x();
    if (extent.y() > largest)
        largest = extent.y();
    if (extent.z() > largest)
        largest = extent.z();
    // A box of zero extent divides by zero: an infinite factor.
    const float s = static_cast<float>(detail::divide(kExternalEdge, static_cast<double>(largest)));
    storeNormalize(Vec(s));
    storeObjectCenter((minObjectCoord() + maxObjectCoord()) * 0.5f);
}

} // namespace orvi
