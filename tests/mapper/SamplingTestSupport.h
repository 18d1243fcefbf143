// Volumes, transfer functions, point location and statistics shared by the
// sampler tests.
#pragma once

#include "lib/core/Camera.h"
#include "lib/core/ValueArray.h"
#include "lib/core/Vector3.h"
#include "lib/core/ZEPRA_Random.h"
#include "lib/mapper/CellByCellMetropolisSampling.h"
#include "lib/mapper/CellByCellParticleGenerator.h"
#include "lib/mapper/CellByCellRejectionSampling.h"
#include "lib/mapper/CellByCellUniformSampling.h"
#include "lib/mapper/SamplerSettings.h"
#include "lib/object/AnyValueArray.h"
#include "lib/object/ColorMap.h"
#include "lib/object/GeometryObjectBase.h"
#include "lib/object/OpacityMap.h"
#include "lib/object/PointObject.h"
#include "lib/object/TransferFunction.h"
#include "lib/object/UnstructuredVolumeObject.h"
#include "server/synthesis/TransferFunctionSynthesizer.h"
#include "tests/server/synthesis/SynthesizerTestSupport.h"
#include "tests/support/OmpThreads.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace samplingtest {

using orvi::UnstructuredVolumeObject;
using orvi::VolumeObjectBase;
using V3 = orvi::Vector3<float>;
using Field = std::function<double(double, double, double)>;

/// A volume of one cell type from nodes, connections and one value per node.
template <typename T>
std::unique_ptr<UnstructuredVolumeObject> makeVolume(VolumeObjectBase::CellType type,
                                                     const std::vector<V3>& nodes,
                                                     const std::vector<unsigned int>& connections,
                                                     const std::vector<T>& values,
                                                     std::size_t veclen = 1)
{
    std::vector<float> xyz;
    for (const V3& p : nodes)
        xyz.insert(xyz.end(), {p[0], p[1], p[2]});
    orvi::AnyValueArray array;
    void* data = array.template allocate<T>(values.size());
    if (!values.empty())
        std::memcpy(data, values.data(), values.size() * sizeof(T));
    const std::size_t per_cell = type == VolumeObjectBase::Square ? 4 : std::size_t(type);
    auto volume = std::make_unique<UnstructuredVolumeObject>(
        type, nodes.size(), connections.size() / per_cell, veclen, orvi::ValueArray<float>(xyz),
        orvi::ValueArray<unsigned int>(connections), array);
    volume->updateMinMaxCoords();
    return volume;
}

/// The nodes of an n × n × n grid of cubes filling [lo, hi]^3 and the node
/// index of grid point (i, j, k).
struct Grid {
    std::size_t n;
    float lo, hi;
    float h() const { return (hi - lo) / static_cast<float>(n); }
    unsigned int node(std::size_t i, std::size_t j, std::size_t k) const
    {
        return static_cast<unsigned int>(i + (n + 1) * (j + (n + 1) * k));
    }
    std::vector<V3> nodes() const
    {
        std::vector<V3> out;
        for (std::size_t k = 0; k <= n; ++k)
            for (std::size_t j = 0; j <= n; ++j)
                for (std::size_t i = 0; i <= n; ++i)
                    out.emplace_back(lo + h() * i, lo + h() * j, lo + h() * k);
        return out;
    }
    template <typename T>
    std::vector<T> values(const Field& f, std::size_t veclen = 1) const
    {
        std::vector<T> out;
        const std::vector<V3> points = nodes();
        for (std::size_t c = 0; c < veclen; ++c)
            for (const V3& p : points)
                out.push_back(static_cast<T>(f(p[0], p[1], p[2]) * (c + 1)));
        return out;
    }
};

/// Axis-aligned hexahedra, cell (i, j, k) at index i + n (j + n k), nodes in
/// the hexahedral cell's order (face w = 1 first).
template <typename T>
std::unique_ptr<UnstructuredVolumeObject> hexahedra(const Grid& g, const Field& f,
                                                    std::size_t veclen = 1)
{
    std::vector<unsigned int> c;
    for (std::size_t k = 0; k < g.n; ++k)
        for (std::size_t j = 0; j < g.n; ++j)
            for (std::size_t i = 0; i < g.n; ++i)
                c.insert(c.end(), {g.node(i, j, k + 1), g.node(i + 1, j, k + 1),
                                   g.node(i + 1, j + 1, k + 1), g.node(i, j + 1, k + 1),
                                   g.node(i, j, k), g.node(i + 1, j, k), g.node(i + 1, j + 1, k),
                                   g.node(i, j + 1, k)});
    return makeVolume<T>(VolumeObjectBase::Hexahedra, g.nodes(), c, g.values<T>(f, veclen), veclen);
}

