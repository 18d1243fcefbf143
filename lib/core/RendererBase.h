// Base of renderers: a name, a timer and a shading flag, with the hooks that
// set up the projection and the modelview before drawing.
#pragma once

#include "lib/core/Timer.h"

#include <string>

namespace orvi {

class RendererBase {
public:
    /// Name "unknown", both timer stamps zero, shading on.
    RendererBase();

    virtual const char* className() const;
    virtual ~RendererBase();
    /// Draws with the renderer; each derived renderer defines it.
    virtual void exec() = 0;
    /// Sets up the projection; nothing here.
    virtual void initialize_projection();
    /// Sets up the modelview; nothing here.
    virtual void initialize_modelview();

    void setName(const std::string& name) { m_name = name; }
    const std::string& name() const { return m_name; }

    Timer& timer() { return m_timer; }
    const Timer& timer() const { return m_timer; }

    bool isShading() const { return m_shading; }
    void enableShading() const { m_shading = true; }
    void disableShading() const { m_shading = false; }

    /// initialize_projection, then initialize_modelview.
    void initialize();

private:
    std::string m_name;
    Timer m_timer;
    mutable bool m_shading;
};

} // namespace orvi
