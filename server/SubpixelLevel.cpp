/*
 * Derives a level from 1 to 12 from a particle limit, the summed cell volume of the first time
 * step and a factor based on one pixel's size in object coordinates. SubvolumeCellVolumes, or
 * SubvolumeCellVolume for a single one, imports sub-volumes and sums their cells; the matrix
 * functions serve SubpixelPixelValue, which yields the factor; SubpixelLevelFromVolume combines
 * the results. SubpixelVolumeCache keeps the total and the factor for reuse and hands out each
 * kept array of cell volumes once. What it holds counts only while the index's load serial stays
 * the same.
 */
#include "server/SubpixelLevel.h"

#include "lib/core/Camera.h"
#include "lib/core/ElementArithmetic.h"
#include "lib/importer/UnstructuredVolumeImporter.h"
#include "lib/mapper/CellByCellParticleGenerator.h"
#include "lib/object/ObjectBase.h"
#include "server/RequestSettings.h"
#include "server/FilterInfo.h"
#include "server/PointObjectCreator.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

using orvi::detail::divide;

namespace {

// out = m × v for a column-major 4 × 4 matrix.
void transform(const double m[16], const double v[4], double out[4])
{
    // Row r of column c is m[4 * c + r]. v is read again for each row, so out must not be the same
    // array as v.
    for (int row = 0; row < 4; ++row)
        out[row] = m[row] * v[0] + m[4 + row] * v[1] + m[8 + row] * v[2] + m[12 + row] * v[3];
}

// out = a × b, all column-major.
void multiply(const double a[16], const double b[16], double out[16])
{
    // Column c of the product is a times column c of b; out must overlap neither factor, since
    // both are still read after the first column is written.
    for (int column = 0; column < 4; ++column)
        transform(a, b + 4 * column, out + 4 * column);
}

// The inverse by cofactors over the determinant; no test for a singular matrix.
void invert(const double m[16], double inv[16])
{
    // The sixteen entries are first filled with the unscaled, already transposed cofactors; the
    // division by the determinant follows at the end. m is read throughout, so inv must be a
    // different array.
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] +
             m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
             m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] +
             m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
              m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
             m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] +
             m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] -
             m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] +
              m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] +
             m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] -
             m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] +
              m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] -
              m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] -
             m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] +
             m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] -
              m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] +
              m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];

    // Expands the determinant along the first column of m, with the cofactors just stored in the
    // first row of inv. This has to happen before the scaling below changes them.
    const double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    const double scale = divide(1.0, det);
    for (int i = 0; i < 16; ++i)
        inv[i] *= scale;
}

} // namespace

// Places the object's external box in front of the eye: its centre goes to (0, 0, -12) and its
// longest edge becomes 6 units long. For a box from (0, 0, 0) to (2, 1, 1), s is 3 and the
// translation column is (-3, -1.5, -13.5).
void GetModelviewMatrix(const orvi::ObjectBase* object, double modelview[16])
{
    const orvi::Vector3<float>& lo = object->minExternalCoord();
    const orvi::Vector3<float>& hi = object->maxExternalCoord();
    const orvi::Vector3<float> center = (lo + hi) * 0.5f;
    const float edge = std::max({hi.x() - lo.x(), hi.y() - lo.y(), hi.z() - lo.z()});
    // One factor for all three axes keeps the proportions of the box.
    const float s = divide(6.0f, edge);

    // Translation by (0, 0, -12) × scaling by s × translation by -center.
    float m[16] = {};
    m[0] = s;
    m[5] = s;
    m[10] = s;
    m[15] = 1.0f;
    m[12] = s * -center.x();
    m[13] = s * -center.y();
    m[14] = s * -center.z() + -12.0f;
    // The matrix is computed in float and only then widened, so its entries carry float precision
    // although the later steps use double.
    for (int i = 0; i < 16; ++i)
        modelview[i] = m[i];
}

// A fixed perspective matrix, column-major like the modelview. It scales x and y alike and does
// not depend on the window's aspect ratio.
void GetSubpixelProjectionMatrix(double projection[16])
{
    for (int i = 0; i < 16; ++i)
        projection[i] = 0.0;
    projection[0] = 2.4142134f;
    projection[5] = 2.4142134f;
    projection[10] = -1.0010005f;
    // Makes the clip w the negated eye z: a point at eye z = -12 gets w = 12, and its x and y are
    // divided by that distance.
    projection[11] = -1.0f;
    projection[14] = -2.0010004f;
}

