#!/usr/bin/python3
"""Expected values for Quaternion_test.cpp. Run with Debian's python3
(/usr/bin/python3) and paste each printed table into the test.

The quaternions are [x, y, z, w] (scalar last, as scipy has them). Every
expected value comes from a plain numpy evaluation of the quaternion
formulas, and wherever a value has a meaning as a rotation it is first
checked against scipy.spatial.transform.Rotation (quaternions up to sign):

  - the axis-angle quaternion is Rotation.from_rotvec(unit axis * angle);
  - toMatrix(q) is Rotation.from_quat(q).as_matrix();
  - rotate(v, q) turns v by the inverse rotation (q* v q, the conjugate first),
    scaled by |q|^2;
  - the quaternion built from a matrix m is the conjugate of
    Rotation.from_matrix(m);
  - the product q p is Rotation(q) * Rotation(p);
  - log(q) of a unit q with w >= 0 is (rotvec / 2, 0);
  - the spherical interpolation follows scipy's Slerp (the short way) or
    the complementary long arc without the shortest-path flag.
"""
import numpy as np
from scipy.spatial.transform import Rotation, Slerp


def num(x):
    return repr(float(x))


def arr(v):
    return "{" + ", ".join(num(x) for x in np.asarray(v, dtype=float).ravel()) + "}"


def same_rotation_quat(a, b, tol=1e-12):
    a, b = np.asarray(a), np.asarray(b)
    assert min(np.abs(a - b).max(), np.abs(a + b).max()) < tol, (a, b)


# ---- quaternion formulas, in numpy ------------------------------------------

def product(q, p):
    x, y, z, w = q
    # Left multiplication by q as a matrix acting on p = [px, py, pz, pw].
    left = np.array([[w, -z, y, x],
                     [z, w, -x, y],
                     [-y, x, w, z],
                     [-x, -y, -z, w]])
    return left @ np.asarray(p)


def conj(q):
    return np.array([-q[0], -q[1], -q[2], q[3]])


def normalized(q):
    n = np.linalg.norm(q)
    return q / n if n > 0 else np.zeros_like(q)


def qlog(q):
    a = np.arccos(q[3])
    s = np.sin(a)
    v = q[:3] * (a / s) if s > 0 else np.zeros(3)
    return np.array([v[0], v[1], v[2], 0.0])


def qexp(q):
    theta = np.linalg.norm(q[:3])
    v = q[:3] * (np.sin(theta) / theta) if theta > 0 else np.zeros(3)
    return np.array([v[0], v[1], v[2], np.cos(theta)])


def to_matrix(q):
    x, y, z, w = q
    n = q @ q
    l = 2 / n if n > 0 else 0
    return np.array([[1 - l * (y * y + z * z), l * (x * y - z * w), l * (x * z + y * w)],
                     [l * (x * y + z * w), 1 - l * (x * x + z * z), l * (y * z - x * w)],
                     [l * (x * z - y * w), l * (y * z + x * w), 1 - l * (x * x + y * y)]])


def lerp(q1, q2, t, norm):
    r = q1 + t * (q2 - q1)
    return normalized(r) if norm else r


def slerp(q1, q2, t, shortest, norm):
    d = normalized(q1) @ normalized(q2)
    if shortest and d < 0:
        q2, d = -q2, -d
    if (d < 0.95) if shortest else (-0.95 < d < 0.95):
        theta = np.arccos(d)
        return (np.sin((1 - t) * theta) * q1 + np.sin(t * theta) * q2) / np.sin(theta)
    return lerp(q1, q2, t, norm)


def squad(q1, q2, a, b, t, norm):
    u = slerp(q1, q2, t, False, norm)
    v = slerp(a, b, t, False, norm)
    return slerp(u, v, 2 * t * (1 - t), False, norm)


def spline(q0, q1, q2):
    i = conj(normalized(q1))
    l = qlog(normalized(product(i, q0)))
    m = qlog(normalized(product(i, q2)))
    e = qexp(np.array([*(-(l[:3] + m[:3]) / 4), 0.0]))
    return product(q1, e)


