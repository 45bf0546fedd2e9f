// Draws from the von Mises-Fisher distribution on the sphere S^(d-1) by
// Wood's (1994) rejection method for the component along the mean direction
// and a uniform direction orthogonal to it. Free of R types.
#ifndef VANOMIR_DIST_VMF_DRAWS_H
#define VANOMIR_DIST_VMF_DRAWS_H

#include <cstdint>

#include "frame_index.h"

namespace vanomir {

// n draws into out, an n x d matrix stored by columns (row i, column j at
// out[i + j n]); mu a unit vector of length d >= 2, kappa >= 0 (Inf gives mu
// itself). Rows are cut into blocks of kBlockDraws, each drawn from its own
// generator of `seed` (dist_rng_streams.h), so the draws are the same for
// every thread count. Returns true if poll stopped the work.
bool vmf_draw(Index n, int d, const double *mu, double kappa, std::uint64_t seed,
              int threads, double *out, Poll poll);

}  // namespace vanomir

#endif
