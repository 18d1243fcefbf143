/*
 * Maps an unstructured volume in one of two ways, chosen by its value type: float volumes have
 * each cell's volume() compared with an independently computed one and the verdict printed, while
 * other types yield random particles. exec picks a camera and calls mapping, which attaches the
 * volume, builds the density map and dispatches on the type. The comparison draws on
 * ReferenceVolumes, which works in double from face tables or Gauss rules. Particles land in the
 * mapper itself, which exec returns as a PointObject.
 */
#include "lib/diagnostics/TestVolume.h"

#include "lib/core/Camera.h"
#include "lib/core/Message.h"
#include "lib/mapper/CellByCellParticleGenerator.h"
#include "lib/object/AnyValue.h"
#include "lib/object/ColorMap.h"
#include "lib/object/GlobalCore.h"
#include "lib/object/UnstructuredVolumeObject.h"
#include "lib/object/VolumeObjectBase.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <type_traits>

namespace orvi {

using namespace CellByCellParticleGenerator;

namespace {

// Faces of the linear solids, nodes counter-clockwise seen from outside, in
// the node order of their cell classes; a triangle repeats no node, a
// quadrilateral has four (the fourth -1 marks a triangle).
struct Face {
    int node[4];
};
// Two faces that share an edge walk it in opposite directions, which keeps the signs of
// linearVolume's tetrahedra consistent. Reversing one face would subtract its share instead of
// adding it.
constexpr Face kTetrahedronFaces[] = {{{3, 2, 1, -1}}, {{3, 0, 2, -1}}, {{3, 1, 0, -1}},
                                      {{0, 1, 2, -1}}};
constexpr Face kPyramidFaces[] = {{{4, 3, 2, 1}}, {{0, 1, 2, -1}}, {{0, 2, 3, -1}},
                                  {{0, 3, 4, -1}}, {{0, 4, 1, -1}}};
constexpr Face kPrismFaces[] = {{{0, 1, 2, -1}}, {{5, 4, 3, -1}}, {{3, 4, 1, 0}},
                                {{4, 5, 2, 1}},  {{5, 3, 0, 2}}};
constexpr Face kHexahedronFaces[] = {{{0, 1, 2, 3}}, {{7, 6, 5, 4}}, {{4, 5, 1, 0}},
                                     {{5, 6, 2, 1}}, {{6, 7, 3, 2}}, {{7, 4, 0, 3}}};

struct Point {
    double x, y, z;
};

// Widens to double before any subtraction, so differences of large coordinates are not rounded to
// float.
Point toPoint(const Vector3<float>& v) { return {v[0], v[1], v[2]}; }

// Six times the signed volume of the tetrahedron (a, b, c, d).
double tetrahedron6(const Point& a, const Point& b, const Point& c, const Point& d)
{
    const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    const double wx = d.x - a.x, wy = d.y - a.y, wz = d.z - a.z;
    return ux * (vy * wz - vz * wy) - uy * (vx * wz - vz * wx) + uz * (vx * wy - vy * wx);
}

// Volume of a linear solid: tetrahedra from the cell's centre to its faces,
// each quadrilateral split into four triangles about its own centre, which
// is exact for a bilinear face.
template <std::size_t N>
double linearVolume(const Vector3<float>* nodes, std::size_t nnodes, const Face (&faces)[N])
{
    // The signed sum over a closed surface does not depend on the point the tetrahedra start from,
    // so the mean of the nodes serves as well as another.
    Point centre{0, 0, 0};
    for (std::size_t i = 0; i < nnodes; ++i) {
        centre.x += nodes[i][0];
        centre.y += nodes[i][1];
        centre.z += nodes[i][2];
    }
    centre = {centre.x / nnodes, centre.y / nnodes, centre.z / nnodes};
    double sum = 0.0;
    for (const Face& face : faces) {
        if (face.node[3] < 0) {
            sum += tetrahedron6(centre, toPoint(nodes[face.node[0]]), toPoint(nodes[face.node[1]]),
                                toPoint(nodes[face.node[2]]));
            continue;
        }
        Point corner[4];
        Point mid{0, 0, 0};
        for (int k = 0; k < 4; ++k) {
            corner[k] = toPoint(nodes[face.node[k]]);
            mid = {mid.x + corner[k].x / 4, mid.y + corner[k].y / 4, mid.z + corner[k].z / 4};
        }
        for (int k = 0; k < 4; ++k)
            sum += tetrahedron6(centre, mid, corner[k], corner[(k + 1) % 4]);
    }
    // The absolute value comes after the sum, so a mirrored node order still gives a positive
    // volume while pieces of opposite sign cancel as they must. A unit cube has 6 * 4 = 24 pieces
    // of 0.25 each, sum 6, volume 1.
    return std::fabs(sum) / 6.0;
}

struct GaussPoint {
    double u, v, w, weight;
};

// Exact for polynomials of degree 3 on the reference tetrahedron, the
// degree of det J of a quadratic tetrahedron.
const std::vector<GaussPoint>& tetrahedronRule()
{
    // The weights sum to -4/30 + 4 * 9/120 = 1/6, the volume of the reference tetrahedron; the
    // negative one belongs to the centre.
    static const std::vector<GaussPoint> rule = {
        {0.25, 0.25, 0.25, -4.0 / 30},      {1.0 / 6, 1.0 / 6, 1.0 / 6, 9.0 / 120},
        {0.5, 1.0 / 6, 1.0 / 6, 9.0 / 120}, {1.0 / 6, 0.5, 1.0 / 6, 9.0 / 120},
        {1.0 / 6, 1.0 / 6, 0.5, 9.0 / 120},
    };
    return rule;
}

// 3 x 3 x 3 Gauss-Legendre over the unit cube, exact to degree 5 per axis,
// which covers det J of a 20-node hexahedron.
const std::vector<GaussPoint>& hexahedronRule()
{
    static const std::vector<GaussPoint> rule = [] {
        // The points on each axis are about 0.113, 0.5 and 0.887, the usual Gauss points moved
        // from [-1, 1] to [0, 1]. Halving the interval halves the weights too, so they sum to 1.
        const double h = std::sqrt(0.6) / 2;
        const double x[3] = {0.5 - h, 0.5, 0.5 + h};
        const double w[3] = {5.0 / 18, 8.0 / 18, 5.0 / 18};
        std::vector<GaussPoint> points;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k)
                    points.push_back({x[i], x[j], x[k], w[i] * w[j] * w[k]});
        return points;
    }();
    return rule;
}

// Integral of |det J| by `rule`, J from the cell's shape-function derivatives.
double quadraticVolume(const CellBase<float>& cell, const std::vector<GaussPoint>& rule)
{
    const std::size_t n = cell.numberOfNodes();
    const Vector3<float>* x = cell.vertices();
    double sum = 0.0;
    for (const GaussPoint& g : rule) {
        const float* d = cell.differentialFunctions(Vector3<float>(
            static_cast<float>(g.u), static_cast<float>(g.v), static_cast<float>(g.w)));
        double j[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
        // The table holds n derivatives along the first local axis, then n along the second, then
        // n along the third: with n = 20, node 3's derivative along the second is d[23]. j[a][k]
        // sums the change of coordinate k along axis a.
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t a = 0; a < 3; ++a)
                for (std::size_t k = 0; k < 3; ++k)
                    j[a][k] += static_cast<double>(x[i][k]) * d[a * n + i];
        const double det = j[0][0] * (j[1][1] * j[2][2] - j[1][2] * j[2][1]) -
                           j[0][1] * (j[1][0] * j[2][2] - j[1][2] * j[2][0]) +
                           j[0][2] * (j[1][0] * j[2][1] - j[1][1] * j[2][0]);
        sum += g.weight * std::fabs(det);
    }
    return sum;
}

} // namespace

