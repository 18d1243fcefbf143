// The part of the model a particle request keeps: nothing cropped, an
// axis-aligned box, a sphere, or a circular cylinder along z, x or y, with
// the bounding box the job list selects sub-volumes by.
#pragma once

#include "lib/core/Vector3.h"

#include <cstdint>

class CrapRegion {
public:
    /// Shape parameters p0..p5. Box: minimum corner (p0, p1, p2), maximum
    /// corner (p3, p4, p5). Sphere: centre (p0, p1, p2), radius p3.
    /// Cylinders: radius p3, length p4 from the start p0, p1 or p2 along the
    /// axis; the other two of p0..p2 place the axis. p5 only serves the box.
    float param[6];
    /// 0 none, 1 box, 2 sphere, 3 cylinder along z, 4 along x, 5 along y;
    /// any other value crops nothing.
    int32_t type;
    /// Bounding box of the region (x, y, z), derived from `type` and `param`
    /// by calc_max_min().
    float maxCoord[3];
    float minCoord[3];

    /// Type 0 and every value zero.
    CrapRegion();
    /// Copies `param` and `type` and derives the box afresh.
    CrapRegion(const CrapRegion& other);
    ~CrapRegion() = default;
    /// Copies every field, the derived box included.
    CrapRegion& operator=(const CrapRegion& other);

    /// Derives `maxCoord` and `minCoord` from `type` and `param`; for type 0
    /// and unknown types they are (p0, p1, p2) and (p3, p4, p5).
    void calc_max_min();
    /// Takes the six values at `values` as `param`, then derives the box.
    void set(const float* values);
    void set(const float& p0, const float& p1, const float& p2,
             const float& p3, const float& p4, const float& p5);

    /// Sets `type` to `t` whatever its value; the box is not derived again,
    /// so set the type before the parameters.
    void set_enable(int32_t t);
    /// Type 1 (box).
    void set_enable();
    /// Type 1 when `enable` is true; no change otherwise.
    void set_enable(bool enable);
    /// Type 0 (none).
    void set_disable();

    /// True when `type` is not 0.
    bool isenabled() const;
    /// True when `point` lies inside the region or on its surface; always
    /// true for type 0 and unknown types; a NaN coordinate is outside a shape.
    bool isinner(const orvi::Vector3<float>& point) const;
};
