# Reference values of the null density of Rao's spacing statistic
# u = U / 360 for n angles, from its alternating-sum form in 1500-bit
# arithmetic (the form loses every digit in doubles for n beyond a few
# dozen); tests/testthat/test-circ-tests.R checks the package's B-spline
# evaluation against them.
#   f(u) = (n-1)! sum_j C(n, j) h_j(u) u^(n-j-1) / (n-j-1)!,
#   h_j(u) = sum_k (-1)^k C(j, k) (u - k/n)_+^(j-1) / (j-1)!
# Run: python3 data-raw/rao_density_ref.py
import mpmath as mp

mp.mp.prec = 1500


def density(u, n):
    u = mp.mpf(u)
    c = mp.mpf(1) / n
    tot = mp.mpf(0)
    for j in range(1, n):
        if u >= j * c:
            continue
        h = mp.mpf(0)
        for k in range(0, j + 1):
            z = u - k * c
            if z > 0:
                h += (-1) ** k * mp.binomial(j, k) * z ** (j - 1)
        h /= mp.factorial(j - 1)
        tot += mp.binomial(n, j) * h * u ** (n - j - 1) / mp.factorial(n - j - 1)
    return tot * mp.factorial(n - 1)


for n, u in [(60, 0.95), (60, 1 - 1.5 / 60), (100, 0.7), (100, 0.37)]:
    # u as the double R passes.
    print(n, repr(float(u)), mp.nstr(density(float(u), n), 17))