TestVolume::TestVolume()
    : m_camera(nullptr), m_subpixel_level(1), m_sampling_step(1.0f), m_object_depth(0.0f)
{
}

TestVolume::TestVolume(const VolumeObjectBase* volume, size_t subpixelLevel, float samplingStep,
                       const TransferFunction& transferFunction, float objectDepth)
    : TestVolume(nullptr, volume, subpixelLevel, samplingStep, transferFunction, objectDepth)
{
}

TestVolume::TestVolume(const Camera* camera, const VolumeObjectBase* volume, size_t subpixelLevel,
                       float samplingStep, const TransferFunction& transferFunction,
                       float objectDepth)
    : MapperBase(transferFunction),
      m_camera(camera),
      m_subpixel_level(subpixelLevel),
      m_sampling_step(samplingStep),
      m_object_depth(objectDepth)
{
    // Called from the body because mapping reads the members set above. During construction the
    // virtual call resolves to this class's exec, whatever class derives from it.
    exec(volume);
}

TestVolume::~TestVolume() = default;

const char* TestVolume::className() const
{
    return "orvi::TestVolume";
}

// Tries cameras in a fixed order: the attached one, then GlobalCore::camera, then a temporary. An
// attached camera without pixels ends the call instead of falling through to the next.
PointObject* TestVolume::exec(const ObjectBase* object)
{
    if (!object) {
        m_success = false;
        ORVI_ERROR("Input object is NULL.");
        return nullptr;
    }
    const VolumeObjectBase* volume = VolumeObjectBase::DownCast(object);
    if (!volume) {
        m_success = false;
        ORVI_ERROR("Input object is not volume dat.");
        return nullptr;
    }
    if (volume->volumeType() == VolumeObjectBase::Structured)
        return this;

    const auto unstructured = static_cast<const UnstructuredVolumeObject*>(volume);
    if (m_camera) {
        if (m_camera->windowWidth() == 0 || m_camera->windowHeight() == 0) {
            m_success = false;
            ORVI_ERROR("The camera's window of %zu x %zu pixels has none to map to.",
                       m_camera->windowWidth(), m_camera->windowHeight());
            return this;
        }
        mapping(m_camera, unstructured);
    } else if (GlobalCore::camera) {
        // Unlike the samplers, a global camera without pixels is passed over
        // without a report.
        if (GlobalCore::camera->windowWidth() != 0 && GlobalCore::camera->windowHeight() != 0)
            mapping(GlobalCore::camera, unstructured);
    } else {
        // Lives for this one mapping and is not kept in m_camera, so a later exec chooses its
        // camera afresh.
        const std::unique_ptr<Camera> camera(new Camera(true));
        mapping(camera.get(), unstructured);
    }
    return this;
}

