#!/usr/bin/python3
"""Exact volumes of the cell fixtures, for the volume tables of the cell tests.

Each solid is the image of its reference cell under the cell's own map
(trilinear hexahedron, linear prism, pyramid as the cone from the apex over the
bilinear base, quadratic tetrahedron and hexahedron). The volume is the
integral of |det J| over the reference cell, computed here by a Gauss-Legendre
product rule of high order in collapsed coordinates, independently of the
library's code; the rows marked as a rule give what a cell's own quadrature
rule yields instead.
Run: /usr/bin/python3 gen_cell_volumes.py
"""
import numpy as np

G, GW = np.polynomial.legendre.leggauss(12)
G = 0.5 * (G + 1.0)  # nodes on [0, 1]
GW = 0.5 * GW


def jac_det(x, p, h=1e-6):
    """det of the Jacobian of the map x at the local point p, by central differences
    of an exact polynomial/rational map (error far below the printed digits)."""
    cols = []
    for k in range(3):
        d = np.zeros(3)
        d[k] = h
        cols.append((x(p + d) - x(p - d)) / (2 * h))
    return np.linalg.det(np.array(cols).T)


def hexa_map(P):
    P = np.asarray(P, float)
    def x(q):
        u, v, w = q
        n = [(1-u)*(1-v)*w, u*(1-v)*w, u*v*w, (1-u)*v*w,
             (1-u)*(1-v)*(1-w), u*(1-v)*(1-w), u*v*(1-w), (1-u)*v*(1-w)]
        return np.dot(n, P)
    return x


def prism_map(P):
    P = np.asarray(P, float)
    def x(q):
        u, v, w = q
        r = 1 - u - v
        return np.dot([r*w, u*w, v*w, r*(1-w), u*(1-w), v*(1-w)], P)
    return x


def pyramid_map(P):
    P = np.asarray(P, float)
    def x(q):
        u, v, w = q
        s = 1 - w
        xi, eta = 2*u/s, 2*v/s
        n = [w, s/4*(1-xi)*(1-eta), s/4*(1+xi)*(1-eta), s/4*(1+xi)*(1+eta), s/4*(1-xi)*(1+eta)]
        return np.dot(n, P)
    return x


def qtet_map(P):
    P = np.asarray(P, float)
    def x(q):
        u, v, w = q
        t = 1 - u - v - w
        n = [t*(2*t-1), u*(2*u-1), w*(2*w-1), v*(2*v-1), 4*u*t, 4*w*t, 4*v*t, 4*u*w, 4*v*w, 4*u*v]
        return np.dot(n, P)
    return x


QTET_REFERENCE = [(0, 0, 0), (1, 0, 0), (0, 0, 1), (0, 1, 0), (.5, 0, 0), (0, 0, .5), (0, .5, 0),
                  (.5, 0, .5), (0, .5, .5), (.5, .5, 0)]


def qtet_rule8(P):
    """The quadratic tetrahedron's rule: |det J| at the centroids of the eight
    sub-tetrahedra cut at the edge midpoints, each weighted 1/48."""
    x = qtet_map(P)
    pts = [(.125, .125, .125), (.625, .125, .125), (.125, .125, .625), (.125, .625, .125),
           (.25, .125, .25), (.375, .25, .125), (.125, .25, .375), (.25, .375, .25)]
    return sum(abs(jac_det(x, np.array(p))) for p in pts) / 48


def qtet_volume(P):
    # (u, v, w) = (a, b (1 - a), c (1 - a) (1 - b)), Jacobian (1 - a)^2 (1 - b)
    x = qtet_map(P)
    return sum(wa*wb*wc*(1-a)**2*(1-b)*abs(jac_det(x, np.array([a, b*(1-a), c*(1-a)*(1-b)])))
               for a, wa in zip(G, GW) for b, wb in zip(G, GW) for c, wc in zip(G, GW))


def qhexa_map(P):
    P = np.asarray(P, float)
    def x(q):
        n = []
        for node in QHEXA_REFERENCE:
            f = []
            mid = None
            for k in range(3):
                if node[k] == 0.5:
                    mid = k
                    f.append(4 * q[k] * (1 - q[k]))
                else:
                    f.append(q[k] if node[k] == 1 else 1 - q[k])
            a, b, c = f
            n.append(a*b*c if mid is not None else a*b*c*(2*a + 2*b + 2*c - 5))
        return np.dot(n, P)
    return x


QHEXA_REFERENCE = [(0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1), (0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0),
                   (.5, 0, 1), (1, .5, 1), (.5, 1, 1), (0, .5, 1), (.5, 0, 0), (1, .5, 0), (.5, 1, 0), (0, .5, 0),
                   (0, 0, .5), (1, 0, .5), (1, 1, .5), (0, 1, .5)]


def qhexa_rule27(P):
    """The quadratic hexahedron's 27-point midpoint rule on |det J|."""
    x = qhexa_map(P)
    c = [1 / 6, 1 / 2, 5 / 6]
    return sum(abs(jac_det(x, np.array([u, v, w]))) for u in c for v in c for w in c) / 27


def qhexa_volume(P):
    x = qhexa_map(P)
    return sum(a*b*c*abs(jac_det(x, np.array([g1, g2, g3])))
               for g1, a in zip(G, GW) for g2, b in zip(G, GW) for g3, c in zip(G, GW))


def hexa_volume(P):
    x = hexa_map(P)
    return sum(a*b*c*abs(jac_det(x, np.array([g1, g2, g3])))
               for g1, a in zip(G, GW) for g2, b in zip(G, GW) for g3, c in zip(G, GW))


def hexa_rule27(P):
    """The hexahedron's 27-point midpoint rule on |det J|, for comparison."""
    x = hexa_map(P)
    c = [1 / 6, 1 / 2, 5 / 6]
    return sum(abs(jac_det(x, np.array([u, v, w]))) for u in c for v in c for w in c) / 27


