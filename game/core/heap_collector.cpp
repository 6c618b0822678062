#include "game/core/heap_collector.h"

#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/heap.h"
#include "game/core/heap_address_space.h"
#include "game/core/heap_block.h"
#include "game/core/heap_block_index.h"
#include "game/core/core_log.h"
#include "game/core/heap_state.h"
#include "game/core/movie_threads.h"
#include "game/core/static_locks.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/thread_priority.h"

namespace tarn::core {

using orvix::be;
using namespace orvix::console;

bridge::PlacedGuestGlobal<GcMoveTable> g_gc_move_table{"core.gc_move_table"};
bridge::PlacedGuestGlobal<GcGrayStack> g_gc_gray_stack{"core.gc_gray_stack"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_gc_root_callback{"core.gc_root_callback"};
bridge::PlacedGuestGlobal<GcWorkerLockSet> g_gc_worker_locks{"core.gc_worker_locks"};

namespace {

constexpr int32_t kCollectorPriority = 1;
constexpr uint32_t kImpossibleSize = 0xFFFFFFFF;

// Objects recorded past the gray stack's capacity, kept only for the running collection.
std::vector<uint32_t> g_gray_stack_overflow;

// The collector's accesses to heap blocks, through one lookup of the guest memory per call: the
// walks below read a header or two per block, and the lookup would cost as much as the read.
class HeapView {
 public:
  HeapView() : memory_(*orvix::memory::Memory::active()) {}
  template <typename T>
  T& At(uint32_t address) const {
    return *memory_.At<T>(address);
  }
  HeapBlock& operator()(uint32_t address) const { return At<HeapBlock>(address); }
  // Whether the block at address is in use: bit 0 of the header after it.
  bool InUse(uint32_t block, uint32_t size) const { return (*this)(block + size).previous_in_use(); }
  // Hints only: the walks know where they go next, and the hardware's prefetchers do not follow
  // strides of blocks of any size. A prefetch never faults, whatever the address.
  enum class Intent { kRead = 0, kWrite = 1 };
  template <Intent intent = Intent::kRead>
  void Prefetch(uint32_t address) const {
    __builtin_prefetch(memory_.TranslateVirtual(address), int(intent));
  }
  template <Intent intent = Intent::kRead>
  void PrefetchRange(uint32_t from, uint32_t to) const {
    for (uint64_t line = from & ~uint64_t(kCacheLine - 1); line < to; line += kCacheLine) {
      Prefetch<intent>(uint32_t(line));
      asm volatile("" : : "r"(line));  // else the compiler drops a loop of bare prefetches
    }
  }

  static constexpr uint32_t kCacheLine = 64;

 private:
  orvix::memory::Memory& memory_;
};

// How far ahead of a sweep its bytes are fetched: its next headers lie anywhere in them.
constexpr uint32_t kStreamAhead = 8192;

// Calls visit(block, size, in_use) for each block of the space that the collector sweeps, from
// start to the top or to the first fencepost where the heap's growth left a gap, and returns that
// end. The sweep never reads past it; each header is read once, for its block's size and for the
// in-use bit of the block in front. It streams: the bytes ahead are fetched, up to the top, before
// the next header is waited for.
template <typename Visit>
uint32_t Sweep(const HeapView& blocks, uint32_t start, Visit&& visit) {
  if (start == 0) return 0;
  const uint32_t top = Heap().top;
  uint32_t block = start;
  if (block == top) return block;
  uint32_t word = blocks(block).header_word();
  uint32_t fetched = block;
  for (;;) {
    const uint32_t size = word & HeapBlockHeader::kSizeMask;
    if (size < kHeapMinBlockSize) break;
    const uint32_t next = block + size;
    const uint32_t ahead = next < top && top - next > kStreamAhead ? next + kStreamAhead : top;
    if (fetched < ahead) {
      blocks.PrefetchRange(fetched, ahead);
      fetched = ahead;
    }
    const uint32_t next_word = blocks(next).header_word();
    visit(block, size, (next_word & HeapBlockHeader::kPreviousInUse) != 0);
    block = next;
    if (block == top) break;
    word = next_word;
  }
  return block;
}

// The ranges that recovery gave back; the in-use blocks that cover them stay where they are.
struct Range {
  uint32_t start;
  uint32_t end;
};

std::vector<Range> ReleasedRanges() {
  std::vector<Range> ranges;
  for (uint32_t r = HeapRegionNewest(); r != 0; r = GuestRef<HeapRegion>(r).older) {
    const HeapRegion& region = GuestRef<HeapRegion>(r);
    if (region.released()) ranges.push_back({region.start(), region.top_reserved});
  }
  return ranges;
}

bool CoversReleasedRange(const std::vector<Range>& ranges, uint32_t block, uint32_t size) {
  for (const Range& range : ranges) {
    if (uint64_t(block) < range.end && range.start < uint64_t(block) + size) return true;
  }
  return false;
}

// The first block of the oldest region, 8 past a multiple of 16; 0 when the heap has no space.
uint32_t SweepStart() {
  uint32_t r = HeapRegionNewest();
  if (r == 0) return 0;
  for (;;) {
    const uint32_t older = GuestRef<HeapRegion>(r).older;
    if (older == 0) break;
    const HeapRegion& o = GuestRef<HeapRegion>(older);
    if (o.top_reserved == 0 || int32_t(o.reserve_size.get()) <= 0) break;
    r = older;
  }
  const HeapRegion& base = GuestRef<HeapRegion>(r);
  if (base.reserve_size == 0) return 0;
  const uint32_t start = base.start();
  return start + ((kHeapPayloadOffset - start) & (kHeapAlignment - 1));
}

uint32_t AllocateTable(uint64_t bytes) { return GuestOperatorNew(bytes > 0xFFFFFFFFu ? kImpossibleSize : uint32_t(bytes)); }

// One move of the plan, kept on the host until the guest's tables are obtained.
struct PlannedMove {
  uint32_t old_block;
  uint32_t new_block;
  uint32_t size;
  bool free_behind;  // the block behind it is free: the move unlinks it from its bin
};

// The collection's scratch on the host, kept between collections so that none allocates it anew.
struct Plan {
  std::vector<PlannedMove> moves;  // ascending old (and new) addresses
  uint32_t moving = 0;             // in-use blocks after the first free one: at most this many move
  uint32_t end = 0;                // where the swept space ends
};
Plan g_plan;

// Walks the swept space once: counts the blocks that may move and plans where each goes. The
// in-use blocks that cover a released range stay; the next moved block slides down behind them.
void PlanMoves(const HeapView& blocks, uint32_t start, const std::vector<Range>& released, Plan& plan) {
  plan.moves.clear();
  plan.moving = 0;
  bool seen_free = false;
  uint32_t cursor = start;
  plan.end = Sweep(blocks, start, [&](uint32_t block, uint32_t size, bool in_use) {
    if (!in_use) {
      seen_free = true;
      if (!plan.moves.empty() && plan.moves.back().old_block + plan.moves.back().size == block) {
        plan.moves.back().free_behind = true;
      }
      return;
    }
    plan.moving += seen_free;
    if (CoversReleasedRange(released, block, size)) {
      cursor = block;
    } else if (block != cursor) {
      plan.moves.push_back({block, cursor, size, false});
    }
    cursor += size;
  });
}

// Writes the plan's pairs and buckets into the move table, whose arrays were obtained for it:
// before the first free block no block moves, so there are at most plan.moving pairs.
void WriteMoveTable(const HeapView& view, const Plan& plan, uint32_t start) {
  GcMoveTable& table = *g_gc_move_table;
  GcMovePair* pairs = &view.At<GcMovePair>(table.pairs);
  be<int32_t>* buckets = &view.At<be<int32_t>>(table.buckets);
  const uint32_t bucket_count = ((plan.end - start) >> kGcGranuleShift) + 2;
  const uint32_t k = uint32_t(plan.moves.size());
  uint32_t next_bucket = 0;
  for (uint32_t i = 0; i < k; ++i) {
    const PlannedMove& move = plan.moves[i];
    pairs[i].old_block = move.old_block;
    pairs[i].new_block = move.new_block;
    const uint32_t granule = (move.old_block - start) >> kGcGranuleShift;
    for (; next_bucket <= granule; ++next_bucket) buckets[next_bucket] = i > 0 ? int32_t(i - 1) : 0;
  }
  for (; next_bucket < bucket_count; ++next_bucket) buckets[next_bucket] = int32_t(k) - 1;
  if (k > 0) {
    table.low = plan.moves.front().old_block;
    table.high = plan.moves.back().old_block + plan.moves.back().size;
  }
}

void CompactBlocks(const HeapView& blocks, HeapState& heap, uint32_t new_block, uint32_t old_block) {
  const uint32_t size = blocks(old_block).size();
  HeapBlockIndexMove(old_block, new_block);
  HeapBlock& hole = blocks(new_block);
  const uint32_t hole_size = hole.size();
  const uint32_t forward = hole.forward;
  const uint32_t backward = hole.backward;
  hole.set_header_word(size | (hole.header_word() & HeapBlockHeader::kPreviousInUse));
  // The slid hole takes the hole's place in its list.
  const uint32_t slid = new_block + size;
  blocks(backward).forward = slid;
  blocks(forward).backward = slid;

  // The payload and the next block's previous-size word that an in-use block lends it.
  const uint32_t copy = size - 4;
  if (old_block - new_block < copy) {
    GuestMemmove(PayloadOfBlock(new_block), PayloadOfBlock(old_block), copy);
  } else {
    GuestMemcpy(PayloadOfBlock(new_block), PayloadOfBlock(old_block), copy);
  }

  HeapBlock& s = blocks(slid);
  s.backward = backward;
  s.forward = forward;
  s.set_header_word(hole_size | HeapBlockHeader::kPreviousInUse);
  const uint32_t next = slid + hole_size;  // the block that followed the moved one
  HeapBlock& n = blocks(next);
  n.previous_size = hole_size;
  n.set_header_word(n.header_word() & ~HeapBlockHeader::kPreviousInUse);

  if (next == heap.top) {
    HeapUnlink(slid);
    s.set_header_word((hole_size + n.size()) | HeapBlockHeader::kPreviousInUse);
    heap.top = slid;
  } else if (const uint32_t next_size = n.size(); !blocks.InUse(next, next_size)) {
    HeapUnlink(next);
    HeapUnlink(slid);
    const uint32_t merged = hole_size + next_size;
    s.set_header_word(merged | HeapBlockHeader::kPreviousInUse);
    blocks(slid + merged).previous_size = merged;
    HeapFileInBin(slid, merged);
  }
}

// How many moves ahead the compaction fetches the block it will move, with the header and the
// links of the free block behind it, and the place it goes to. The list neighbours of that free
// block are fetched later, once its links are in the cache.
constexpr size_t kPrefetchDistance = 4;
constexpr size_t kNeighbourPrefetchDistance = 2;

void MovePlannedBlocks(const HeapView& blocks, const Plan& plan) {
  HeapState& heap = Heap();
  const std::vector<PlannedMove>& moves = plan.moves;
  for (size_t k = 0; k < moves.size(); ++k) {
    if (k + kPrefetchDistance < moves.size()) {
      const PlannedMove& ahead = moves[k + kPrefetchDistance];
      blocks.PrefetchRange(ahead.old_block, ahead.old_block + ahead.size + uint32_t(sizeof(HeapBlock)));
      blocks.PrefetchRange<HeapView::Intent::kWrite>(ahead.new_block, ahead.new_block + ahead.size + kHeapPayloadOffset);
    }
    if (k + kNeighbourPrefetchDistance < moves.size()) {
      const PlannedMove& ahead = moves[k + kNeighbourPrefetchDistance];
      if (ahead.free_behind) {
        const HeapBlock& behind = blocks(ahead.old_block + ahead.size);
        blocks.Prefetch<HeapView::Intent::kWrite>(PayloadOfBlock(behind.forward));
        blocks.Prefetch<HeapView::Intent::kWrite>(PayloadOfBlock(behind.backward));
      }
    }
    CompactBlocks(blocks, heap, moves[k].new_block, moves[k].old_block);
  }
}

// Only a marked header is written: the others keep their word, and their lines stay clean.
void ClearMark(HeapBlock& block) {
  const uint32_t word = block.header_word();
  if (word & HeapBlockHeader::kMark) block.set_header_word(word & ~HeapBlockHeader::kMark);
}

void ClearMarks(const HeapView& blocks, uint32_t start) {
  Sweep(blocks, start, [&](uint32_t block, uint32_t, bool) { ClearMark(blocks(block)); });
  GcGrayStack& gray = *g_gc_gray_stack;
  const be<uint32_t>* entries = &blocks.At<be<uint32_t>>(gray.entries);
  for (uint32_t i = 0; i < gray.count; ++i) ClearMark(blocks(BlockOfPayload(entries[i])));
  for (uint32_t object : g_gray_stack_overflow) ClearMark(blocks(BlockOfPayload(object)));
  if (!g_gray_stack_overflow.empty()) {
    ORVIX_LOG_WARN(HeapLog(), "GcCollect: {} marked objects past the gray stack's {} entries", g_gray_stack_overflow.size(),
                   kGcGrayStackCapacity);
  }
  g_gray_stack_overflow.clear();
}

}  // namespace

void GcWorkerLocksStaticInit() {
  for (uint32_t i = 0; i < kGcWorkerLockCount; ++i) RtlInitializeCriticalSection(GcWorkerLock(i));
  RegisterLockExitRoutine();
}
TARN_GUEST_FUNCTION(GcWorkerLocksStaticInit);

void GcCompactBlocks(uint32_t new_block, uint32_t old_block) { CompactBlocks(HeapView(), Heap(), new_block, old_block); }

GcMovedSpan GcMovedSpanNow() {
  const GcMoveTable& table = *g_gc_move_table;
  return {table.low, table.high};
}

uint32_t GcRelocatePointer(uint32_t value, uint32_t interior) {
  const HeapView view;
  const GcMoveTable& table = view.At<GcMoveTable>(g_gc_move_table.address());
  if (value >= table.high || value <= table.low) return 0;
  const uint32_t block = value - kHeapPayloadOffset;
  const GcMovePair* pairs = &view.At<GcMovePair>(table.pairs);
  const be<int32_t>* buckets = &view.At<be<int32_t>>(table.buckets);
  const uint32_t granule = (block - table.bucket_base) >> kGcGranuleShift;
  int32_t lo = buckets[granule];
  int32_t hi = buckets[granule + 1] + 1;
  while (hi != lo + 1) {
    const int32_t mid = (lo + hi) >> 1;
    if (int32_t(block - pairs[mid].old_block) < 0) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  if (lo == -1) return 0;
  const uint32_t old_block = pairs[lo].old_block;
  const uint32_t new_block = pairs[lo].new_block;
  const bool belongs = old_block == block ||
                       (interior != 0 && old_block < block && block < old_block + view(new_block).size());
  return belongs ? value + (new_block - old_block) : 0;
}

void GcGrayStackPush(uint32_t object) {
  GcGrayStack& gray = *g_gc_gray_stack;
  if (gray.entries != 0 && gray.count < kGcGrayStackCapacity) {
    (&GuestRef<be<uint32_t>>(gray.entries))[gray.count] = object;
    gray.count = gray.count + 1;
    return;
  }
  g_gray_stack_overflow.push_back(object);
}

bool GcVisitObject(uint32_t object) {
  const HeapView view;
  const uint32_t block = BlockOfPayload(object);
  HeapBlock& b = view(block);
  const uint32_t word = b.header_word();
  if (word & HeapBlockHeader::kMark) return false;
  const GcMoveTable& table = view.At<GcMoveTable>(g_gc_move_table.address());
  if ((word & HeapBlockHeader::kDirectlyMapped) || block < table.bucket_base || block >= table.sweep_end) {
    GcGrayStackPush(object);
  }
  b.set_header_word(word | HeapBlockHeader::kMark);
  return true;
}

void GcCollect() {
  for (uint32_t i = 0; i < kGcWorkerLockCount; ++i) RtlEnterCriticalSection(GcWorkerLock(i));
  // Mend: the movie thread's passes touch heap blocks under the movie list lock alone.
  const bool movie_passes_held = MoviePassesHold();
  // Mend: other threads may allocate while the worker threads are held; blocks must not move
  // under them.
  RtlEnterCriticalSection(g_heap_lock.address());
  const int32_t priority = GuestGetThreadPriority(kCurrentThreadHandle);
  GuestSetThreadPriority(kCurrentThreadHandle, kCollectorPriority);

  HeapConsolidate();
  const HeapView view;
  const uint32_t start = SweepStart();
  Plan& plan = g_plan;
  PlanMoves(view, start, ReleasedRanges(), plan);
  const uint32_t moving = plan.moving;
  const uint32_t end = plan.end;

  GcMoveTable& table = *g_gc_move_table;
  GcGrayStack& gray = *g_gc_gray_stack;
  g_gray_stack_overflow.clear();
  table.pairs = AllocateTable(uint64_t(moving) * sizeof(GcMovePair));
  gray.entries = AllocateTable(kGcGrayStackCapacity * sizeof(uint32_t));
  table.buckets = AllocateTable((uint64_t((end - start) >> kGcGranuleShift) + 2) * sizeof(uint32_t));
  table.bucket_base = start;
  table.sweep_end = end;

  if (table.pairs != 0 && gray.entries != 0 && table.buckets != 0) {
    WriteMoveTable(view, plan, start);
    MovePlannedBlocks(view, plan);

    gray.count = 0;
    if (const uint32_t roots = *g_gc_root_callback; roots != 0) bridge::GuestInvoke(roots);

    GuestOperatorDelete(table.pairs);
    GuestOperatorDelete(table.buckets);
    table = GcMoveTable{};
    ClearMarks(view, start);
    GuestOperatorDelete(gray.entries);
    gray.entries = 0;
    gray.count = 0;
    HeapConsolidate();
    HeapTrim(0);
  } else {
    ORVIX_LOG_WARN(HeapLog(), "GcCollect: no room for the collector's tables ({} moving blocks); nothing moved", moving);
    GuestOperatorDelete(table.pairs);
    GuestOperatorDelete(table.buckets);
    GuestOperatorDelete(gray.entries);
    table = GcMoveTable{};
    gray.entries = 0;
    gray.count = 0;
  }

  GuestSetThreadPriority(kCurrentThreadHandle, priority);
  RtlLeaveCriticalSection(g_heap_lock.address());
  MoviePassesRelease(movie_passes_held);
  for (uint32_t i = 0; i < kGcWorkerLockCount; ++i) RtlLeaveCriticalSection(GcWorkerLock(i));
}

}  // namespace tarn::core
