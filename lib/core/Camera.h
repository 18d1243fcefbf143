// The viewer's camera: projection type, eye position, up vector and look-at
// point (each an initial and a current value), field of view, the planes of
// the view volume and the window size. As a controllable transform, turning,
// moving or scaling it moves the current eye, up vector and look-at with it.
#pragma once

#include "lib/core/Matrix33.h"
#include "lib/core/Matrix44.h"
#include "lib/core/Vector2.h"
#include "lib/core/Vector3.h"
#include "lib/core/XformControl.h"

#include <cstddef>
#include <cstdint>

namespace orvi {

class Camera : public XformControl {
public:
    /// 0 is a perspective projection; every other value counts as parallel
    /// and is carried unchanged.
    enum ProjectionType : std::int32_t { Perspective = 0, Parallel = 1 };

    /// Identity current and initial transforms, every field at its default:
    /// perspective, eye (0, 0, 12), up (0, 1, 0), look-at (0, 0, 0), field of
    /// view 45, front 1, back 2000, left -5, right 5, bottom -5, top 5,
    /// window 512 x 512.
    explicit Camera(bool collision);

    virtual const char* className() const override;
    virtual ~Camera() override;
    /// Every field back to its default; the transform and the collision flag
    /// stay as they are.
    virtual void initialize();

    /// The setters store their argument; the vector setters write the current
    /// values, never the initial ones. Nothing is derived or checked.
    void setProjectionType(ProjectionType type) { m_projectionType = type; }
    void setPosition(const Vector3<float>& position) { m_position = position; }
    void setUpVector(const Vector3<float>& upVector) { m_upVector = upVector; }
    void setLookAt(const Vector3<float>& lookAt) { m_lookAt = lookAt; }
    void setFieldOfView(float fieldOfView) { m_fieldOfView = fieldOfView; }
    void setFront(float front) { m_front = front; }
    void setBack(float back) { m_back = back; }
    void setLeft(float left) { m_left = left; }
    void setRight(float right) { m_right = right; }
    void setBottom(float bottom) { m_bottom = bottom; }
    void setTop(float top) { m_top = top; }
    void setWindowSize(std::size_t width, std::size_t height)
    {
        m_windowWidth = width;
        m_windowHeight = height;
    }

    ProjectionType projectionType() const { return m_projectionType; }
    bool isPerspective() const { return m_projectionType == Perspective; }
    /// The current eye position, up vector (not normalised) and look-at.
    const Vector3<float>& position() const { return m_position; }
    const Vector3<float>& upVector() const { return m_upVector; }
    const Vector3<float>& lookAt() const { return m_lookAt; }
    /// The opening angle of the perspective view, in degrees.
    float fieldOfView() const { return m_fieldOfView; }
    float front() const { return m_front; }
    float back() const { return m_back; }
    float left() const { return m_left; }
    float right() const { return m_right; }
    float bottom() const { return m_bottom; }
    float top() const { return m_top; }
    /// The window size in pixels.
    std::size_t windowWidth() const { return m_windowWidth; }
    std::size_t windowHeight() const { return m_windowHeight; }
    /// The window centre in pixels: (width · 0.5, height · 0.5).
    Vector2<float> lookAtInDevice() const;

    /// The initial transform back, then the current eye, up vector and
    /// look-at back to their initial values.
    void resetXform();
    /// The transform operation of the same name, then update_up_at_from.
    void rotate(const Matrix33<float>& rotation);
    void translate(const Vector3<float>& translation);
    void scale(const Vector3<float>& scaling);
    /// Recomputes the current values from the initial ones and the current
    /// transform, with S its scaledRotation and t its translation:
    /// look-at = t + initial look-at, eye = S · (initial eye − initial
    /// look-at) + look-at, up = S · initial up.
    void update_up_at_from();

    /// The camera keeps no projection or model-view matrix of its own: both
    /// are the zero matrix, and so are the flat forms.
    Matrix44<float> projectionMatrix() const;
    Matrix44<float> modelViewMatrix() const;
    void getProjectionMatrix(float matrix[16]) const;
    void getModelViewMatrix(float matrix[16]) const;

    /// The combined matrix of the column-major projection `projection` and
    /// model-view `modelView` into `combined` (column-major). Only elements
    /// 0, 5, 10 and 14 of the projection are read; row 3 is minus row 2 of
    /// the model-view for a perspective camera, (0, 0, 0, 1) otherwise.
    /// `combined` may be either input array.
    void getProjectionModelViewMatrix(const float projection[16], const float modelView[16],
                                      float combined[16]) const;
    void getCombinedMatrix(const float projection[16], const float modelView[16],
                           float combined[16]) const;
    /// The combined matrix of the camera's (zero) projection and model-view:
    /// all zeros, but for element 15 = 1 when the camera is not perspective.
    void getProjectionModelViewMatrix(float combined[16]) const;
    void getCombinedMatrix(float combined[16]) const;
    /// The same combined matrix, row-major (the transpose of the flat form).
    Matrix44<float> projectionModelViewMatrix() const;

    /// Window coordinates of an object point through the combined matrix,
    /// the window origin at (0, 0); the depth (0 to 1 inside the view
    /// volume) goes to `depth` when it is not null. A parallel camera maps
    /// every point to the window centre at depth 0.5; a perspective camera
    /// divides by zero and gives non-finite values.
    Vector2<float> projectObjectToWindow(float x, float y, float z,
                                         float* depth = nullptr) const;
    Vector2<float> projectObjectToWindow(const Vector3<float>& point,
                                         float* depth = nullptr) const;

    /// Point transforms between object, camera and world coordinates, with V
    /// the viewing matrix of the current eye, up vector and look-at, and M
    /// the (zero) model-view matrix; no division by the fourth component.
    /// A singular V or M gives non-finite results where it is inverted, so
    /// the two transforms that invert M never give finite values.
    Vector3<float> projectObjectToCamera(const Vector3<float>& point) const; // M · p
    Vector3<float> projectCameraToObject(const Vector3<float>& point) const; // M⁻¹ · p
    Vector3<float> projectWorldToCamera(const Vector3<float>& point) const;  // V · p
    Vector3<float> projectCameraToWorld(const Vector3<float>& point) const;  // V⁻¹ · p
    Vector3<float> projectWorldToObject(const Vector3<float>& point) const;  // M⁻¹ · V · p
    Vector3<float> projectObjectToWorld(const Vector3<float>& point) const;  // V⁻¹ · M · p

    /// (0, 0, 0), whatever the arguments.
    Vector3<float> projectWindowToObject(const Vector2<float>& point, float depth) const;
    Vector3<float> projectWindowToCamera(const Vector2<float>& point, float depth) const;
    /// The initial eye taken through the current transform (scaledRotation ·
    /// initial eye + translation); the arguments are not used.
    Vector3<float> projectWindowToWorld(const Vector2<float>& point, float depth) const;

private:
    void setDefaults();
    Matrix44<float> viewingMatrix() const;

    ProjectionType m_projectionType;
    Vector3<float> m_initialPosition;
    Vector3<float> m_initialUpVector;
    Vector3<float> m_initialLookAt;
    Vector3<float> m_position;
    Vector3<float> m_upVector;
    Vector3<float> m_lookAt;
    float m_fieldOfView;
    float m_front;
    float m_back;
    float m_left;
    float m_right;
    float m_bottom;
    float m_top;
    std::size_t m_windowWidth;
    std::size_t m_windowHeight;
};

} // namespace orvi
