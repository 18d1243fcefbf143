/*
 * Turns opacities into particle densities for a fixed view, and cells into volumes and particle
 * counts. A camera's window size and an object's box go through CalculateDensityModel, whose
 * constants CalculateDensity applies to each opacity map entry; DensityMapIndex then finds the
 * table entry for a node value. On the cell side a volume's value type picks T, CheckCells must
 * pass before cells are bound, and FillCellVolumes measures them in parallel. NumberOfParticles
 * rounds an expected count at random, drawing from the same generator as RandomSamplingInCube.
 * Failures are mostly reported and answered with false, 0 or an empty array, so callers test the
 * result.
 */
#include "lib/mapper/CellByCellParticleGenerator.h"

#include "lib/cell/HexahedralCell.h"
#include "lib/cell/PrismaticCell.h"
#include "lib/cell/PyramidalCell.h"
#include "lib/cell/QuadraticHexahedralCell.h"
#include "lib/cell/QuadraticSquareCell.h"
#include "lib/cell/QuadraticTetrahedralCell.h"
#include "lib/cell/QuadraticTriangleCell.h"
#include "lib/cell/SquareCell.h"
#include "lib/cell/TetrahedralCell.h"
#include "lib/cell/TriangleCell.h"
#include "lib/object/GlobalCore.h"
#include "lib/core/Camera.h"
#include "lib/core/ElementArithmetic.h"
#include "lib/core/Message.h"
#include "lib/core/ZEPRA_Random.h"
#include "lib/object/AnyValueArray.h"
#include "lib/object/ObjectBase.h"
#include "lib/object/OpacityMap.h"
#include "lib/object/StructuredVolumeObject.h"
#include "lib/object/UnstructuredVolumeObject.h"

#include <omp.h>
#include <sys/time.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <vector>

namespace orvi {

// Wall-clock time, so a difference between two calls also contains any adjustment of the system
// clock made in between. Seconds count 1000 and microseconds 0.001: 1 s and 500000 µs give 1500.
double get_time()
{
    timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_usec) * 0.001;
}

namespace CellByCellParticleGenerator {

namespace {

// The fixed perspective projection of the density model (45 degrees, aspect
// 1, near 1, far 2000), column-major, each entry a float widened to double.
void FixedProjection(double projection[16])
{
    for (int k = 0; k < 16; ++k)
        projection[k] = 0.0;
    // The cotangent of half the view angle, 1 / tan(22.5°); the x and y entries are equal because
    // the aspect is 1.
    projection[0] = static_cast<double>(2.4142134f);
    projection[5] = static_cast<double>(2.4142134f);
    // Depth terms for near 1 and far 2000: -(2000 + 1) / (2000 - 1) here and -2 × 2000 × 1 / (2000
    // - 1) in element 14.
    projection[10] = static_cast<double>(-1.0010005f);
    // Puts the negated eye z into the clip w, which makes the later division by w the perspective
    // division.
    projection[11] = -1.0;
    projection[14] = static_cast<double>(-2.0010004f);
}

// a × b, column-major: element k is row k mod 4, column k div 4.
void Multiply(const double* a, const double* b, double* out)
{
    // The result is written while both factors are still being read, so `out` must not overlap `a`
    // or `b`. Transform has the same rule for its vector, which is why its callers keep separate
    // arrays for each stage.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += a[k * 4 + r] * b[c * 4 + k];
            out[c * 4 + r] = sum;
        }
}

// m × v for a column-major m.
void Transform(const double* m, const double* v, double* out)
{
    for (int r = 0; r < 4; ++r)
        out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r] * v[3];
}

