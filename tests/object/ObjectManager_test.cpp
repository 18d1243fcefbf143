/*
 * Checks a manager that keeps objects in a tree with itself as the root, gives them ids, and
 * maintains the union of their external boxes. Objects are reached by id, name, pointer or as the
 * active object, and the tests follow how inserting, changing and erasing affect those routes
 * together. Ownership is tracked by a static destruction counter in the box class, which the
 * fixture resets before each test. The later tests work on a small fixed tree and check which
 * objects a translation, rotation, scaling or reset reaches.
 */
#include "lib/object/ObjectManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using orvi::Matrix33;
using orvi::Matrix44;
using orvi::ObjectBase;
using orvi::ObjectManager;
using orvi::Xform;
using Vec = orvi::Vector3<float>;

// An object with a given external box that counts its destructions, so the
// tests see what the manager deletes; ASan sees what it leaks or deletes twice.
class Box : public ObjectBase {
public:
    // Both boxes get the same corners, so a test can predict the manager's union directly from the
    // constructor arguments.
    explicit Box(const Vec& min_coord = Vec(-1.0f), const Vec& max_coord = Vec(1.0f),
                 const std::string& name = "box")
        : ObjectBase(true)
    {
        setMinMaxObjectCoords(min_coord, max_coord);
        setMinMaxExternalCoords(min_coord, max_coord);
        setName(name);
    }
    ~Box() override { ++destroyed; }
    ObjectType objectType() const override { return Geometry; }

    static int destroyed;
};

int Box::destroyed = 0;

// The counter is static and outlives a single test. Objects destroyed at the end of one test would
// otherwise be counted in the next.
class ObjectManagerTest : public ::testing::Test {
protected:
    void SetUp() override { Box::destroyed = 0; }
};

