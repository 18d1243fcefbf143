// The scene core of a program, held in static members: its arguments, the
// camera, the object manager, the renderer manager and the ID manager. All
// pointers are null until a core is created; the core owns what they hold.
#pragma once

namespace orvi {

class Camera;
class IDManager;
class ObjectManager;
class RendererManager;

class GlobalCore {
public:
    /// create_core(argc, argv).
    GlobalCore(int argc, char** argv);
    GlobalCore(const GlobalCore&) = delete;
    GlobalCore& operator=(const GlobalCore&) = delete;

    virtual const char* className() const;
    /// clear_core().
    virtual ~GlobalCore();

    /// Stores the arguments (not copied), sets target to 0, releases any core
    /// already held, then creates the camera (collision on), the object
    /// manager, the renderer manager and the ID manager in this order. A
    /// creation that fails is reported and nothing further is created.
    static void create_core(int argc, char** argv);
    /// Deletes the camera, object manager, renderer manager and ID manager
    /// that are held, in this order, and nulls their pointers.
    static void clear_core();
    /// Resets the active object (or, without one, every object and the
    /// object manager) and the camera to their saved transforms; a missing
    /// member is passed over.
    static void reset_core();

    static int argc;
    static char** argv;
    /// Set by create_core; nothing reads it.
    static int target;
    static Camera* camera;
    static ObjectManager* object_manager;
    static RendererManager* renderer_manager;
    static IDManager* id_manager;
};

} // namespace orvi
