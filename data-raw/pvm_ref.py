# Writes tests/testthat/pvm-ref.csv: the von Mises distribution function
# P(from -> q) and its complement, and their logs, from mpmath at 60 digits.
# Run once: python3 data-raw/pvm_ref.py
#
# The arc is the one pvm() integrates: from the double `from` counter-
# clockwise over the length (q - from), exactly, reduced modulo the double
# 2 * pi (and capped at the turn, which the double 2 * pi exceeds by 2.4e-16). It is cut at the mode and the anti-mode; on each piece
# [s1, s2] of distances from the mode the density is integrated by mpmath's
# tanh-sinh quadrature, as exp(-2 kappa sin^2(s1/2)) times the integral of
# exp(-2 kappa sin((s - s1)/2) sin((s + s1)/2)), in units of the
# integrand's own scale at s1. The normaliser is
# mpmath's besseli(0, kappa).
import math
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


def reference(q, mu, k, frm):
    # The ends of the arc from the mode, exactly (800 digits hold any sum of
    # doubles here): a = from - mu and b = a + L = q - mu - m * TURN.
    with mp.workdps(800):
        d = mp.mpf(q) - mp.mpf(frm)
        m = mp.floor(d / TURN)
        a = mp.mpf(frm) - mp.mpf(mu)
        j = mp.floor((a + mp.pi) / (2 * mp.pi))
        a = a - j * 2 * mp.pi
        b = min(mp.mpf(q) - mp.mpf(mu) - m * TURN - j * 2 * mp.pi, a + 2 * mp.pi)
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

with open('tests/testthat/pvm-ref.csv', 'w') as out:
    out.write('# von Mises distribution function, mpmath %s at %d digits;\n'
              % (mp.__version__, mp.mp.dps))
    out.write('# produced by data-raw/pvm_ref.py\n')
    out.write('kappa,mu,from,q,lower,upper,log_lower,log_upper\n')
    for k, mu, frm, q in rows:
        ll, lu = reference(q, mu, k, frm)
        out.write('%r,%r,%r,%r,%s,%s,%s,%s\n' % (
            k, mu, frm, q, mp.nstr(mp.exp(ll), 20), mp.nstr(mp.exp(lu), 20),
            mp.nstr(ll, 20), mp.nstr(lu, 20)))
