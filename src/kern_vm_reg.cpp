#include "kern_vm_reg.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "dist_vm_kappa_terms.h"
#include "frame_team.h"
#include "num_constants.h"

namespace vanomir {

namespace {

inline Index tri(int a, int b) { return static_cast<Index>(a) * (a + 1) / 2 + b; }

// The sums of observations [begin, end) added into acc: the log-likelihood,
// the score, then the lower triangles of the Hessian and of the expected
// information, row by row; jac is scratch for P values.
void reg_piece(const VmRegData &d, const double *theta, bool all, Index begin,
               Index end, double *acc, double *jac) {
  const int p = d.p, q = d.q, P = 1 + p + q;
  const Index n = d.n, T = static_cast<Index>(P) * (P + 1) / 2;
  double *score = acc + 1, *hess = acc + 1 + P, *fish = hess + T;
  const double mu0 = theta[0];
  const double *beta = theta + 1, *gamma = theta + 1 + p;
  // Concentrations repeat (a common one, or one per level of a factor):
  // their Bessel terms are formed once per run of equal values.
  double last_k = -1;
  KappaTerms kt{0, 0, 0, 0};
  for (Index i = begin; i < end; ++i) {
    const double w = d.w ? d.w[i] : 1.0;
    if (w == 0) continue;
    double eta = 0, zeta = 0;
    for (int j = 0; j < p; ++j) eta += d.x[i + j * n] * beta[j];
    for (int j = 0; j < q; ++j) zeta += d.z[i + j * n] * gamma[j];
    const double k = std::exp(zeta);
    if (!(k == last_k)) {
      kt = vm_kappa_terms(k, all);
      last_k = k;
    }
    const double half = 0.5 * (d.y[i] - mu0) - std::atan(eta);
    const double h = std::sin(half), hc = std::cos(half);
    // -2 k sin^2(d / 2) rather than k (cos d - 1): no cancellation near
    // the mean (dist_vm_logdensity.h).
    acc[0] += w * ((-2.0 * h * h) * k + (-kLog2Pi - kt.log_i0e));
    if (!all) continue;
    const double s = 2.0 * h * hc, c = 1.0 - 2.0 * h * h;
    const double g = 2.0 / (1.0 + eta * eta), gp = -eta * g * g;
    const double wk = w * k;
    const double s_mu = wk * s, s_zeta = wk * (c - kt.a);
    const double h_mm = -wk * c, h_mz = wk * s;
    const double h_zz = s_zeta - wk * k * kt.a_prime;
    const double f_mm = wk * kt.a, f_zz = wk * k * kt.a_prime;
    jac[0] = 1.0;
    for (int j = 0; j < p; ++j) jac[1 + j] = g * d.x[i + j * n];
    for (int j = 0; j < q; ++j) jac[1 + p + j] = d.z[i + j * n];
    for (int a = 0; a <= p; ++a) score[a] += s_mu * jac[a];
    for (int a = p + 1; a < P; ++a) score[a] += s_zeta * jac[a];
    // The mean block, with the curvature of 2 atan in beta.
    const double curv = s_mu * gp;
    for (int a = 0; a <= p; ++a) {
      const double ha = h_mm * jac[a], fa = f_mm * jac[a];
      double *hr = hess + tri(a, 0), *fr = fish + tri(a, 0);
      for (int b = 0; b <= a; ++b) {
        hr[b] += ha * jac[b];
        fr[b] += fa * jac[b];
      }
      if (a >= 1) {
        const double xa = curv * d.x[i + (a - 1) * n];
        for (int b = 1; b <= a; ++b) hr[b] += xa * d.x[i + (b - 1) * n];
      }
    }
    // The concentration rows: against the mean block (the expected
    // information has none there), then their own block.
    for (int a = p + 1; a < P; ++a) {
      const double ha = h_mz * jac[a];
      double *hr = hess + tri(a, 0), *fr = fish + tri(a, 0);
      for (int b = 0; b <= p; ++b) hr[b] += ha * jac[b];
      const double hz = h_zz * jac[a], fz = f_zz * jac[a];
      for (int b = p + 1; b <= a; ++b) {
        hr[b] += hz * jac[b];
        fr[b] += fz * jac[b];
      }
    }
  }
}

}  // namespace

VmRegStatus vm_reg_sums(const VmRegData &d, const double *theta, VmRegWhat what,
                        int threads, double *out, Poll poll) {
  const bool all = what == VmRegWhat::All;
  const int P = 1 + d.p + d.q;
  const Index T = static_cast<Index>(P) * (P + 1) / 2;
  const Index width = all ? 1 + P + 2 * T : 1;
  const Index slot = width + P;  // the sums, then the block's scratch
  // Blocks grow with the sums kept per block, so that their partial sums
  // stay a small fraction of the data whatever P is; a short input (the
  // subsample the starts run on) still has 64 blocks to share among
  // threads. A function of n and P alone, so the sums are the same for
  // every thread count.
  const Index wide = kReduceBlock * std::max<Index>(1, (width + 63) / 64);
  const Index block = std::min(wide, std::max<Index>(256, d.n / 64));
  const Index nb = block_count(d.n, block);
  std::vector<double> acc, tot;
  try {
    acc.assign(static_cast<std::size_t>(nb) * static_cast<std::size_t>(slot), 0.0);
    tot.assign(static_cast<std::size_t>(width), 0.0);
  } catch (const std::bad_alloc &) {
    return VmRegStatus::NoMemory;
  }
  double *a = acc.data();
  if (parallel_block_for(
          d.n, block, threads,
          [&](Index b, Index begin, Index end) {
            double *s = a + b * slot;
            reg_piece(d, theta, all, begin, end, s, s + width);
          },
          poll))
    return VmRegStatus::Stopped;
  for (Index b = 0; b < nb; ++b)
    for (Index j = 0; j < width; ++j) tot[j] += a[b * slot + j];
  out[0] = tot[0];
  if (!all) return VmRegStatus::Ok;
  for (int j = 0; j < P; ++j) out[1 + j] = tot[1 + j];
  double *hess = out + 1 + P, *fish = hess + static_cast<Index>(P) * P;
  for (int r = 0; r < P; ++r)
    for (int c = 0; c <= r; ++c) {
      const double h = tot[1 + P + tri(r, c)], f = tot[1 + P + T + tri(r, c)];
      hess[r + c * P] = hess[c + r * P] = h;
      fish[r + c * P] = fish[c + r * P] = f;
    }
  return VmRegStatus::Ok;
}

}  // namespace vanomir
