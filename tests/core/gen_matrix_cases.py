#!/usr/bin/python3
"""Expected values for the matrix, viewing-matrix and transform tests,
computed independently with numpy. Prints C++ table rows; run with Debian's
python3 (/usr/bin/python3) and paste each section into its test:

    Matrix_test.cpp        kMatrix33Cases, kMatrix44Cases
    ViewingMatrix_test.cpp kViewingCases
    Xform_test.cpp         kSetCases, kRotateCases
"""
import numpy as np

rng = np.random.default_rng(20240611)


def num(x):
    return repr(float(x))


def flat(m):
    return "{" + ", ".join(num(x) for x in np.asarray(m).ravel()) + "}"


def nonsingular_integer_matrix(n):
    while True:
        m = rng.integers(-5, 6, size=(n, n)).astype(float)
        if abs(np.linalg.det(m)) >= 1:
            return m


def matrix_cases(n):
    cases = [("integers %d" % i, nonsingular_integer_matrix(n)) for i in range(3)]
    # Quarter steps: exact in float, an inverse with long fractions.
    quarters = rng.integers(-12, 13, size=(n, n)) / 4.0
    while abs(np.linalg.det(quarters)) < 0.5:
        quarters = rng.integers(-12, 13, size=(n, n)) / 4.0
    cases.append(("quarters", quarters))
    # An affine transform with a large translation (camera-like).
    affine = np.eye(n)
    affine[: n - 1, : n - 1] = nonsingular_integer_matrix(n - 1)
    affine[: n - 1, n - 1] = rng.integers(-100, 101, size=n - 1)
    cases.append(("affine", affine))
    print("// %dx%d: {name, a, b, determinant(a), inverse(a), a·b}" % (n, n))
    for name, a in cases:
        b = nonsingular_integer_matrix(n)
        print('    {"%s",\n     %s,\n     %s,\n     %s,\n     %s,\n     %s},'
              % (name, flat(a), flat(b), num(np.linalg.det(a)), flat(np.linalg.inv(a)),
                 flat(a @ b)))


def look_at(eye, up, at):
    # The classic look-at construction with unit vectors throughout.
    f = at - eye
    f = f / np.linalg.norm(f)
    s = np.cross(f, up)
    s = s / np.linalg.norm(s)
    u = np.cross(s, f)
    rotation = np.array([s, u, -f])
    m = np.eye(4)
    m[:3, :3] = rotation
    m[:3, 3] = -rotation @ eye
    return m


def viewing_cases():
    cases = [
        ("default camera", [0, 0, 12], [0, 1, 0], [0, 0, 0]),
        ("looking along y", [3, 4, 5], [0, 0, 1], [3, 0, 5]),
        ("oblique", [1, 2, 3], [0, 1, 0], [-2, 0.5, 1]),
        ("tilted up vector", [-4, 7, 2], [1, 3, -2], [5, -1, 0.25]),
        ("far away", [1000, -2000, 1500], [0, 0, 1], [10, 20, 30]),
    ]
    print("// {name, eye, up, look-at, rows of the viewing matrix}")
    for name, eye, up, at in cases:
        eye, up, at = (np.array(v, dtype=float) for v in (eye, up, at))
        print('    {"%s", %s, %s, %s,\n     %s},'
              % (name, flat(eye), flat(up), flat(at), flat(look_at(eye, up, at))))


def rotation(axis, degrees):
    # Rodrigues' formula, rounded to float as the transforms hold it.
    k = np.asarray(axis, dtype=float)
    k = k / np.linalg.norm(k)
    a = np.radians(degrees)
    kx = np.array([[0, -k[2], k[1]], [k[2], 0, -k[0]], [-k[1], k[0], 0]])
    r = np.eye(3) + np.sin(a) * kx + (1 - np.cos(a)) * (kx @ kx)
    r[abs(r) < 1e-12] = 0.0
    return r.astype(np.float32).astype(float)


def homogeneous(block=np.eye(3), t=(0, 0, 0)):
    m = np.eye(4)
    m[:3, :3] = block
    m[:3, 3] = t
    return m


def xform_cases():
    sets = [
        ("identity rotation", [1, 2, 3], [2, 2, 2], rotation([0, 0, 1], 0)),
        ("90 about z", [-1, 0.5, 4], [1, 2, 3], rotation([0, 0, 1], 90)),
        ("oblique axis", [10, -20, 30], [0.5, 4, 1.5], rotation([1, 2, 3], 37)),
        ("zero scale", [0, 0, 0], [0, 1, 1], rotation([1, 0, 0], 150)),
    ]
    print("// {name, translation, scaling, rotation, matrix = [diag(S)·R T; 0 1]}")
    for name, t, s, r in sets:
        m = homogeneous(np.diag(s) @ r, t)
        print('    {"%s", %s, %s,\n     %s,\n     %s},' % (name, flat(t), flat(s), flat(r), flat(m)))

    # Turning about the transform's own origin: move the origin to the world
    # origin, rotate, move back.
    rotates = [
        ("90 about z at (1, 0, 0)", [1, 0, 0], [1, 1, 1], rotation([0, 0, 1], 0),
         rotation([0, 0, 1], 90)),
        ("scaled and turned", [3, -2, 5], [2, 1, 0.5], rotation([0, 1, 0], 30),
         rotation([1, 1, 0], -60)),
    ]
    print("// {name, translation, scaling, rotation, turn, matrix after rotate(turn)}")
    for name, t, s, r, turn in rotates:
        m = homogeneous(np.diag(s) @ r, t)
        turned = homogeneous(t=t) @ homogeneous(turn) @ homogeneous(t=-np.array(t)) @ m
        print('    {"%s", %s, %s,\n     %s,\n     %s,\n     %s},'
              % (name, flat(t), flat(s), flat(r), flat(turn), flat(turned)))


if __name__ == "__main__":
    matrix_cases(3)
    matrix_cases(4)
    viewing_cases()
    xform_cases()
