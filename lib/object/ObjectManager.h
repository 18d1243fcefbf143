// The objects of one scene, kept in a tree whose root node holds the manager
// itself. Every object gets an integer id; one object may be active. The
// manager's object box is the union of the objects' external boxes, and its
// transform operations move the whole scene or the active object's subtree.
#pragma once

#include "lib/core/Matrix33.h"
#include "lib/core/Tree.h"
#include "lib/core/Vector3.h"
#include "lib/core/Xform.h"
#include "lib/object/ObjectBase.h"

#include <map>
#include <string>

namespace orvi {

/// The manager owns every object inserted into it and deletes it through its
/// virtual destructor when it is destroyed, and on erase or change when
/// asked. Each object is inserted once. Lookups by an absent id or name give
/// null, -1 or no change, without a report.
class ObjectManager : public Tree<ObjectBase*>, public ObjectBase {
public:
    using ObjectTree = Tree<ObjectBase*>;
    using ObjectTree::pre_order_iterator;

    /// Only the root node; no active object; all-move mode; object box
    /// 1e6..-1e6, external box -3..3, centre and factors (0, 0, 0).
    ObjectManager();
    ObjectManager(const ObjectManager&) = delete;
    ObjectManager& operator=(const ObjectManager&) = delete;

    virtual const char* className() const override;
    /// Deletes every object.
    virtual ~ObjectManager() override;
    /// Manager (5).
    virtual ObjectType objectType() const override;

    /// Adds `object` as the last child of the root and widens the box by it;
    /// the new id, or -1 (no id used) for a null object or a failed node.
    int insert(ObjectBase* object);
    /// Adds `object` as the last child of the object `parent_id`; -1 when
    /// that id is absent (the box has still grown by the object) or the
    /// object is null.
    int insert(int parent_id, ObjectBase* object);

    /// Removes every object, deleting them when asked; no object stays
    /// active. The id counter keeps counting.
    void erase(bool delete_objects);
    /// Removes the object `id` together with its descendants (deleting all
    /// of them when asked) and their ids; the active object is released
    /// when it was among them. Absent id: nothing.
    void erase(int id, bool delete_object);
    /// The same for the first object (smallest id) named `name`.
    void erase(const std::string& name, bool delete_object);

    /// Puts `object` in the place of the object `id`: same id and node, the
    /// old object's transform. The old object is deleted when asked (never
    /// when it is `object` itself). Absent id or null object: nothing.
    void change(int id, ObjectBase* object, bool delete_old);
    /// The same for the first object (smallest id) named `name`.
    void change(const std::string& name, ObjectBase* object, bool delete_old);

    /// Number of tree nodes, the root included.
    int nobjects() const;
    /// True when there is at least one object.
    bool hasObject() const;
    /// The root's first child; null when there is no object.
    ObjectBase* object();
    /// The object `id`; null when absent.
    ObjectBase* object(int id);
    /// The first object (smallest id) named `name`; null when none.
    ObjectBase* object(const std::string& name);
    /// The smallest id whose node holds `object`; -1 when none.
    int objectID(const ObjectBase* object) const;

    /// Id of the object held by the node's parent; -1 for the end iterator,
    /// a node at no position, the root and the root's children.
    int parentObjectID(const pre_order_iterator& position) const;
    /// -1 for a negative or absent id; otherwise the parent's id as above.
    int parentObjectID(int id) const;
    /// The parent's id of the first node (pre-order) holding `object`; -1
    /// when no node holds it.
    int parentObjectID(const ObjectBase* object) const;

    /// Id of the active object; -1 when none is active.
    int activeObjectID() const;
    /// Makes the object `id` active; false (nothing changed) when absent.
    bool setActiveObjectID(int id);
    /// The active object; null when none is active.
    ObjectBase* activeObject();
    bool hasActiveObject() const { return m_hasActiveObject; }
    void releaseActiveObject() { m_hasActiveObject = false; }
    /// Deletes the active object and its descendants, removes their nodes
    /// and ids and releases the active state; then recomputes the box.
    void eraseActiveObject();
    /// The active object back to its saved transform, then composed with
    /// the manager's: its matrix becomes the manager's times its saved one.
    void resetActiveObjectXform();

    void enableAllMove() { m_enableAllMove = true; }
    void disableAllMove() { m_enableAllMove = false; }
    bool isEnableAllMove() const { return m_enableAllMove; }

    /// Rotates the controlled objects (the manager and every object in
    /// all-move mode, else the active object and its descendants) about the
    /// manager's translation. Without all-move and active object: nothing.
    void rotate(const Matrix33<float>& rotation);
    /// Translates the controlled objects.
    void translate(const Vector3<float>& translation);
    /// Scales the controlled objects about the manager's translation.
    void scale(const Vector3<float>& scaling);

    /// Every object and the manager back to their saved transforms.
    void resetXform();
    /// The object `id` takes the manager's transform and its descendants
    /// follow, keeping their pose relative to it; when the object's matrix
    /// cannot be inverted the descendants stay as they are. Absent id:
    /// nothing.
    void resetXform(int id);
    /// A copy of the manager's transform.
    Xform xform() const;
    /// A copy of the object's transform; the identity when `id` is absent.
    Xform xform(int id) const;

    /// Recomputes the manager's box, centre and factors from all objects.
    void updateExternalCoords();

private:
    using ObjectMap = std::map<int, pre_order_iterator>;

    void insert_root();
    /// Widens the box by one object's external box; a box that is zero in
    /// all six components does not count.
    void update_normalize_parameters(const Vector3<float>& min_coord,
                                     const Vector3<float>& max_coord);
    /// Recomputes the box from every object of the tree.
    void update_normalize_parameters();
    /// Derives centre and factors from the current object box.
    void update_center_and_scale();

    /// The object a transform operation acts on first; null when there is
    /// none.
    ObjectBase* get_control_target();
    /// The pre-order range of the further objects a transform acts on.
    pre_order_iterator get_control_first_pointer() const;
    pre_order_iterator get_control_last_pointer() const;
    /// The manager's current translation; the argument is not used.
    Vector3<float> get_rotation_center(const ObjectBase* object) const;

    /// The map entry of `id`; end of the map when absent.
    ObjectMap::iterator find(int id) { return m_objectMap.find(id); }
    ObjectMap::const_iterator find(int id) const { return m_objectMap.find(id); }
    /// The map entry (smallest id) whose object is named `name`.
    ObjectMap::iterator findByName(const std::string& name);
    /// The id whose entry holds `node`; -1 when none.
    int idOfNode(const ObjectTree::tree_node* node) const;
    /// Removes the node at `position` with its subtree: the objects are
    /// deleted when asked, their ids removed, the active state released when
    /// the active node goes. Then recomputes the box.
    void eraseSubtree(pre_order_iterator position, bool delete_objects);

    bool m_hasActiveObject;
    bool m_enableAllMove;
    pre_order_iterator m_root;
    pre_order_iterator m_activeObject;
    ObjectMap m_objectMap;
    int m_currentObjectID;
};

} // namespace orvi
