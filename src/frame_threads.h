// Thread-count handling shared by every parallel kernel.
#ifndef VANOMIR_FRAME_THREADS_H
#define VANOMIR_FRAME_THREADS_H

#include "frame_index.h"

namespace vanomir {

// Below this many observations a region costs more to start than its work
// saves, so the pass runs on the calling thread: bench/fit.R measured the
// crossover between 2,000 and 3,000 angles when the routines still took the
// count as given. A constant, not a setting: the library reads no
// environment and keeps no state beyond the fork guard.
constexpr Index kSingleThreadBelow = 3000;

// The team size for a parallel region over n observations, given a caller's
// request; every routine with a region asks it. Counts below 1 (R's NA
// included) give 1, and so does n below the throttle; large counts are
// capped at the processors, the runtime's thread limit and what the address
// space holds, so that no request can take the process down; a forked child
// always gets 1 (the runtime's pool does not survive fork()). The processors
// are those available to the process at its first request for more than one
// thread. The throttle never changes a result: every pass gives the same
// bits for every team size.
int team_threads(int requested, Index n);

// Registers the fork guard; called once when the library is loaded.
void install_fork_guard();

}  // namespace vanomir

#endif