// The inverse by cofactors over the determinant; a singular matrix gives
// non-finite entries.
void Invert(const double* m, double* inverse)
{
    auto at = [m](int r, int c) { return m[c * 4 + r]; };
    double cofactor[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // The three rows and three columns that remain once row r and column c are struck out;
            // for r = 1 the rows are 0, 2, 3. Their 3 × 3 determinant is the minor.
            int rows[3], cols[3];
            for (int i = 0, k = 0; i < 4; ++i)
                if (i != r)
                    rows[k++] = i;
            for (int i = 0, k = 0; i < 4; ++i)
                if (i != c)
                    cols[k++] = i;
            const double minor =
                at(rows[0], cols[0]) * (at(rows[1], cols[1]) * at(rows[2], cols[2]) -
                                        at(rows[1], cols[2]) * at(rows[2], cols[1])) -
                at(rows[0], cols[1]) * (at(rows[1], cols[0]) * at(rows[2], cols[2]) -
                                        at(rows[1], cols[2]) * at(rows[2], cols[0])) +
                at(rows[0], cols[2]) * (at(rows[1], cols[0]) * at(rows[2], cols[1]) -
                                        at(rows[1], cols[1]) * at(rows[2], cols[0]));
            cofactor[r][c] = ((r + c) % 2 == 0) ? minor : -minor;
        }
    double determinant = 0.0;
    // Expansion along row 0, reusing the signed cofactors already computed.
    for (int c = 0; c < 4; ++c)
        determinant += at(0, c) * cofactor[0][c];
    // inverse(r, c) = cofactor(c, r) / det
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            inverse[c * 4 + r] = cofactor[c][r] / determinant;
}

// Most enumerators equal their node count, so the default returns the value itself. The three
// listed surfaces cannot follow that: their counts 6, 4 and 8 are already the values of the prism,
// the tetrahedron and the hexahedron. CheckCells rejects a result of 0.
size_t NodesPerCell(VolumeObjectBase::CellType type)
{
    switch (type) {
    case VolumeObjectBase::QuadraticTriangle:
        return 6;
    case VolumeObjectBase::Square:
        return 4;
    case VolumeObjectBase::QuadraticSquare:
        return 8;
    default:
        return static_cast<size_t>(type);
    }
}

// The volumes of cells [first, first + count) into `out`, over OpenMP
// threads, each with a cell object of its own made by that thread; a cell
// that does not bind gets 0.
template <typename T>
void FillCellVolumes(const UnstructuredVolumeObject* volume, size_t first, size_t count,
                     float* out)
{
    const long n = static_cast<long>(count);
#pragma omp parallel
    {
        // Binding changes the cell object, so threads cannot share one. CreateCell may return
        // null, and the pointer is used without a test here; callers therefore check
        // IsSupportedCellType first.
        const std::unique_ptr<CellBase<T>> cell(CreateCell<T>(volume));
#pragma omp for schedule(static, 256)
        // Each iteration writes only its own out[k], so the values do not depend on how the
        // iterations are shared out.
        for (long k = 0; k < n; ++k) {
            const auto index = static_cast<unsigned int>(first + static_cast<size_t>(k));
            out[k] = cell->bindCell(index, 0) ? cell->volume() : 0.0f;
        }
    }
}

// The sum in cell order, in double, whatever the thread count: the volumes
// are computed in parallel a window at a time and added serially.
template <typename T>
double SumCellVolumes(const UnstructuredVolumeObject* volume)
{
    if (!CheckCells<T>(volume))
        return 0.0;
    const size_t ncells = volume->ncells();
    // At most 262144 cells are held at a time, which bounds the buffer at 1 MiB of floats however
    // large the volume is. A volume of 600000 cells takes windows of 262144, 262144 and 75712.
    const size_t window = std::min<size_t>(ncells, size_t(1) << 18);
    std::vector<float> volumes(window);
    double total = 0.0;
    for (size_t first = 0; first < ncells; first += window) {
        const size_t count = std::min(window, ncells - first);
        FillCellVolumes<T>(volume, first, count, volumes.data());
        // Floating-point addition depends on its order; an OpenMP reduction here could change the
        // last digits with the thread count.
        for (size_t k = 0; k < count; ++k)
            total += static_cast<double>(volumes[k]);
    }
    return total;
}

} // namespace

