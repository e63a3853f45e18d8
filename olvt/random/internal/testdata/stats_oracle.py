#!/usr/bin/env python3
"""Reference values for the statistics routines, computed with mpmath at 40
significant digits on a seeded table of points plus the hard ones (tails,
branch boundaries, few and many degrees of freedom).

Prints one case a line: a kind, its arguments and the reference value(s),
every number as a Python float.hex() string so that the test reads exactly
the doubles that were evaluated here:

  erfinv     x                 erfinv(x)
  chisq_sf   x dof             P(X > x) for X chi-square with dof
  chisq_inv  dof p             the x with P(X <= x) = p, and the density there
  ibeta      x p q             I_x(p, q)
  ibeta_inv  p q alpha         the x with I_x(p, q) = alpha
"""

import math
import random
import sys

try:
    import mpmath
except ImportError:
    print("mpmath is not installed", file=sys.stderr)
    sys.exit(3)

mpmath.mp.dps = 40
rng = random.Random(20250814)


def h(v):
    return float(v).hex()


def emit(*fields):
    print(" ".join(str(f) for f in fields))


def chisq_sf(x, dof):
    return mpmath.gammainc(mpmath.mpf(dof) / 2, mpmath.mpf(x) / 2,
                           mpmath.inf, regularized=True)


def chisq_pdf(x, dof):
    k = mpmath.mpf(dof) / 2
    x = mpmath.mpf(x)
    return mpmath.exp((k - 1) * mpmath.log(x) - x / 2 - k * mpmath.log(2) -
                      mpmath.loggamma(k))


def ibeta(x, p, q):
    return mpmath.betainc(p, q, 0, x, regularized=True)


def beta_pdf(x, p, q):
    x = mpmath.mpf(x)
    return mpmath.exp((p - 1) * mpmath.log(x) + (q - 1) * mpmath.log(1 - x) -
                      mpmath.log(mpmath.beta(p, q)))


def solve(cdf, pdf, target, lo, hi):
    """The x in (e^lo, e^hi) where the increasing cdf reaches target: a
    bisection in ln x narrows the bracket, then Newton's method with the
    density finishes to the working precision."""
    lo, hi = mpmath.mpf(lo), mpmath.mpf(hi)
    for _ in range(60):
        mid = (lo + hi) / 2
        if cdf(mpmath.exp(mid)) < target:
            lo = mid
        else:
            hi = mid
    x = mpmath.exp((lo + hi) / 2)
    for _ in range(20):
        step = (cdf(x) - target) / pdf(x)
        x -= step
        if abs(step) < abs(x) * mpmath.mpf(10)**-35:
            break
    return x


def chisq_inv(dof, p):
    return solve(lambda x: 1 - chisq_sf(x, dof), lambda x: chisq_pdf(x, dof),
                 mpmath.mpf(p), -745, math.log(1e6))


def ibeta_inv(p, q, alpha):
    if alpha <= 0.5:
        return solve(lambda x: ibeta(x, p, q), lambda x: beta_pdf(x, p, q),
                     mpmath.mpf(alpha), -745, 0)
    # The upper tail, solved for 1 - x so that it keeps its precision.
    y = solve(lambda y: 1 - ibeta(1 - y, p, q), lambda y: beta_pdf(1 - y, p, q),
              1 - mpmath.mpf(alpha), -745, 0)
    return 1 - y


def erfinv_cases():
    xs = [rng.uniform(-1, 1) for _ in range(200)]
    xs += [1e-300, 1e-20, 1e-8, 0.5, 0.999, -0.75]
    for k in range(1, 17):
        xs += [1 - 10.0**-k, -(1 - 10.0**-k)]
    # The edges between the three polynomials, w = 6.25 and w = 16.
    for w in (6.25, 16.0):
        edge = math.sqrt(-math.expm1(-w))
        xs += [edge, math.nextafter(edge, 0), math.nextafter(edge, 1)]
    xs += [math.nextafter(1, 0), -math.nextafter(1, 0)]
    for x in xs:
        emit("erfinv", h(x), h(mpmath.erfinv(x)))


