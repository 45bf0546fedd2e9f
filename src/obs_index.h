// The type of indices and counts over observations: std::ptrdiff_t, which is
// R_xlen_t on every platform R supports, so long vectors (more than 2^31 - 1
// elements) are indexed without overflow.
#ifndef VANOMIR_OBS_INDEX_H
#define VANOMIR_OBS_INDEX_H

#include <cstddef>

using Index = std::ptrdiff_t;

#endif