// Works in float and widens the results. A box from 0 to 3 on each axis has scale 6 / 3 = 2 and
// middle 1.5, so the translation is (-3, -3, -15) and the middle lands on (0, 0, -12), twelve
// units before the eye.
void GetModelviewMatrix(const ObjectBase* object, double (*modelview)[16])
{
    const Vector3<float>& min = object->minExternalCoord();
    const Vector3<float>& max = object->maxExternalCoord();
    float center[3];
    float length = 0.0f;
    for (std::size_t k = 0; k < 3; ++k) {
        center[k] = 0.5f * (min[k] + max[k]);
        const float extent = max[k] - min[k];
        length = extent > length ? extent : length;
    }
    // A box of no extent gives an infinite scale.
    const float scale = detail::divide(6.0f, length);

    double* m = *modelview;
    for (int k = 0; k < 16; ++k)
        m[k] = 0.0;
    m[0] = m[5] = m[10] = static_cast<double>(scale);
    m[15] = 1.0;
    m[12] = static_cast<double>(scale * -center[0]);
    m[13] = static_cast<double>(scale * -center[1]);
    m[14] = static_cast<double>(scale * -center[2] + -12.0f);
}

// Goes from object to eye to clip coordinates, divides by w, then maps -1..1 onto the viewport and
// the depth onto 0..1.
void Project(double x, double y, double z, const double* modelview, const double* projection,
             const int* viewport, double* win_x, double* win_y, double* win_z)
{
    const double in[4] = {x, y, z, 1.0};
    double eye[4], clip[4];
    Transform(modelview, in, eye);
    Transform(projection, eye, clip);
    // A point in the eye's own plane has w = 0; dividing by 1 instead keeps its result finite.
    const double w = clip[3] == 0.0 ? 1.0 : clip[3];
    *win_x = viewport[0] + viewport[2] * (clip[0] / w + 1.0) / 2.0;
    *win_y = viewport[1] + viewport[3] * (clip[1] / w + 1.0) / 2.0;
    *win_z = (clip[2] / w) * 0.5 + 0.5;
}

// The product is projection × modelview, so one inverse leads from clip space straight back to
// object space. It is recomputed on every call, which matters only if this is used per particle
// rather than per view.
void UnProject(double x, double y, double z, const double* modelview, const double* projection,
               const int* viewport, double* obj_x, double* obj_y, double* obj_z)
{
    double product[16], inverse[16];
    Multiply(projection, modelview, product);
    Invert(product, inverse);
    // Undoes the viewport mapping: window x from 0 to the width returns to -1..1, and depth 0..1
    // to -1..1.
    const double in[4] = {2.0 * (x - viewport[0]) / viewport[2] - 1.0,
                          2.0 * (y - viewport[1]) / viewport[3] - 1.0, 2.0 * z - 1.0, 1.0};
    double out[4];
    Transform(inverse, in, out);
    const double w = out[3] == 0.0 ? 1.0 : out[3];
    *obj_x = out[0] / w;
    *obj_y = out[1] / w;
    *obj_z = out[2] / w;
}