void TestVolume::mapping(const Camera* camera, const UnstructuredVolumeObject* volume)
{
    attach_volume(volume);
    set_range(volume);
    set_min_max_coords(volume, static_cast<PointObject*>(this));

    // Checked before the density map is built, so a volume without values leaves the earlier map
    // in place.
    const AnyValue::TypeInfo* type_info = volume->values().typeInfo();
    if (!type_info || volume->values().size() == 0) {
        m_success = false;
        ORVI_ERROR("The volume has no node values.");
        return;
    }
    m_density_map = CalculateDensityMap(camera, volume, m_subpixel_level, m_sampling_step,
                                        transferFunction().opacityMap());
    // One density per opacity-table entry is required; an empty map is rejected as well, in case
    // the table itself has resolution 0.
    if (m_density_map.size() != transferFunction().resolution() ||
        m_density_map.size() == 0) {
        // CalculateDensityMap has reported why.
        m_success = false;
        return;
    }
    // Calls the lambda with a tag for the matching value type and returns false when none matches.
    // The branch is resolved at compile time, so float gets no particle code and the other types
    // no comparison.
    const bool known = visitValueType(type_info, [&](auto tag) {
        using T = typename decltype(tag)::Type;
        if constexpr (std::is_same_v<T, float>)
            self_test(volume);
        else
            generate_particles<T>(volume);
    });
    if (!known) {
        m_success = false;
        ORVI_ERROR("Unsupported data type '%s'.", type_info->typeName());
    }
}