void expectVec(const Vec& actual, const Vec& expected, const std::string& what)
{
    for (size_t i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(actual[i], expected[i]) << what << " axis " << i;
}

// Uses an absolute tolerance, as the matrices compared can be products whose zero entries carry
// rounding error. A relative comparison would reject a tiny value where 0 is expected.
void expectMatrix(const Matrix44<float>& actual, const Matrix44<float>& expected,
                  const std::string& what)
{
    for (size_t i = 0; i < 4; ++i)
        for (size_t j = 0; j < 4; ++j)
            EXPECT_NEAR(actual[i][j], expected[i][j], 1e-5) << what << " at " << i << "," << j;
}

// A quarter turn about z: (x, y, z) -> (-y, x, z).
const Matrix33<float> kQuarterTurn(0, -1, 0, 1, 0, 0, 0, 0, 1);

// The root counts as an object, so an empty manager reports one object while hasObject() is false.
// The object box starts inverted, with its minimum at 1000000 and its maximum at -1000000, so that
// the first box merged in replaces both corners.
TEST_F(ObjectManagerTest, NewManagerHasOnlyItsRoot)
{
    ObjectManager manager;
    EXPECT_STREQ(manager.className(), "orvi::ObjectManager");
    EXPECT_EQ(manager.objectType(), ObjectBase::Manager);
    EXPECT_EQ(manager.nobjects(), 1);
    EXPECT_FALSE(manager.hasObject());
    EXPECT_EQ(manager.object(), nullptr);
    EXPECT_EQ(manager.activeObjectID(), -1);
    EXPECT_EQ(manager.activeObject(), nullptr);
    EXPECT_TRUE(manager.isEnableAllMove());
    expectVec(manager.minObjectCoord(), Vec(1000000.0f), "min object");
    expectVec(manager.maxObjectCoord(), Vec(-1000000.0f), "max object");
    expectVec(manager.minExternalCoord(), Vec(-3.0f), "min external");
    expectVec(manager.maxExternalCoord(), Vec(3.0f), "max external");
    expectVec(manager.normalize(), Vec(0.0f), "normalize");
    // The root holds the manager itself and has no id.
    EXPECT_EQ(*manager.begin(), static_cast<ObjectBase*>(&manager));
    EXPECT_EQ(manager.objectID(&manager), -1);

    // With nothing to merge, the recomputation falls back to factor 1 and centre 0 instead of
    // deriving them from the inverted box. Before this call both still have their constructed
    // value of 0.
    manager.updateExternalCoords();
    expectVec(manager.normalize(), Vec(1.0f), "normalize after recomputation");
    expectVec(manager.objectCenter(), Vec(0.0f), "centre after recomputation");
}

// Ids start at 1 and keep rising after an erase, even after a complete one, so an old id can never
// come to mean a newer object. nobjects() includes the root, which makes it 4 after three inserts.
TEST_F(ObjectManagerTest, IdsIncreaseAndAreNeverReused)
{
    ObjectManager manager;
    EXPECT_EQ(manager.insert(new Box), 1);
    EXPECT_EQ(manager.insert(new Box), 2);
    EXPECT_EQ(manager.insert(2, new Box), 3);
    EXPECT_EQ(manager.nobjects(), 4);
    EXPECT_TRUE(manager.hasObject());

    manager.erase(3, true);
    EXPECT_EQ(manager.insert(new Box), 4);

    // The single bool is the delete flag of the overload that erases everything, not an id. Three
    // objects go here and one went before, so the counter reads 4.
    manager.erase(true);
    EXPECT_EQ(Box::destroyed, 4);
    EXPECT_EQ(manager.nobjects(), 1);
    EXPECT_EQ(manager.object(4), nullptr);
    EXPECT_EQ(manager.insert(new Box), 5);
    EXPECT_NE(manager.object(5), nullptr);
}

// The object box grows although the insert fails. The stray box is 4 wide on x and 2 on the other
// axes, and the factor is the same on all axes: the smallest quotient, 6/4 = 1.5.
TEST_F(ObjectManagerTest, InsertUnderAnAbsentParentAddsNothingButGrowsTheBox)
{
    ObjectManager manager;
    // Lives on the stack, which works because a refused object is not taken over. If the manager
    // kept it, its destructor would delete an object that was never allocated with new.
    Box stray(Vec(0.0f), Vec(4.0f, 2.0f, 2.0f));
    EXPECT_EQ(manager.insert(7, &stray), -1);
    EXPECT_EQ(manager.nobjects(), 1);
    EXPECT_EQ(manager.objectID(&stray), -1);
    expectVec(manager.minObjectCoord(), Vec(0.0f), "min object");
    expectVec(manager.maxObjectCoord(), Vec(4.0f, 2.0f, 2.0f), "max object");
    expectVec(manager.normalize(), Vec(1.5f), "normalize");
    // No id was used up.
    EXPECT_EQ(manager.insert(new Box), 1);

    // A null object is refused with -1 under the root and under an existing parent alike. Neither
    // call uses an id, so the next insert gets 2.
    EXPECT_EQ(manager.insert(nullptr), -1);
    EXPECT_EQ(manager.insert(1, nullptr), -1);
    EXPECT_EQ(manager.insert(new Box), 2);
}

// The factor is the external extent 6 over the largest extent of the union. In "two boxes" the
// union measures 5 by 3 by 3, which gives 6/5 = 1.2 on each axis. A box with both corners at zero,
// within a small tolerance, is skipped, so 5e-7 counts as zero. A point box at 2 is not skipped,
// and 6/0 gives infinity.
TEST_F(ObjectManagerTest, BoxIsTheUnionOfTheCountedExternalBoxes)
{
    const float inf = std::numeric_limits<float>::infinity();
    const Vec far(1000000.0f);
    struct Case {
        const char* name;
        std::vector<std::pair<Vec, Vec>> boxes;
        Vec min, max, normalize, center;
        // Inserting never sets the fallback factors that a recomputation
        // with nothing counted gives: they stay as constructed.
        bool counted;
    };
    const Case cases[] = {
        {"two boxes",
         {{Vec(-1.0f), Vec(1.0f)}, {Vec(0.0f), Vec(4.0f, 2.0f, 2.0f)}},
         Vec(-1.0f), Vec(4.0f, 2.0f, 2.0f), Vec(1.2f), Vec(1.5f, 0.5f, 0.5f), true},
        {"zero box ignored",
         {{Vec(0.0f), Vec(0.0f)}, {Vec(-2.0f), Vec(1.0f)}},
         Vec(-2.0f), Vec(1.0f), Vec(2.0f), Vec(-0.5f), true},
        {"only zero boxes",
         {{Vec(0.0f), Vec(0.0f)}, {Vec(5e-7f), Vec(-5e-7f)}},
         far, -far, Vec(1.0f), Vec(0.0f), false},
        {"point box", {{Vec(2.0f), Vec(2.0f)}}, Vec(2.0f), Vec(2.0f), Vec(inf), Vec(2.0f), true},
    };
    for (const Case& c : cases) {
        ObjectManager manager;
        for (const auto& box : c.boxes)
            manager.insert(new Box(box.first, box.second));
        // The same manager is checked twice, first with the box grown insert by insert and then
        // after a full recomputation. Both ways must give the same union.
        for (const bool recomputed : {false, true}) {
            const std::string what =
                std::string(c.name) + (recomputed ? " recomputed" : " inserted");
            if (recomputed)
                manager.updateExternalCoords();
            // True just for "only zero boxes" before the recomputation, where factors and centre
            // still have their constructed value of 0.
            const bool fallback = !c.counted && !recomputed;
            expectVec(manager.minObjectCoord(), c.min, what + " min");
            expectVec(manager.maxObjectCoord(), c.max, what + " max");
            expectVec(manager.normalize(), fallback ? Vec(0.0f) : c.normalize, what + " normalize");
            expectVec(manager.objectCenter(), fallback ? Vec(0.0f) : c.center, what + " centre");
            expectVec(manager.minExternalCoord(), Vec(-3.0f), what + " external min");
            expectVec(manager.maxExternalCoord(), Vec(3.0f), what + " external max");
        }
    }
}

// Growing a box cannot shrink it again, so an erase has to rebuild the union from the objects that
// remain. Without the wide box the extent drops from 5 to 2 and the factor rises from 1.2 to 3.
TEST_F(ObjectManagerTest, ErasingRecomputesTheBox)
{
    ObjectManager manager;
    manager.insert(new Box(Vec(-1.0f), Vec(1.0f)));
    const int wide = manager.insert(new Box(Vec(0.0f), Vec(4.0f, 2.0f, 2.0f)));
    manager.erase(wide, true);
    expectVec(manager.maxObjectCoord(), Vec(1.0f), "max after erase");
    expectVec(manager.normalize(), Vec(3.0f), "normalize after erase");
    manager.erase(true);
    expectVec(manager.normalize(), Vec(1.0f), "normalize when empty");
    expectVec(manager.objectCenter(), Vec(0.0f), "centre when empty");
}

// Two objects may share a name, in which case the lookup returns the one with the smaller id.
// Names must match in full: neither a prefix nor a trailing space is accepted.
TEST_F(ObjectManagerTest, NameLookupsActOnTheSmallestId)
{
    ObjectManager manager;
    Box* first = new Box(Vec(-1.0f), Vec(1.0f), "twin");
    Box* second = new Box(Vec(-1.0f), Vec(1.0f), "twin");
    manager.insert(first);
    manager.insert(second);
    EXPECT_EQ(manager.object("twin"), first);
    EXPECT_EQ(manager.object("twi"), nullptr);
    EXPECT_EQ(manager.object("twin "), nullptr);

    Box* replacement = new Box(Vec(-1.0f), Vec(1.0f), "other");
    // Replaces id 1 alone and deletes the object that was there. The new object has a different
    // name, so "twin" now leads to id 2.
    manager.change("twin", replacement, true);
    EXPECT_EQ(Box::destroyed, 1);
    EXPECT_EQ(manager.object(1), replacement);
    EXPECT_EQ(manager.object("twin"), second);

    manager.erase("twin", true);
    EXPECT_EQ(manager.object(2), nullptr);
    EXPECT_EQ(manager.object(), replacement);
    // An unknown name makes both calls do nothing. The count of 2 is the root and the replacement.
    manager.erase("absent", true);
    manager.change("absent", nullptr, true);
    EXPECT_EQ(manager.nobjects(), 2);
}

// A result of -1 has two meanings here: the parent is the root, which has no id, or the object is
// not in the tree. Callers cannot tell a top-level object from an absent one by this value.
TEST_F(ObjectManagerTest, ParentIdsAndObjectIds)
{
    ObjectManager manager;
    Box* top = new Box;
    Box* child = new Box;
    Box* grandchild = new Box;
    manager.insert(new Box);
    EXPECT_EQ(manager.insert(top), 2);
    EXPECT_EQ(manager.insert(2, child), 3);
    EXPECT_EQ(manager.insert(3, grandchild), 4);

    struct Case { const char* name; int id; int parent; };
    const Case byId[] = {{"top level", 1, -1}, {"top level", 2, -1}, {"child", 3, 2},
                         {"grandchild", 4, 3}, {"absent", 9, -1}, {"negative", -2, -1}};
    for (const Case& c : byId)
        EXPECT_EQ(manager.parentObjectID(c.id), c.parent) << c.name;

    EXPECT_EQ(manager.parentObjectID(child), 2);
    EXPECT_EQ(manager.parentObjectID(top), -1);
    Box outsider;
    EXPECT_EQ(manager.parentObjectID(&outsider), -1);
    EXPECT_EQ(manager.parentObjectID(static_cast<const ObjectBase*>(&manager)), -1);
    // The end iterator, the root's iterator and a default-constructed one are accepted and give
    // -1, so the lookup must check the iterator before climbing to a parent.
    EXPECT_EQ(manager.parentObjectID(manager.end()), -1);
    EXPECT_EQ(manager.parentObjectID(manager.begin()), -1);
    EXPECT_EQ(manager.parentObjectID(ObjectManager::pre_order_iterator()), -1);

    EXPECT_EQ(manager.objectID(grandchild), 4);
    EXPECT_EQ(manager.objectID(&outsider), -1);
    EXPECT_EQ(manager.objectID(nullptr), -1);
}

// Choosing an absent id returns false and leaves the earlier choice as it was, whether that was no
// object or id 2.
TEST_F(ObjectManagerTest, ActiveObject)
{
    ObjectManager manager;
    manager.insert(new Box);
    Box* second = new Box;
    manager.insert(second);
    EXPECT_FALSE(manager.setActiveObjectID(5));
    EXPECT_FALSE(manager.hasActiveObject());
    EXPECT_TRUE(manager.setActiveObjectID(2));
    EXPECT_TRUE(manager.hasActiveObject());
    EXPECT_EQ(manager.activeObjectID(), 2);
    EXPECT_EQ(manager.activeObject(), second);
    EXPECT_FALSE(manager.setActiveObjectID(5));
    EXPECT_EQ(manager.activeObjectID(), 2);

    // A replaced object stays active in its place.
    Box* replacement = new Box;
    manager.change(2, replacement, true);
    EXPECT_EQ(manager.activeObject(), replacement);

    manager.releaseActiveObject();
    EXPECT_EQ(manager.activeObjectID(), -1);
    EXPECT_EQ(manager.activeObject(), nullptr);
}

// Ids 1 -> 2 -> 3 in a chain, 4 beside 1.
struct Chain {
    // The manager owns the boxes it still holds when the chain is destroyed. The raw pointers
    // below serve for inspection and stay valid only until the manager deletes their boxes.
    ObjectManager manager;
    Box* top = new Box(Vec(-1.0f), Vec(1.0f), "top");
    Box* middle = new Box(Vec(-1.0f), Vec(1.0f), "middle");
    Box* leaf = new Box(Vec(-1.0f), Vec(1.0f), "leaf");
    // Lies inside the other boxes, so the union's maximum stays at 1 while the chain exists and
    // falls to 0.5 once it is erased.
    Box* beside = new Box(Vec(0.0f), Vec(0.5f), "beside");
    Chain()
    {
        // The order of the inserts fixes the ids. A parent must already be present, because
        // inserting under an absent id adds nothing.
        manager.insert(top);
        manager.insert(1, middle);
        manager.insert(2, leaf);
        manager.insert(beside);
    }
};

// Looks for traces of the erased chain along several routes: ids, active object, parent lookup,
// the box and transforms. It leaves the manager with all-move switched off, so a caller must not
// expect later transforms to reach every object.
void expectOnlyBesideRemains(ObjectManager& manager, Box* beside, const std::string& what)
{
    for (int id = 1; id <= 3; ++id)
        EXPECT_EQ(manager.object(id), nullptr) << what << " id " << id;
    EXPECT_EQ(manager.object(4), beside) << what;
    EXPECT_EQ(manager.nobjects(), 2) << what;
    EXPECT_FALSE(manager.hasActiveObject()) << what;
    EXPECT_EQ(manager.activeObjectID(), -1) << what;
    EXPECT_EQ(manager.activeObject(), nullptr) << what;
    EXPECT_FALSE(manager.setActiveObjectID(3)) << what;
    EXPECT_EQ(manager.parentObjectID(3), -1) << what;
    expectVec(manager.maxObjectCoord(), Vec(0.5f), what + " box");
    // Transforms of the erased ids reach nothing.
    manager.resetXform(2);
    // With all-move off, a translation goes to the active object and its descendants. There should
    // be none, so a leftover reference to an erased object would be used here.
    manager.disableAllMove();
    manager.translate(Vec(1.0f));
    expectVec(beside->translation(), Vec(0.0f), what + " untouched");
}

// The active object is in turn a descendant deep in the erased subtree, its middle, and the erased
// object itself. Each case must release the active state, as the object it refers to has left the
// tree.
TEST_F(ObjectManagerTest, ErasingAnObjectTakesItsDescendantsAndActiveStateWithIt)
{
    {
        Chain chain;
        chain.manager.setActiveObjectID(3);
        chain.manager.erase(1, true);
        EXPECT_EQ(Box::destroyed, 3);
        expectOnlyBesideRemains(chain.manager, chain.beside, "erase by id");
    }
    // Leaving the block destroyed the chain and with it the last box, which raised the counter
    // again, so it restarts from 0.
    Box::destroyed = 0;
    {
        Chain chain;
        chain.manager.setActiveObjectID(2);
        chain.manager.erase("top", false);
        EXPECT_EQ(Box::destroyed, 0);
        expectOnlyBesideRemains(chain.manager, chain.beside, "erase by name, kept");
        // Erasing without deletion hands the whole subtree back, descendants included, and the
        // test has to delete the three boxes itself.
        delete chain.top;
        delete chain.middle;
        delete chain.leaf;
    }
    Box::destroyed = 0;
    {
        Chain chain;
        chain.manager.setActiveObjectID(1);
        chain.manager.eraseActiveObject();
        EXPECT_EQ(Box::destroyed, 3);
        expectOnlyBesideRemains(chain.manager, chain.beside, "erase active");
        // With no active object left, a second call changes nothing: the root and one box remain.
        chain.manager.eraseActiveObject();
        EXPECT_EQ(chain.manager.nobjects(), 2);
    }
}

// The active state is released only if the active object lies in the erased subtree. Here it is
// the parent of the erased leaf, so it stays. The count of 4 is the root and three boxes.
TEST_F(ObjectManagerTest, ErasingALeafKeepsTheActiveParent)
{
    Chain chain;
    chain.manager.setActiveObjectID(2);
    chain.manager.erase(3, true);
    EXPECT_EQ(Box::destroyed, 1);
    EXPECT_EQ(chain.manager.activeObject(), chain.middle);
    EXPECT_EQ(chain.manager.nobjects(), 4);
}

// The box must survive two moments: the erase without deletion, and the manager's destructor,
// which would delete it if it were still in the tree. The second counter check therefore comes
// after the inner block.
TEST_F(ObjectManagerTest, ErasingEverythingReleasesTheActiveObject)
{
    Box* kept = new Box;
    {
        ObjectManager manager;
        manager.insert(kept);
        manager.setActiveObjectID(1);
        manager.erase(false);
        EXPECT_EQ(Box::destroyed, 0);
        EXPECT_EQ(manager.activeObject(), nullptr);
        EXPECT_EQ(manager.activeObjectID(), -1);
        EXPECT_EQ(manager.objectID(kept), -1);
    }
    EXPECT_EQ(Box::destroyed, 0);
    delete kept;
}

// The five are the four boxes of the chain and one added under id 4, so nested objects are deleted
// as well.
TEST_F(ObjectManagerTest, DestructorDeletesEveryObject)
{
    {
        Chain chain;
        chain.manager.insert(4, new Box);
    }
    EXPECT_EQ(Box::destroyed, 5);
}

TEST_F(ObjectManagerTest, ChangeKeepsTheIdAndThePose)
{
    ObjectManager manager;
    Box* old = new Box;
    manager.insert(old);
    old->translate(Vec(1.0f, 2.0f, 3.0f));
    old->rotate(kQuarterTurn, Vec(0.0f));

    Box* fresh = new Box(Vec(-2.0f), Vec(2.0f), "fresh");
    // Taken before the change as the reference value. The translation (1, 2, 3) turned about the
    // origin gives (-2, 1, 3), together with a quarter turn that the new object must adopt.
    const Xform pose = old->xform();
    manager.change(1, fresh, false);
    EXPECT_EQ(Box::destroyed, 0);
    EXPECT_EQ(manager.object(1), fresh);
    EXPECT_EQ(manager.objectID(fresh), 1);
    expectMatrix(fresh->xform(), pose, "pose");
    expectVec(manager.maxObjectCoord(), Vec(2.0f), "box follows the new object");
    // The change was made without deletion, so the replaced object belongs to the test again. This
    // raises the counter to 1, the value still expected after the change to itself.
    delete old;

    // Changing an object to itself with deletion asked must not delete it.
    manager.change(1, fresh, true);
    EXPECT_EQ(Box::destroyed, 1);
    EXPECT_EQ(manager.object(1), fresh);

    // With an absent id the new object is not taken over, and the delete flag does not apply to
    // it, so the test deletes it. A null replacement leaves the present object in place.
    Box* unused = new Box;
    manager.change(9, unused, true);
    manager.change(1, nullptr, true);
    EXPECT_EQ(manager.object(1), fresh);
    delete unused;
}

// Rotation and scaling use the manager's translation as their centre, not the origin or the
// object's own position. An object sitting at that point keeps its translation and changes only in
// orientation or scale.
TEST_F(ObjectManagerTest, AllMoveActsOnTheManagerAndEveryObject)
{
    Chain chain;
    ObjectManager& manager = chain.manager;
    chain.beside->translate(Vec(2.0f, 0.0f, 0.0f));
    manager.translate(Vec(1.0f, 0.0f, 0.0f));
    expectVec(manager.xform().translation(), Vec(1.0f, 0.0f, 0.0f), "manager");
    expectVec(chain.leaf->translation(), Vec(1.0f, 0.0f, 0.0f), "leaf");
    expectVec(chain.beside->translation(), Vec(3.0f, 0.0f, 0.0f), "beside");

    // About the manager's translation (1, 0, 0).
    manager.rotate(kQuarterTurn);
    expectVec(manager.xform().translation(), Vec(1.0f, 0.0f, 0.0f), "manager turned");
    expectVec(chain.top->translation(), Vec(1.0f, 0.0f, 0.0f), "top turned");
    expectVec(chain.beside->translation(), Vec(1.0f, 2.0f, 0.0f), "beside turned");
    EXPECT_NEAR(chain.leaf->xform()[1][0], 1.0f, 1e-6);

    // The offset (0, 2, 0) scales to (0, 6, 0). The scaling is applied after the earlier rotation,
    // so entry [1][0] is multiplied by the y factor and becomes 3. The other order would give 2.
    manager.scale(Vec(2.0f, 3.0f, 1.0f));
    expectVec(chain.beside->translation(), Vec(1.0f, 6.0f, 0.0f), "beside scaled");
    expectVec(manager.xform().translation(), Vec(1.0f, 0.0f, 0.0f), "manager scaled");
    EXPECT_NEAR(chain.middle->xform()[1][0], 3.0f, 1e-6);
}

// With all-move off, the manager's transforms reach the active object and what lies below it. The
// manager itself, the parent and the siblings keep their poses.
TEST_F(ObjectManagerTest, WithoutAllMoveOnlyTheActiveSubtreeMoves)
{
    Chain chain;
    ObjectManager& manager = chain.manager;
    manager.disableAllMove();
    EXPECT_FALSE(manager.isEnableAllMove());

    // No active object: nothing moves.
    manager.translate(Vec(1.0f));
    manager.rotate(kQuarterTurn);
    manager.scale(Vec(2.0f));
    expectMatrix(chain.top->xform(), Xform(), "top without active object");
    expectMatrix(manager.xform(), Xform(), "manager without active object");

    manager.setActiveObjectID(2);
    manager.translate(Vec(0.0f, 0.0f, 5.0f));
    manager.rotate(kQuarterTurn);
    const struct {
        const char* name;
        ObjectBase* object;
        bool moved;
    } cases[] = {{"manager", &manager, false}, {"top", chain.top, false},
                 {"middle", chain.middle, true}, {"leaf", chain.leaf, true},
                 {"beside", chain.beside, false}};
    // The shift runs along z, which a quarter turn about z leaves at (0, 0, 5). The rotation is
    // therefore read from matrix entry [1][0] instead, which goes from 0 to 1.
    for (const auto& c : cases) {
        expectVec(c.object->translation(), c.moved ? Vec(0.0f, 0.0f, 5.0f) : Vec(0.0f),
                  c.name);
        EXPECT_NEAR(c.object->xform()[1][0], c.moved ? 1.0f : 0.0f, 1e-6) << c.name;
    }

    // A leaf has no further objects.
    manager.setActiveObjectID(3);
    manager.translate(Vec(1.0f, 0.0f, 0.0f));
    expectVec(chain.leaf->translation(), Vec(1.0f, 0.0f, 5.0f), "leaf");
    expectVec(chain.middle->translation(), Vec(0.0f, 0.0f, 5.0f), "middle");
    expectVec(chain.beside->translation(), Vec(0.0f), "beside");
}

// No transform was saved before the first reset, so the manager and its objects return to the
// identity.
TEST_F(ObjectManagerTest, ResettingTransforms)
{
    Chain chain;
    ObjectManager& manager = chain.manager;
    manager.translate(Vec(1.0f, 2.0f, 3.0f));
    manager.rotate(kQuarterTurn);
    manager.resetXform();
    for (ObjectBase* o : {static_cast<ObjectBase*>(&manager),
                          static_cast<ObjectBase*>(chain.top), static_cast<ObjectBase*>(chain.leaf),
                          static_cast<ObjectBase*>(chain.beside)})
        expectMatrix(o->xform(), Xform(), o->name() + " reset");

    // The active object: its saved transform, then the manager's in front.
    chain.middle->translate(Vec(0.0f, 4.0f, 0.0f));
    chain.middle->saveXform();
    // Moves the object away from its saved (0, 4, 0). The reset must discard this move and put the
    // manager's (1, 0, 0) in front, which gives (1, 4, 0).
    chain.middle->translate(Vec(9.0f));
    manager.translate(Vec(1.0f, 0.0f, 0.0f));
    manager.setActiveObjectID(2);
    manager.resetActiveObjectXform();
    expectVec(chain.middle->translation(), Vec(1.0f, 4.0f, 0.0f), "active reset");
    expectVec(chain.top->translation(), Vec(1.0f, 0.0f, 0.0f), "others keep theirs");

    // An absent id gives the identity rather than an error.
    expectMatrix(manager.xform(9), Xform(), "xform of an absent id");
    expectMatrix(manager.xform(2), chain.middle->xform(), "xform by id");
}

TEST_F(ObjectManagerTest, ResettingOneObjectCarriesItsDescendants)
{
    Chain chain;
    ObjectManager& manager = chain.manager;
    // The qualified call moves the manager alone. Its own translate() would pass the shift on to
    // the objects, because all-move is on by default.
    chain.manager.XformControl::translate(Vec(5.0f, 0.0f, 0.0f));
    // Objects hold their poses independently of their parents, so moving one directly does not
    // move its descendants. The leaf is therefore placed separately, at (0, 0, 2) relative to the
    // middle box.
    chain.middle->translate(Vec(0.0f, 1.0f, 0.0f));
    chain.leaf->translate(Vec(0.0f, 1.0f, 2.0f));
    chain.beside->translate(Vec(7.0f));

    // The middle box takes the manager's (5, 0, 0), and the leaf keeps its relative offset (0, 0,
    // 2), which gives (5, 0, 2).
    manager.resetXform(2);
    expectMatrix(chain.middle->xform(), manager.xform(), "object takes the manager's pose");
    expectVec(chain.leaf->translation(), Vec(5.0f, 0.0f, 2.0f), "descendant follows");
    expectVec(chain.beside->translation(), Vec(7.0f), "others stay");
    expectVec(chain.top->translation(), Vec(0.0f), "parent stays");

    // A singular pose gives no relative pose to keep: the descendants stay
    // as they were instead of turning non-finite.
    chain.middle->scale(Vec(0.0f, 1.0f, 1.0f), Vec(0.0f));
    manager.resetXform(2);
    expectMatrix(chain.middle->xform(), manager.xform(), "singular object reset");
    expectVec(chain.leaf->translation(), Vec(5.0f, 0.0f, 2.0f), "descendant kept");
    // The translation check covers three entries. A failed inversion could spread NaN or infinity
    // anywhere in the matrix, so each of the sixteen entries is tested.
    for (size_t i = 0; i < 4; ++i)
        for (size_t j = 0; j < 4; ++j)
            EXPECT_TRUE(std::isfinite(chain.leaf->xform()[i][j]));
}

} // namespace
