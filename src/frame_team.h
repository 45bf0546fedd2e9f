// The frame every threaded kernel runs in: the static partition of the
// observations, the one place a team starts, the polled passes and the
// deterministic block reduction. Free of R types so that native tests and
// benchmarks can drive the kernels.
//
// Indices over observations are std::ptrdiff_t (R_xlen_t on every platform
// R supports): long vectors work, and loops test the room left (end - i >= C)
// rather than forming i + C, which could overflow at the end of the range.
#ifndef VANOMIR_FRAME_TEAM_H
#define VANOMIR_FRAME_TEAM_H

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "num_compensated_sum.h"
#include "frame_index.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

#ifdef _OPENMP
#include <omp.h>
#endif

namespace vanomir {

// The block [begin, end) of thread t in a team of T over n indices: the first
// n mod T threads take one index more, as OpenMP's unchunked static schedule.
struct Block {
  Index begin;
  Index end;
};

inline Block static_block(Index n, int T, int t) {
  const Index q = n / T, r = n % T;
  if (t < r) return Block{t * (q + 1), t * (q + 1) + q + 1};
  const Index begin = t * q + r;
  return Block{begin, begin + q};
}

// Observations between two polls of the master thread: a fraction of a
// millisecond of a kernel's work, so the poll costs well under 1% of it, and
// a multiple of every vector chunk, so a piece boundary never splits a vector.
constexpr Index kPollChunk = Index(1) << 16;

// The one place a team is started: body(t, T) runs once on each thread t of
// a team of T, T at most `threads` (from team_threads(), frame_threads.h,
// which caps the request and throttles small inputs). A team of one is the
// calling thread, without a region, whose start-up would be most of a small
// call's cost. The num_threads clause sizes this region alone, so the
// caller's OpenMP setting (omp_get_max_threads()) is the same after the call
// as before it.
template <class Body>
inline void run_team(int threads, Body &&body) {
#ifdef _OPENMP
  if (threads > 1) {
#pragma omp parallel num_threads(threads)
    body(omp_get_thread_num(), omp_get_num_threads());
    return;
  }
#endif
  (void)threads;
  body(0, 1);
}

// The return rule of the routines of the first release (circ_density and
// circ_score are those with a region): they leave the default team at one
// thread, which their callers rely on. Routines added since leave the
// caller's setting as run_team found it.
inline void leave_default_team_at_one() {
#ifdef _OPENMP
  omp_set_num_threads(1);
#endif
}

// Runs body(begin, end) over each thread's static block of [0, n). With a
// poll, each block goes in pieces of `piece` observations (kPollChunk unless
// a unit of the pass stands for many observations), in order; the master
// thread calls poll() after each of its pieces but the last, and a true
// result raises a stop flag that every thread reads before its next piece.
// Per observation the results do not depend on where pieces end (the
// kernels' loops give an observation the same bits wherever a piece ends).
// Returns true if stopped (the results are then incomplete).
template <class Body>
inline bool parallel_blocks(Index n, int threads, Body &&body, Poll poll = Poll{},
                            Index piece = kPollChunk) {
  std::atomic<bool> stop{false};
  const bool polled = poll.fn != nullptr;
  run_team(threads, [&](int t, int T) {
    const Block b = static_block(n, T, t);
    for (Index i = b.begin; i < b.end;) {
      if (stop.load(std::memory_order_relaxed)) return;
      const Index e = polled && b.end - i > piece ? i + piece : b.end;
      body(i, e);
      if (t == 0 && e < b.end && poll()) {
        stop.store(true, std::memory_order_relaxed);
        return;
      }
      i = e;
    }
  });
  return stop.load();
}

// ---------------------------------------------------------------------------
// Deterministic reductions.
//
// The observations are cut into blocks of a fixed size that does not depend
// on the thread count; block b is reduced, in index order, into its own
// accumulator slot, and the caller combines the slots in block order on the
// calling thread. Which thread reduced a block changes nothing, so the
// result has the same bits for every thread count and every run.
//
// Within a block the work is handed to the body in chunks of at most
// kPollChunk observations, at offsets fixed from the block's start. Between
// chunks the master thread calls poll(); when it returns true, a stop flag is
// raised that every thread reads before its next chunk, and the helper
// returns true (the slots then hold partial sums: discard them). poll runs on
// the master thread only, inside the region: it must not throw nor call R.

// Observations per block of a plain (ungrouped) reduction: large enough that
// a block's fixed cost (folding its lanes into its slot) is lost in its
// arithmetic, small enough that a call of a few thousand observations
// already has blocks for two threads.
constexpr Index kReduceBlock = 2048;

inline Index block_count(Index n, Index block) {
  return n <= 0 ? 0 : (n - 1) / block + 1;
}

// At most this many blocks in a reduction that keeps its slots on the
// caller's stack: the block size is then kReduceBlock, or n / kStackBlocks
// rounded up for large n (still a function of n alone).
constexpr Index kStackBlocks = 256;

inline Index stack_block_size(Index n) {
  Index blocks = block_count(n, kReduceBlock);
  if (blocks > kStackBlocks) blocks = kStackBlocks;
  return blocks <= 1 ? (n < 1 ? 1 : n) : (n - 1) / blocks + 1;
}

// Calls body(b, begin, end) for the consecutive chunks [begin, end) of every
// block b of `block` observations of [0, n), each block's chunks in order on
// one thread; threads take static runs of whole blocks (no more threads than
// blocks). Returns true if poll stopped the work. `threads` comes from
// team_threads().
template <class Body>
inline bool parallel_block_for(Index n, Index block, int threads, Body &&body,
                               Poll poll = Poll{}) {
  const Index nblocks = block_count(n, block);
  std::atomic<bool> stop{false};
  const int team = nblocks < threads ? static_cast<int>(nblocks) : threads;
  run_team(team, [&](int t, int T) {
    const Block r = static_block(nblocks, T, t);
    const bool master = t == 0;
    // The master polls every kPollChunk observations.
    Index since_poll = 0;
    for (Index b = r.begin; b < r.end; ++b) {
      const Index block_begin = b * block;
      const Index block_end = n - block_begin > block ? block_begin + block : n;
      for (Index i = block_begin; i < block_end;) {
        if (stop.load(std::memory_order_relaxed)) return;
        const Index end = block_end - i > kPollChunk ? i + kPollChunk : block_end;
        body(b, i, end);
        if (master) {
          since_poll += end - i;
          if (since_poll >= kPollChunk) {
            since_poll = 0;
            if (poll()) {
              stop.store(true, std::memory_order_relaxed);
              return;
            }
          }
        }
        i = end;
      }
    }
  });
  return stop.load();
}

// Reduces block b of [0, n) into slots[b] through body(begin, end, slot),
// called for the block's chunks in order; slot b is reset to Acc{} before its
// first chunk. The caller owns slots[0, block_count(n, block)), allocated
// before the call (no allocation, nothing that throws, inside the region).
// Returns true if poll stopped the work.
template <class Acc, class Body>
inline bool reduce_blocks(Index n, Index block, int threads, Acc *slots,
                          Body &&body, Poll poll = Poll{}) {
  return parallel_block_for(
      n, block, threads,
      [&](Index b, Index begin, Index end) {
        if (begin == b * block) slots[b] = Acc{};
        body(begin, end, slots[b]);
      },
      poll);
}

// Combines slots[0, count) into total in index order with Acc::combine.
template <class Acc>
inline void combine_in_order(const Acc *slots, Index count, Acc &total) {
  for (Index b = 0; b < count; ++b) total.combine(slots[b]);
}

// ---------------------------------------------------------------------------

// A large result is fresh memory from the system: every 4 KiB page of it
// faults when first written, which costs more than the kernel's arithmetic.
// Asking for transparent huge pages over the whole 2 MiB pages inside it cuts
// the faults 512-fold where the system grants them on request. Only a hint:
// if it fails, nothing changes. The caller owns [p, p + bytes).
inline void advise_huge_pages(double *p, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const std::uintptr_t huge = std::uintptr_t(1) << 21;
  if (bytes < 2 * huge) return;
  const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t begin = (a + huge - 1) & ~(huge - 1);
  const std::uintptr_t end = (a + bytes) & ~(huge - 1);
  if (end > begin) madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

}  // namespace vanomir

#endif
