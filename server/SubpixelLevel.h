// The subpixel level of a particle request: the level-of-detail factor the
// samplers receive, chosen from the particle limit, the sampling step, the
// object-space width of one screen pixel at the centre of the data set under
// a fixed 45-degree perspective, and the total cell volume of the data set's
// first time step. With the projection helpers it is built from.
#pragma once

#include <cstddef>
#include <cstdint>

class Argument;
class FilterInfo;

namespace orvi {
class Camera;
class ObjectBase;
class UnstructuredVolumeImporter;
} // namespace orvi

/// The level, 1 to 12, from the option record's `particleLimit`,
/// `samplingStep` and `dataSetPrefix`, the index's first step, sub-volumes,
/// box and value range, and the camera's window size. Every sub-volume of
/// the first step is imported and its cell volume counted. In the MPI build
/// it is collective: every process calls it for the same request; sub-volume
/// i is counted on rank i mod size and the sums are reduced.
size_t CalculateSubpixelLevel(const Argument& argument, const FilterInfo& index,
                              const orvi::Camera& camera);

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
orvi::UnstructuredVolumeImporter* ImportFirstStepSubvolume(const Argument& argument,
                                                           const FilterInfo& index,
                                                           int subvolume);

/// The total cell volume of one sub-volume of the first step, imported as
/// above and released again; `pixelValue`, when not null, receives its
/// SubpixelPixelValue for the option record's sampling step.
double SubvolumeCellVolume(const Argument& argument, const FilterInfo& index, int subvolume,
                           const orvi::Camera& camera, float* pixelValue);
