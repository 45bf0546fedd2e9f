# Writes tests/native/amos_roots_ref.h and tests/testthat/amos-roots-ref.csv:
# the kappa with I_{nu+1}(kappa)/I_nu(kappa) = rho for rho = 1 - 2^-e up to
# the largest double below 1, and a few ordinary rho, by mpmath's findroot on
# its besseli in high precision; the CSV also holds the root as a double and
# the rest. Run once: python3 data-raw/amos_roots_ref.py
import mpmath as mp

nus = ['0', '0.5', '1', '5', '100']
rhos = ['0.1', '0.5', '0.9', '0.99'] + ['1 - 2^-%d' % e for e in
                                        (10, 16, 20, 24, 26, 28, 30, 36, 40, 46, 50, 52, 53)]


def rho_value(r):
    if r.startswith('1 - 2^-'):
        return 1 - mp.mpf(2) ** (-int(r[7:]))
    return mp.mpf(float(r))  # the double the code sees


rows = []
for nu in nus:
    for r in rhos:
        with mp.workdps(60):
            N, R = mp.mpf(nu), rho_value(r)
            b = 1 - R
            # 1 - R_nu(k) ~ (2 nu + 1) / (2 k): start there, solve in log k.
            k0 = (2 * N + 1) / (2 * b) if R > 0.5 else 2 * (N + 1) * R
            f = lambda t: 1 - mp.besseli(N + 1, mp.exp(t)) / mp.besseli(N, mp.exp(t)) - b
            k = mp.exp(mp.findroot(f, mp.log(k0), tol=mp.mpf(10) ** -50))
        rows.append((nu, r, R, k))

with open('tests/native/amos_roots_ref.h', 'w') as out:
    out.write('// Produced by data-raw/amos_roots_ref.py from mpmath %s: the root kappa\n'
              '// of I_{nu+1}(kappa)/I_nu(kappa) = rho.\n' % mp.__version__)
    out.write('#ifndef VANOMIR_AMOS_ROOTS_REF_H\n#define VANOMIR_AMOS_ROOTS_REF_H\n\n')
    out.write('struct AmosRootRef {\n  double nu, rho, kappa;\n};\n\n')
    out.write('static const AmosRootRef kAmosRoots[] = {\n')
    for nu, r, R, k in rows:
        out.write('    {%s, %s, %s},  // rho = %s\n' % (nu, mp.nstr(R, 20), mp.nstr(k, 20), r))
    out.write('};\n\n#endif\n')


def hi_lo(k):
    # The double nearest the root and the rest, so that a bound can be
    # compared with the root itself and not with its rounding: near rho = 1
    # the two differ by less than an ulp of kappa.
    with mp.workdps(60):
        hi = float(k)
        return hi, float(k - mp.mpf(hi))


with open('tests/testthat/amos-roots-ref.csv', 'w') as out:
    out.write('# kappa with I_{nu+1}/I_nu = rho, from mpmath %s; data-raw/amos_roots_ref.py\n'
              % mp.__version__)
    out.write('# rho_hex is rho, kappa_hi + kappa_lo the root to about 1e-32 relative\n'
              '# (kappa_hi the double nearest it), in C99 hexadecimal, which R reads exactly\n')
    out.write('nu,rho,kappa,rho_hex,kappa_hi,kappa_lo\n')
    for nu, r, R, k in rows:
        hi, lo = hi_lo(k)
        out.write('%s,%s,%s,%s,%s,%s\n' % (nu, mp.nstr(R, 20), mp.nstr(k, 20),
                                           float(R).hex(), hi.hex(), lo.hex()))
