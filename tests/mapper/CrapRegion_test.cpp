/*
 * Pins down how a crop region decides whether a point is inside and which bounding box it derives
 * from its type and six parameters. The inside tests run over tables of cases that cover the box,
 * the sphere, the three axis-aligned cylinders and an unknown type, with points on, just past and
 * far from each surface and with NaN. Further tests compare the derived box for each type, then
 * show when that box goes stale: setting the type leaves it alone, and setting the parameters
 * computes it again. The last one follows the type through the forms of enabling and disabling.
 */
#include "lib/mapper/CrapRegion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using orvi::Vector3;

const float NaN = std::numeric_limits<float>::quiet_NaN();

// The type goes in before the parameters because the box is worked out when the parameters are
// set, from the type in force at that moment. In the other order the box would belong to the old
// type.
CrapRegion region(int32_t type, const float (&p)[6])
{
    CrapRegion r;
    r.set_enable(type);
    r.set(p);
    return r;
}

// Exact comparison is fine here: the expected corners are small integers and halves, which a float
// holds without rounding.
void expectBox(const CrapRegion& r, const float (&lo)[3], const float (&hi)[3],
               const char* name)
{
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.minCoord[i], lo[i]) << name << " min " << i;
        EXPECT_EQ(r.maxCoord[i], hi[i]) << name << " max " << i;
    }
}

TEST(CrapRegion, DefaultCropsNothing)
{
    const CrapRegion r;
    EXPECT_EQ(r.type, 0);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(r.param[i], 0.0f);
    expectBox(r, {0, 0, 0}, {0, 0, 0}, "default");
    EXPECT_FALSE(r.isenabled());
    // With type 0 the answer may not depend on the coordinates at all; a NaN point would fail a
    // range comparison and so expose one.
    for (const Vector3<float>& p : {Vector3<float>(0, 0, 0), Vector3<float>(-1e30f, 5, 1e30f),
                                    Vector3<float>(NaN, NaN, NaN)})
        EXPECT_TRUE(r.isinner(p));
}

TEST(CrapRegion, InsideTests)
{
    struct Case {
        const char* name;
        int32_t type;
        float p[6];
        Vector3<float> point;
        bool inside;
    };
    // For the round shapes p0 to p2 are the centre or the start of the axis, p3 the radius and p4
    // the cylinder's length. The point (2, 2, 2) is at squared distance 3 from (1, 1, 1), under 4,
    // while (2, 2, 0) is at 8 from the origin although the sphere's box contains it. For the
    // cylinders of radius 1, 0.8² + 0.8² = 1.28 is outside and 0.6² + 0.6² = 0.72 is inside.
    // Surfaces count as inside.
    const Case cases[] = {
        {"box corner", 1, {0, 0, 0, 1, 1, 1}, {1, 1, 1}, true},
        {"box min corner", 1, {0, 0, 0, 1, 1, 1}, {0, 0, 0}, true},
        {"box just past x", 1, {0, 0, 0, 1, 1, 1}, {1.0001f, 0.5f, 0.5f}, false},
        {"box below z", 1, {0, 0, 0, 1, 1, 1}, {0.5f, 0.5f, -0.0001f}, false},
        {"box NaN", 1, {0, 0, 0, 1, 1, 1}, {0.5f, NaN, 0.5f}, false},
        {"sphere surface", 2, {0, 0, 0, 2, 0, 0}, {2, 0, 0}, true},
        {"sphere diagonal inside", 2, {1, 1, 1, 2, 0, 0}, {2, 2, 2}, true},
        {"sphere corner of its box", 2, {0, 0, 0, 2, 0, 0}, {2, 2, 0}, false},
        {"sphere NaN", 2, {0, 0, 0, 2, 0, 0}, {NaN, 0, 0}, false},
        // p5 is ignored by the round shapes.
        {"sphere ignores p5", 2, {0, 0, 0, 2, 0, -100}, {0, 0, 1}, true},
        {"z cylinder start", 3, {0, 0, 5, 1, 10, 0}, {0, 0, 5}, true},
        {"z cylinder end", 3, {0, 0, 5, 1, 10, 0}, {0, 0, 15}, true},
        {"z cylinder before start", 3, {0, 0, 5, 1, 10, 0}, {0, 0, 4.9f}, false},
        {"z cylinder rim", 3, {0, 0, 5, 1, 10, 0}, {0, 1, 10}, true},
        {"z cylinder outside rim", 3, {0, 0, 5, 1, 10, 0}, {0.8f, 0.8f, 10}, false},
        {"x cylinder inside", 4, {2, 0, 0, 1, 3, 0}, {5, 0, -1}, true},
        {"x cylinder past end", 4, {2, 0, 0, 1, 3, 0}, {5.01f, 0, 0}, false},
        // The x cylinder is not bounded along y and z by p4.
        {"x cylinder off axis", 4, {2, 0, 0, 1, 3, 0}, {3, 0.8f, 0.8f}, false},
        {"y cylinder inside", 5, {0, -1, 0, 1, 2, 0}, {0.6f, 1, 0.6f}, true},
        {"y cylinder below", 5, {0, -1, 0, 1, 2, 0}, {0, -1.01f, 0}, false},
        {"y cylinder x NaN", 5, {0, -1, 0, 1, 2, 0}, {NaN, 0, 0}, false},
        {"unknown type", 7, {0, 0, 0, 1, 1, 1}, {100, 100, 100}, true},
        {"unknown type NaN", 7, {0, 0, 0, 1, 1, 1}, {NaN, NaN, NaN}, true},
    };
    for (const Case& c : cases) {
        const CrapRegion r = region(c.type, c.p);
        EXPECT_TRUE(r.isenabled()) << c.name;
        EXPECT_EQ(r.isinner(c.point), c.inside) << c.name;
    }
}