def axis_angle(axis, angle):
    axis = np.asarray(axis, dtype=float)
    a = axis / np.linalg.norm(axis)
    return np.array([*(a * np.sin(angle / 2)), np.cos(angle / 2)])


def unit(v):
    v = np.asarray(v, dtype=float)
    return v / np.linalg.norm(v)


# ---- tables -----------------------------------------------------------------

def axis_angle_cases():
    print("// {name, axis, angle, q, toMatrix(q) row by row, v, rotate(v, q)}")
    cases = [
        ("quarter turn about z", [0, 0, 1], np.pi / 2, [1, 0, 0]),
        ("unnormalised axis", [0, 2, 0], 1.0, [0.5, -1, 2]),
        ("oblique", [1, -2, 0.5], 2.5, [3, 1, -1]),
        ("beyond half a turn", [0.3, 0.4, -0.2], 4.0, [-1, 2, 0.25]),
        ("negative angle", [-1, 1, 1], -0.7, [0, 0, 1]),
    ]
    for name, axis, angle, v in cases:
        q = axis_angle(axis, angle)
        rot = Rotation.from_rotvec(unit(axis) * angle)
        same_rotation_quat(q, rot.as_quat())
        m = to_matrix(q)
        assert np.allclose(m, rot.as_matrix(), atol=1e-12)
        rotated = product(product(conj(q), [*v, 0.0]), q)[:3]
        assert np.allclose(rotated, rot.inv().apply(v), atol=1e-12)
        print('    {"%s", %s, %s,\n     %s,\n     %s,\n     %s, %s},'
              % (name, arr(axis), num(angle), arr(q), arr(m), arr(v), arr(rotated)))


def matrix_cases():
    print("// {name, rotation matrix m row by row, Quaternion(m)}")
    cases = [
        ("trace branch", [0.2, -0.3, 0.4], 1.1),
        ("x branch, 150 degrees about x", [1, 0, 0], np.radians(150)),
        ("x branch", [1, 0.2, -0.3], 3.0),
        ("y branch", [0.1, 1, 0.3], 2.8),
        ("z branch", [-0.2, 0.25, 1], 3.1),
    ]
    for name, axis, angle in cases:
        rot = Rotation.from_rotvec(unit(axis) * angle)
        m = rot.as_matrix()
        # The branch the name promises: trace test first, then the pivots.
        tau = np.trace(m) + 1
        d = np.diag(m)
        branch = ("trace" if tau >= 1 else "x" if d[0] > d[1] and d[0] > d[2]
                  else "y" if d[1] > d[2] else "z")
        assert name.startswith(branch), (name, branch)
        # The matrix is read transposed: the result is the conjugate rotation.
        expected = conj(rot.as_quat())
        if branch == "trace":
            expected *= np.sign(expected[3])
        else:
            pivot = "xyz".index(branch)
            expected *= np.sign(expected[pivot])
        print('    {"%s",\n     %s,\n     %s},' % (name, arr(m), arr(expected)))


def product_cases():
    print("// {name, q, p, q p}")
    rng = np.random.default_rng(7)
    rows = [("unit", Rotation.random(random_state=rng).as_quat(),
             Rotation.random(random_state=rng).as_quat()),
            ("unit, negative w", -Rotation.random(random_state=rng).as_quat(),
             Rotation.random(random_state=rng).as_quat()),
            ("not unit", np.array([1.0, -2.0, 0.5, 3.0]), np.array([-0.5, 1.5, 2.0, -1.0]))]
    for name, q, p in rows:
        qp = product(q, p)
        scale = np.linalg.norm(q) * np.linalg.norm(p)
        same_rotation_quat(qp / scale,
                           (Rotation.from_quat(q) * Rotation.from_quat(p)).as_quat())
        print('    {"%s", %s,\n     %s,\n     %s},' % (name, arr(q), arr(p), arr(qp)))


