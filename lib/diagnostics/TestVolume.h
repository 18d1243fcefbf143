// Diagnostic mapper: prepares the samplers' particle densities for a volume,
// then for single-precision values self-tests every cell's volume against an
// independent reference, and for the other value types generates particles
// cell by cell, serially, without synthesizer, crop or opacity test.
#pragma once

#include "lib/core/ValueArray.h"
#include "lib/mapper/MapperBase.h"
#include "lib/object/PointObject.h"

#include <cstddef>
#include <vector>

namespace orvi {

class Camera;
class TransferFunction;
class UnstructuredVolumeObject;
class VolumeObjectBase;

/// A mapper that is its own point object. The value constructors run exec
/// at once; the volume and the camera must outlive the call that uses them.
class TestVolume : public MapperBase, public PointObject {
public:
    /// Subpixel level 1, sampling step 1, object depth 0, no camera.
    TestVolume();
    TestVolume(const VolumeObjectBase* volume, size_t subpixelLevel, float samplingStep,
               const TransferFunction& transferFunction, float objectDepth);
    TestVolume(const Camera* camera, const VolumeObjectBase* volume, size_t subpixelLevel,
               float samplingStep, const TransferFunction& transferFunction, float objectDepth);

    /// "orvi::TestVolume", through either base.
    const char* className() const override;
    ~TestVolume() override;

    /// The object's point-object part, or null (after a report) for a null
    /// input or one that is no volume. A structured volume, or a global camera
    /// without pixels, is left unmapped; an attached camera without pixels is
    /// reported and left unmapped.
    PointObject* exec(const ObjectBase* object) override;

    void attachCamera(const Camera* camera) { m_camera = camera; }
    void setSubpixelLevel(size_t level) { m_subpixel_level = level; }
    void setSamplingStep(float step) { m_sampling_step = step; }
    void setObjectDepth(float depth) { m_object_depth = depth; }
    size_t subpixelLevel() const { return m_subpixel_level; }
    float samplingStep() const { return m_sampling_step; }
    float objectDepth() const { return m_object_depth; }
    /// Particle density per opacity-table entry of the last mapping.
    const ValueArray<float>& densityMap() const { return m_density_map; }

    /// The exact volume of every cell as its class maps it (for a quadratic
    /// cell whose det J keeps one sign), computed in double without the
    /// cells' volume(), rounded to float. Empty, with a
    /// report, for a cell type without a solid cell class or bad connections.
    static std::vector<float> ReferenceVolumes(const UnstructuredVolumeObject* volume);
    /// The self-test's tolerance for a cell of volume `volume`: 1e-4 times
    /// 10^d, d the number of divisions by 10 that bring it to 1 or below
    /// (d = 0 for a volume of at most 1 or one that is not finite).
    static float Tolerance(float volume, int& exponent);

private:
    void mapping(const Camera* camera, const UnstructuredVolumeObject* volume);
    template <typename T>
    void generate_particles(const UnstructuredVolumeObject* volume);
    void self_test(const UnstructuredVolumeObject* volume);

    const Camera* m_camera;
    size_t m_subpixel_level;
    float m_sampling_step;
    float m_object_depth;
    ValueArray<float> m_density_map;
};

} // namespace orvi
