# Writes tests/testthat/vmf-norm-ref.csv (log C_d(kappa), the log normalising
# constant of the von Mises-Fisher density in dimension d) and
# tests/testthat/vmf-kappa-ref.csv (the kappa with A_d(kappa) = rho), in
# 40-digit arithmetic with mpmath. Run once: python3 data-raw/vmf-norm-ref.py
#
# log C_d(k) = nu log k - (d/2) log(2 pi) - log I_nu(k),  nu = d/2 - 1.
#
# mpmath's besseli sums the power series, which does not finish for large
# order and argument together (nu = 5e4, k = 1e6), so log I_nu comes from
# Poisson's integral instead,
#   I_nu(k) = (k/2)^nu / (sqrt(pi) Gamma(nu + 1/2))
#             * int_{-1}^{1} (1 - t^2)^(nu - 1/2) e^(k t) dt,
# written in s = 1 - t (so the peak near t = 1 at large k keeps its digits)
# and split around the peak of the integrand and at multiples of its width.
# The script checks this against besseli wherever besseli finishes quickly.
import csv
import sys

import mpmath as mp

mp.mp.dps = 40
DBL_MAX = mp.mpf(sys.float_info.max)


def log_integral(nu, k):
    """log of int_0^2 (s (2 - s))^(nu - 1/2) e^(-k s) ds."""
    a = nu - mp.mpf(1) / 2
    phi = lambda s: -k * s + a * mp.log(s * (2 - s))
    if a > 0:
        # phi'(s) = 0: k s^2 - 2 (k + a) s + 2 a = 0, the root in (0, 1].
        s0 = 2 * a / ((k + a) + mp.sqrt((k + a) ** 2 - 2 * a * k))
        curv = a * (1 / s0 ** 2 + 1 / (2 - s0) ** 2)
        w = min(1 / mp.sqrt(curv), mp.mpf(1))
    else:
        # The integrand falls from its peak at s = 0 as e^(-k s).
        s0 = mp.mpf(0)
        w = min(1 / k, mp.mpf(1))
    top = phi(s0) if s0 > 0 else mp.mpf(0)
    pts = {mp.mpf(0), mp.mpf(2)}
    for j in (1, 2, 4, 8, 16, 32, 64, 128, 256):
        for p in (s0 - j * w, s0 + j * w):
            if 0 < p < 2:
                pts.add(p)
    if 0 < s0 < 2:
        pts.add(s0)
    pts = sorted(pts)
    f = lambda s: mp.exp(phi(s) - top)
    val = mp.quad(f, pts)
    return top + mp.log(val)


def log_besseli(nu, k):
    nu = mp.mpf(nu)
    k = mp.mpf(k)
    return (nu * mp.log(k / 2) - mp.loggamma(nu + mp.mpf(1) / 2) - mp.log(mp.pi) / 2 +
            k + log_integral(nu, k))


def log_norm(d, k):
    d = mp.mpf(d)
    nu = d / 2 - 1
    if k == 0:
        # C_d(0) = Gamma(d/2) / (2 pi^(d/2)), the reciprocal of the sphere's area.
        return mp.loggamma(d / 2) - mp.log(2) - (d / 2) * mp.log(mp.pi)
    return nu * mp.log(k) - (d / 2) * mp.log(2 * mp.pi) - log_besseli(nu, k)


def check():
    worst = mp.mpf(0)
    for nu in (0, 0.25, 0.5, 1, 4, 20, 49, 383):
        for k in (1e-5, 0.3, 1, 7, 30, 100, 400):
            a = log_besseli(nu, k)
            b = mp.log(mp.besseli(nu, k))
            worst = max(worst, abs(a - b) / max(1, abs(b)))
    # The endpoint singularities of nu = 0 leave about 1e-22; far below doubles.
    assert worst < mp.mpf('1e-20'), worst
    return worst


def fmt(x):
    return mp.nstr(x, 25, min_fixed=-5, max_fixed=5) if x != 0 else '0'


if __name__ == '__main__':
    print('integral against besseli: worst', mp.nstr(check(), 3))
    ds = ['2', '2.5', '3', '4', '5', '7', '10', '23.5', '41', '41.99', '42', '43', '60', '100', '101',
          '768', '1000', '10000', '100000', '1000000']
    ks = [0, 1e-300, 1e-12, 1e-6, 1e-3, 0.1, 0.5, 1, 2, 5, 10, 19, 25, 30, 50, 100, 200,
          300, 500, 1e3, 1e4, 1e5, 1e6, 1e8, 1e12, 1e20, 1e100, 1e300,
          sys.float_info.max]
    rows = []
    for d in ds:
        dd = float(d)
        extra = [dd * f for f in (0.1, 0.5, 0.9, 1, 1.1, 2, 10)]
        # Either side of 25 + 0.6 nu^2, where the power series hands over to
        # the large-argument expansion below nu = 20.
        nu = dd / 2 - 1
        if nu < 20:
            extra += [(25 + 0.6 * nu * nu) * f for f in (1 - 1e-9, 1 + 1e-9)]
        for k in sorted(set(ks + extra)):
            rows.append((d, repr(float(k)), fmt(log_norm(d, mp.mpf(k)))))
    with open('tests/testthat/vmf-norm-ref.csv', 'w', newline='') as out:
        out.write('# log C_d(kappa) of the von Mises-Fisher density, 25 digits, mpmath %s;\n'
                  '# data-raw/vmf-norm-ref.py\n' % mp.__version__)
        w = csv.writer(out)
        w.writerow(['d', 'kappa', 'log_norm'])
        w.writerows(rows)

    # Roots of A_d(k) = I_{d/2}(k) / I_{d/2-1}(k) = rho, solved for log k.
    rhos = [1e-10, 1e-3, 0.1, 0.3, 0.5, 0.7, 0.9, 0.99, 0.999, 1 - 1e-6, 1 - 1e-9, 1 - 1e-12]
    rows = []
    for d in ['2', '3', '5', '10', '100', '1000', '10000', '100000']:
        D = mp.mpf(d)
        nu = D / 2 - 1
        for r in rhos:
            R = mp.mpf(r)  # the double the code sees
            # Start from rho (d - rho^2) / (1 - rho^2), within a factor of about
            # two of the root everywhere.
            k0 = R * (D - R ** 2) / (1 - R ** 2)
            g = lambda t: (1 - mp.exp(log_besseli(nu + 1, mp.exp(t)) -
                                      log_besseli(nu, mp.exp(t)))) - (1 - R)
            lo, hi = mp.log(k0) - 1, mp.log(k0) + 1
            while g(lo) < 0:
                lo -= 1
            while g(hi) > 0:
                hi += 1
            t = mp.findroot(g, (lo, hi), solver='anderson', tol=mp.mpf(10) ** -36)
            rows.append((d, repr(r), fmt(mp.exp(t))))
            print(d, r, rows[-1][2], flush=True)
    with open('tests/testthat/vmf-kappa-ref.csv', 'w', newline='') as out:
        out.write('# kappa with I_{d/2}(kappa) / I_{d/2-1}(kappa) = rho, 25 digits, mpmath %s;\n'
                  '# data-raw/vmf-norm-ref.py\n' % mp.__version__)
        w = csv.writer(out)
        w.writerow(['d', 'rho', 'kappa'])
        w.writerows(rows)