def log_cases():
    print("// {name, q, log(q)}")
    rows = [("unit", axis_angle([1, 2, -1], 1.2)),
            ("small angle", axis_angle([0, 1, 1], 0.05)),
            ("not unit", np.array([0.3, -0.1, 0.2, 0.5]))]
    for name, q in rows:
        l = qlog(q)
        if name != "not unit":
            same_rotation_quat(l[:3], Rotation.from_quat(q).as_rotvec() / 2)
        print('    {"%s", %s, %s},' % (name, arr(q), arr(l)))


def slerp_cases():
    print("// {name, q1, q2, t, shortest path, normalise, result}")
    a = axis_angle([0, 0, 1], 0.0)
    b = axis_angle([1, 1, 0], 2.0)
    c = axis_angle([0, 1, -1], 1.0)
    far = -axis_angle([1, -1, 2], 2.2)  # dot with c below 0
    near = axis_angle([0.1, 1, -1], 1.3)  # within 18 degrees of c
    rows = [
        ("spherical", a, b, 0.3, True, False),
        ("spherical, flipped", c, far, 0.6, True, False),
        ("spherical, long arc", c, far, 0.6, False, False),
        ("spherical, not unit", 2 * c, 0.5 * b, 0.25, True, True),
        ("linear, normalised", c, near, 0.4, True, True),
        ("linear, not normalised", c, near, 0.4, True, False),
        ("linear, near opposite", c, -near, 0.7, False, True),
    ]
    for name, q1, q2, t, shortest, norm in rows:
        r = slerp(q1, q2, t, shortest, norm)
        d = normalized(q1) @ normalized(q2)
        if name.startswith("spherical") and name != "spherical, not unit":
            key = Rotation.from_quat([q1, q2])
            if shortest or d >= 0:
                expected = Slerp([0, 1], key)([t]).as_quat()[0]
            else:
                rel = (key[0].inv() * key[1]).as_rotvec()
                phi = np.linalg.norm(rel)
                long_way = rel * (1 - 2 * np.pi / phi)
                expected = (key[0] * Rotation.from_rotvec(t * long_way)).as_quat()
            same_rotation_quat(r, expected)
        print('    {"%s", %s,\n     %s, %s, %s, %s,\n     %s},'
              % (name, arr(q1), arr(q2), num(t), str(shortest).lower(), str(norm).lower(),
                 arr(r)))


def spline_cases():
    print("// {name, q0, q1, q2, q3, t, normalise, spline(q0, q1, q2), "
          "spline(q1, q2, q3), splineInterpolation}")
    keys = [axis_angle([0, 0, 1], 0.1), axis_angle([0, 1, 1], 0.9),
            axis_angle([1, 1, 0], 1.8), axis_angle([1, 0, 0.5], 2.6)]
    rows = [("wide steps", keys, 0.35, True), ("wide steps, not normalised", keys, 0.8, False)]
    close = [axis_angle([0, 0, 1], 0.0), axis_angle([0, 0.2, 1], 0.2),
             axis_angle([0.1, 0.3, 1], 0.4), axis_angle([0.2, 0.3, 1], 0.6)]
    rows.append(("close steps", close, 0.5, True))
    for name, (q0, q1, q2, q3), t, norm in rows:
        s1 = spline(q0, q1, q2)
        s2 = spline(q1, q2, q3)
        r = squad(q1, q2, s1, s2, t, norm)
        print('    {"%s",\n     %s,\n     %s,\n     %s,\n     %s, %s, %s,\n     %s,\n     %s,\n'
              '     %s},'
              % (name, arr(q0), arr(q1), arr(q2), arr(q3), num(t), str(norm).lower(), arr(s1),
                 arr(s2), arr(r)))


if __name__ == "__main__":
    for section in (axis_angle_cases, matrix_cases, product_cases, log_cases, slerp_cases,
                    spline_cases):
        section()
        print()