// Maps object coordinates to window coordinates: modelview, projection, division by w, then the
// viewport. Normalized -1 to 1 becomes the viewport's extent in x and y and 0 to 1 in depth. With
// this file's projection, eye z = -12 gives a depth of about 0.917.
void Project(double objx, double objy, double objz, const double modelview[16],
             const double projection[16], const int32_t viewport[4], double* winx,
             double* winy, double* winz)
{
    const double object[4] = {objx, objy, objz, 1.0};
    double eye[4];
    double clip[4];
    transform(modelview, object, eye);
    transform(projection, eye, clip);
    // A w of exactly zero is replaced by 1, so the divisions below stay defined; UnProject does
    // the same.
    const double w = clip[3] == 0.0 ? 1.0 : clip[3];
    const double x = clip[0] / w;
    const double y = clip[1] / w;
    const double z = clip[2] / w;
    *winx = viewport[0] + viewport[2] * (x + 1.0) / 2.0;
    *winy = viewport[1] + viewport[3] * (y + 1.0) / 2.0;
    *winz = z * 0.5 + 0.5;
}

// The reverse of Project for the same matrices and viewport. winz must be a depth as Project
// returns it, because it decides how far from the eye the point lies. The combined matrix is
// inverted anew on each call.
void UnProject(double winx, double winy, double winz, const double modelview[16],
               const double projection[16], const int32_t viewport[4], double* objx,
               double* objy, double* objz)
{
    double product[16];
    double inverse[16];
    multiply(projection, modelview, product);
    invert(product, inverse);

    const double normalized[4] = {divide(2.0 * (winx - viewport[0]), double(viewport[2])) - 1.0,
                                  divide(2.0 * (winy - viewport[1]), double(viewport[3])) - 1.0,
                                  2.0 * winz - 1.0, 1.0};
    double object[4];
    transform(inverse, normalized, object);
    const double w = object[3] == 0.0 ? 1.0 : object[3];
    *objx = object[0] / w;
    *objy = object[1] / w;
    *objz = object[2] / w;
}

// Measures how wide one pixel is, in object coordinates, at the depth of the volume's centre, and
// divides a constant by that width squared times the sampling step. A smaller pixel or a shorter
// step thus gives a larger value. If the centre lies at eye z = -12, a window width of 512 and a
// modelview scale of 3 give d of about 0.00647; a step of 0.5 then gives roughly 33,000.
float SubpixelPixelValue(const orvi::ObjectBase* volume, float step, const orvi::Camera& camera)
{
    double modelview[16];
    double projection[16];
    GetModelviewMatrix(volume, modelview);
    GetSubpixelProjectionMatrix(projection);
    const int32_t viewport[4] = {0, 0, static_cast<int32_t>(camera.windowWidth()),
                                 static_cast<int32_t>(camera.windowHeight())};

    const orvi::Vector3<float>& center = volume->objectCenter();
    double winx, winy, winz;
    Project(center.x(), center.y(), center.z(), modelview, projection, viewport, &winx, &winy,
            &winz);
    // The depth is rounded to float before it is used again in double; leaving this out would
    // shift the last digits of the result.
    const double depth = static_cast<float>(winz);

    double x0, y0, z0, x1, y1, z1;
    // Two window points one pixel apart, at the same depth. Only their distance in x is used, so
    // the window's height does not set the pixel size.
    UnProject(0.0, 0.0, depth, modelview, projection, viewport, &x0, &y0, &z0);
    UnProject(1.0, 1.0, depth, modelview, projection, viewport, &x1, &y1, &z1);
    const float d = static_cast<float>(x1 - x0);
    return divide(0.6931472f, d * step * d);
}

// Chooses the level whose square comes closest to the ratio of the particle limit to value ×
// total, within 1 to 12. For a limit of 1,000,000, a value of 2 and a total of 80,000, the ratio
// is 6.25, its root 2.5, and the level 3.
size_t SubpixelLevelFromVolume(int32_t particleLimit, float value, double total)
{
    // Multiplied in double and rounded to float once, after the product.
    const float p = static_cast<float>(static_cast<double>(value) * total);
    const float q = divide(static_cast<float>(particleLimit), p);
    // A quotient that is no number (0 / 0, a NaN value or volume) or not
    // positive has no level of its own: the coarsest one.
    if (!(q > 0.0f))
        return 1;
    const float x = std::sqrt(q);
    // The bounds are applied before the conversion to an integer, so that even an infinite root
    // gives 12 and never an out-of-range cast.
    const float level = x < 1.0f ? 1.0f : std::min(12.0f, x);
    return static_cast<size_t>(level + 0.5f);
}