// Measures one pixel at the object centre's depth by unprojecting two neighbouring window corners,
// then divides by the subpixel level. For a window 512 wide, a largest extent of 6 and a centre at
// the box's middle, the scale is 1 and a pixel spans 2 × 12 / (2.4142 × 512) = 0.0194; level 2
// makes the length 0.0097.
bool CalculateDensityModel(const Camera& camera, const ObjectBase& object, size_t subpixel_level,
                           float sampling_step, DensityModel& model)
{
    const size_t width = camera.windowWidth();
    const size_t height = camera.windowHeight();
    // The viewport holds ints, so a larger size could not be converted to it; a zero size would
    // make UnProject divide by zero.
    if (width == 0 || height == 0 || width > INT_MAX || height > INT_MAX) {
        ORVI_ERROR("Invalid camera window size %zu x %zu.", width, height);
        return false;
    }
    // Written as a negated comparison so that NaN, for which every comparison is false, is refused
    // too.
    if (!(sampling_step > 0.0f) || !std::isfinite(sampling_step)) {
        ORVI_ERROR("Invalid sampling step %g.", static_cast<double>(sampling_step));
        return false;
    }

    const Vector3<float> extent = object.maxExternalCoord() - object.minExternalCoord();
    const float largest = std::max({extent[0], extent[1], extent[2]});
    // Tested before the matrices are built, because GetModelviewMatrix divides by this extent.
    if (!(largest > 0.0f) || !std::isfinite(largest)) {
        ORVI_ERROR("The object's box has no extent.");
        return false;
    }

    const float level = static_cast<float>(subpixel_level);
    double modelview[16], projection[16];
    GetModelviewMatrix(&object, &modelview);
    FixedProjection(projection);
    const int viewport[4] = {0, 0, static_cast<int>(width), static_cast<int>(height)};

    // This centre is kept separately from the external box that sets the scale; when it differs
    // from the box's middle, its depth is no longer 12 and the pixel length changes with it.
    const Vector3<float>& center = object.objectCenter();
    double wx, wy, wz;
    Project(center[0], center[1], center[2], modelview, projection, viewport, &wx, &wy, &wz);
    // Both corners are unprojected at this one depth, narrowed to float; leaving it in double
    // would slightly change the length and everything derived from it.
    wz = static_cast<double>(static_cast<float>(wz));
    double x0, y0, z0, x1, y1, z1;
    UnProject(0.0, 0.0, wz, modelview, projection, viewport, &x0, &y0, &z0);
    UnProject(1.0, 1.0, wz, modelview, projection, viewport, &x1, &y1, &z1);

    DensityModel result;
    // A level of 0 gives an infinite length.
    result.subpixel_length = static_cast<float>(detail::divide(x1 - x0, static_cast<double>(level)));
    // Only the x distance enters the length, so the window's height is validated but does not
    // affect the density.
    const float e = result.subpixel_length;
    result.sampling_volume_inverse = 1.0f / ((sampling_step * e) * e);
    result.max_opacity = 1.0f - std::exp(-sampling_step / e);
    result.max_density = result.sampling_volume_inverse * 3.912024f;
    // An infinite length makes every constant 0; anything else that is not
    // a positive length (a length so small its square vanishes) has no
    // density model.
    if (!(e > 0.0f) || !std::isfinite(result.sampling_volume_inverse) ||
        !std::isfinite(result.max_density)) {
        ORVI_ERROR("Invalid subpixel length %g.", static_cast<double>(e));
        return false;
    }
    model = result;
    return true;
}

// The result can point into `fallback`, so that optional must live, and stay unassigned, for as
// long as the camera is used. It is filled only when neither other camera exists.
const Camera* SelectCamera(const Camera* attached, std::optional<Camera>& fallback)
{
    if (attached)
        return attached;
    if (GlobalCore::camera)
        return GlobalCore::camera;
    return &fallback.emplace(true);
}

// With a step equal to the subpixel length, max_opacity is 1 - exp(-1) = 0.632: opacity 0.5 gives
// 0.693 × sampling_volume_inverse, while 0.7 gives max_density, 3.912 times it.
float CalculateDensity(float opacity, float sampling_volume_inverse, float max_opacity,
                       float max_density)
{
    if (std::isnan(opacity))
        return 0.0f;
    // Since max_opacity is at most 1, an opacity that passes this test is below 1 and the
    // logarithm stays finite.
    if (max_opacity > opacity) {
        // Near full opacity -log(1 - o) passes -log(0.02); the cap keeps the
        // density rising with the opacity when max_opacity rounds to 1.
        const float density = -(std::log(1.0f - opacity) * sampling_volume_inverse);
        return density < max_density ? density : max_density;
    }
    return max_density;
}

