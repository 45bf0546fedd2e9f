# Reference values of the von Mises log-density
#   log f(x) = kappa cos(x - mu) - log(2 pi I0(kappa))
#            = -2 kappa sin^2((x - mu)/2) - log(2 pi I0(kappa) e^-kappa)
# with mpmath at 60 digits (the second form: the first cancels kappa against
# log I0(kappa), which 60 digits cannot hold at kappa = 1e300), for tests/testthat/dvm-ref.csv. x and mu are
# doubles taken exactly; x - mu is exact in double for every row, so the
# table tests the density's arithmetic and not the rounding of its argument.
# Run: python3 data-raw/dvm_ref.py > tests/testthat/dvm-ref.csv
import mpmath as mp

mp.mp.dps = 60

kappas = [1e-300, 1e-10, 0.5, 1.0, 2.0, 8.0, 10.0, 25.0, 800.0, 1e5,
          1.5e5, 1e10, 1e15, 1e300, 1.7e308]
# (x, mu): the mode, near it, a quarter and half a turn away, and a
# mean direction other than 0.
angles = [(0.0, 0.0), (1e-8, 0.0), (0.1, 0.0), (1.0, 0.0), (2.0, 0.0),
          (3.0, 0.0), (-2.5, 0.0), (1.25, 0.5), (-0.75, -0.5)]
# Rows of other implementations' tests that a kappa recovered through
# exp(log(kappa)) misses.
extra = [(0.1, 0.0, 800.0), (2.0, 0.0, 25.0)]


def log_density(x, mu, kappa):
    x, mu, kappa = mp.mpf(x), mp.mpf(mu), mp.mpf(kappa)
    i0e = mp.besseli(0, kappa) * mp.exp(-kappa)
    return -2 * kappa * mp.sin((x - mu) / 2) ** 2 - mp.log(2 * mp.pi * i0e)


print("# von Mises log-density, mpmath %s at 60 digits;" % mp.__version__)
print("# produced by data-raw/dvm_ref.py")
print("x,mu,kappa,log_density")
rows = [(x, mu, k) for k in kappas for (x, mu) in angles] + extra
for x, mu, k in rows:
    assert float(mp.mpf(x) - mp.mpf(mu)) == x - mu
    print("%r,%r,%r,%s" % (x, mu, k, mp.nstr(log_density(x, mu, k), 22)))
