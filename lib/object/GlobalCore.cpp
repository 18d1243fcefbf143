/*
 * Creates, resets and releases the one set of scene managers that the program reaches through
 * static members. GlobalCore instances therefore share a single core: constructing another
 * replaces it, and destroying any instance releases it. create_core() has to run before the
 * pointers are used.
 */
#include "lib/object/GlobalCore.h"

#include "lib/core/Camera.h"
#include "lib/core/IDManager.h"
#include "lib/core/Message.h"
#include "lib/core/RendererManager.h"
#include "lib/object/ObjectManager.h"

#include <new>

namespace orvi {

int GlobalCore::argc = 0;
char** GlobalCore::argv = nullptr;
int GlobalCore::target = 0;
Camera* GlobalCore::camera = nullptr;
ObjectManager* GlobalCore::object_manager = nullptr;
RendererManager* GlobalCore::renderer_manager = nullptr;
IDManager* GlobalCore::id_manager = nullptr;

namespace {

// The pointer is taken by reference so that the static member itself becomes null, which lets
// clear_core() run again without a second delete.
template <typename T>
void release(T*& pointer)
{
    if (pointer) {
        delete pointer;
        pointer = nullptr;
    }
}

} // namespace

GlobalCore::GlobalCore(int argc, char** argv)
{
    create_core(argc, argv);
}

const char* GlobalCore::className() const
{
    return "orvi::GlobalCore";
}

GlobalCore::~GlobalCore()
{
    clear_core();
}

void GlobalCore::create_core(int argc, char** argv)
{
    // A second creation replaces the first core instead of leaking it.
    clear_core();
    GlobalCore::argc = argc;
    GlobalCore::argv = argv;
    target = 0;

    // new (std::nothrow) returns null when allocation fails, which the checks below depend on.
    // After a failure the members created earlier stay held, and the later ones are still null
    // from clear_core().
    camera = new (std::nothrow) Camera(true);
    if (!camera) {
        ORVI_ERROR("Cannot allocate memory for the camera.");
        return;
    }
    object_manager = new (std::nothrow) ObjectManager();
    if (!object_manager) {
        ORVI_ERROR("Cannot allocate memory for the object manager.");
        return;
    }
    renderer_manager = new (std::nothrow) RendererManager();
    if (!renderer_manager) {
        ORVI_ERROR("Cannot allocate memory for the renderer manager.");
        return;
    }
    id_manager = new (std::nothrow) IDManager();
    if (!id_manager) {
        ORVI_ERROR("Cannot allocate memory for the ID manager.");
        return;
    }
}

void GlobalCore::clear_core()
{
    release(camera);
    release(object_manager);
    release(renderer_manager);
    release(id_manager);
}

void GlobalCore::reset_core()
{
    if (object_manager) {
        if (object_manager->hasActiveObject())
            object_manager->resetActiveObjectXform();
        else
            object_manager->resetXform();
    }
    if (camera)
        camera->resetXform();
}

} // namespace orvi