// Visits the cells in order, turns volume times density into a whole number of particles and
// samples each one's position, colour and normal from the bound cell. A failed bind, or an
// allocation failure in the loop, returns before the setters, leaving the object's earlier
// coordinates, colours and normals unchanged.
template <typename T>
void TestVolume::generate_particles(const UnstructuredVolumeObject* volume)
{
    if (!IsSolidCellType(volume->cellType())) {
        m_success = false;
        ORVI_ERROR("Unsupported cell type.");
        return;
    }
    if (!CheckCells<T>(volume)) {
        m_success = false;
        return;
    }
    const std::unique_ptr<CellBase<T>> cell(CreateCell<T>(volume));
    const ColorMap color_map = transferFunction().colorMap();
    const DensityMapIndex index(color_map.minValue(), color_map.maxValue(),
                                m_density_map.size());
    // 2^64 as float: the first count that does not fit.
    const float beyond = 18446744073709551616.0f;

    std::vector<float> coords;
    std::vector<unsigned char> colors;
    std::vector<float> normals;
    try {
        const size_t ncells = volume->ncells();
        for (size_t i = 0; i < ncells; ++i) {
            if (!cell->bindCell(static_cast<unsigned int>(i), 0)) {
                m_success = false;
                return;
            }
            const float average = cell->averagedScalar();
            // A NaN average would give no usable table index, so it counts as density 0 and the
            // cell stays empty.
            const float density = std::isnan(average) ? 0.0f : m_density_map[index(average)];
            const float expected = cell->volume() * density;
            // One draw per cell, also for a cell that gets no particle.
            const float r = GetRandomNumber();
            std::uint64_t count = 0;
            // NaN, zero and negative expectations fail the first test, infinity and anything from
            // 2^64 up the second; converting an out-of-range float to an integer would be
            // undefined. The fraction decides on one extra particle: 2.3 becomes 3 when r is 0.2
            // and 2 when r is 0.5.
            if (expected > 0.0f && expected < beyond) {
                count = static_cast<std::uint64_t>(expected);
                if (expected - static_cast<float>(count) > r)
                    ++count;
            }
            for (std::uint64_t p = 0; p < count; ++p) {
                // Sampling comes first: scalar() and gradient() then refer to the point it made
                // current.
                const Vector3<float> point = cell->randomSampling();
                const RGBColor color = color_map.at(cell->scalar());
                const Vector3<float> g = cell->gradient();
                coords.insert(coords.end(), {point[0], point[1], point[2]});
                colors.insert(colors.end(), {color.r(), color.g(), color.b()});
                // The normal points down the gradient and keeps the gradient's length; nothing
                // normalises it here.
                normals.insert(normals.end(), {-g[0], -g[1], -g[2]});
            }
        }
    } catch (const std::bad_alloc&) {
        m_success = false;
        ORVI_ERROR("Cannot allocate memory for the particles.");
        return;
    }
    setCoords(ValueArray<float>(coords));
    setColors(ValueArray<unsigned char>(colors));
    setNormals(ValueArray<float>(normals));
    setSize(1.0f);
    m_success = true;
}

