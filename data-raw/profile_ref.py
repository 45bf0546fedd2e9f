# Writes tests/testthat/profile-ref.csv: for the two angles (0, d), each of
# weight w (so n = 2 w), the exact maximum-likelihood fit and its 95%
# profile-likelihood limits, from mpmath's besseli in high precision (40
# digits beyond the scale of the concentration). 1 - Rbar = 1 - cos(d / 2)
# of the double d; the chi-squared quantile is R's qchisq(0.95, 1).
# Run once: python3 data-raw/profile_ref.py
import mpmath as mp

q = mp.mpf('3.841458820694124')  # qchisq(0.95, 1) as R rounds it
cases = [('0.5', '1'), ('1e-1', '1'), ('1e-4', '1'), ('1e-7', '1'),
         ('1e-8', '1'), ('1e-10', '1'), ('1e-13', '1'), ('1e-50', '1'),
         ('1e-100', '1'), ('1e-150', '1'), ('3e-154', '1'), ('2e-154', '1'),
         ('1e-3', '1e6'), ('1e-8', '1e6'), ('1e-100', '1e6'), ('1e-8', '0.25')]


def log_i0e(k):
    return mp.log(mp.besseli(0, k, maxterms=10**6)) - k


def one_minus_a(k):
    return 1 - mp.besseli(1, k, maxterms=10**6) / mp.besseli(0, k, maxterms=10**6)


def kappa_of(om):
    # 1 - A(k) = om, in log k, from the large-k start 1 / (2 om).
    t = mp.findroot(lambda t: mp.log(one_minus_a(mp.exp(t))) - mp.log(om),
                    mp.log(1 / (2 * om)))
    return mp.exp(t)


def prof_max(b, k=None):
    # M(b) = max_k (-k b - log(I0(k) e^-k)).
    if k is None:
        k = kappa_of(b)
    return -k * b - log_i0e(k)


with open('tests/testthat/profile-ref.csv', 'w') as out:
    out.write('# The fit to angles (0, d) of weight w each and its 95%% profile limits,\n'
              '# from mpmath %s besseli; produced by data-raw/profile_ref.py\n'
              % mp.__version__)
    out.write('d,w,kappa,loglik,se_mu,se_kappa,kappa_lower,kappa_upper,mu_half\n')
    for d, w in cases:
        e = max(int(-2 * mp.log10(mp.mpf(d))), 1)
        with mp.workdps(40 + 2 * e):
            D, W = mp.mpf(float(d)), mp.mpf(w)
            n = 2 * W
            om = 1 - mp.cos(D / 2)
            kh = kappa_of(om)
            ll = n * (-kh * om - mp.log(2 * mp.pi) - log_i0e(kh))
            a = 1 - one_minus_a(kh)
            se_mu = 1 / mp.sqrt(n * kh * a)
            se_kappa = 1 / mp.sqrt(n * (1 - a * a - a / kh))
            lmax = prof_max(om, kh)

            def drop(t):
                k = kh * mp.exp(t)
                return 2 * n * (lmax - (-k * om - log_i0e(k))) - q
            # Starts from the large-kappa form n (e^t - 1 - t) = q.
            asym = lambda t: n * (mp.exp(t) - 1 - t) - q
            hi0 = max(mp.sqrt(2 * q / n), mp.log(1 + q / n))
            t_hi = mp.findroot(drop, mp.findroot(asym, hi0))
            if 2 * n * lmax <= q:
                # Uniformity is not rejected: kappa from 0, mu anywhere.
                lower, half = mp.mpf(0), +mp.pi
            else:
                t_lo = mp.findroot(drop, mp.findroot(asym, -mp.sqrt(2 * q / n)))
                lower = kh * mp.exp(t_lo)
                x = mp.findroot(
                    lambda x: 2 * n * (lmax - prof_max(om * mp.exp(x))) - q, q / n)
                half = 2 * mp.asin(mp.sqrt(om * mp.expm1(x) / (2 * (1 - om))))
            out.write('%s,%s,%s\n' % (d, w, ','.join(mp.nstr(v, 17) for v in [
                kh, ll, se_mu, se_kappa, lower, kh * mp.exp(t_hi), half])))
            out.flush()
