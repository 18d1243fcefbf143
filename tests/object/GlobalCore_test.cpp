/*
 * Checks the lifetime and the reset of the scene core, which is reached through static pointers on
 * GlobalCore. Constructing a core fills the pointers, creating another replaces what they point
 * to, and destruction sets them back to null. Because this state is global, each test holds its
 * core in a local variable, so that the next one starts without a core.
 */
#include "lib/core/Camera.h"
#include "lib/object/GlobalCore.h"
#include "lib/core/IDManager.h"
#include "lib/core/RendererManager.h"
#include "lib/object/ObjectManager.h"

#include <gtest/gtest.h>

namespace {

using orvi::Camera;
using orvi::GlobalCore;
using orvi::ObjectBase;
using orvi::ObjectManager;
using orvi::Xform;
using Vec = orvi::Vector3<float>;

// A minimal object to insert into the manager, adding no behaviour beyond its type.
class Box : public ObjectBase {
public:
    Box() : ObjectBase(true) {}
    ObjectType objectType() const override { return Geometry; }
};

void expectVec(const Vec& actual, const Vec& expected, const char* what)
{
    for (size_t i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(actual[i], expected[i]) << what << " axis " << i;
}

void expectNoCore()
{
    EXPECT_EQ(GlobalCore::camera, nullptr);
    EXPECT_EQ(GlobalCore::object_manager, nullptr);
    EXPECT_EQ(GlobalCore::renderer_manager, nullptr);
    EXPECT_EQ(GlobalCore::id_manager, nullptr);
}

TEST(GlobalCore, BuildsAndReleasesTheSceneCore)
{
    // The samplers' fallback camera pointer is null until a core is built.
    expectNoCore();

    // A writable array, because argv has type char** and a string literal cannot be used for it.
    // The core keeps the args pointer itself, so args is declared outside the block and outlives
    // the core.
    char name[] = "program";
    char* args[] = {name, nullptr};
    {
        GlobalCore core(1, args);
        EXPECT_STREQ(core.className(), "orvi::GlobalCore");
        EXPECT_EQ(GlobalCore::argc, 1);
        EXPECT_EQ(GlobalCore::argv, args);
        EXPECT_EQ(GlobalCore::target, 0);
        ASSERT_NE(GlobalCore::camera, nullptr);
        EXPECT_TRUE(GlobalCore::camera->canCollision());
        ASSERT_NE(GlobalCore::object_manager, nullptr);
        EXPECT_FALSE(GlobalCore::object_manager->hasObject());
        ASSERT_NE(GlobalCore::renderer_manager, nullptr);
        ASSERT_NE(GlobalCore::id_manager, nullptr);

        // A second creation replaces the core; the first one's members are
        // deleted, not leaked (the leak checker sees them otherwise).
        GlobalCore::object_manager->insert(new Box);
        GlobalCore::create_core(1, args);
        EXPECT_FALSE(GlobalCore::object_manager->hasObject());
    }
    expectNoCore();
    // Clearing twice, and resetting with no core, must both cope with null pointers.
    GlobalCore::clear_core();
    expectNoCore();
    GlobalCore::reset_core();
}

TEST(GlobalCore, ResetWithAnActiveObjectResetsOnlyThatObjectAndTheCamera)
{
    GlobalCore core(0, nullptr);
    ObjectManager& objects = *GlobalCore::object_manager;
    Box* active = new Box;
    Box* other = new Box;
    objects.insert(active);
    objects.insert(other);
    // Moving the manager moves the objects inserted in it, so both boxes now stand at x = 1.
    objects.translate(Vec(1.0f, 0.0f, 0.0f));
    GlobalCore::camera->translate(Vec(0.0f, 2.0f, 0.0f));
    objects.setActiveObjectID(1);

    GlobalCore::reset_core();
    // Saved identity composed with the manager's transform.
    expectVec(active->translation(), Vec(1.0f, 0.0f, 0.0f), "active");
    expectVec(other->translation(), Vec(1.0f, 0.0f, 0.0f), "other untouched");
    expectVec(objects.xform().translation(), Vec(1.0f, 0.0f, 0.0f), "manager untouched");
    expectVec(GlobalCore::camera->translation(), Vec(0.0f), "camera");
    expectVec(GlobalCore::camera->position(), Vec(0.0f, 0.0f, 12.0f), "camera eye");

    objects.translate(Vec(0.0f, 0.0f, 3.0f));
    // With no active object the reset reaches the manager and all its objects, which undoes both
    // the move along x and the later one along z.
    objects.releaseActiveObject();
    GlobalCore::reset_core();
    // The casts give the list one element type; a manager pointer and box pointers would not
    // deduce to a common one.
    for (const ObjectBase* o : {static_cast<const ObjectBase*>(&objects),
                                static_cast<const ObjectBase*>(active),
                                static_cast<const ObjectBase*>(other)})
        expectVec(o->translation(), Vec(0.0f), "reset without active object");
}

} // namespace