/// Every cube of the grid cut into six tetrahedra around its main diagonal.
template <typename T>
std::unique_ptr<UnstructuredVolumeObject> tetrahedra(const Grid& g, const Field& f,
                                                     std::size_t veclen = 1)
{
    static const int steps[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                    {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    std::vector<unsigned int> c;
    for (std::size_t k = 0; k < g.n; ++k)
        for (std::size_t j = 0; j < g.n; ++j)
            for (std::size_t i = 0; i < g.n; ++i)
                for (const auto& order : steps) {
                    std::size_t p[3] = {i, j, k};
                    c.push_back(g.node(p[0], p[1], p[2]));
                    for (int s = 0; s < 3; ++s) {
                        ++p[order[s]];
                        c.push_back(g.node(p[0], p[1], p[2]));
                    }
                }
    return makeVolume<T>(VolumeObjectBase::Tetrahedra, g.nodes(), c, g.values<T>(f, veclen),
                         veclen);
}

/// Two triangles per square of an n × n grid over [lo, hi]^2 in the plane
/// z = x / 2.
template <typename T>
std::unique_ptr<UnstructuredVolumeObject> triangles(const Grid& g, const Field& f)
{
    std::vector<V3> nodes;
    for (std::size_t j = 0; j <= g.n; ++j)
        for (std::size_t i = 0; i <= g.n; ++i) {
            const float x = g.lo + g.h() * i;
            nodes.emplace_back(x, g.lo + g.h() * j, x / 2);
        }
    auto id = [&](std::size_t i, std::size_t j) { return static_cast<unsigned int>(i + (g.n + 1) * j); };
    std::vector<unsigned int> c;
    for (std::size_t j = 0; j < g.n; ++j)
        for (std::size_t i = 0; i < g.n; ++i)
            c.insert(c.end(), {id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j), id(i + 1, j + 1),
                               id(i, j + 1)});
    std::vector<T> values;
    for (const V3& p : nodes)
        values.push_back(static_cast<T>(f(p[0], p[1], p[2])));
    return makeVolume<T>(VolumeObjectBase::Triangle, nodes, c, values);
}

inline double constant(double, double, double) { return 1.0; }

/// A transfer function of `resolution` entries whose opacity is `opacity`
/// everywhere, over the range [lo, hi].
inline orvi::TransferFunction constantOpacity(float opacity, float lo = 0.0f, float hi = 1.0f,
                                              std::size_t resolution = 256)
{
    orvi::TransferFunction tf(resolution);
    std::vector<float> table(resolution, opacity);
    tf.setOpacityMap(orvi::OpacityMap(orvi::ValueArray<float>(table)));
    tf.setRange(lo, hi);
    return tf;
}

/// Opacity rising linearly from 0 at lo to `top` at hi.
inline orvi::TransferFunction rampOpacity(float top, float lo = 0.0f, float hi = 1.0f,
                                          std::size_t resolution = 256)
{
    orvi::TransferFunction tf(resolution);
    std::vector<float> table(resolution);
    for (std::size_t i = 0; i < resolution; ++i)
        table[i] = top * static_cast<float>(i) / static_cast<float>(resolution - 1);
    tf.setOpacityMap(orvi::OpacityMap(orvi::ValueArray<float>(table)));
    tf.setRange(lo, hi);
    return tf;
}

inline std::unique_ptr<orvi::Camera> camera(std::size_t width = 64, std::size_t height = 64)
{
    auto c = std::make_unique<orvi::Camera>(true);
    c->setWindowSize(width, height);
    return c;
}

/// The density model the samplers derive for `volume`.
inline orvi::CellByCellParticleGenerator::DensityModel model(const orvi::Camera& c,
                                                             const VolumeObjectBase& volume,
                                                             std::size_t level, float step)
{
    orvi::CellByCellParticleGenerator::DensityModel m;
    EXPECT_TRUE(orvi::CellByCellParticleGenerator::CalculateDensityModel(c, volume, level, step, m));
    return m;
}

/// The opacity whose density is `density` under the model.
inline float opacityFor(double density, const orvi::CellByCellParticleGenerator::DensityModel& m)
{
    return static_cast<float>(1.0 - std::exp(-density / m.sampling_volume_inverse));
}

/// Restarts the process's stream from `seed`.
inline void seedStream(int seed)
{
    zp_random.init();
    zp_random.seed(seed);
}

inline double nextDraw()
{
    double d = 0.0;
    zp_random.get(d);
    return d;
}

/// The bits of the stream's next number, for records pinned byte for byte.
inline std::uint64_t nextDrawBits()
{
    const double next = nextDraw();
    std::uint64_t bits;
    std::memcpy(&bits, &next, sizeof bits);
    return bits;
}

/// 64-bit FNV-1a over the bytes given.
struct Digest {
    std::uint64_t value = 14695981039346656037ull;
    void add(const void* data, std::size_t bytes)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t k = 0; k < bytes; ++k) {
            value ^= p[k];
            value *= 1099511628211ull;
        }
    }
};