// Reads one sub-volume, numbered from 0, of the index's start step. The caller owns the returned
// object and must check isFailure before it uses the cells.
orvi::UnstructuredVolumeImporter* ImportFirstStepSubvolume(const RequestSettings& settings,
                                                           const FilterInfo& index,
                                                           int subvolume)
{
    const int step = index.startStep;
    orvi::UnstructuredVolumeImporter* volume;
    if (index.fileType == 1 || index.fileType == 2) {
        volume = new orvi::UnstructuredVolumeImporter(settings.dataSetPrefix, index.fileType,
                                                      step, subvolume);
    } else {
        char numbers[64];
        // File names count sub-volumes from 1: step 0 and sub-volume 4 of 16 give
        // "_00000_0000005_0000016.orviml".
        std::snprintf(numbers, sizeof(numbers), "_%05d_%07d_%07d.orviml", step, subvolume + 1,
                      index.numberOfSubvolumes);
        volume = new orvi::UnstructuredVolumeImporter(settings.dataSetPrefix + numbers);
    }
    // The ranges and boxes are those of the whole data set, not of this part, so that every
    // sub-volume leads to the same modelview matrix. They are also set after a failed import,
    // which lets the pixel value be computed even then.
    volume->setMinMaxValues(index.minValue, index.maxValue);
    volume->setMinMaxObjectCoords(index.minObjectCoord, index.maxObjectCoord);
    volume->setMinMaxExternalCoords(index.minObjectCoord, index.maxObjectCoord);
    return volume;
}

// The summed cell volume of one sub-volume, 0 when it cannot be read. pixelValue may be null;
// otherwise it is written even after a failed import, from the box taken from the index.
double SubvolumeCellVolume(const RequestSettings& settings, const FilterInfo& index, int subvolume,
                           const orvi::Camera& camera, float* pixelValue)
{
    orvi::UnstructuredVolumeImporter* volume =
        ImportFirstStepSubvolume(settings, index, subvolume);
    // A volume that could not be read has no cells to count.
    const double total =
        volume->isFailure() ? 0.0 : orvi::CellByCellParticleGenerator::CalculateTotalVolume(volume);
    if (pixelValue)
        *pixelValue = SubpixelPixelValue(volume, settings.samplingStep, camera);
    delete volume;
    return total;
}

// Returns one total per entry of subvolumes, in the same order, with 0 for an unreadable one.
// pixelValue is written only if the list contains sub-volume 0 and otherwise keeps its old
// content. pixelValue, keep and imported may each be null.
std::vector<double> SubvolumeCellVolumes(const RequestSettings& settings, const FilterInfo& index,
                                         const std::vector<int>& subvolumes,
                                         const orvi::Camera& camera, float* pixelValue,
                                         SubpixelVolumeCache* keep, bool* imported)
{
    const long count = static_cast<long>(subvolumes.size());
    std::vector<double> totals(subvolumes.size(), 0.0);
    // One char per entry, not vector<bool>, whose packed bits could not be written by several
    // threads at once.
    std::vector<char> failed(subvolumes.size(), 0);
    std::vector<orvi::ValueArray<float>> volumes(keep ? subvolumes.size() : 0);
    std::vector<std::string> failedFiles(subvolumes.size());
    // Handles one list entry and stores its results only in slot i of the vectors, so parallel
    // runs need no lock. The pixel value has a single writer as long as sub-volume 0 is listed
    // once.
    auto count_one = [&](long k) {
        const size_t i = static_cast<size_t>(k);
        const std::unique_ptr<orvi::UnstructuredVolumeImporter> volume(
            ImportFirstStepSubvolume(settings, index, subvolumes[i]));
        // The pixel value needs only the box, which the index gives; the
        // cells of a volume that could not be read are not counted (there
        // are none, and the count would only report that).
        if (pixelValue && subvolumes[i] == 0)
            *pixelValue = SubpixelPixelValue(volume.get(), settings.samplingStep, camera);
        if (volume->isFailure()) {
            failed[i] = 1;
            failedFiles[i] = volume->failedFile();
            return;
        }
        orvi::ValueArray<float> cells =
            orvi::CellByCellParticleGenerator::CalculateCellVolumes(volume.get());
        totals[i] = orvi::CellByCellParticleGenerator::SumVolumes(cells);
        if (keep)
            volumes[i] = cells;
    };
    // Many sub-volumes are imported at once, one per thread (each counting
    // its cells alone); a few are taken one by one, the cells of each over
    // the threads.
    if (count >= omp_get_max_threads() && count > 1) {
#pragma omp parallel for schedule(dynamic, 1)
        // With 8 threads, 16 sub-volumes come here, while 4 take the serial branch. The dynamic
        // schedule gives the next sub-volume to whichever thread is free, as their sizes may
        // differ.
        for (long k = 0; k < count; ++k)
            count_one(k);
    } else {
        for (long k = 0; k < count; ++k)
            count_one(k);
    }
    // The cache is filled after the loop, by one thread, because keepCellVolumes changes a map
    // without locking. Unreadable sub-volumes are left out, so taking them later yields an empty
    // array.
    if (keep)
        for (size_t k = 0; k < subvolumes.size(); ++k)
            if (!failed[k])
                keep->keepCellVolumes(index, subvolumes[k], volumes[k]);
    // Reported after the loop too, so the messages come in list order and do not mix between
    // threads.
    for (size_t k = 0; k < subvolumes.size(); ++k)
        if (failed[k])
            std::cerr << UnreadableJobReport(index.startStep, subvolumes[k],
                                             index.numberOfSubvolumes, failedFiles[k],
                                             "the subpixel level is counted without it.")
                      << std::endl;
    // An empty list counts as fully imported.
    if (imported)
        *imported = std::find(failed.begin(), failed.end(), 1) == failed.end();
    return totals;
}

