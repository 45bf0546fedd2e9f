# Writes src/num_debye_coef.h: the polynomials u_k(p) of Debye's uniform
# expansion of I_nu(nu z) in the order (p = 1 / sqrt(1 + z^2)),
#   I_nu(nu z) ~ e^(nu eta) / (sqrt(2 pi nu) (1 + z^2)^(1/4)) sum_k u_k(p) / nu^k,
# from u_0 = 1 and
#   u_{k+1}(p) = p^2 (1 - p^2) u_k'(p) / 2 + (1/8) int_0^p (1 - 5 t^2) u_k(t) dt,
# in exact rational arithmetic, then rounded to double.
# Run once: python3 data-raw/debye_coef.py
from fractions import Fraction as F

K = 17  # u_0 .. u_16


def deriv(c):
    return [i * c[i] for i in range(1, len(c))]


def mul(a, b):
    r = [F(0)] * (len(a) + len(b) - 1)
    for i, x in enumerate(a):
        for j, y in enumerate(b):
            r[i + j] += x * y
    return r


def add(a, b):
    n = max(len(a), len(b))
    return [(a[i] if i < len(a) else F(0)) + (b[i] if i < len(b) else F(0)) for i in range(n)]


def integ(c):
    return [F(0)] + [c[i] / (i + 1) for i in range(len(c))]


U = [[F(1)]]
while len(U) < K:
    u = U[-1]
    t1 = mul([F(0), F(0), F(1, 2), F(0), F(-1, 2)], deriv(u)) if len(u) > 1 else [F(0)]
    t2 = [x / 8 for x in integ(mul([F(1), F(0), F(-5)], u))]
    U.append(add(t1, t2))

with open('src/num_debye_coef.h', 'w') as out:
    out.write('// Produced by data-raw/debye_coef.py: the coefficients of Debye\'s\n'
              '// polynomials u_k(p), k = 0..%d, by increasing power of p (u_k has degree\n'
              '// 3k), as the exact rationals rounded to double.\n' % (K - 1))
    out.write('#ifndef VANOMIR_NUM_DEBYE_COEF_H\n#define VANOMIR_NUM_DEBYE_COEF_H\n\n')
    out.write('namespace vanomir {\n\nconstexpr int kDebyeTerms = %d;\n' % K)
    out.write('constexpr int kDebyeDegree = %d;\n\n' % (3 * (K - 1)))
    out.write('constexpr double kDebyeCoef[kDebyeTerms][kDebyeDegree + 1] = {\n')
    for u in U:
        c = u + [F(0)] * (3 * (K - 1) + 1 - len(u))
        out.write('    {' + ', '.join('%.17g' % float(x) for x in c) + '},\n')
    out.write('};\n\n}  // namespace vanomir\n\n#endif\n')
