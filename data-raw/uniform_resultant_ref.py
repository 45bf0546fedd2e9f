# Writes tests/testthat/uniform-resultant-ref.csv: upper tails of the length R
# and of the projection V = sum cos(theta_i) of the resultant of n uniform
# angles, from mpmath, by routes that share nothing with the package's
# inversion on the saddle-point line:
#
#   angle:    V, n = 2: (1/pi) int_0^pi acos(v - cos t) / pi dt over the
#             second angle, cut where the argument leaves [-1, 1];
#   closed:   R, n = 3: the integral of the closed-form density of the
#             three-step walk, p3(r) = 2 sqrt(3) r / (pi (3 + r^2)) *
#             2F1(1/3, 2/3; 1; r^2 (9 - r^2)^2 / (3 + r^2)^3), 0 < r < 3
#             (Borwein, Straub, Wan and Zudilin 2012);
#   fourier:  the bulk and the near tail, from the Fourier integrals on the
#             real line P(V >= v) = 1/2 - (1/pi) int_0^inf sin(v t) J0(t)^n /
#             t dt and P(R < r) = r int_0^inf J1(r t) J0(t)^n dt (Kluyver
#             1906): by quadosc for n < 20, and for n >= 20 by quad up to a
#             T where the bound |J0(t)| <= sqrt(2 / (pi t)) puts the rest
#             below 1e-22 of the tail; the working precision grows with the
#             digits that 1 - (...) cancels;
#   top:      the far tail, exactly, from the density of 1 - cos(theta),
#             (1 / pi) (2u)^(-1/2) (1 - u/2)^(-1/2) = sum_k c_k u^(k - 1/2)
#             for u < 2: the n-fold convolution of its terms is a series in
#             w = n - v, P(V >= n - w) = sum_K D_K w^(K + n/2) /
#             Gamma(K + n/2 + 1), exact for w < 2 (no angle's 1 - cos can
#             reach 2 there); and P(R >= r) = 2 int_r^n f_V(v) v /
#             sqrt(v^2 - r^2) dv (V = R cos(Phi) with Phi uniform and
#             independent of R) over the same series.
#
# Points where two routes apply are computed both ways and their agreement
# is printed. Run once (a few minutes): python3 data-raw/uniform_resultant_ref.py
import math
import sys
from multiprocessing import Pool

import mpmath as mp

DPS = 40
mp.mp.dps = DPS


def v_two(c0):
    v = 2 * mp.mpf(c0)
    def g(t):
        x = v - mp.cos(t)
        if x <= -1:
            return mp.mpf(1)
        if x >= 1:
            return mp.mpf(0)
        return mp.acos(x) / mp.pi
    cut = mp.acos(v - 1) if v > 0 else mp.acos(v + 1)
    return mp.quad(g, [0, cut, mp.pi]) / mp.pi


def r_three(rbar):
    r = 3 * mp.mpf(rbar)
    def p3(x):
        u = x ** 2 * (9 - x ** 2) ** 2 / (3 + x ** 2) ** 3
        return 2 * mp.sqrt(3) * x / (mp.pi * (3 + x ** 2)) * mp.hyp2f1(mp.mpf(1) / 3, mp.mpf(2) / 3, 1, u)
    pts = [r] + [p for p in (1, 2) if p > r] + [3]
    return mp.quad(p3, pts)


def fourier_once(stat, n, x, guess):
    # guess: a lower estimate of the tail, which sets the precision and span
    lost = max(0, int(-mp.log10(guess)) + 1)
    with mp.workdps(DPS + lost):
        x = mp.mpf(x)
        if stat == "V":
            v = n * x
            f = lambda t: mp.sin(v * t) * mp.besselj(0, t) ** n / t
            freq = max(n, v)
        else:
            r = n * x
            f = lambda t: r * mp.besselj(1, r * t) * mp.besselj(0, t) ** n
            freq = max(n, r)
        if n < 20:
            val = mp.quadosc(f, [0, mp.inf], omega=1)
        else:
            target = mp.mpf(10) ** -22 * guess
            h = mp.mpf(n) / 2
            if stat == "V":
                bound = lambda T: (2 / (mp.pi * T)) ** h * 2 / n
            else:
                bound = lambda T: r * (2 / mp.pi) ** h * T ** (1 - h) / (h - 1)
            top = mp.mpf(2)
            while bound(top) > target:
                top *= 1.25
            pieces = int(top * freq / 2) + 4
            val = mp.quad(f, mp.linspace(0, top, pieces + 1))
        return mp.mpf(1) / 2 - val / mp.pi if stat == "V" else 1 - val


def fourier(stat, n, x):
    guess = mp.mpf(1)
    for _ in range(4):
        p = fourier_once(stat, n, x, guess)
        if p > guess / 10:
            return p
        guess = p / 100
    raise RuntimeError("no stable Fourier tail for %s n=%d x=%s" % (stat, n, x))


