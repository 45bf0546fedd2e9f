// Wood's (1994) method. The component W = mu'x has density proportional to
// e^(kappa w) (1 - w^2)^((d-3)/2) on [-1, 1]. With
//   b = (d - 1) / (2 kappa + sqrt(4 kappa^2 + (d - 1)^2)),  x0 = (1 - b) / (1 + b),
// Wood draws Z ~ Beta((d-1)/2, (d-1)/2) and U ~ U(0, 1), proposes
//   W = (1 - (1 + b) Z) / (1 - (1 - b) Z),
// and accepts when
//   kappa W + (d - 1) log(1 - x0 W) - kappa x0 - (d - 1) log(1 - x0^2) >= log U.
//
// Written that way it fails at both ends: for large kappa W, x0 and 1 - W
// lose their digits to 1 (and kappa W - kappa x0 cancels), for small kappa
// 1 + W does near -1. Everything is carried in the small quantities instead:
// with Zc = 1 - Z (formed from the gammas, not by subtraction) and
// D = Zc + b Z = 1 - (1 - b) Z,
//   t = 1 - W = 2 b Z / D,   q = 1 + W = 2 Zc / D,   1 - W^2 = t q,
//   s = 1 - x0 = 2 b / (1 + b),   1 - x0^2 = 4 b / (1 + b)^2,
// and with delta = x0 - W = t - s the test is
//   -kappa delta + (d - 1) log1p(x0 delta / (1 - x0^2)) >= log U,
// whose terms are each accurate for every kappa and d (kappa delta is of
// order d, not of order kappa). b itself is formed without the cancellation
// of the -2 kappa + sqrt(...) of the paper's form, and hypot keeps
// 4 kappa^2 from overflowing.
//
// The tangent direction is d - 1 normal deviates (a ziggurat) scaled to
// length sqrt(1 - W^2) (for d = 3 an angle), and (W, tangent) is turned from e_1 to mu by the
// Householder reflection H = I - 2 u u' / u'u, u = e_1 - mu, which maps e_1
// to mu and keeps the uniform tangent uniform about mu.
#include "dist_vmf_draws.h"

#include <cmath>

#include "dist_rng_streams.h"
#include "frame_team.h"
#include "num_constants.h"

#if defined(__GNUC__) || defined(__clang__)
#define VANOMIR_NOINLINE __attribute__((noinline))
#else
#define VANOMIR_NOINLINE
#endif

namespace vanomir {

namespace {

// Normal deviates by Marsaglia and Tsang's ziggurat (128 layers, in the
// form Doornik gives it): layer i from bits 3..9 of a result, the uniform
// from its upper 52 bits (the two do not overlap); about 99% of deviates cost
// one result, a multiply and a compare. The tables are built once, on first
// use (thread-safe static initialisation).
struct Zig {
  static constexpr int N = 128;
  static constexpr double R = 3.442619855899;
  static constexpr double V = 9.91256303526217e-3;
  double x[N + 1], ratio[N];
  Zig() {
    const double f = std::exp(-0.5 * R * R);
    x[0] = V / f;
    x[1] = R;
    x[N] = 0;
    for (int i = 2; i < N; ++i) x[i] = std::sqrt(-2 * std::log(V / x[i - 1] + std::exp(-0.5 * x[i - 1] * x[i - 1])));
    for (int i = 0; i < N; ++i) ratio[i] = x[i + 1] / x[i];
  }
};

const Zig &zig_tables() {
  static const Zig z;
  return z;
}

// A block's random words: its kLanes generators stepped side by side
// (LaneStreams, in vector registers), kWords results at a time, handed out
// in order.
class LaneWords {
 public:
  LaneWords(std::uint64_t seed, std::uint64_t block) : lanes_(seed, block) {}
  std::uint64_t operator()() {
    if (pos_ == 3 * kWords) refill();
    return buf_[pos_++];
  }