/// The digest of a point object's coordinate, colour and normal bytes.
inline std::uint64_t particleDigest(const orvi::PointObject& points)
{
    Digest digest;
    digest.add(points.coords().pointer(), points.coords().byteSize());
    digest.add(points.colors().pointer(), points.colors().byteSize());
    digest.add(points.normals().pointer(), points.normals().byteSize());
    return digest.value;
}

/// The field both sampler records sample: x y + z / 2.
inline double recordField(double x, double y, double z)
{
    return x * y + z / 2;
}

/// Runs the sampling with `threads` OpenMP threads and restores the count.
using testsupport::Threads;

/// One transfer function of a synthesizer: its table and the equations
/// driving its colour and its opacity.
using Channel = synthtest::Component;

/// A built synthesizer filled as the server's creator fills one.
inline std::unique_ptr<TransferFunctionSynthesizer>
synthesizer(const std::vector<Channel>& channels, const std::map<std::string, std::string>& equations,
            const std::string& synthesis, int quantities)
{
    return synthtest::makeSynthesizer(channels, equations, synthesis, quantities);
}

/// The synthesizer of one transfer function t1 over component 0 (equation
/// e1 = q1) with the synthesis t1: the same opacity and colour as `tf`.
inline std::unique_ptr<TransferFunctionSynthesizer> plainSynthesizer(const orvi::TransferFunction& tf)
{
    return synthesizer({{"t1", tf, "e1", "e1"}}, {{"e1", "q1"}}, "t1", 1);
}

using Method = orvi::SamplingMethod;

inline const char* name(Method m)
{
    return m == Method::Metropolis ? "metropolis" : m == Method::Rejection ? "rejection" : "uniform";
}

inline const Method allMethods[] = {Method::Metropolis, Method::Rejection, Method::Uniform};

/// A finished sampler seen as a mapper and as its point object.
struct Sampled {
    std::unique_ptr<orvi::MapperBase> mapper;
    orvi::PointObject* points = nullptr;
    const orvi::PointObject& operator*() const { return *points; }
    const orvi::PointObject* operator->() const { return points; }
};

/// What every sampler is given besides its method; the defaults sample
/// everything once, at the step 0.05.
struct SamplerArgs : orvi::SamplerSettings {
    const orvi::Camera* camera = nullptr;
    orvi::TransferFunction tf = orvi::TransferFunction(256);
    const orvi::ValueArray<float>* cell_volumes = nullptr;

    SamplerArgs() { samplingStep = 0.05f; }
};

/// The sampler of `method` made by the factory, which calls its
/// constructor with camera.
inline Sampled sample(Method method, const VolumeObjectBase* volume, const SamplerArgs& s)
{
    orvi::SamplerSettings settings = s;
    settings.method = method;
    Sampled out;
    auto sampler = orvi::MakeSampler(settings, s.camera, volume, s.tf, s.cell_volumes);
    out.points = sampler.get();
    out.mapper = std::move(sampler);
    return out;
}

/// A default-constructed sampler of `method`.
inline Sampled defaultSampler(Method method)
{
    Sampled out;
    switch (method) {
    case Method::Metropolis: {
        auto* p = new orvi::CellByCellMetropolisSampling();
        out.mapper.reset(p);
        out.points = p;
        break;
    }
    case Method::Rejection: {
        auto* p = new orvi::CellByCellRejectionSampling();
        out.mapper.reset(p);
        out.points = p;
        break;
    }
    case Method::Uniform: {
        auto* p = new orvi::CellByCellUniformSampling();
        out.mapper.reset(p);
        out.points = p;
        break;
    }
    }
    return out;
}

/// The same, with standard output (the timing line, the triangle cell's
/// line) swallowed.
inline Sampled quietSample(Method method, const VolumeObjectBase* volume, const SamplerArgs& s)
{
    testing::internal::CaptureStdout();
    Sampled out = sample(method, volume, s);
    testing::internal::GetCapturedStdout();
    return out;
}