// Entry i belongs to opacity entry i, so the table must be read through a DensityMapIndex built
// with the same resolution and value range as the opacity map. Failed allocation also returns an
// empty array, to be tested before any lookup.
ValueArray<float> CalculateDensityMap(const DensityModel& model, const OpacityMap& opacity_map)
{
    const size_t n = opacity_map.resolution();
    ValueArray<float> map;
    try {
        map.allocate(n);
    } catch (const std::bad_alloc&) {
        ORVI_ERROR("Cannot allocate memory for a density map.");
        return ValueArray<float>();
    }
    for (size_t i = 0; i < n; ++i)
        map[i] = CalculateDensity(opacity_map[i], model.sampling_volume_inverse, model.max_opacity,
                                  model.max_density);
    return map;
}

// A null camera or object is caught before the model is computed and gives the empty array without
// a report.
ValueArray<float> CalculateDensityMap(const Camera* camera, const ObjectBase* object,
                                      size_t subpixel_level, float sampling_step,
                                      const OpacityMap& opacity_map)
{
    DensityModel model;
    if (!camera || !object ||
        !CalculateDensityModel(*camera, *object, subpixel_level, sampling_step, model))
        return ValueArray<float>();
    return CalculateDensityMap(model, opacity_map);
}

// The start value 1.0 survives a draw that delivers nothing, which turns into 0 after the
// subtraction.
float GetRandomNumber()
{
    double value = 1.0;
    zp_random_draw(&value, 1);
    return static_cast<float>(value - 1.0);
}

Vector3<float> RandomSamplingInCube(const Vector3<float>& origin)
{
    // A failed draw leaves its 1.0, which gives the origin's coordinate.
    double r[3] = {1.0, 1.0, 1.0};
    // One value per call keeps the x, y, z order of the stream. As each draw may enter the
    // critical section `random`, a caller already inside it would deadlock.
    for (double& value : r)
        zp_random_draw(&value, 1);
    return Vector3<float>(origin[0] + static_cast<float>(r[0] - 1.0),
                          origin[1] + static_cast<float>(r[1] - 1.0),
                          origin[2] + static_cast<float>(r[2] - 1.0));
}

// Random rounding keeps the mean: an expected 2.3 becomes 3 when the draw is below 0.3 and 2
// otherwise, so many small cells of 0.3 still yield about 0.3 particles each.
size_t NumberOfParticles(float expected, bool* refused)
{
    // 2^64 as float: the first value that does not fit.
    const float beyond = 18446744073709551616.0f;
    // Drawn ahead of every early return, so a cell consumes one number here whatever its density,
    // and the draws of later cells do not shift because of this count.
    const float r = GetRandomNumber();
    if (!(expected > 0.0f))
        return 0;
    // `*refused` is only ever set, not cleared, so one flag can gather the outcome of many cells
    // if the caller starts it at false.
    if (std::isinf(expected)) {
        if (refused)
            *refused = true;
        return 0;
    }
    // Converting a float outside the range of size_t is undefined, so such counts must be caught
    // before the cast below.
    if (!(expected < beyond))
        return std::numeric_limits<size_t>::max();
    size_t count = static_cast<size_t>(expected);
    if (expected - static_cast<float>(count) > r)
        ++count;
    return count;
}

// The scale is table steps per unit of value. For 256 entries over 0..10 it is 25.5, so value 4
// falls on entry 102 and 3.99, at 101.7, is truncated to 101. Resolution 0 still answers entry 0,
// so an empty table must not be read.
DensityMapIndex::DensityMapIndex(float min_value, float max_value, size_t resolution)
    : m_min(min_value),
      // An empty range gives an infinite (or NaN) scale, whose positions
      // operator() takes to the ends of the table.
      m_scale(detail::divide(static_cast<float>(resolution > 0 ? resolution - 1 : 0),
                     max_value - min_value)),
      m_last(resolution > 0 ? resolution - 1 : 0)
{
}

