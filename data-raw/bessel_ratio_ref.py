# Writes tests/testthat/bessel-ratio-ref.csv: the Bessel ratio
# A_d(kappa) = I_{d/2}(kappa) / I_{d/2-1}(kappa), 1 - A, and
# A' = 1 - A^2 - (d-1) A / kappa, from mpmath's besseli in high precision
# (40 digits beyond the scale of kappa). Run once: python3 data-raw/bessel_ratio_ref.py
import mpmath as mp

ds = ['0.5', '1', '2', '2.5', '3', '5', '10', '25', '100']
ks = ['1e-8', '1e-3', '0.1', '1', '10', '100', '1000', '9999', '10001', '1e5',
      '1e6', '1e10', '1e20', '1e50', '1e100', '1e200', '1e300']

with open('tests/testthat/bessel-ratio-ref.csv', 'w') as out:
    out.write('# A_d(kappa) = I_{d/2}/I_{d/2-1}, 1 - A and A\' from mpmath %s besseli;\n'
              % mp.__version__)
    out.write('# produced by data-raw/bessel_ratio_ref.py\n')
    out.write('d,kappa,A,one_minus_A,Aprime\n')
    for d in ds:
        for k in ks:
            e = int(mp.log10(mp.mpf(k)))
            with mp.workdps(40 + 2 * max(e, 0)):
                D, K = mp.mpf(d), mp.mpf(k)
                a = (mp.besseli(D / 2, K, maxterms=10**6) /
                     mp.besseli(D / 2 - 1, K, maxterms=10**6))
                ap = 1 - a * a - (D - 1) * a / K
                out.write('%s,%s,%s,%s,%s\n' % (d, k, mp.nstr(a, 20),
                                                mp.nstr(1 - a, 17), mp.nstr(ap, 17)))
