// The type of indices and counts over observations: std::ptrdiff_t, which is
// R_xlen_t on every platform R supports, so long vectors (more than 2^31 - 1
// elements) are indexed without overflow.
#ifndef VANOMIR_FRAME_INDEX_H
#define VANOMIR_FRAME_INDEX_H

#include <cstddef>

using Index = std::ptrdiff_t;

// A poll that the .Call layer hands to a kernel (interrupt_pending), or
// null: called by the master thread between pieces of the work.
using KernelPoll = bool (*)();

#endif