size_t DensityMapIndex::operator()(float value) const
{
    const float t = position(value);
    // The negated test sends values below the range and NaN positions to entry 0.
    if (!(t > 0.0f))
        return 0;
    // Also takes an infinite position, which must not reach the integer conversion below.
    if (t >= static_cast<float>(m_last))
        return m_last;
    const size_t index = static_cast<size_t>(t);
    return index < m_last ? index : m_last;
}

bool IsSolidCellType(VolumeObjectBase::CellType type)
{
    switch (type) {
    case VolumeObjectBase::Tetrahedra:
    case VolumeObjectBase::Pyramid:
    case VolumeObjectBase::Prism:
    case VolumeObjectBase::Hexahedra:
    case VolumeObjectBase::QuadraticTetrahedra:
    case VolumeObjectBase::QuadraticHexahedra:
        return true;
    default:
        return false;
    }
}

// Has to accept exactly the types CreateCell has a case for: callers rely on a true result to use
// its pointer untested. A new cell type needs an entry here or in IsSolidCellType, in CreateCell,
// and in NodesPerCell if its enumerator is not its node count.
bool IsSupportedCellType(VolumeObjectBase::CellType type)
{
    switch (type) {
    case VolumeObjectBase::Triangle:
    case VolumeObjectBase::QuadraticTriangle:
    case VolumeObjectBase::Square:
    case VolumeObjectBase::QuadraticSquare:
        return true;
    default:
        return IsSolidCellType(type);
    }
}

template <typename T>
CellBase<T>* CreateCell(const UnstructuredVolumeObject* volume)
{
    switch (volume->cellType()) {
    case VolumeObjectBase::Tetrahedra:
        return new TetrahedralCell<T>(volume);
    case VolumeObjectBase::Pyramid:
        return new PyramidalCell<T>(volume);
    case VolumeObjectBase::Prism:
        return new PrismaticCell<T>(volume);
    case VolumeObjectBase::Hexahedra:
        return new HexahedralCell<T>(volume);
    case VolumeObjectBase::QuadraticTetrahedra:
        return new QuadraticTetrahedralCell<T>(volume);
    case VolumeObjectBase::QuadraticHexahedra:
        return new QuadraticHexahedralCell<T>(volume);
    case VolumeObjectBase::Triangle:
        return new TriangleCell<T>(volume);
    case VolumeObjectBase::QuadraticTriangle:
        return new QuadraticTriangleCell<T>(volume);
    case VolumeObjectBase::Square:
        return new SquareCell<T>(volume);
    case VolumeObjectBase::QuadraticSquare:
        return new QuadraticSquareCell<T>(volume);
    default:
        return nullptr;
    }
}

// Run before any cell is bound, since it establishes that the arrays are long enough for the cell
// and node counts the volume declares.
template <typename T>
bool CheckCells(const UnstructuredVolumeObject* volume)
{
    const size_t ncells = volume->ncells();
    const size_t nodes = NodesPerCell(volume->cellType());
    const size_t entries = volume->connections().size();
    // Returns without a report, unlike the checks that follow.
    if (nodes == 0)
        return false;
    // bindCell takes the cell's index as an unsigned int, so a larger index would be cut short.
    if (ncells > static_cast<size_t>(UINT_MAX)) {
        ORVI_ERROR("The volume holds %zu cells; at most %u can be sampled.", ncells, UINT_MAX);
        return false;
    }
    // Dividing avoids the overflow that ncells × nodes could have. Ten tetrahedra need 40 entries;
    // 39 / 4 = 9 is below 10 and is refused.
    if (entries / nodes < ncells) {
        ORVI_ERROR("The volume's %zu connections are fewer than its %zu cells of %zu nodes need.",
                   entries, ncells, nodes);
        return false;
    }
    const AnyValueArray& values = volume->values();
    const size_t nnodes = volume->nnodes();
    // The first comparison is by element width; the choice of T itself comes from visitValueType
    // in the callers. Values may hold more entries than nodes, and coordinates take three per
    // node.
    if (values.byteSize() != values.size() * sizeof(T) || nnodes == 0 ||
        values.size() < nnodes || volume->coords().size() / 3 < nnodes) {
        ORVI_ERROR("The volume's node values or coordinates do not cover its %zu nodes.", nnodes);
        return false;
    }
    return true;
}