 private:
  // Out of line, so that the common path above inlines into the callers.
  VANOMIR_NOINLINE void refill() {
    lanes_.fill3<16>(buf_, buf_ + kWords, buf_ + 2 * kWords, kWords);
    pos_ = 0;
  }
  static constexpr int kWords = 256;
  LaneStreams lanes_;
  alignas(64) std::uint64_t buf_[3 * kWords];
  int pos_ = 3 * kWords;
};

struct Normals {
  LaneWords &g;
  const Zig &z = zig_tables();
  // The common case inline; the rest, out of line, goes on from the same
  // result, so the results are used in the same order either way.
  double next() {
    const std::uint64_t w = g();
    const double u = uniform_sym(w);
    const int i = static_cast<int>((w >> 3) & (Zig::N - 1));
    if (std::fabs(u) < z.ratio[i]) return u * z.x[i];
    return next_rest(u, i);
  }
  VANOMIR_NOINLINE double next_rest(double u, int i) {
    for (;;) {
      if (i == 0) {
        // The tail beyond R, by Marsaglia's method.
        double xt, y;
        do {
          xt = std::log(uniform_oo(g())) / Zig::R;
          y = std::log(uniform_oo(g()));
        } while (-2 * y < xt * xt);
        return u < 0 ? xt - Zig::R : Zig::R - xt;
      }
      const double xx = u * z.x[i];
      const double f0 = std::exp(-0.5 * (z.x[i] * z.x[i] - xx * xx));
      const double f1 = std::exp(-0.5 * (z.x[i + 1] * z.x[i + 1] - xx * xx));
      if (f1 + uniform_co(g()) * (f0 - f1) < 1.0) return xx;
      const std::uint64_t w = g();
      u = uniform_sym(w);
      i = static_cast<int>((w >> 3) & (Zig::N - 1));
      if (std::fabs(u) < z.ratio[i]) return u * z.x[i];
    }
  }
};

// Gamma(a) for a >= 1 by Marsaglia and Tsang's method.
double gamma_draw(double a, LaneWords &g, Normals &nrm) {
  const double dd = a - 1.0 / 3.0;
  const double c = 1 / std::sqrt(9 * dd);
  for (;;) {
    const double x = nrm.next();
    double v = 1 + c * x;
    if (v <= 0) continue;
    v = v * v * v;
    const double u = uniform_oo(g());
    if (std::log(u) < 0.5 * x * x + dd - dd * v + dd * std::log(v)) return dd * v;
  }
}

// Rows per tile of the output.
constexpr int kTileRows = 64;

struct Plan {
  int d;
  double kappa, a, b, x0, s, one_minus_x0_sq, dm1;
  double em2k;      // expm1(-2 kappa), for d = 3
  bool degenerate;  // kappa so large (or Inf) that W = 1 to double precision
  const double *mu;
  double refl;      // 2 / u'u, 0 when mu = e_1
};

// W's complements t = 1 - W and q = 1 + W for one accepted proposal.
void draw_component(const Plan &p, LaneWords &g, Normals &nrm, double *t, double *q) {
  if (p.degenerate) {
    *t = 0;
    *q = 2;
    return;
  }
  if (p.d == 3) {
    // On the sphere W has density kappa e^(kappa w) / (2 sinh kappa), whose
    // inverse distribution function gives 1 - W exactly:
    //   t = -log1p(-V (1 - e^(-2 kappa))) / kappa,  V uniform,
    // and 1 + W = 2 - t. (At kappa = 0 W is uniform: t = 2 V.)
    const double v = uniform_oo(g());
    const double tt = p.kappa > 0 ? -std::log1p(v * p.em2k) / p.kappa : 2 * v;
    *t = tt;
    *q = 2 - tt;
    return;
  }
  for (;;) {
    double z, zc;
    if (p.d == 2) {
      // Beta(1/2, 1/2): Z = sin^2(pi V / 2), Zc = cos^2(pi V / 2).
      const double v = uniform_oo(g()) * (0.5 * kPiHi);
      const double sv = std::sin(v), cv = std::cos(v);
      z = sv * sv;
      zc = cv * cv;
    } else {
      const double g1 = gamma_draw(p.a, g, nrm);
      const double g2 = gamma_draw(p.a, g, nrm);
      z = g1 / (g1 + g2);
      zc = g2 / (g1 + g2);
    }
    const double den = zc + p.b * z;
    const double tt = 2 * p.b * z / den;
    const double qq = 2 * zc / den;
    const double delta = tt - p.s;
    const double lhs = -p.kappa * delta + p.dm1 * std::log1p(p.x0 * delta / p.one_minus_x0_sq);
    const double u = uniform_oo(g());
    if (lhs >= std::log(u)) {
      *t = tt;
      *q = qq;
      return;
    }
  }
}

}  // namespace

bool vmf_draw(Index n, int d, const double *mu, double kappa, std::uint64_t seed,
              int threads, double *out, Poll poll) {
  Plan p;
  p.d = d;
  p.kappa = kappa;
  p.dm1 = d - 1;
  p.a = 0.5 * (d - 1);
  p.mu = mu;
  p.em2k = std::expm1(-2 * kappa);
  const double den = 2 * kappa + std::hypot(2 * kappa, p.dm1);
  p.b = p.dm1 / den;
  p.degenerate = !(p.b > 1e-300);
  p.x0 = (1 - p.b) / (1 + p.b);
  p.s = 2 * p.b / (1 + p.b);
  p.one_minus_x0_sq = 4 * p.b / ((1 + p.b) * (1 + p.b));
  double uu = (1 - mu[0]) * (1 - mu[0]);
  for (int j = 1; j < d; ++j) uu += mu[j] * mu[j];
  p.refl = uu > 0 ? 2 / uu : 0;

  return parallel_block_for(
      n, kBlockDraws, threads,
      [&](Index blk, Index begin, Index end) {
        // A block is one chunk (kBlockDraws < kPollChunk): its generators
        // start here.
        LaneWords g(seed, static_cast<std::uint64_t>(blk));
        Normals nrm{g};
        // Rows in tiles, the tile's columns written one after the other: a
        // row's d elements lie n apart, and writing them row by row would
        // touch d pages per row.
        double w[kTileRows], len[kTileRows], acc[kTileRows];
        for (Index i0 = begin; i0 < end; i0 += kTileRows) {
          const int m = end - i0 > kTileRows ? kTileRows : static_cast<int>(end - i0);
          for (int r = 0; r < m; ++r) {
            double t, q;
            draw_component(p, g, nrm, &t, &q);
            w[r] = t < 1 ? 1 - t : q - 1;
            len[r] = std::sqrt(t * q);
            out[i0 + r] = w[r];
          }
          if (d == 3) {
            // The tangent direction on the circle: an angle.
            for (int r = 0; r < m; ++r) {
              const double a = kTwoPiHi * uniform_co(g());
              out[i0 + r + n] = len[r] * std::cos(a);
              out[i0 + r + 2 * n] = len[r] * std::sin(a);
            }
          } else {
            for (int r = 0; r < m; ++r) acc[r] = 0;
            for (int j = 1; j < d; ++j) {
              double *col = out + j * n + i0;
              for (int r = 0; r < m; ++r) {
                const double z = nrm.next();
                col[r] = z;
                acc[r] += z * z;
              }
            }
            for (int r = 0; r < m; ++r) acc[r] = len[r] / std::sqrt(acc[r]);
            for (int j = 1; j < d; ++j) {
              double *col = out + j * n + i0;
              for (int r = 0; r < m; ++r) col[r] *= acc[r];
            }
          }
          if (p.refl > 0) {
            // x = y - (2 u'y / u'u) u with u = e_1 - mu.
            for (int r = 0; r < m; ++r) acc[r] = (1 - mu[0]) * w[r];
            for (int j = 1; j < d; ++j) {
              const double *col = out + j * n + i0;
              for (int r = 0; r < m; ++r) acc[r] -= mu[j] * col[r];
            }
            for (int r = 0; r < m; ++r) {
              acc[r] *= p.refl;
              out[i0 + r] = w[r] - acc[r] * (1 - mu[0]);
            }
            for (int j = 1; j < d; ++j) {
              double *col = out + j * n + i0;
              for (int r = 0; r < m; ++r) col[r] += acc[r] * mu[j];
            }
          }
        }
      },
      poll);
}

}  // namespace vanomir