def top_coefficients(n, terms):
    # d_k = c_k Gamma(k + 1/2), the Laplace weights of the one-angle series;
    # D = d^n (as power series) by the J. C. P. Miller recurrence.
    d = [mp.binomial(2 * k, k) / (mp.mpf(8) ** k * mp.pi * mp.sqrt(2)) * mp.gamma(k + mp.mpf(1) / 2)
         for k in range(terms)]
    D = [d[0] ** n]
    for k in range(1, terms):
        s = mp.fsum(((n + 1) * j - k) * d[j] * D[k - j] for j in range(1, k + 1))
        D.append(s / (k * d[0]))
    return D


def top(stat, n, x):
    x = mp.mpf(x)
    e = n * (1 - x)
    assert e < 2
    terms = int(60 + 2.5 * DPS / max(mp.log10(2 / e), mp.mpf("0.05")))
    D = top_coefficients(n, min(terms, 1500))
    h = mp.mpf(n) / 2
    if stat == "V":
        return mp.fsum(Dk * e ** (k + h) / mp.gamma(k + h + 1) for k, Dk in enumerate(D))
    def f_v(w):  # density of V at n - w
        return mp.fsum(Dk * w ** (k + h - 1) / mp.gamma(k + h) for k, Dk in enumerate(D))
    # w = e - y^2 takes out the 1 / sqrt(e - w); the panels follow the peak
    # of w^(n/2 - 1) at y = 0, whose width shrinks like 1 / sqrt(n), and a
    # second pass on twice as many checks them.
    g = lambda y: 4 * f_v(e - y * y) * (n - e + y * y) / mp.sqrt(2 * n - 2 * e + y * y)
    pieces = max(16, n // 4)
    a, b = (mp.quad(g, mp.linspace(0, mp.sqrt(e), k * pieces + 1), method="gauss-legendre")
            for k in (1, 2))
    assert abs(a - b) < mp.mpf(10) ** -18 * b, (stat, n, x)
    return b


ROUTES = {"angle": lambda s, n, c: v_two(c), "closed": lambda s, n, c: r_three(c),
          "fourier": fourier, "top": top}

# (statistic, n, mean statistic, route); route "fourier+top" computes both.
CASES = []
for c in (0.1, 0.5, 0.9, 0.999):
    CASES.append(("V", 2, c, "angle"))
for c in (0.1, 0.4, 0.7, 0.95, 0.9999):
    CASES.append(("R", 3, c, "closed"))
# The V-test example of ?rayleigh_test: six angles in degrees about 0.
EX = sum(math.cos(d * math.pi / 180) for d in (350, 10, 20, 5, 340, 15)) / 6
for n, cs in ((3, (0.2,)), (5, (0.3,)), (6, (EX,)), (8, (0.5,)), (10, (0.3, 0.7))):
    for c in cs:
        CASES.append(("V", n, c, "fourier"))
for n, cs in ((3, (0.6,)), (5, (0.8,)), (8, (0.9,))):
    for c in cs:
        CASES.append(("V", n, c, "fourier+top"))
for n, cs in ((4, (0.3,)), (5, (0.5,)), (8, (0.2, 0.6)), (10, (0.4,))):
    for c in cs:
        CASES.append(("R", n, c, "fourier"))
for n, cs in ((4, (0.7,)), (8, (0.94,))):
    for c in cs:
        CASES.append(("R", n, c, "fourier+top"))
# n = 50 at 0.3977: where the uncorrected exp(-n Rbar^2) is 29% high.
for n, cs in ((20, (0.2, 0.5)), (50, (0.1, 0.3, 0.3977, 0.6)), (100, (0.1, 0.2, 0.4)),
              (200, (0.05, 0.15, 0.3))):
    for c in cs:
        CASES.append(("V", n, c, "fourier"))
        CASES.append(("R", n, c, "fourier"))
for n, cs in ((20, (0.95, 0.999)), (50, (0.98, 0.9999)), (100, (0.99, 0.9998)), (200, (0.995,))):
    for c in cs:
        CASES.append(("V", n, c, "top"))
        CASES.append(("R", n, c, "top"))


def run(case):
    stat, n, c, route = case
    if route == "fourier+top":
        a, b = fourier(stat, n, c), top(stat, n, c)
        return case, b, abs(a - b) / b
    return case, ROUTES[route](stat, n, c), None


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "tests/testthat/uniform-resultant-ref.csv"
    with Pool(8) as pool:
        rows = pool.map(run, CASES, chunksize=1)
    with open(out, "w") as fh:
        fh.write("# Upper tails of R and V for n uniform angles, mpmath %s;\n" % mp.__version__)
        fh.write("# produced by data-raw/uniform_resultant_ref.py\n")
        fh.write("stat,n,mean,upper,route\n")
        for (stat, n, c, route), p, agree in rows:
            fh.write("%s,%d,%s,%s,%s\n" % (stat, n, repr(float(c)), mp.nstr(p, 20), route))
            if agree is not None:
                print("%s n=%d %.17g: Fourier and top series differ by %.2e" % (stat, n, c, float(agree)))
