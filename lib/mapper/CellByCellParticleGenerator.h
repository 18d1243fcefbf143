// What the cell-by-cell samplers share: the density model of a fixed view
// (subpixel length, sampling-volume inverse, maximum opacity and density),
// the opacity-to-density rule and its table, the random draw, the particle
// count of a cell, the cell class of a volume and the total cell volume.
#pragma once

#include "lib/cell/CellBase.h"
#include "lib/core/ValueArray.h"
#include "lib/object/VolumeObjectBase.h"

#include "lib/core/Camera.h"

#include <cstddef>
#include <optional>

namespace orvi {

class ObjectBase;
class OpacityMap;
class UnstructuredVolumeObject;

/// Milliseconds since the epoch, from gettimeofday.
double get_time();

namespace CellByCellParticleGenerator {

/// The constants that turn an opacity into particles per unit volume.
struct DensityModel {
    /// Object-space edge of one subpixel at the depth of the object centre.
    float subpixel_length = 0.0f;
    /// 1 / (step × length × length).
    float sampling_volume_inverse = 0.0f;
    /// 1 - exp(-step / length): opacities at or above it get max_density.
    float max_opacity = 0.0f;
    /// sampling_volume_inverse × 3.912024.
    float max_density = 0.0f;
};

/// The modelview of the object's fixed view, column-major: translation by
/// (0, 0, -12) × scaling by 6 / (largest extent of the external box) ×
/// translation of the external box's middle to the origin.
void GetModelviewMatrix(const ObjectBase* object, double (*modelview)[16]);
/// Object to window coordinates through the column-major `modelview` and
/// `projection` and the viewport {x, y, width, height}.
void Project(double x, double y, double z, const double* modelview, const double* projection,
             const int* viewport, double* win_x, double* win_y, double* win_z);
/// Window to object coordinates: the inverse of Project (no test for a
/// singular matrix; a zero-sized viewport gives non-finite results).
void UnProject(double x, double y, double z, const double* modelview, const double* projection,
               const int* viewport, double* obj_x, double* obj_y, double* obj_z);

/// The density model of `object` seen by a window of the camera's size with
/// `subpixel_level` subpixels along a pixel edge. False, with a report and
/// `model` untouched, for a window without pixels, a sampling step that is
/// not a positive number, or a view whose constants are not finite (an
/// object box of no extent). A subpixel level of 0 gives a model whose every
/// density is 0.
bool CalculateDensityModel(const Camera& camera, const ObjectBase& object, size_t subpixel_level,
                           float sampling_step, DensityModel& model);

/// The camera a sampler sees through: the attached one, else the library's
/// global camera, else a default camera made in `fallback`.
const Camera* SelectCamera(const Camera* attached, std::optional<Camera>& fallback);

/// Particles per unit volume for `opacity`: -log(1 - opacity) × svi, never
/// above `max_density`, and max_density itself from `max_opacity` on. A NaN
/// opacity gives 0.
float CalculateDensity(float opacity, float sampling_volume_inverse, float max_opacity,
                       float max_density);

/// The density of every entry of the opacity map (empty for a map of
/// resolution 0).
ValueArray<float> CalculateDensityMap(const DensityModel& model, const OpacityMap& opacity_map);
/// The same for the model of the given view; an empty array, after the
/// model's report, when it has none.
ValueArray<float> CalculateDensityMap(const Camera* camera, const ObjectBase* object,
                                      size_t subpixel_level, float sampling_step,
                                      const OpacityMap& opacity_map);

/// One draw of zp_random_draw (the calling thread's stream, or zp_random
/// inside the critical section `random`) minus 1, as float (0 when the stream
/// is not initialised). Must not be called while holding `random`.
float GetRandomNumber();

/// A uniform random point of the unit cube at `origin`: three separate draws
/// of zp_random_draw, in x, y, z order, each minus 1 in double, rounded to
/// float and added to the origin in float.
Vector3<float> RandomSamplingInCube(const Vector3<float>& origin);

/// A cell's particle count for `expected` particles: its whole part, plus one
/// when the fraction exceeds one draw of GetRandomNumber. The draw is always
/// made. A count that is not a positive number gives 0; an infinite one gives
/// 0 too and sets `*refused` (when given); a finite one beyond the range of
/// size_t saturates.
size_t NumberOfParticles(float expected, bool* refused = nullptr);

/// Maps a node value to an entry of a density table of `resolution` entries
/// laid over [min_value, max_value]: position (v - min) × (R - 1) / (max -
/// min), truncated, clamped into the table; a NaN position (a NaN value, or
/// the range's own end when the range is empty) takes entry 0.
class DensityMapIndex {
public:
    DensityMapIndex(float min_value, float max_value, size_t resolution);
    /// The density of `value` in `map` (of the resolution given): the entry
    /// of operator(), or 0 for a NaN value.
    float density(const float* map, float value) const
    {
        return value != value ? 0.0f : map[(*this)(value)];
    }
    /// The table position of `value`, unclamped.
    float position(float value) const { return (value - m_min) * m_scale; }
    size_t operator()(float value) const;
    size_t last() const { return m_last; }

private:
    float m_min;
    float m_scale;
    size_t m_last;
};

/// True for the cell types the samplers have a cell class of: the solids
/// (4, 5, 6, 8, 10, 20) and the surfaces (3, 9, 11, 12).
bool IsSupportedCellType(VolumeObjectBase::CellType type);
/// True for the solid cell types: 4, 5, 6, 8, 10 and 20.
bool IsSolidCellType(VolumeObjectBase::CellType type);

/// A new cell object of the volume's cell type over T, owned by the caller;
/// null for a type without a class (IsSupportedCellType false).
template <typename T>
CellBase<T>* CreateCell(const UnstructuredVolumeObject* volume);

/// Checks that the volume's connections cover every cell and that its
/// values are of T; false, with a report, otherwise.
template <typename T>
bool CheckCells(const UnstructuredVolumeObject* volume);

/// The sum of the cell volumes (areas of surface cells) of an unstructured
/// volume, added in cell order in double whatever the thread count (the
/// volumes are computed over OpenMP threads); for a structured one its cell
/// count (rx - 1)(ry - 1)(rz - 1) in 64 bits, 0 when a resolution is below
/// 2. 0, with a report, for a cell type without a class or inconsistent
/// connections.
double CalculateTotalVolume(const VolumeObjectBase* volume);

/// The volume (area) of every cell of an unstructured volume in cell order,
/// as the cell class's volume() gives it, over OpenMP threads; 0 for a cell
/// that does not bind. Empty for a null volume or one without cells; empty,
/// with a report, for a cell type without a class, values of no number type
/// or inconsistent connections.
ValueArray<float> CalculateCellVolumes(const UnstructuredVolumeObject* volume);

/// The sum of `volumes` in their order, in double: CalculateTotalVolume of
/// the volume they were computed for.
double SumVolumes(const ValueArray<float>& volumes);

} // namespace CellByCellParticleGenerator

} // namespace orvi