def prism_volume(P):
    # triangle (u, v) = (a, b (1 - a)), Jacobian 1 - a
    x = prism_map(P)
    return sum(wa*wb*wc*(1-a)*abs(jac_det(x, np.array([a, b*(1-a), c])))
               for a, wa in zip(G, GW) for b, wb in zip(G, GW) for c, wc in zip(G, GW))


def pyramid_volume(P):
    # (u, v, w) = ((a - 1/2) (1 - w), (b - 1/2) (1 - w), w), Jacobian (1 - w)^2
    x = pyramid_map(P)
    return sum(wa*wb*wc*(1-w)**2*abs(jac_det(x, np.array([(a-0.5)*(1-w), (b-0.5)*(1-w), w])))
               for a, wa in zip(G, GW) for b, wb in zip(G, GW) for w, wc in zip(G, GW))


def tet6(a, b, c, d):
    return np.dot(np.cross(np.subtract(b, a), np.subtract(c, a)), np.subtract(d, a))


def pyramid_splits(P):
    p0, p1, p2, p3, p4 = [np.asarray(p, float) for p in P]
    s13 = tet6(p1, p2, p3, p0) + tet6(p1, p3, p4, p0)
    s24 = tet6(p1, p2, p4, p0) + tet6(p2, p3, p4, p0)
    return abs(s13 + s24) / 12


# Mid-edge nodes 4 and 8 pulled off their edges.
QTET_CURVED = list(QTET_REFERENCE)
QTET_CURVED[4] = (.5, -.1, .05)
QTET_CURVED[8] = (0, .6, .6)

# Mid-edge nodes 8 and 18 pulled off their edges.
QHEXA_CURVED = list(QHEXA_REFERENCE)
QHEXA_CURVED[8] = (.5, -.2, 1.1)
QHEXA_CURVED[18] = (1.25, 1.2, .5)

cases = {
    "hexahedron frustum, 27-point rule": (hexa_rule27, [(-.5, -.5, 1), (1.5, -.5, 1), (1.5, 1.5, 1), (-.5, 1.5, 1),
                                                         (0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]),
    "hexahedron twisted, 27-point rule": (hexa_rule27, [(1, 0, 1), (1, 1, 1), (0, 1, 1), (0, 0, 1),
                                                         (0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]),
    "quadratic tetrahedron, curved, 8-point rule": (qtet_rule8, QTET_CURVED),
    "quadratic tetrahedron, curved": (qtet_volume, QTET_CURVED),
    "quadratic hexahedron, curved, 27-point rule": (qhexa_rule27, QHEXA_CURVED),
    "quadratic hexahedron, curved": (qhexa_volume, QHEXA_CURVED),
    "hexahedron frustum": (hexa_volume, [(-.5, -.5, 1), (1.5, -.5, 1), (1.5, 1.5, 1), (-.5, 1.5, 1),
                                         (0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]),
    "prism node 1 raised": (prism_volume, [(0, 0, 1), (1, 0, 2), (0, 1, 1), (0, 0, 0), (1, 0, 0), (0, 1, 0)]),
    "prism top enlarged": (prism_volume, [(0, 0, 1), (2, 0, 1), (0, 2, 1), (0, 0, 0), (1, 0, 0), (0, 1, 0)]),
    "prism node 2 lowered": (prism_volume, [(0, 0, 1), (1, 0, 1), (0, 1, 0), (0, 0, 0), (1, 0, 0), (0, 1, 0)]),
    "pyramid parallelogram base": (pyramid_volume, [(1, .5, 3), (0, 0, 0), (2, 0, 0), (2.6, .8, 0), (.6, .8, 0)]),
    "pyramid trapezoid base": (pyramid_volume, [(1, 1, 2), (0, 0, 0), (3, 0, 0), (2, 1, 0), (1, 1, 0)]),
    "pyramid twisted base": (pyramid_volume, [(0.2, 0.1, 1.5), (0, 0, 0), (1, 0, 0.3), (1.2, 1, 0), (0, 1, 0.4)]),
    "pyramid tilted": (pyramid_volume, [(-.5, 3.5, 1), (0, 0, 0), (2, 1, 2), (3, 3, 0), (1, 2, -2)]),
}

for name, (volume, P) in cases.items():
    line = f"{name}: {volume(P):.9g}"
    if volume is pyramid_volume:
        line += f" (diagonal splits {pyramid_splits(P):.9g})"
    print(line)

# Randomly distorted cells of every type (nodes moved by up to 0.08, which
# keeps det J of one sign, and rounded to three decimals), printed as rows
# for the test-volume mapper's reference test: name, nodes, volume.
rng = np.random.default_rng(20261227)
distorted = {
    "hexahedron": (hexa_volume, [(0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1), (0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]),
    "prism": (prism_volume, [(0, 0, 1), (1, 0, 1), (0, 1, 1), (0, 0, 0), (1, 0, 0), (0, 1, 0)]),
    "pyramid": (pyramid_volume, [(0, 0, 1), (-.5, -.5, 0), (.5, -.5, 0), (.5, .5, 0), (-.5, .5, 0)]),
    "quadratic tetrahedron": (qtet_volume, QTET_REFERENCE),
    "quadratic hexahedron": (qhexa_volume, QHEXA_REFERENCE),
}
print()
for name, (volume, P) in distorted.items():
    Q = np.round(np.asarray(P, float) + rng.uniform(-0.08, 0.08, (len(P), 3)), 3)
    nodes = ", ".join("{%g, %g, %g}" % tuple(p) for p in Q)
    print(f'{{"{name}", {{{nodes}}}, {volume(Q):.9g}}},')
