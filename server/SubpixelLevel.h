// The subpixel level of a particle request: the level-of-detail factor the
// samplers receive, chosen from the particle limit, the sampling step, the
// object-space width of one screen pixel at the centre of the data set under
// a fixed 45-degree perspective, and the total cell volume of the data set's
// first time step. With the projection helpers it is built from.
#pragma once

#include "lib/core/ValueArray.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

class RequestSettings;
class FilterInfo;

namespace orvi {
class Camera;
class ObjectBase;
class UnstructuredVolumeImporter;
} // namespace orvi

/// What the subpixel level of a data set's requests is computed from, kept
/// from one request to the next: the total cell volume of the first step and
/// the pixel value of its first sub-volume, which depend only on the data,
/// the sampling step and the window. They hold while the same load of the
/// index (FilterInfo::loadSerial) stands: a re-open or another data set
/// drops them. Also, for one request, the cell volumes of the sub-volumes
/// its level was counted from, for the jobs of that step to take once each.
class SubpixelVolumeCache {
public:
    /// True, with the held figures, when they were computed for this load of
    /// `index`, this sampling step and this window.
    bool find(const FilterInfo& index, float samplingStep, const orvi::Camera& camera,
              double& total, float& value) const;
    void store(const FilterInfo& index, float samplingStep, const orvi::Camera& camera,
               double total, float value);
    /// Keeps the cell volumes of sub-volume `subvolume` of the first step of
    /// this load of `index`, in cell order.
    void keepCellVolumes(const FilterInfo& index, int subvolume, orvi::ValueArray<float> volumes);
    /// Hands over and forgets the cell volumes kept for sub-volume
    /// `subvolume` of this load of `index`; empty when none are.
    orvi::ValueArray<float> takeCellVolumes(const FilterInfo& index, int subvolume);
    /// Forgets every kept cell volume.
    void dropCellVolumes();

private:
    bool m_held = false;
    uint64_t m_serial = 0;
    float m_sampling_step = 0.0f;
    size_t m_width = 0;
    size_t m_height = 0;
    double m_total = 0.0;
    float m_value = 0.0f;
    uint64_t m_volumes_serial = 0;
    std::map<int, orvi::ValueArray<float>> m_cell_volumes;
};

/// The level, 1 to 12, from the settings' `particleLimit`,
/// `samplingStep` and `dataSetPrefix`, the index's first step, sub-volumes,
/// box and value range, and the camera's window size. Every sub-volume of
/// the first step is imported and its cell volume counted (over the
/// threads, each sub-volume's volumes added in cell order, the sub-volumes
/// in their order, so that every thread count gives the same sum). In the
/// MPI build it is collective: every process calls it for the same request;
/// sub-volume i is counted on rank i mod size and the sums are reduced.
size_t CalculateSubpixelLevel(const RequestSettings& settings, const FilterInfo& index,
                              const orvi::Camera& camera);

/// The same with `cache`: when process 0's cache holds the figures for this
/// load of the index, sampling step and window, nothing is imported and the
/// level comes from them (in the MPI build process 0 hands them to every
/// process); otherwise they are counted as above and stored in it, unless
/// a sub-volume could not be imported on some process. With
/// `keepCellVolumes` each process keeps in its cache the cell volumes of
/// the sub-volumes it counted. Collective as above; the caches of the other
/// processes are not consulted.
size_t CalculateSubpixelLevel(const RequestSettings& settings, const FilterInfo& index,
                              const orvi::Camera& camera, SubpixelVolumeCache* cache,
                              bool keepCellVolumes);

/// The first step's cell volume of each of `subvolumes` (in their order) and,
/// when `pixelValue` is not null and sub-volume 0 is among them, its
/// SubpixelPixelValue; with `keep` not null each sub-volume's cell volumes
/// are kept in it. Over the threads: the sub-volumes at once when there are
/// as many as threads, else one after the other with their cells shared out.
/// A sub-volume that cannot be imported counts 0 (its pixel value, from the
/// index's box, still counts) and is named on standard error with its file.
/// `imported`, when not null, is set to whether every import succeeded.
std::vector<double> SubvolumeCellVolumes(const RequestSettings& settings, const FilterInfo& index,
                                         const std::vector<int>& subvolumes,
                                         const orvi::Camera& camera, float* pixelValue,
                                         SubpixelVolumeCache* keep, bool* imported = nullptr);

/// The model-view matrix (column-major) that maps a point p of the object's
/// external box (centre c, largest edge L) to (6 / L)(p - c) + (0, 0, -12),
/// built in single precision.
void GetModelviewMatrix(const orvi::ObjectBase* object, double modelview[16]);

/// The fixed perspective projection (column-major): a vertical field of view
/// of 45 degrees, aspect 1, near plane 1, far plane 2000, in float values.
void GetSubpixelProjectionMatrix(double projection[16]);

/// Window coordinates of an object point; a clip w of exactly 0 counts as 1.
void Project(double objx, double objy, double objz, const double modelview[16],
             const double projection[16], const int32_t viewport[4], double* winx,
             double* winy, double* winz);

/// Object coordinates of a window point through the cofactor inverse of
/// projection × model-view (a singular product gives infinities or NaNs); a
/// resulting w of exactly 0 counts as 1.
void UnProject(double winx, double winy, double winz, const double modelview[16],
               const double projection[16], const int32_t viewport[4], double* objx,
               double* objy, double* objz);

/// ln 2 / (d · step · d) in single precision, d the object-space width of one
/// pixel at the depth of the volume's object centre in a window of the
/// camera's size.
float SubpixelPixelValue(const orvi::ObjectBase* volume, float step, const orvi::Camera& camera);

/// The level from x = sqrt(particleLimit / (value · total)) in single
/// precision: 1 below x = 1, at most 12, halves rounded up. A quotient that
/// is not a number or not positive gives 1; an infinite one gives 12.
size_t SubpixelLevelFromVolume(int32_t particleLimit, float value, double total);

/// Sub-volume `subvolume` of the index's first step, imported by file type
/// (the prefix form for types 1 and 2, else the ORVIML document
/// "<prefix>_SSSSS_IIIIIII_NNNNNNN.orviml"), with the data set's value range
/// and box; owned by the caller. A failed import is reported by the importer
/// and the volume is returned as it left it.
orvi::UnstructuredVolumeImporter* ImportFirstStepSubvolume(const RequestSettings& settings,
                                                           const FilterInfo& index,
                                                           int subvolume);

/// The total cell volume of one sub-volume of the first step, imported as
/// above and released again (0 when it cannot be imported); `pixelValue`, when not null, receives its
/// SubpixelPixelValue for the settings' sampling step.
double SubvolumeCellVolume(const RequestSettings& settings, const FilterInfo& index, int subvolume,
                           const orvi::Camera& camera, float* pixelValue);
