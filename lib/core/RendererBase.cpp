/*
 * Gives renderers their defaults: hooks that do nothing, and an initialize that reaches a derived
 * class's overrides through virtual dispatch.
 */
#include "lib/core/RendererBase.h"

namespace orvi {

RendererBase::RendererBase() : m_name("unknown"), m_timer(), m_shading(true) {}

const char* RendererBase::className() const
{
    return "orvi::RendererBase";
}

RendererBase::~RendererBase() = default;

void RendererBase::initialize_projection() {}

void RendererBase::initialize_modelview() {}

void RendererBase::initialize()
{
    initialize_projection();
    initialize_modelview();
}

} // namespace orvi