// Answers only if the load serial, the sampling step and both window sizes equal those stored; on
// a miss, total and value stay untouched. The particle limit is not compared, since neither result
// depends on it. A load serial of 0 never matches.
bool SubpixelVolumeCache::find(const FilterInfo& index, float samplingStep,
                               const orvi::Camera& camera, double& total, float& value) const
{
    if (!m_held || index.loadSerial == 0 || m_serial != index.loadSerial ||
        m_sampling_step != samplingStep || m_width != camera.windowWidth() ||
        m_height != camera.windowHeight())
        return false;
    total = m_total;
    value = m_value;
    return true;
}

// Holds a single result: each call replaces the one before. The cell volumes kept per sub-volume
// are not affected.
void SubpixelVolumeCache::store(const FilterInfo& index, float samplingStep,
                                const orvi::Camera& camera, double total, float value)
{
    m_held = true;
    m_serial = index.loadSerial;
    m_sampling_step = samplingStep;
    m_width = camera.windowWidth();
    m_height = camera.windowHeight();
    m_total = total;
    m_value = value;
}

// Keeps the arrays of one load only: a different serial first drops all earlier ones. Keeping a
// sub-volume again replaces its array.
void SubpixelVolumeCache::keepCellVolumes(const FilterInfo& index, int subvolume,
                                          orvi::ValueArray<float> volumes)
{
    if (m_volumes_serial != index.loadSerial)
        dropCellVolumes();
    // Set after the drop, which resets the serial to 0.
    m_volumes_serial = index.loadSerial;
    m_cell_volumes[subvolume] = std::move(volumes);
}

// Hands an array over and forgets it, so a second call for the same sub-volume returns an empty
// one, as does a call for a sub-volume that was never kept. The caller must then be ready to count
// the cells itself.
orvi::ValueArray<float> SubpixelVolumeCache::takeCellVolumes(const FilterInfo& index,
                                                             int subvolume)
{
    if (m_volumes_serial != index.loadSerial || index.loadSerial == 0) {
        // Arrays of another load can no longer match this index, so their memory is released here.
        dropCellVolumes();
        return orvi::ValueArray<float>();
    }
    const auto kept = m_cell_volumes.find(subvolume);
    if (kept == m_cell_volumes.end())
        return orvi::ValueArray<float>();
    // Taken out before the erase, which destroys the map's element and makes the iterator invalid.
    orvi::ValueArray<float> volumes = kept->second;
    m_cell_volumes.erase(kept);
    return volumes;
}

// Forgets the cell volumes but leaves the stored total and pixel value in place. The serial 0
// marks that no load's arrays are held.
void SubpixelVolumeCache::dropCellVolumes()
{
    m_cell_volumes.clear();
    m_volumes_serial = 0;
}
