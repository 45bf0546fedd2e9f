// The Bessel ratio over a vector, several continued fractions side by side.
//
// One sum is a chain of dependent divisions, so a single element leaves the
// divider mostly idle. Here up to kLanes elements advance together, each in
// its own lane with its own stopping point; a lane that finishes takes the
// next element at once, so no lane waits for the longest sum of a group.
// Every lane performs exactly the operations of cf_ratio_sum in the same
// order (no product in the step feeds only an addition, so no contraction
// into a fused multiply-add can make a lane differ), hence each element gets
// the value that _A_GCF gives it. Elements outside the plain sum's range
// (series, expansion, tiny orders, out-of-domain guards, scaled exponents)
// go through _A_GCF itself.
#include <cmath>

#include "bessel_ratio.h"
#include "vanomir.h"

namespace {

constexpr int kLanes = 8;

// _A_GCF(kappa, d, tol) is cf_ratio_sum with no guard and no scaling.
bool plain_sum(double kappa, double b, double tol) {
  return tol > 0 && kappa > tol && b > 0 && kappa <= cf_ratio_switch(b, tol) &&
         kappa <= 0x1p500 && b <= 0x1p500 && !cf_small_order(kappa, b, tol);
}

struct Lanes {
  double q[kLanes], f[kLanes], e[kLanes], g[kLanes], term[kLanes],
      sum[kLanes], b[kLanes];
  int idx[kLanes];
  bool busy[kLanes];
};

double finish(double s, double b) { return b >= 0.5 && s > 1 ? 1 : s; }

}  // namespace

void ratio_gcf_many(const double *kappa, const double *d, bool d_recycled,
                    double tol, int n, double *out) {
  Lanes L;
  // An idle lane holds a zero sum with zero q: its steps stay exact zeros,
  // never subnormal.
  auto park = [&](int j) {
    L.q[j] = 0;
    L.f[j] = 2;
    L.e[j] = 1;
    L.g[j] = 1;
    L.term[j] = 0;
    L.sum[j] = 0;
    L.b[j] = 1;
    L.idx[j] = 0;
  };
  int next = 0;
  // Load lane j with the next element that needs the plain sum; elements
  // passed on the way are evaluated on the spot.
  auto fetch = [&](int j) {
    while (next < n) {
      const int i = next++;
      const double x = kappa[i], dd = d[d_recycled ? 0 : i], b = dd * 0.5;
      if (!plain_sum(x, b, tol)) {
        out[i] = _A_GCF(x, dd, tol);
        continue;
      }
      const double f = b + b, term = x / f;
      if (!(std::fabs(term) > tol * term)) {  // no iteration needed
        out[i] = finish(term, b);
        continue;
      }
      L.q[j] = x * x * 0.25;
      L.f[j] = f;
      L.term[j] = term;
      L.sum[j] = term;
      L.e[j] = b * (b - 1);
      L.g[j] = 1;
      L.b[j] = b;
      L.idx[j] = i;
      return true;
    }
    return false;
  };
  int busy = 0;
  for (int j = 0; j < kLanes; ++j) {
    park(j);
    busy += (L.busy[j] = fetch(j));
  }
  while (busy > 0) {
    for (int j = 0; j < kLanes; ++j) {  // idle lanes step on zeros
      const double e = L.e[j] + L.f[j];
      L.f[j] += 2;
      const double l = L.q[j] * L.g[j];
      const double den = l + e;
      const double h = -l / den;
      L.g[j] = e / den;
      L.e[j] = e;
      L.term[j] *= h;
      L.sum[j] += L.term[j];
    }
    for (int j = 0; j < kLanes; ++j) {
      if (L.busy[j] && !(std::fabs(L.term[j]) > tol * L.sum[j])) {
        out[L.idx[j]] = finish(L.sum[j], L.b[j]);
        if (!(L.busy[j] = fetch(j))) {
          park(j);
          --busy;
        }
      }
    }
  }
}
