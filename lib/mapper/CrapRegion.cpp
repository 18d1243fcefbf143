/*
 * Keeps a crop shape as a type and six parameters whose meaning depends on that type, tests points
 * against it and derives its bounding box. The point test reads the type and parameters directly,
 * so it follows a type change at once, while the box stays as it was until set, calc_max_min or a
 * copy construction derives it again.
 */
#include "lib/mapper/CrapRegion.h"

CrapRegion::CrapRegion()
    : param{0, 0, 0, 0, 0, 0}, type(0), maxCoord{0, 0, 0}, minCoord{0, 0, 0}
{
}

CrapRegion::CrapRegion(const CrapRegion& other)
    : param{other.param[0], other.param[1], other.param[2],
            other.param[3], other.param[4], other.param[5]},
      type(other.type), maxCoord{0, 0, 0}, minCoord{0, 0, 0}
{
    // The copy's box can differ from the source's. After a box with x from 1 to 2 is switched to
    // type 2 by set_enable, an assigned object keeps 1 to 2, but a copy gets the sphere's -1 to 3.
    calc_max_min();
}

CrapRegion& CrapRegion::operator=(const CrapRegion& other)
{
    for (int i = 0; i < 6; ++i)
        param[i] = other.param[i];
    type = other.type;
    for (int i = 0; i < 3; ++i) {
        maxCoord[i] = other.maxCoord[i];
        minCoord[i] = other.minCoord[i];
    }
    return *this;
}

void CrapRegion::calc_max_min()
{
    // Type 4 with parameters 1, 2, 3, 0.5, 4 gives x from 1 to 5, y from 1.5 to 2.5 and z from 2.5
    // to 3.5. Nothing is sorted: swapped corners or a negative length leave the minimum above the
    // maximum.
    const float* p = param;
    const float r = p[3];
    float lo[3];
    float hi[3];
    switch (type) {
    case 2: // sphere
        lo[0] = p[0] - r, lo[1] = p[1] - r, lo[2] = p[2] - r;
        hi[0] = p[0] + r, hi[1] = p[1] + r, hi[2] = p[2] + r;
        break;
    case 3: // cylinder along z, from z = p2 over the length p4
        lo[0] = p[0] - r, lo[1] = p[1] - r, lo[2] = p[2];
        hi[0] = p[0] + r, hi[1] = p[1] + r, hi[2] = p[2] + p[4];
        break;
    case 4: // cylinder along x
        lo[0] = p[0], lo[1] = p[1] - r, lo[2] = p[2] - r;
        hi[0] = p[0] + p[4], hi[1] = p[1] + r, hi[2] = p[2] + r;
        break;
    case 5: // cylinder along y
        lo[0] = p[0] - r, lo[1] = p[1], lo[2] = p[2] - r;
        hi[0] = p[0] + r, hi[1] = p[1] + p[4], hi[2] = p[2] + r;
        break;
    default: // box, none and unknown types: the parameters as two corners
        lo[0] = p[0], lo[1] = p[1], lo[2] = p[2];
        hi[0] = p[3], hi[1] = p[4], hi[2] = p[5];
        break;
    }
    for (int i = 0; i < 3; ++i) {
        minCoord[i] = lo[i];
        maxCoord[i] = hi[i];
    }
}

void CrapRegion::set(const float* values)
{
    for (int i = 0; i < 6; ++i)
        param[i] = values[i];
    calc_max_min();
}

void CrapRegion::set(const float& p0, const float& p1, const float& p2,
                     const float& p3, const float& p4, const float& p5)
{
    // The arguments are references and may name this object's own parameters, so all six are read
    // before any is overwritten.
    const float values[6] = {p0, p1, p2, p3, p4, p5};
    set(values);
}

void CrapRegion::set_enable(int32_t t) { type = t; }

void CrapRegion::set_enable() { type = 1; }

void CrapRegion::set_enable(bool enable)
{
    // True also turns a sphere or cylinder into a box, and false does not switch cropping off;
    // set_disable does that.
    if (enable)
        type = 1;
}

void CrapRegion::set_disable() { type = 0; }

bool CrapRegion::isenabled() const { return type != 0; }

namespace {

// Single-precision square, kept apart from the sum so that nothing fuses.
inline float square(float v) { return v * v; }

// Inclusive: a NaN on either side fails.
inline bool within(float lo, float v, float hi) { return lo <= v && v <= hi; }

} // namespace

bool CrapRegion::isinner(const orvi::Vector3<float>& point) const
{
    const float* p = param;
    const float x = point.x();
    const float y = point.y();
    const float z = point.z();
    // Meaningful for the round shapes, where comparing squares spares a root; for a box p[3] is a
    // corner and this goes unused.
    const float r2 = square(p[3]);
    switch (type) {
    case 1:
        return within(p[0], x, p[3]) && within(p[1], y, p[4]) && within(p[2], z, p[5]);
    case 2:
        return square(p[0] - x) + square(p[1] - y) + square(p[2] - z) <= r2;
    case 3:
        // With the axis at (0, 0), start 1, radius 2 and length 3, the point (1, 1, 4) is inside:
        // 2 <= 4, and 4 is the top end.
        return square(p[0] - x) + square(p[1] - y) <= r2 && within(p[2], z, p[2] + p[4]);
    case 4:
        return square(p[1] - y) + square(p[2] - z) <= r2 && within(p[0], x, p[0] + p[4]);
    case 5:
        return square(p[0] - x) + square(p[2] - z) <= r2 && within(p[1], y, p[1] + p[4]);
    default:
        return true;
    }
}
