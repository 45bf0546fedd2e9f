# Writes tests/testthat/pvm-ref.csv: the von Mises distribution function
# P(from -> q) and its complement, and their logs, from mpmath at 60 digits.
# Run once: python3 data-raw/pvm_ref.py
#
# The arc is the one pvm() integrates: from the double `from` counter-
# clockwise over the length q - from, exactly, reduced by whole turns of
# 2 pi itself into [0, 2 pi) (an angle beyond 2^40 radians first modulo the
# double 2 * pi, as pvm() documents); its start from the mode is from - mu,
# exactly, reduced the same way into [-pi, pi). In degrees (units column)
# both differences are exact in degrees, reduced by whole turns of 360 and
# then scaled by pi / 180. No row is at the end of the turn itself, where
# the arc is the whole turn. It is cut at the mode and the anti-mode; on each piece
# [s1, s2] of distances from the mode the density is integrated by mpmath's
# tanh-sinh quadrature, as exp(-2 kappa sin^2(s1/2)) times the integral of
# exp(-2 kappa sin((s - s1)/2) sin((s + s1)/2)), in units of the
# integrand's own scale at s1. The normaliser is
# mpmath's besseli(0, kappa).
import math
import random
import mpmath as mp

mp.mp.dps = 60
TURN = mp.mpf(2 * math.pi)      # the double 2 * pi
PI = mp.pi


def piece(s1, s2, k):
    """Integral of exp(-2k sin^2(s/2)) over [s1, s2] as (log of factor, integral)."""
    if s2 <= s1:
        return None
    x1 = 2 * k * mp.sin(s1 / 2) ** 2
    # In units of the integrand's scale at s1, where mpmath's quadrature
    # keeps its accuracy (on intervals of width 1e-100 it does not), with
    # breakpoints every half unit over the 40 units that hold the mass.
    w = 1 / (k * mp.sin(s1) + mp.sqrt(k) + 1)
    Y = (s2 - s1) / w
    pts = [mp.mpf(0)] + [mp.mpf(j) / 2 for j in range(1, 81) if j < 2 * Y] + [Y]
    f = lambda y: mp.exp(-2 * k * mp.sin(w * y / 2) * mp.sin(s1 + w * y / 2))
    val = w * mp.quad(f, pts)
    return -x1 + mp.log(val)


def arc_log(lo, hi, k):
    """log P of the arc [lo, hi] of angles from the mode, k > 0."""
    logs = []
    for j in range(-1, 3):
        a, b = max(lo, j * PI), min(hi, (j + 1) * PI)
        if b <= a:
            continue
        if j == -1:
            s1, s2 = -b, -a
        elif j == 0:
            s1, s2 = a, b
        elif j == 1:
            s1, s2 = 2 * PI - b, 2 * PI - a
        else:
            s1, s2 = a - 2 * PI, b - 2 * PI
        l = piece(max(s1, 0), min(s2, PI), k)
        if l is not None:
            logs.append(l)
    if not logs:
        return mp.ninf
    lnorm = mp.log(2 * PI * mp.besseli(0, k) * mp.exp(-k))
    top = max(logs)
    return top + mp.log(sum(mp.exp(l - top) for l in logs)) - lnorm


def reduce_half(x, turn, half):
    """x (exact) less whole turns, into [-half, half)."""
    if turn is None:
        # Radians: beyond 2^40 first modulo the double 2 pi (C's fmod).
        if abs(x) > 2 ** 40:
            x = x - TURN * (mp.floor(x / TURN) if x > 0 else mp.ceil(x / TURN))
        turn, half = 2 * mp.pi, mp.pi
    return x - turn * mp.floor((x + half) / turn)


def reference(q, mu, k, frm, units='radians'):
    # The ends of the arc from the mode, exactly (800 digits hold any sum of
    # doubles here): a = from - mu, b = a + L.
    with mp.workdps(800):
        if units == 'degrees':
            turn, half, scale = mp.mpf(360), mp.mpf(180), mp.pi / 180
        else:
            turn, half, scale = None, None, mp.mpf(1)
        d = mp.mpf(q) - mp.mpf(frm)
        L = reduce_half(d, turn, half)
        if L < 0:
            L += turn if turn is not None else 2 * mp.pi
        a = reduce_half(mp.mpf(frm) - mp.mpf(mu), turn, half)
        a, L = a * scale, L * scale
        b = a + L
        e = a + 2 * mp.pi
    K = mp.mpf(k)
    ll = arc_log(a, b, K)
    lu = arc_log(b, e, K)
    # The log of the larger tail from the smaller one, without cancellation.
    if ll > lu:
        ll = mp.log1p(-mp.exp(lu))
    else:
        lu = mp.log1p(-mp.exp(ll))
    return ll, lu


def tail_angle(k, target):
    """An angle from the mode whose tail is roughly exp(target)."""
    # tail ~ exp(-2k sin^2(t/2)) / (sqrt(2 pi k) sin(t/2) * 2 ... ): rough.
    lo, hi = 0.0, math.pi
    for _ in range(200):
        t = (lo + hi) / 2
        s = math.sin(t / 2)
        approx = -2 * k * s * s - math.log(max(math.sqrt(2 * math.pi * k) * 2 * k * s * math.cos(t / 2) / math.sqrt(2 * math.pi * k), 1e-300)) if k > 1 else -t
        if approx > target:
            lo = t
        else:
            hi = t
    return (lo + hi) / 2