double CalculateTotalVolume(const VolumeObjectBase* volume)
{
    if (!volume)
        return 0.0;
    if (volume->volumeType() == VolumeObjectBase::Structured) {
        const Vector3<unsigned int>& r =
            static_cast<const StructuredVolumeObject*>(volume)->resolution();
        // Must precede the subtractions: a resolution of 0 minus 1 would wrap to a huge unsigned
        // number.
        if (r[0] < 2 || r[1] < 2 || r[2] < 2)
            return 0.0;
        // Grid cells have unit volume, so their count is the total: 3 × 4 × 5 nodes give 2 × 3 × 4
        // = 24. Widening the first factor makes the whole product 64-bit.
        const std::uint64_t cells = std::uint64_t(r[0] - 1) * (r[1] - 1) * (r[2] - 1);
        return static_cast<double>(cells);
    }
    const auto* unstructured = static_cast<const UnstructuredVolumeObject*>(volume);
    if (!IsSupportedCellType(unstructured->cellType())) {
        ORVI_ERROR("Unsupported cell type.");
        return 0.0;
    }
    if (unstructured->ncells() == 0)
        return 0.0;
    double total = 0.0;
    // `typed` tells only whether a value type matched. When CheckCells fails inside, it stays true
    // and the total stays 0, so the failure is not reported a second time as a wrong type.
    const bool typed = visitValueType(unstructured->values(), [&](auto tag) {
        using T = typename decltype(tag)::Type;
        total = SumCellVolumes<T>(unstructured);
    });
    if (!typed) {
        const AnyValue::TypeInfo* info = unstructured->values().typeInfo();
        ORVI_ERROR("Unsupported data type '%s'.", info ? info->typeName() : "none");
    }
    return total;
}

// Holds one float per cell at once, unlike CalculateTotalVolume with its windows, so that a
// sampler can reuse the volumes after summing them.
ValueArray<float> CalculateCellVolumes(const UnstructuredVolumeObject* volume)
{
    if (!volume)
        return ValueArray<float>();
    if (!IsSupportedCellType(volume->cellType())) {
        ORVI_ERROR("Unsupported cell type.");
        return ValueArray<float>();
    }
    if (volume->ncells() == 0)
        return ValueArray<float>();
    ValueArray<float> volumes;
    const bool typed = visitValueType(volume->values(), [&](auto tag) {
        using T = typename decltype(tag)::Type;
        // Leaves only the lambda; `volumes` is still empty and is returned so.
        if (!CheckCells<T>(volume))
            return;
        volumes = ValueArray<float>(volume->ncells());
        FillCellVolumes<T>(volume, 0, volume->ncells(), volumes.pointer());
    });
    if (!typed) {
        const AnyValue::TypeInfo* info = volume->values().typeInfo();
        ORVI_ERROR("Unsupported data type '%s'.", info ? info->typeName() : "none");
    }
    return volumes;
}

// Adds the same floats in the same order and precision as SumCellVolumes, so that both ways give
// the same total.
double SumVolumes(const ValueArray<float>& volumes)
{
    double total = 0.0;
    for (size_t k = 0; k < volumes.size(); ++k)
        total += static_cast<double>(volumes[k]);
    return total;
}

#define ORVI_INSTANTIATE(T, Name)                                                      \
    template CellBase<T>* CreateCell<T>(const UnstructuredVolumeObject*);              \
    template bool CheckCells<T>(const UnstructuredVolumeObject*);
// The two templates are defined in this source file, so other sources can link only to the types
// instantiated here. The macro's second parameter is not used.
ORVI_FOR_EACH_VALUE_TYPE(ORVI_INSTANTIATE)
#undef ORVI_INSTANTIATE

} // namespace CellByCellParticleGenerator

} // namespace orvi
