// The types every pass over the observations shares: the index, and the poll
// through which a long pass can be stopped.
#ifndef VANOMIR_FRAME_INDEX_H
#define VANOMIR_FRAME_INDEX_H

#include <cstddef>

namespace vanomir {

// Indices and counts over observations: std::ptrdiff_t, which is R_xlen_t on
// every platform R supports, so long vectors (more than 2^31 - 1 elements)
// are indexed without overflow.
using Index = std::ptrdiff_t;

// How an argument of length len is read against a first argument of n
// elements: element by element (len >= n, or nothing to read when n is 0),
// its one element for every index (len 1), or not at all. In Index, so that
// long vectors are neither truncated nor wrapped to a small length.
enum class Recycle { Each, One, Invalid };

inline Recycle recycle_rule(Index len, Index n) {
  if (n == 0 || len >= n) return len == 1 && n > 1 ? Recycle::One : Recycle::Each;
  return len == 1 ? Recycle::One : Recycle::Invalid;
}

// A poll for the master thread between pieces of a pass (kPollChunk
// observations, frame_team.h): a plain function and its context, so that
// the .Call frame that passes one holds no C++ object. The default, a null
// fn, never stops. fn runs inside the parallel region: it must not throw nor
// jump (the .Call layer passes interrupt_poll(), call_interrupt.h).
struct Poll {
  bool (*fn)(void *) = nullptr;
  void *ctx = nullptr;
  bool operator()() const { return fn != nullptr && fn(ctx); }
};

// A Poll that calls f(), which must outlive it (native tests and benchmarks).
template <class F>
inline Poll poll_calling(F &f) {
  return Poll{[](void *c) { return static_cast<bool>((*static_cast<F *>(c))()); }, &f};
}

}  // namespace vanomir

#endif