TEST(CrapRegion, DerivedBoxFollowsType)
{
    struct Case {
        const char* name;
        int32_t type;
        float p[6];
        float lo[3];
        float hi[3];
    };
    // The 9s stand in parameters that the shape must not use, so one that leaked into the box
    // would show. The y cylinder gives x from 1 - 0.5 to 1 + 0.5, y from 2 to 2 + 4, and z from 3
    // - 0.5 to 3 + 0.5.
    const Case cases[] = {
        {"box", 1, {0, 1, 2, 3, 4, 5}, {0, 1, 2}, {3, 4, 5}},
        {"sphere", 2, {0, 0, 0, 2, 9, 9}, {-2, -2, -2}, {2, 2, 2}},
        {"z cylinder", 3, {0, 0, 5, 1, 10, 9}, {-1, -1, 5}, {1, 1, 15}},
        {"x cylinder", 4, {2, 0, 0, 1, 3, 9}, {2, -1, -1}, {5, 1, 1}},
        {"y cylinder", 5, {1, 2, 3, 0.5f, 4, 9}, {0.5f, 2, 2.5f}, {1.5f, 6, 3.5f}},
        {"none", 0, {1, 2, 3, 4, 5, 6}, {1, 2, 3}, {4, 5, 6}},
        {"unknown", 7, {1, 2, 3, 4, 5, 6}, {1, 2, 3}, {4, 5, 6}},
    };
    for (const Case& c : cases)
        expectBox(region(c.type, c.p), c.lo, c.hi, c.name);

    // The six-argument form is the same.
    CrapRegion r;
    r.set_enable(3);
    r.set(0, 0, 5, 1, 10, 9);
    expectBox(r, {-1, -1, 5}, {1, 1, 15}, "six arguments");
}

TEST(CrapRegion, TypeChangeKeepsBoxUntilParametersAreSet)
{
    CrapRegion r = region(1, {-1, -1, -1, 1, 1, 1});
    r.set_enable(2);
    EXPECT_EQ(r.type, 2);
    expectBox(r, {-1, -1, -1}, {1, 1, 1}, "after type change");

    // Assignment copies the stale box; the copy constructor derives it anew.
    CrapRegion assigned;
    assigned = r;
    expectBox(assigned, {-1, -1, -1}, {1, 1, 1}, "assigned");
    // Read as a sphere, the same parameters mean centre (-1, -1, -1) and radius 1, hence a box
    // from -2 to 0.
    const CrapRegion copied(r);
    EXPECT_EQ(copied.type, 2);
    expectBox(copied, {-2, -2, -2}, {0, 0, 0}, "copied");

    // The argument is the region's own parameter array, so setting has to work when source and
    // destination are the same storage.
    r.set(r.param);
    expectBox(r, {-2, -2, -2}, {0, 0, 0}, "after set");
}

TEST(CrapRegion, EnableAndDisable)
{
    CrapRegion r;
    r.set_enable(false);
    EXPECT_EQ(r.type, 0);
    r.set_enable(true);
    EXPECT_EQ(r.type, 1);
    r.set_enable(int32_t(4));
    // Passing false leaves a type that is already set as it stands; only the separate disabling
    // call brings it back to 0. The cast on the line before selects the integer form, which stores
    // the type itself.
    r.set_enable(false);
    EXPECT_EQ(r.type, 4);
    r.set_disable();
    EXPECT_FALSE(r.isenabled());
    r.set_enable();
    EXPECT_EQ(r.type, 1);
}

} // namespace
