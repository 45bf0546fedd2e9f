# Writes tests/testthat/bessel-range-ref.csv and tests/native/range_ref.h:
# the Bessel ratio A_d(kappa) = I_{d/2}/I_{d/2-1} and its derivative A' over
# tiny, ordinary and huge dimensions d, from mpmath in high precision.
#  - mpmath's besseli where its series converge (d <= 100);
#  - for large d, quadrature of the moments of t = cos(angle) under the
#    von Mises-Fisher density, f(t) ~ exp(kappa t) (1 - t^2)^((d - 3)/2) on
#    [-1, 1]: A = E[t] and A' = Var[t] (d/dkappa E[t] = Var[t]);
#  - A' = 1 - A^2 - (d - 1) A / kappa in working precision wide enough for the
#    cancellation (mpmath's values are exact to that precision).
# Also log(I0(k) e^-k) for the density's normalising term.
# Run once: python3 data-raw/bessel_range_ref.py
import mpmath as mp

small_d = ['1e-300', '1e-200', '1e-100', '1e-12', '1e-6', '0.1', '0.5', '0.9',
           '1', '1.0000001', '1.5', '2', '3', '10', '100']
ks = ['1e-12', '1e-10', '1e-6', '1e-3', '0.1', '1', '5', '10', '39', '41',
      '100', '1000', '1e4', '1e5', '1e8', '1e15', '1e100', '1e300']
big_d = ['1e4', '1e8', '1e14', '1e15']
big_mult = ['0.01', '0.5', '1', '7.9', '8', '8.1', '20']


def by_besseli(d, k):
    e = max(int(mp.log10(mp.mpf(k))), 0)
    ed = max(-int(mp.log10(mp.mpf(d))), 0)
    # The double nearest each decimal is what the code sees.
    D, K = mp.mpf(float(d)), mp.mpf(float(k))
    if D == 1:  # tanh: A' = sech^2 cancels beyond any working precision
        with mp.workdps(40):
            return mp.tanh(K), 1 / mp.cosh(K) ** 2
    with mp.workdps(40 + 2 * e + ed):
        a = (mp.besseli(D / 2, K, maxterms=10**6) /
             mp.besseli(D / 2 - 1, K, maxterms=10**6))
        ap = 1 - a * a - (D - 1) * a / K
        return a, ap


def by_quad(d, k):
    with mp.workdps(40):
        D, K = mp.mpf(float(d)), mp.mpf(float(k))
        c = (D - 3) / 2
        # mode of exp(K t) (1 - t^2)^c: K (1 - t^2) = 2 c t
        ts = (-c + mp.sqrt(c * c + K * K)) / K
        lf = lambda t: K * (t - ts) + c * (mp.log1p(-t * t) - mp.log1p(-ts * ts))
        w = 1 / mp.sqrt(K / ts + 2 * c * (1 + ts * ts) / (1 - ts * ts) ** 2)
        pts = sorted(set([mp.mpf(-1), mp.mpf(1)] +
                         [ts + s * j * w for j in (1, 3, 10, 30, 100)
                          for s in (-1, 1) if -1 < ts + s * j * w < 1] + [ts]))
        f = lambda t: mp.exp(lf(t))
        m0 = mp.quad(f, pts)
        m1 = mp.quad(lambda t: (t - ts) * f(t), pts) / m0
        m2 = mp.quad(lambda t: (t - ts) ** 2 * f(t), pts) / m0
        return ts + m1, m2 - m1 * m1




def cfmt(v):
    # Values below the smallest double are written as the 0 they round to.
    return '0.0' if abs(v) < mp.mpf('1e-320') else mp.nstr(v, 20)


rows = []
for d in small_d:
    for k in ks:
        a, ap = by_besseli(d, k)
        rows.append((d, k, a, ap))
for d in big_d:
    for m in big_mult:
        k = mp.nstr(mp.mpf(m) * mp.mpf(d), 17)
        a, ap = by_quad(d, k)
        rows.append((d, k, a, ap))

with open('tests/testthat/bessel-range-ref.csv', 'w') as out:
    out.write('# A_d(kappa) = I_{d/2}/I_{d/2-1} and A\' from mpmath %s;\n' % mp.__version__)
    out.write('# produced by data-raw/bessel_range_ref.py\n')
    out.write('d,kappa,A,Aprime\n')
    for d, k, a, ap in rows:
        out.write('%s,%s,%s,%s\n' % (d, k, mp.nstr(a, 20), mp.nstr(ap, 20)))

lk = ['0', '1e-10', '0.5', '1', '10', '24.9', '25', '25.1', '30', '100',
      '1000', '99999', '1e5', '1.5e5', '1e10', '1e100', '2.9e307', '1e308',
      '1.7976931348623157e308']
with open('tests/native/range_ref.h', 'w') as out:
    out.write('// Produced by data-raw/bessel_range_ref.py from mpmath %s: the Bessel\n'
              '// ratio and its derivative over the range of d, and log(I0(k) e^-k).\n'
              % mp.__version__)
    out.write('#ifndef VANOMIR_RANGE_REF_H\n#define VANOMIR_RANGE_REF_H\n\n')
    out.write('struct RatioRef {\n  double d, kappa, a, aprime;\n};\n\n')
    out.write('static const RatioRef kRatioRef[] = {\n')
    for d, k, a, ap in rows:
        out.write('    {%s, %s, %s, %s},\n' % (d, k, cfmt(a), cfmt(ap)))
    out.write('};\n\n')
    out.write('struct LogI0Ref {\n  double k, log_i0e;\n};\n\n')
    out.write('static const LogI0Ref kLogI0Ref[] = {\n')
    for k in lk:
        with mp.workdps(60):
            K = mp.mpf(float(k))
            if K == 0:
                v = mp.mpf(0)
            elif K < 1e6:
                v = mp.log(mp.besseli(0, K)) - K
            else:
                # Hankel's expansion; 12 terms are exact to 60 digits here.
                s, t = mp.mpf(1), mp.mpf(1)
                for j in range(1, 13):
                    t *= mp.mpf(2 * j - 1) ** 2 / (8 * j * K)
                    s += t
                v = -mp.log(2 * mp.pi * K) / 2 + mp.log(s)
        out.write('    {%s, %s},\n' % (k, mp.nstr(v, 20)))
    out.write('};\n\n#endif\n')
