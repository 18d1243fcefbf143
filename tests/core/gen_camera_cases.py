#!/usr/bin/python3
"""Expected values for the camera tests, computed independently with numpy.
Prints C++ table rows; run with Debian's python3 (/usr/bin/python3) and paste
each section into Camera_test.cpp (kCombinedCases, kMotionCases,
kViewingCases).
"""
import numpy as np

rng = np.random.default_rng(20240612)


def num(x):
    return repr(float(x))


def flat(m):
    return "{" + ", ".join(num(x) for x in np.asarray(m).ravel()) + "}"


def f32(m):
    return np.asarray(m, dtype=float).astype(np.float32).astype(float)


def perspective(fov, aspect, near, far):
    f = 1.0 / np.tan(np.radians(fov) / 2)
    return f32([[f / aspect, 0, 0, 0],
                [0, f, 0, 0],
                [0, 0, (far + near) / (near - far), 2 * far * near / (near - far)],
                [0, 0, -1, 0]])


def parallel(left, right, bottom, top, near, far):
    return f32([[2 / (right - left), 0, 0, 0],
                [0, 2 / (top - bottom), 0, 0],
                [0, 0, -2 / (far - near), -(far + near) / (far - near)],
                [0, 0, 0, 1]])


def affine():
    m = np.eye(4)
    m[:3, :3] = rng.uniform(-2, 2, size=(3, 3))
    m[:3, 3] = rng.uniform(-20, 20, size=3)
    return f32(m)


def column_major(m):
    return np.asarray(m).ravel(order="F")


def combined_cases():
    # For a symmetric projection and an affine model-view the camera's
    # combined matrix is the full product P · M.
    cases = [
        ("perspective 45", True, perspective(45, 1, 1, 2000)),
        ("perspective wide", True, perspective(90, 1.5, 0.5, 100)),
        ("parallel default planes", False, parallel(-5, 5, -5, 5, 1, 2000)),
        ("parallel narrow", False, parallel(-2, 2, -1, 1, 0.1, 50)),
    ]
    print("// {name, perspective, P, M, P·M}, all column-major")
    for name, persp, p in cases:
        m = affine()
        print('    {"%s", %s,\n     %s,\n     %s,\n     %s},'
              % (name, "true" if persp else "false", flat(column_major(p)),
                 flat(column_major(m)), flat(column_major(p @ m))))


def rotation(axis, degrees):
    # Rodrigues' formula, rounded to float as the transforms hold it.
    k = np.asarray(axis, dtype=float)
    k = k / np.linalg.norm(k)
    a = np.radians(degrees)
    kx = np.array([[0, -k[2], k[1]], [k[2], 0, -k[0]], [-k[1], k[0], 0]])
    r = np.eye(3) + np.sin(a) * kx + (1 - np.cos(a)) * (kx @ kx)
    r[abs(r) < 1e-12] = 0.0
    return f32(r)


def homogeneous(block=np.eye(3), t=(0, 0, 0)):
    m = np.eye(4)
    m[:3, :3] = block
    m[:3, 3] = t
    return m


def motion_cases():
    eye0, up0, at0 = np.array([0, 0, 12.0]), np.array([0, 1.0, 0]), np.zeros(3)
    cases = [
        ("translate (1, 2, 3)", [("t", [1, 2, 3])]),
        ("turn 90 about y", [("r", rotation([0, 1, 0], 90))]),
        ("translate, then turn", [("t", [2, 0, -1]), ("r", rotation([1, 1, 0], 30))]),
        ("turn, scale, translate", [("r", rotation([0, 0, 1], 45)), ("s", [2, 1, 0.5]),
                                    ("t", [0, 3, 0])]),
        ("scale about a moved origin", [("t", [4, -2, 1]), ("s", [0.5, 3, 2]),
                                        ("r", rotation([1, 2, 3], -70))]),
    ]
    print("// {name, steps, position, up vector, look-at}")
    for name, steps in cases:
        m = np.eye(4)
        rows = []
        for kind, v in steps:
            v = np.asarray(v, dtype=float)
            o = m[:3, 3].copy()
            if kind == "t":
                m[:3, 3] += v
            elif kind == "r":
                m = homogeneous(t=o) @ homogeneous(v) @ homogeneous(t=-o) @ m
            else:
                m = homogeneous(t=o) @ homogeneous(np.diag(v)) @ homogeneous(t=-o) @ m
            values = list(v.ravel()) + [0.0] * (9 - v.size)
            rows.append("{'%s', %s}" % (kind, flat(values)))
        s = m[:3, :3].T
        at = m[:3, 3] + at0
        eye = s @ (eye0 - at0) + at
        up = s @ up0
        print('    {"%s",\n     {%s},\n     %s, %s, %s},'
              % (name, ",\n      ".join(rows), flat(eye), flat(up), flat(at)))


def look_at(eye, up, at):
    f = at - eye
    f = f / np.linalg.norm(f)
    s = np.cross(f, up)
    s = s / np.linalg.norm(s)
    u = np.cross(s, f)
    rotation = np.array([s, u, -f])
    return homogeneous(rotation, -rotation @ eye)


def viewing_cases():
    cases = [
        ("default camera", [0, 0, 12], [0, 1, 0], [0, 0, 0]),
        ("oblique", [1, 2, 3], [0, 1, 0], [-2, 0.5, 1]),
        ("tilted up vector", [-4, 7, 2], [1, 3, -2], [5, -1, 0.25]),
        ("far away", [1000, -2000, 1500], [0, 0, 1], [10, 20, 30]),
    ]
    points = np.array([[1, 2, 3], [-4, 0.5, 7], [100, -50, 25]], dtype=float)
    print("// {name, eye, up, look-at, V · p and V⁻¹ · p for each of kPoints}")
    for name, eye, up, at in cases:
        eye, up, at = (np.array(v, dtype=float) for v in (eye, up, at))
        v = look_at(eye, up, at)
        inv = np.linalg.inv(v)
        to_camera = [(v @ np.append(p, 1))[:3] for p in points]
        to_world = [(inv @ np.append(p, 1))[:3] for p in points]
        print('    {"%s", %s, %s, %s,\n     %s,\n     %s},'
              % (name, flat(eye), flat(up), flat(at), flat(to_camera), flat(to_world)))


if __name__ == "__main__":
    combined_cases()
    motion_cases()
    viewing_cases()