void TestVolume::self_test(const UnstructuredVolumeObject* volume)
{
    if (!IsSolidCellType(volume->cellType())) {
        m_success = false;
        ORVI_ERROR("Unsupported cell type.");
        return;
    }
    const std::vector<float> reference = ReferenceVolumes(volume);
    if (reference.size() != volume->ncells())
        return;
    const std::unique_ptr<CellBase<float>> cell(CreateCell<float>(volume));
    bool passed = true;
    for (size_t i = 0; i < reference.size(); ++i) {
        cell->bindCell(static_cast<unsigned int>(i), 0);
        // The value under test comes from the cell class's own volume(), and its magnitude, not
        // that of the reference, sets the tolerance.
        const float v = cell->volume();
        int d = 0;
        const float tolerance = Tolerance(v, d);
        const float diff = v - reference[i];
        // A volume or reference that is not finite fails its cell.
        if (!std::isfinite(v) || !std::isfinite(reference[i]) || !(std::fabs(diff) < tolerance)) {
            std::printf("NG. cell %zu cpu %.16f gpu %.16f %.16f %.16f %d\n", i,
                        static_cast<double>(v), static_cast<double>(reference[i]),
                        static_cast<double>(diff), static_cast<double>(tolerance), d);
            passed = false;
        }
    }
    // One failing cell is enough for NG. A volume without cells never enters the loop and prints
    // OK.
    std::printf("\nVolume calc test:%s\n\n", passed ? "OK" : "NG");
    std::fflush(stdout);
}

float TestVolume::Tolerance(float volume, int& exponent)
{
    exponent = 0;
    float tolerance = 1.0e-4f;
    // Infinity stays infinite when divided by 10, so the loop below would not end.
    if (!std::isfinite(volume))
        return tolerance;
    // A volume of 250 goes to 25, 2.5 and 0.25: three divisions, exponent 3, tolerance 0.1. The
    // test is strict, so 10 stops at 1 after one division. Zero and negative volumes skip the
    // loop.
    for (float copy = volume; copy > 1.0f; copy /= 10.0f) {
        ++exponent;
        tolerance *= 10.0f;
    }
    return tolerance;
}

std::vector<float> TestVolume::ReferenceVolumes(const UnstructuredVolumeObject* volume)
{
    const VolumeObjectBase::CellType type = volume->cellType();
    if (!IsSolidCellType(type)) {
        ORVI_ERROR("Unsupported cell type.");
        return {};
    }
    // The geometry alone is read: bind float cells to a copy with zero values.
    AnyValueArray zeros;
    // Cells take node values along when bound, so the array needs an entry per node even though
    // the reference volumes ignore them.
    float* values = static_cast<float*>(zeros.allocate<float>(volume->nnodes()));
    for (size_t i = 0; i < volume->nnodes(); ++i)
        values[i] = 0.0f;
    const UnstructuredVolumeObject geometry(type, volume->nnodes(), volume->ncells(), 1,
                                            volume->coords(), volume->connections(), zeros);
    if (!CheckCells<float>(&geometry))
        return {};
    const std::unique_ptr<CellBase<float>> cell(CreateCell<float>(&geometry));
    std::vector<float> reference;
    reference.reserve(volume->ncells());
    for (size_t i = 0; i < volume->ncells(); ++i) {
        if (!cell->bindCell(static_cast<unsigned int>(i), 0))
            return {};
        const Vector3<float>* x = cell->vertices();
        double v = 0.0;
        // Linear cells are cut into tetrahedra, quadratic ones integrated. The default branch uses
        // the unit-cube rule, so a solid type with another reference shape would need a case of
        // its own.
        switch (type) {
        case VolumeObjectBase::Tetrahedra:
            v = linearVolume(x, 4, kTetrahedronFaces);
            break;
        case VolumeObjectBase::Pyramid:
            v = linearVolume(x, 5, kPyramidFaces);
            break;
        case VolumeObjectBase::Prism:
            v = linearVolume(x, 6, kPrismFaces);
            break;
        case VolumeObjectBase::Hexahedra:
            v = linearVolume(x, 8, kHexahedronFaces);
            break;
        case VolumeObjectBase::QuadraticTetrahedra:
            v = quadraticVolume(*cell, tetrahedronRule());
            break;
        default:
            v = quadraticVolume(*cell, hexahedronRule());
            break;
        }
        // Rounded to float at the end, so that self_test compares values of the same precision.
        reference.push_back(static_cast<float>(v));
    }
    return reference;
}

} // namespace orvi
