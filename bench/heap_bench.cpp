// The game heap against the host's malloc on one allocation trace, and the collector's compaction
// against memmove of the same bytes; each pair timed in one run, so that the ratios hold on
// whatever machine runs them.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/ratio.h"
#include "bridge/guest_global.h"
#include "game/core/heap.h"
#include "game/core/heap_address_space.h"
#include "game/core/heap_block.h"
#include "game/core/heap_collector.h"
#include "game/core/heap_state.h"
#include "orvix/memory/memory.h"

namespace {

using namespace tarn::core;

struct Setup {
  orvix::memory::Memory memory;
  Setup() {
    if (!memory.Initialize() || !tarn::bridge::PlaceGuestGlobals(memory)) std::abort();
    HeapLockStaticInit();
    GcWorkerLocksStaticInit();
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

// One step of a trace: allocate slot (size bytes), free it, or resize it.
struct Step {
  enum Kind : uint8_t { kAllocate, kFree, kResize } kind;
  uint32_t slot;
  uint32_t size;
};

// A game-like trace: mostly small records, some buffers, a few large blocks; a working set that
// rises and falls; everything freed at the end.
std::vector<Step> MakeTrace() {
  std::mt19937 rng(1234);
  constexpr uint32_t kSlots = 4096;
  std::vector<bool> live(kSlots);
  std::vector<Step> trace;
  auto size = [&]() -> uint32_t {
    const uint32_t kind = rng() % 100;
    if (kind < 60) return 8 + rng() % 72;
    if (kind < 90) return 80 + rng() % 944;
    if (kind < 99) return 1024 + rng() % 31744;
    return 0x40000 + rng() % 0x40000;
  };
  for (int i = 0; i < 200000; ++i) {
    const uint32_t slot = rng() % kSlots;
    const bool grow_phase = (i / 20000) % 2 == 0;
    if (!live[slot]) {
      if (grow_phase || rng() % 3 == 0) {
        trace.push_back({Step::kAllocate, slot, size()});
        live[slot] = true;
      }
    } else if (rng() % 8 == 0) {
      trace.push_back({Step::kResize, slot, size()});
    } else if (!grow_phase || rng() % 3 == 0) {
      trace.push_back({Step::kFree, slot, 0});
      live[slot] = false;
    }
  }
  for (uint32_t slot = 0; slot < kSlots; ++slot) {
    if (live[slot]) trace.push_back({Step::kFree, slot, 0});
  }
  return trace;
}

const std::vector<Step>& Trace() {
  static const std::vector<Step> trace = MakeTrace();
  return trace;
}

// Each allocation's first word is written, as its owner would initialise it.
void ReplayGameHeap(const std::vector<Step>& trace, std::vector<uint32_t>& slots) {
  orvix::memory::Memory& memory = Shared().memory;
  for (const Step& s : trace) {
    switch (s.kind) {
      case Step::kAllocate:
        slots[s.slot] = NewLocked(s.size);
        *memory.At<uint32_t>(slots[s.slot]) = s.size;
        break;
      case Step::kResize:
        slots[s.slot] = HeapReallocLocked(slots[s.slot], s.size);
        *memory.At<uint32_t>(slots[s.slot]) = s.size;
        break;
      case Step::kFree:
        HeapFreeLocked(slots[s.slot]);
        break;
    }
  }
}

void ReplayHostMalloc(const std::vector<Step>& trace, std::vector<void*>& slots) {
  for (const Step& s : trace) {
    switch (s.kind) {
      case Step::kAllocate:
        slots[s.slot] = std::malloc(s.size);
        *static_cast<uint32_t*>(slots[s.slot]) = s.size;
        break;
      case Step::kResize:
        slots[s.slot] = std::realloc(slots[s.slot], s.size);
        *static_cast<uint32_t*>(slots[s.slot]) = s.size;
        break;
      case Step::kFree:
        std::free(slots[s.slot]);
        break;
    }
  }
}

void BM_TraceGameHeap(benchmark::State& state) {
  Shared();
  std::vector<uint32_t> slots(4096);
  for (auto _ : state) ReplayGameHeap(Trace(), slots);
  state.SetItemsProcessed(int64_t(state.iterations() * Trace().size()));
}
BENCHMARK(BM_TraceGameHeap)->Unit(benchmark::kMillisecond);

void BM_TraceHostMalloc(benchmark::State& state) {
  std::vector<void*> slots(4096);
  for (auto _ : state) ReplayHostMalloc(Trace(), slots);
  state.SetItemsProcessed(int64_t(state.iterations() * Trace().size()));
}
BENCHMARK(BM_TraceHostMalloc)->Unit(benchmark::kMillisecond);

// A fragmented heap for the collector: blocks of mixed sizes, every other one freed. Returns the
// bytes that the collection will move (the live blocks after the first hole).
struct Fragmented {
  std::vector<uint32_t> live_sizes;  // block sizes of the live blocks, in address order
  uint32_t first_block = 0;
  uint64_t moved_bytes = 0;
};

Fragmented Fragment(uint32_t blocks) {
  std::mt19937 rng(99);
  std::vector<uint32_t> payloads;
  HeapLockScope lock;
  for (uint32_t i = 0; i < blocks; ++i) payloads.push_back(HeapNew(16 + rng() % 2000));
  Fragmented f;
  f.first_block = BlockOfPayload(payloads[0]);
  for (uint32_t i = 0; i < blocks; ++i) {
    if (i % 2 == 1) {
      HeapFree(payloads[i]);
    } else {
      const uint32_t size = Block(BlockOfPayload(payloads[i])).size();
      f.live_sizes.push_back(size);
      if (i > 0) f.moved_bytes += size;
    }
  }
  return f;
}

// After the collection the live blocks lie back to back from the first: free them all.
void FreeCompacted(const Fragmented& f) {
  HeapLockScope lock;
  uint32_t block = f.first_block;
  for (uint32_t size : f.live_sizes) {
    HeapFree(PayloadOfBlock(block));
    block += size;
  }
}

constexpr uint32_t kCollectedBlocks = 20000;

void BM_CollectorCompaction(benchmark::State& state) {
  Shared();
  *g_gc_root_callback = 0;
  uint64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const Fragmented f = Fragment(kCollectedBlocks);
    state.ResumeTiming();
    GcCollect();
    state.PauseTiming();
    bytes += f.moved_bytes;
    FreeCompacted(f);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_CollectorCompaction)->Unit(benchmark::kMillisecond);

// memmove of the same bytes, in the same pattern of small moves down over small gaps.
void MemmoveLikeCompaction(std::vector<uint8_t>& buffer, const Fragmented& f) {
  uint8_t* cursor = buffer.data();
  uint8_t* source = buffer.data();
  for (size_t i = 0; i < f.live_sizes.size(); ++i) {
    const uint32_t size = f.live_sizes[i];
    if (i > 0) std::memmove(cursor, source, size);
    cursor += size;
    source += size + 1024;  // the freed neighbour: 16 to 2016 bytes, 1 KiB on average
  }
  benchmark::ClobberMemory();
}

void BM_MemmoveSameBytes(benchmark::State& state) {
  Shared();
  const Fragmented f = Fragment(kCollectedBlocks);
  std::vector<uint8_t> buffer(f.moved_bytes * 2 + (1u << 20));
  for (auto _ : state) MemmoveLikeCompaction(buffer, f);
  state.SetBytesProcessed(int64_t(state.iterations() * f.moved_bytes));
  *g_gc_root_callback = 0;
  GcCollect();
  FreeCompacted(f);
}
BENCHMARK(BM_MemmoveSameBytes)->Unit(benchmark::kMillisecond);

// Both replays hand out every block of the trace: each side's live blocks, stopped half-way
// through the trace, hold the sizes their steps wrote into them.
void RequireSameSizes(std::vector<uint32_t>& game_slots, std::vector<void*>& host_slots) {
  const std::vector<Step>& trace = Trace();
  const std::vector<Step> half(trace.begin(), trace.begin() + std::ptrdiff_t(trace.size() / 2));
  std::fill(game_slots.begin(), game_slots.end(), 0u);
  std::fill(host_slots.begin(), host_slots.end(), nullptr);
  ReplayGameHeap(half, game_slots);
  ReplayHostMalloc(half, host_slots);
  orvix::memory::Memory& memory = Shared().memory;
  std::vector<bool> live(game_slots.size());
  for (const Step& s : half) live[s.slot] = s.kind != Step::kFree;
  uint64_t differing = 0;
  std::vector<Step> rest;
  for (uint32_t slot = 0; slot < live.size(); ++slot) {
    if (!live[slot]) continue;
    const bool both = game_slots[slot] != 0 && host_slots[slot] != nullptr;
    differing += !both || *memory.At<uint32_t>(game_slots[slot]) != *static_cast<uint32_t*>(host_slots[slot]);
    rest.push_back({Step::kFree, slot, 0});
  }
  ReplayGameHeap(rest, game_slots);
  ReplayHostMalloc(rest, host_slots);
  orvix::bench::RequireSameResult("heap_bench", "blocks live half-way through the trace", differing);
}

template <typename F>
double Seconds(F&& f) {
  return orvix::bench::SecondsPerCall(f, 1);
}

// What the collection's trim does to the pages it gives back, done to as many host pages: their
// contents dropped and their access taken away, as a decommit of guest memory does.
void ReleasePages(uint8_t* pages, size_t bytes) {
  madvise(pages, bytes, MADV_DONTNEED);
  mprotect(pages, bytes, PROT_NONE);
}

void ReportRatios() {
  Shared();
  constexpr int kRounds = 15;
  std::vector<uint32_t> game_slots(4096);
  std::vector<void*> host_slots(4096);
  const orvix::bench::AlternatedTiming trace = orvix::bench::TimeAlternated(
      [&] { ReplayGameHeap(Trace(), game_slots); }, [&] { ReplayHostMalloc(Trace(), host_slots); }, kRounds);
  const double trace_ratio = trace.first_median / trace.second_median;
  std::printf("allocation trace (%zu steps): game heap / host malloc at its own rising thresholds, time ratio %.2f "
              "(%.2f ms vs %.2f ms, medians of %d alternated rounds)\n",
              Trace().size(), trace_ratio, trace.first_median * 1e3, trace.second_median * 1e3, kRounds);
  // Not the same work: malloc stops mapping and trimming where the heap's fixed thresholds go on,
  // and keeps freed blocks in its thread cache (the goal's row, in a process of its own, holds
  // malloc to the heap's behaviour). About twice what was measured.
  orvix::bench::ReportBound("game heap trace, time over malloc at its own rising thresholds", trace_ratio,
                            orvix::bench::Goal::kAtMost, 10);

  // Each round: a fragmented heap collected, beside the memmove of the same bytes and the release of
  // as many pages as the collection gave back. The collection ends in a trim that hands the freed
  // top back to the system; a memmove alone is not the same work.
  *g_gc_root_callback = 0;
  std::vector<double> collect, move, move_and_release;
  uint64_t bytes = 0, released_bytes = 0;
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  for (int i = 0; i < kRounds; ++i) {
    const Fragmented f = Fragment(kCollectedBlocks);
    std::vector<uint8_t> buffer(f.moved_bytes * 2 + (1u << 20));
    MemmoveLikeCompaction(buffer, f);  // fault the buffer in first
    move.push_back(Seconds([&] { MemmoveLikeCompaction(buffer, f); }));
    const uint32_t system_before = Heap().system_bytes;
    collect.push_back(Seconds([] { GcCollect(); }));
    const size_t released = (size_t(system_before - Heap().system_bytes) + page - 1) & ~(page - 1);
    void* pages = mmap(nullptr, released + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) std::abort();
    std::memset(pages, 1, released);  // the trim gives back pages the heap had used
    move_and_release.push_back(Seconds([&] {
      MemmoveLikeCompaction(buffer, f);
      ReleasePages(static_cast<uint8_t*>(pages), released);
    }));
    munmap(pages, released + page);
    bytes += f.moved_bytes;
    released_bytes += released;
    FreeCompacted(f);
  }
  const double collect_s = orvix::bench::MedianOf(collect);
  const double move_s = orvix::bench::MedianOf(move);
  const double anchor_s = orvix::bench::MedianOf(move_and_release);
  const double per_round = double(bytes) / kRounds;
  std::printf("collection of %u blocks (medians of %d rounds): %.0f MiB/s moved, memmove of the same bytes %.0f MiB/s "
              "(ratio %.2f, the former anchor); memmove and the release of the %.1f MiB the collection gave back "
              "%.0f MiB/s, ratio %.2f\n",
              kCollectedBlocks, kRounds, per_round / collect_s / 1048576, per_round / move_s / 1048576,
              move_s / collect_s, double(released_bytes) / kRounds / 1048576, per_round / anchor_s / 1048576,
              anchor_s / collect_s);
  orvix::bench::ReportGoal("compaction collector, of memmove and the release of the same pages",
                           anchor_s / collect_s, orvix::bench::Goal::kAtLeast, 0.5);
}

// What the heap's fixed behaviour costs: every block from the map threshold up is mapped and
// released on its own, the top is trimmed from the trim threshold, and every freed block goes back
// to its bins (or, up to the fast limit, to a fast list), where malloc raises both thresholds once it
// sees mapped blocks freed, and keeps freed blocks in a per-thread cache that neither coalesces nor
// lets the top reach its trim threshold. The same trace in a child process, malloc held to the
// heap's thresholds and fast limit, without its thread cache: that is a start-up setting, so the
// child is this program run afresh with it, marked by kHeldMallocChild.
constexpr char kHeldMallocChild[] = "ORVIX_HEAP_BENCH_HELD_MALLOC";

void ReportAgainstMallocHeldToTheHeapsBehaviour() {
  mallopt(M_MMAP_THRESHOLD, int(kHeapMapThreshold));
  mallopt(M_TRIM_THRESHOLD, int(kHeapTrimThreshold));
  // malloc's fast bins then hold chunks up to the size of the heap's largest fast-list block.
  mallopt(M_MXFAST, int(kHeapFastLimitBytes - sizeof(size_t)));
  Shared();
  constexpr int kRounds = 15;
  std::vector<uint32_t> game_slots(4096);
  std::vector<void*> host_slots(4096);
  RequireSameSizes(game_slots, host_slots);
  const orvix::bench::AlternatedTiming t = orvix::bench::TimeAlternated(
      [&] { ReplayGameHeap(Trace(), game_slots); }, [&] { ReplayHostMalloc(Trace(), host_slots); }, kRounds);
  std::printf("allocation trace, malloc held to the heap's map and trim thresholds and fast limit, without its "
              "thread cache (a fresh process): game heap / host malloc time ratio %.2f (%.2f ms vs %.2f ms, medians "
              "of %d alternated rounds)\n",
              t.first_median / t.second_median, t.first_median * 1e3, t.second_median * 1e3, kRounds);
  orvix::bench::ReportGoal("game heap trace, time over malloc held to the heap's behaviour",
                           t.first_median / t.second_median, orvix::bench::Goal::kAtMost, 1.5);
  std::fflush(stdout);
}

void RunAgainstMallocHeldToTheHeapsBehaviour(char** argv) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) return;
  if (child == 0) {
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    const std::string held = std::string(tunables != nullptr ? tunables : "") + (tunables != nullptr ? ":" : "") +
                             "glibc.malloc.tcache_count=0";
    setenv("GLIBC_TUNABLES", held.c_str(), 1);
    setenv(kHeldMallocChild, "1", 1);
    execv("/proc/self/exe", argv);
    std::fprintf(stderr, "heap_bench: could not run itself afresh for the held malloc\n");
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child that failed its check, or died, fails the benchmark as its row would have.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "heap_bench: the run against malloc held to the heap's behaviour failed (status %d)\n",
                 status);
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv(kHeldMallocChild) != nullptr) {
    ReportAgainstMallocHeldToTheHeapsBehaviour();
    return 0;
  }
  // The layout is fixed before the child is run: fixing it starts this program again, which would
  // run the child a second time.
  orvix::bench::FixAddressLayout(argv);
  RunAgainstMallocHeldToTheHeapsBehaviour(argv);
  return orvix::bench::RunThenReport(argc, argv, &ReportRatios);
}