SMALL_DOFS = [1, 2, 3, 4, 5, 7, 10, 20, 29, 30, 50, 99, 100, 149, 150]
LARGE_DOFS = [151, 200, 500, 1000, 10000, 100000]


def chisq_sf_cases():
    for dof in SMALL_DOFS + LARGE_DOFS:
        xs = [dof * rng.uniform(0.05, 3.0) for _ in range(12)]
        xs += [1e-3, 0.5, 36.0, 39.9, 40.0, 40.1, 60.0, 200.0,
               dof + 40 * math.sqrt(dof)]
        for x in xs:
            emit("chisq_sf", h(x), dof, h(chisq_sf(x, dof)))


def chisq_inv_cases():
    for dof in SMALL_DOFS + LARGE_DOFS:
        ps = [rng.uniform(0.001, 0.999) for _ in range(4)]
        ps += [1e-6, 0.01, 0.5, 0.95, 0.999, 0.999999]
        for p in ps:
            x = chisq_inv(dof, p)
            emit("chisq_inv", dof, h(p), h(x), h(chisq_pdf(x, dof)))


SHAPES = [0.1, 0.5, 1.0, 1.5, 2.0, 5.0, 10.0, 50.0, 300.0, 2000.0]


def ibeta_cases():
    for _ in range(300):
        p = rng.choice(SHAPES) * rng.uniform(0.8, 1.25)
        q = rng.choice(SHAPES) * rng.uniform(0.8, 1.25)
        mean = p / (p + q)
        sd = math.sqrt(p * q / ((p + q)**2 * (p + q + 1)))
        x = min(max(rng.gauss(mean, 2 * sd), 1e-300), 1 - 1e-16)
        emit("ibeta", h(x), h(p), h(q), h(ibeta(x, p, q)))
    fixed = [(0.3, 2, 5), (0.5, 2, 2), (1e-10, 0.5, 3), (1 - 1e-10, 3, 0.5),
             (1e-5, 2, 50), (0.99, 0.1, 0.1), (0.01, 0.1, 0.1)]
    # Where x sits on the mean p / (p + q): the swap test balances there.
    fixed += [(float.fromhex("0x1.339c57f6d63dfp-1"),
               float.fromhex("0x1.4f0b4fa4f6de4p+5"),
               float.fromhex("0x1.bd3c034e1495ep+4"))]
    for p, q in [(2.0, 3.0), (7.5, 2.5), (300.0, 700.0), (0.25, 0.75)]:
        mean = p / (p + q)
        for x in (mean, math.nextafter(mean, 0), math.nextafter(mean, 1)):
            fixed.append((x, p, q))
    for x, p, q in fixed:
        emit("ibeta", h(x), h(p), h(q), h(ibeta(x, p, q)))


def ibeta_inv_cases():
    cases = []
    for _ in range(120):
        p = rng.choice(SHAPES) * rng.uniform(0.8, 1.25)
        q = rng.choice(SHAPES) * rng.uniform(0.8, 1.25)
        cases.append((p, q, rng.uniform(0.001, 0.999)))
    for p, q in [(2.0, 5.0), (0.5, 0.5), (0.1, 3.0), (5.0, 0.1), (50.0, 50.0),
                 (1.0, 1.0), (300.0, 2.0)]:
        for alpha in (1e-12, 1e-6, 0.01, 0.5, 0.9, 0.99, 1 - 1e-6):
            cases.append((p, q, alpha))
    for p, q, alpha in cases:
        x = ibeta_inv(p, q, alpha)
        emit("ibeta_inv", h(p), h(q), h(alpha), h(x))


erfinv_cases()
chisq_sf_cases()
chisq_inv_cases()
ibeta_cases()
ibeta_inv_cases()
