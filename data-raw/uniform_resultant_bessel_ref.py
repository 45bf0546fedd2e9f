# Writes tests/native/uniform_resultant_ref.h: exp(-z) I0(z), exp(-z) I1(z)
# and exp(z) K1(z) at complex z, from mpmath at 30 digits, for the native
# test of the complex Bessel functions behind the Rayleigh and V tails.
# Run once: python3 data-raw/uniform_resultant_bessel_ref.py
import mpmath as mp

mp.mp.dps = 30
I0 = [(2.3, 0), (2.3, 10), (2.3, 29), (2.3, 31), (0.5, 40), (-3, 40), (3, -4), (50, 5), (0.05, 0.3)]
I1 = [(3, -4), (3, 40), (0.2, 0.1), (10, 25), (-4, 7)]
K1 = [(2, 1), (0.5, 0.3), (0.9, -0.4), (-3, 4), (-20, 25), (-2, 29), (-2, 31), (0.01, 0.02),
      (40, -3), (1.5, 20), (0.003, 29.5), (-29, 3)]


def rows(name, pts, f):
    out = ["constexpr BesselRef %s[] = {" % name]
    for a, b in pts:
        z = mp.mpc(a, b)
        v = f(z)
        out.append("    {%r, %r, %s, %s}," % (float(a), float(b), mp.nstr(v.real, 20), mp.nstr(v.imag, 20)))
    out.append("};")
    return out


lines = ["// Complex scaled Bessel functions from mpmath %s at 30 digits;" % mp.__version__,
         "// produced by data-raw/uniform_resultant_bessel_ref.py; do not edit.",
         "#ifndef VANOMIR_UNIFORM_RESULTANT_REF_H", "#define VANOMIR_UNIFORM_RESULTANT_REF_H", "",
         "struct BesselRef {", "  double re, im, value_re, value_im;", "};", ""]
lines += rows("kScaledI0Ref", I0, lambda z: mp.exp(-z) * mp.besseli(0, z))
lines += rows("kScaledI1Ref", I1, lambda z: mp.exp(-z) * mp.besseli(1, z))
lines += rows("kScaledK1Ref", K1, lambda z: mp.exp(z) * mp.besselk(1, z))
lines += ["", "#endif"]
open("tests/native/uniform_resultant_ref.h", "w").write("\n".join(lines) + "\n")