rows = []
kappas = [1e-10, 1e-3, 0.1, 0.5, 1, 2, 5, 10, 30, 50, 100, 1e3, 1e4, 1e5, 1e8,
          1e12, 1e20, 1e50, 1e100, 1e200, 1e300]
for k in kappas:
    mu = 0.0
    frm = mu - math.pi
    sd = 1 / math.sqrt(k) if k > 1 else 1.0
    qs = [0.0, 0.3 * sd, -0.3 * sd, 1e-3 * sd, -2 * sd, 2 * sd,
          frm + 1e-12, frm + 1e-6, frm + 0.01, math.pi - 1e-9, math.pi - 1e-3,
          math.pi / 2, -math.pi / 2, 3.0, -2.5]
    if k > 1:
        for target in (-25, -230, -690):
            t = tail_angle(k, target)
            if t < 3:
                qs += [-t, t]
    for q in qs:
        rows.append((k, mu, frm, q))
# Other locations and other starts of the arc.
for k in (0.7, 8, 300, 1e6):
    for mu, frm, q in ((1.0, 1.0 - math.pi, 1.5), (-2.0, -2.0 - math.pi, 1.0),
                       (12.0, 12.0 - math.pi, -20.0), (0.5, 0.0, 1.2),
                       (0.5, 0.0, 6.0), (2.0, 1.3, 0.2), (2.0, 1.9, 2.1),
                       (-1.0, 3.0, -1.0), (0.0, 0.0, 1e-8)):
        rows.append((k, mu, frm, q))

rows = [r + ('radians',) for r in rows]


def ulp(x):
    return math.ulp(abs(x))


# Arcs a few ulps long, or a few ulps short of the turn (ending a few ulps
# before the end of the turn, or a few ulps before `from`, a turn on), from
# random mean directions, both from the anti-mode and from elsewhere; and
# the arcs of a start at the largest doubles: the doubles 1e308 and -1e308
# reduced, exactly at 800 digits, modulo the double 2 pi (as pvm() does
# beyond 2^40 radians; modulo 2 pi itself pvm(0, 1e308, 1, from = -1e308)
# would be 0.2412 instead of 0.8628).
rng = random.Random(20261225)
for i in range(24):
    mu = rng.uniform(-4.0, 4.0)
    frm = mu - math.pi if i % 2 == 0 else rng.uniform(-7.0, 7.0)
    k = (1e-12, 1.0, 30.0)[i % 3]
    top = frm + 2 * math.pi
    j = 1 + i % 4
    rows.append((k, mu, frm, frm + j * ulp(frm), 'radians'))
    rows.append((k, mu, frm, top - (j + 1) * ulp(top), 'radians'))
    rows.append((k, mu, frm, frm - j * ulp(frm), 'radians'))
rows += [(1e-12, -2.3826737716794013, -2.3826737716794013 - math.pi,
          -2.3826737716794013 - math.pi + 2 ** -50, 'radians'),
         (1.0, -2.0, -2.0 - math.pi, 1.141592653589793, 'radians'),
         (1.0, 1e308, -1e308, 0.0, 'radians'),
         (3.0, -1e308, 1e308, 2.0, 'radians')]
# Degrees: arcs short on their own or short of the turn, and ends close to
# the mode for large kappa.
for i in range(24):
    mu = round(rng.uniform(-360.0, 360.0), 6)
    frm = mu - 180.0 if i % 2 == 0 else round(rng.uniform(-400.0, 400.0), 3)
    k = (0.5, 5.0, 300.0)[i % 3]
    delta = (1e-10, 1e-6, 1e-3, 0.5)[i % 4]
    rows.append((k, mu, frm, frm + delta, 'degrees'))
    rows.append((k, mu, frm, (frm + 360.0) - delta, 'degrees'))
    rows.append((k, mu, frm, frm - delta, 'degrees'))
for k, t in ((1e4, 1e-3), (1e8, 3e-6), (1e12, 1e-7)):
    for mu in (17.25, -123.5, 301.0):
        rows.append((k, mu, mu - 180.0, mu + t, 'degrees'))
        rows.append((k, mu, mu - 180.0, mu - 40 * t, 'degrees'))

with open('tests/testthat/pvm-ref.csv', 'w') as out:
    out.write('# von Mises distribution function, mpmath %s at %d digits;\n'
              % (mp.__version__, mp.mp.dps))
    out.write('# produced by data-raw/pvm_ref.py\n')
    out.write('kappa,mu,from,q,units,lower,upper,log_lower,log_upper\n')
    for k, mu, frm, q, units in rows:
        ll, lu = reference(q, mu, k, frm, units)
        out.write('%r,%r,%r,%r,%s,%s,%s,%s,%s\n' % (
            k, mu, frm, q, units, mp.nstr(mp.exp(ll), 20),
            mp.nstr(mp.exp(lu), 20), mp.nstr(ll, 20), mp.nstr(lu, 20)))
