# Writes tests/testthat/inverse-ratio-ref.csv: the kappa with
# I_{nu+1}(kappa)/I_nu(kappa) = rho on the grid the bounds test brackets
# (rho = 0.001, 0.002, ..., 0.999 as R's seq() makes them, and 1 - 1e-4, plus
# 1 - 1e-5 at nu = 0), by mpmath's findroot on its besseli in high precision.
# Run once: python3 data-raw/bounds_bracket_ref.py
import mpmath as mp

# seq(0.001, 0.999, by = 0.001) is from + (0:n) * by in doubles.
grid = [0.001 + i * 0.001 for i in range(999)]
tails = {'0': [1 - 1e-4, 1 - 1e-5], '0.5': [1 - 1e-4], '2': [1 - 1e-4]}


def root(nu, rho):
    with mp.workdps(40):
        N, R = mp.mpf(nu), mp.mpf(rho)  # the double the code sees
        b = 1 - R
        # 1 - R_nu(k) ~ (2 nu + 1) / (2 k) for large k, R_nu(k) ~ k / (2 nu + 2)
        # for small k: start there, solve in log k.
        k0 = (2 * N + 1) / (2 * b) if R > 0.5 else 2 * (N + 1) * R
        f = lambda t: 1 - mp.besseli(N + 1, mp.exp(t)) / mp.besseli(N, mp.exp(t)) - b
        return mp.exp(mp.findroot(f, mp.log(k0), tol=mp.mpf(10) ** -32))


with open('tests/testthat/inverse-ratio-ref.csv', 'w') as out:
    out.write('# kappa with I_{nu+1}/I_nu = rho, from mpmath %s; data-raw/bounds_bracket_ref.py\n'
              % mp.__version__)
    out.write('# rho and kappa (the double nearest the root) in C99 hexadecimal, which R reads exactly\n')
    out.write('nu,rho,kappa\n')
    for nu in ['0', '0.5', '2']:
        for rho in grid + tails[nu]:
            out.write('%s,%s,%s\n' % (nu, rho.hex(), float(root(nu, rho)).hex()))
