// A camera with every field the messages and the serializer carry set away
// from its default, shared by their tests.
#pragma once

#include "lib/core/Camera.h"

namespace servertest {

/// Sets every serialized field of `camera` to a value of its own; the
/// projection type is one no enumerator names.
inline void setEveryField(orvi::Camera& camera)
{
    camera.set(orvi::Vector3<float>(10.0f, -20.0f, 30.5f), orvi::Vector3<float>(1.5f, 2.0f, 0.75f),
               orvi::Matrix33<float>(0.5f, -0.25f, 1.5f, 2.0f, 3.0f, 4.0f, -1.0f, 0.125f, 7.0f));
    camera.setProjectionType(static_cast<orvi::Camera::ProjectionType>(7));
    camera.setPosition(orvi::Vector3<float>(1.0f, 2.0f, 3.0f));
    camera.setUpVector(orvi::Vector3<float>(0.0f, 1.0f, 0.5f));
    camera.setLookAt(orvi::Vector3<float>(-1.0f, -2.0f, -3.0f));
    camera.setFieldOfView(30.0f);
    camera.setBack(1500.0f);
    camera.setFront(0.5f);
    camera.setRight(6.0f);
    camera.setLeft(-6.0f);
    camera.setBottom(-4.0f);
    camera.setTop(4.0f);
    camera.setWindowSize(4294967297u, 1080);
}

} // namespace servertest