/// True when two point objects hold the same particles in the same order.
inline bool sameParticles(const orvi::PointObject& a, const orvi::PointObject& b)
{
    auto same = [](const auto& x, const auto& y) {
        return x.size() == y.size() &&
               (x.size() == 0 || std::memcmp(x.pointer(), y.pointer(), x.byteSize()) == 0);
    };
    return same(a.coords(), b.coords()) && same(a.colors(), b.colors()) &&
           same(a.normals(), b.normals());
}

/// How deep `p` lies in cell `c`: the smallest barycentric coordinate for
/// tetrahedra and triangles (-1 off the triangle's plane), the smallest
/// distance to a face over the edge for the axis-aligned hexahedra. Negative
/// outside the cell.
inline double margin(const UnstructuredVolumeObject& v, std::size_t c, const V3& p)
{
    using D3 = orvi::Vector3<double>;
    const unsigned int* ids = v.connections().pointer();
    const float* xyz = v.coords().pointer();
    auto node = [&](std::size_t k, std::size_t n) {
        const unsigned int id = ids[c * n + k];
        return D3(xyz[3 * id], xyz[3 * id + 1], xyz[3 * id + 2]);
    };
    const D3 q(p[0], p[1], p[2]);
    switch (v.cellType()) {
    case VolumeObjectBase::Hexahedra: {
        double m = 1e300;
        for (std::size_t a = 0; a < 3; ++a) {
            double lo = 1e300, hi = -1e300;
            for (std::size_t k = 0; k < 8; ++k) {
                lo = std::min(lo, node(k, 8)[a]);
                hi = std::max(hi, node(k, 8)[a]);
            }
            m = std::min(m, std::min(q[a] - lo, hi - q[a]) / (hi - lo));
        }
        return m;
    }
    case VolumeObjectBase::Tetrahedra: {
        const D3 a = node(0, 4), b = node(1, 4), cc = node(2, 4), d = node(3, 4);
        auto det = [](const D3& x, const D3& y, const D3& z) { return x.dot(y.cross(z)); };
        const double total = det(b - a, cc - a, d - a);
        const double l1 = det(q - a, cc - a, d - a) / total;
        const double l2 = det(b - a, q - a, d - a) / total;
        const double l3 = det(b - a, cc - a, q - a) / total;
        return std::min({l1, l2, l3, 1 - l1 - l2 - l3});
    }
    case VolumeObjectBase::Triangle: {
        const D3 a = node(0, 3), b = node(1, 3), cc = node(2, 3);
        const D3 e1 = b - a, e2 = cc - a, r = q - a;
        const D3 normal = e1.cross(e2);
        if (std::fabs(r.dot(normal)) > 1e-5 * normal.length())
            return -1.0;
        const double d11 = e1.dot(e1), d12 = e1.dot(e2), d22 = e2.dot(e2);
        const double r1 = r.dot(e1), r2 = r.dot(e2);
        const double den = d11 * d22 - d12 * d12;
        const double s = (d22 * r1 - d12 * r2) / den, t = (d11 * r2 - d12 * r1) / den;
        return std::min({s, t, 1 - s - t});
    }
    default:
        return -1.0;
    }
}

/// The cell of every particle: of the cells not before the previous
/// particle's, the one it lies deepest in, or -1 when it lies in none (up to
/// 1e-5). With one thread, where cells are sampled in order, a -1 is a
/// particle outside its own cell.
inline std::vector<long> cellsInOrder(const UnstructuredVolumeObject& v,
                                      const orvi::GeometryObjectBase& points)
{
    std::vector<long> out;
    std::size_t current = 0;
    for (std::size_t i = 0; i < points.nvertices(); ++i) {
        const V3 p = points.coord(i);
        long best = -1;
        double deepest = -1e-5;
        for (std::size_t c = current; c < v.ncells(); ++c) {
            const double m = margin(v, c, p);
            if (m >= deepest) {
                deepest = m;
                best = static_cast<long>(c);
            }
        }
        out.push_back(best);
        if (best >= 0)
            current = static_cast<std::size_t>(best);
    }
    return out;
}

/// The two-sample Kolmogorov-Smirnov statistic.
inline double ksStatistic(std::vector<double> a, std::vector<double> b)
{
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::size_t i = 0, j = 0;
    double d = 0.0;
    while (i < a.size() && j < b.size()) {
        const double x = std::min(a[i], b[j]);
        while (i < a.size() && a[i] <= x)
            ++i;
        while (j < b.size() && b[j] <= x)
            ++j;
        d = std::max(d, std::fabs(double(i) / a.size() - double(j) / b.size()));
    }
    return d;
}

/// The critical value of the two-sample statistic at significance 0.001.
inline double ksCritical(std::size_t n, std::size_t m)
{
    return 1.949 * std::sqrt(double(n + m) / (double(n) * double(m)));
}

} // namespace samplingtest
