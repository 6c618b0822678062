#include "game/core/heap_block_index.h"
#include "game/core/heap_object_marks.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <optional>

#include "game/core/heap.h"
#include "game/core/heap_address_space.h"
#include "game/core/heap_block_count.h"
#include "game/core/heap_block.h"
#include "game/core/heap_room.h"
#include "orvix/memory/memory.h"

namespace tarn::core {

namespace {

constexpr uint32_t kGranuleShift = 4;  // one bit per 16 bytes: a block starts 8 past a multiple of 16
constexpr uint32_t kLevels = 4;
// Words of each level: 2^28 bits, then one bit per word of the level below.
constexpr size_t kLevelWords[kLevels] = {size_t(1) << 22, size_t(1) << 16, size_t(1) << 10, 16};

// Untouched pages cost nothing: the index grows with the address space the heap uses.
uint64_t* MapWords(size_t words) {
  void* p = mmap(nullptr, words * sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                 -1, 0);
  return p != MAP_FAILED ? static_cast<uint64_t*>(p) : nullptr;
}

// Private anonymous pages read as zeros again.
void ClearWords(uint64_t* words, size_t count) { madvise(words, count * sizeof(uint64_t), MADV_DONTNEED); }

// Level 0 of the starts, of the ends and of each kind of record mark, side by side for each 64
// granules: the words that one block's change reads and writes share a cache line, where four
// arrays cost four misses.
constexpr size_t kStartsWord = 0;
constexpr size_t kEndsWord = 1;
constexpr size_t kMarksWord = 2;
constexpr size_t kGroupWords = kMarksWord + kHeapRecordMarkKinds;
static_assert(64 % (kGroupWords * sizeof(uint64_t)) == 0, "a group never straddles a cache line");

// Four levels of bits over the granules, each bit of a level saying its word below is not empty,
// so that the nearest set bit at or below a granule takes at most four word reads and a scan of
// 16 words. Level 0 is every kGroupWords-th word of an array that the index shares out.
// Writers are serialised by HeapLock, so a word is read and stored rather than changed by a
// locked instruction; readers see each store whole.
class Levels {
 public:
  bool Map(uint64_t* level0) {
    size_t upper = 0;
    for (uint32_t l = 1; l < kLevels; ++l) upper += kLevelWords[l];
    uint64_t* at = MapWords(upper);
    if (at == nullptr) return false;
    upper_words_ = upper;
    level_[0] = level0;
    for (uint32_t l = 1; l < kLevels; ++l) {
      level_[l] = at;
      at += kLevelWords[l];
    }
    return true;
  }
  // Level 0 is cleared by the owner of its words.
  void ClearUpperLevels() { ClearWords(level_[1], upper_words_); }

  void Set(uint32_t i) {
    uint64_t index = i;
    for (uint32_t l = 0; l < kLevels; ++l) {
      const uint64_t bit = uint64_t(1) << (index & 63);
      const std::atomic_ref<uint64_t> word = Word(l, index >> 6);
      const uint64_t before = word.load(std::memory_order_relaxed);
      if ((before & bit) == 0) word.store(before | bit, std::memory_order_release);
      if (before != 0) return;
      index >>= 6;
    }
  }
  void Reset(uint32_t i) {
    uint64_t index = i;
    for (uint32_t l = 0; l < kLevels; ++l) {
      const uint64_t bit = uint64_t(1) << (index & 63);
      const std::atomic_ref<uint64_t> word = Word(l, index >> 6);
      const uint64_t before = word.load(std::memory_order_relaxed);
      if ((before & bit) == 0) return;
      word.store(before & ~bit, std::memory_order_release);
      if ((before & ~bit) != 0) return;
      index >>= 6;
    }
  }
  bool Test(uint32_t i) const {
    return (Word(0, i >> 6).load(std::memory_order_acquire) & (uint64_t(1) << (i & 63))) != 0;
  }

  // The largest set bit of level l at or below index, or -1. A reader racing a writer may find a
  // summary bit whose word is empty: it answers -1 then.
  int64_t AtOrBelow(uint32_t l, int64_t index) const {
    if (index < 0) return -1;
    const int64_t w = index >> 6;
    const uint64_t mask = ~uint64_t(0) >> (63 - (index & 63));
    if (const uint64_t word = Word(l, size_t(w)).load(std::memory_order_acquire) & mask; word != 0) {
      return w * 64 + Highest(word);
    }
    int64_t below;
    if (l + 1 == kLevels) {
      for (below = w - 1; below >= 0 && Word(l, size_t(below)).load(std::memory_order_acquire) == 0; --below) {
      }
    } else {
      below = AtOrBelow(l + 1, w - 1);
    }
    if (below < 0) return -1;
    const uint64_t word = Word(l, size_t(below)).load(std::memory_order_acquire);
    return word != 0 ? below * 64 + Highest(word) : -1;
  }

  // The largest bit at or below index set in a or in b, and whether a's is set there; at -1 when
  // there is none. One climb to the level where the gap below index ends and one descent serve
  // both: a summary bit of either says its word below is not empty, so their union summarises the
  // union. A reader racing a writer may find a summary bit whose words are empty: at is -1 then.
  struct Nearest {
    int64_t at;
    bool in_a;
  };
  static Nearest NearestOfEither(const Levels& a, const Levels& b, uint32_t index) {
    uint32_t l = 0;
    int64_t w = index >> 6;
    uint64_t in_a = a.Load(0, w) & (~uint64_t(0) >> (63 - (index & 63)));
    uint64_t either = in_a | (b.Load(0, w) & (~uint64_t(0) >> (63 - (index & 63))));
    while (either == 0) {
      if (l + 1 == kLevels) {
        do {
          if (--w < 0) return {-1, false};
          either = a.Load(l, w) | b.Load(l, w);
        } while (either == 0);
        break;
      }
      if (w == 0) return {-1, false};
      const int64_t below = w - 1;
      ++l;
      w = below >> 6;
      either = (a.Load(l, w) | b.Load(l, w)) & (~uint64_t(0) >> (63 - (below & 63)));
    }
    int64_t at = w * 64 + Highest(either);
    while (l > 0) {
      --l;
      in_a = a.Load(l, at);
      either = in_a | b.Load(l, at);
      if (either == 0) return {-1, false};
      at = at * 64 + Highest(either);
    }
    return {at, ((in_a >> (at & 63)) & 1) != 0};
  }

 private:
  uint64_t Load(uint32_t l, int64_t w) const { return Word(l, size_t(w)).load(std::memory_order_acquire); }
  static int64_t Highest(uint64_t word) { return 63 - std::countl_zero(word); }
  std::atomic_ref<uint64_t> Word(uint32_t l, size_t w) const {
    return std::atomic_ref<uint64_t>(level_[l][l == 0 ? w * kGroupWords : w]);
  }

  uint64_t* level_[kLevels] = {};
  size_t upper_words_ = 0;
};

// The handed-out blocks by their starts and by their ends (the granule a look-up of start + size
// lands in), so that a range is placed inside a block from host words alone, without the block's header: a reader
// that races a free never reads guest memory the heap may be giving back. Every change is made
// between two steps of a sequence count, odd while it lasts, so that a reader without the lock
// knows whether what it read was whole.
class BlockIndex {
 public:
  // Constant-initialised, so that a look-up reaches the index with no guard of a static's set-up;
  // the words are mapped at the first heap's set-up.
  constexpr BlockIndex() = default;
  BlockIndex(const BlockIndex&) = delete;
  BlockIndex& operator=(const BlockIndex&) = delete;

  // A guest memory's serial is never 0, and serial_ holds one only once the words are mapped.
  bool usable() const {
    const orvix::memory::Memory* memory = orvix::memory::Memory::active();
    return memory != nullptr && memory->serial() == serial_.load(std::memory_order_acquire);
  }

  void Clear() {
    if (!Mapped()) return;
    const Change change(sequence_);
    ClearWords(groups_, kGroupCount * kGroupWords);
    starts_.ClearUpperLevels();
    ends_.ClearUpperLevels();
    const orvix::memory::Memory* memory = orvix::memory::Memory::active();
    serial_.store(memory != nullptr ? memory->serial() : 0, std::memory_order_release);
  }

  // A block handed out, taken back or moved, its end at the granule given.
  void Add(uint32_t start, uint32_t end) {
    if (!usable()) return;
    const Change change(sequence_);
    starts_.Set(start);
    ends_.Set(end);
  }
  void Remove(uint32_t start, uint32_t end) {
    if (!usable()) return;
    if (starts_.Test(start)) RemoveHeld(start, end);
    ClearMarks(start);
  }
  // Remove of a block whose start bit was found set.
  void RemoveHeld(uint32_t start, uint32_t end) {
    const Change change(sequence_);
    starts_.Reset(start);
    ends_.Reset(end);
  }
  void ClearMarks(uint32_t start) {
    for (uint32_t kind = 0; kind < kHeapRecordMarkKinds; ++kind) StoreMark(start, kind, false);
  }
  // The collector moved the handed-out block: its start, its end and its marks go with it.
  void Move(uint32_t from, uint32_t from_end, uint32_t to, uint32_t to_end) {
    if (!usable() || !starts_.Test(from)) return;
    {
      const Change change(sequence_);
      starts_.Reset(from);
      ends_.Reset(from_end);
      starts_.Set(to);
      ends_.Set(to_end);
    }
    for (uint32_t kind = 0; kind < kHeapRecordMarkKinds; ++kind) {
      const bool marked = LoadMark(from, kind);
      StoreMark(from, kind, false);
      StoreMark(to, kind, marked);
    }
  }
  // A handed-out block that grew or shrank in place.
  void MoveEnd(uint32_t start, uint32_t from, uint32_t to) {
    if (!usable() || !starts_.Test(start) || from == to) return;
    const Change change(sequence_);
    ends_.Reset(from);
    ends_.Set(to);
  }
  bool Test(uint32_t i) const { return usable() && starts_.Test(i); }
  int64_t StartAtOrBelow(int64_t i) const { return starts_.AtOrBelow(0, i); }

  // Whether the granules from first to last lie inside one handed-out block's granules, read
  // without the lock: the highest start or end at or below last is a start, at or below first (an
  // end on a start's granule is the end of the block before). Empty when a change was under way or
  // came between the reads; the caller asks again under the lock.
  std::optional<bool> WithinOneBlock(int64_t first, int64_t last) const {
    if (!usable()) return std::nullopt;
    const uint64_t before = sequence_.load(std::memory_order_acquire);
    if ((before & 1) != 0) return std::nullopt;
    const Levels::Nearest nearest = Levels::NearestOfEither(starts_, ends_, uint32_t(last));
    std::atomic_thread_fence(std::memory_order_acquire);
    if (sequence_.load(std::memory_order_relaxed) != before) return std::nullopt;
    return nearest.in_a && nearest.at <= first;
  }

  // The record marks of the block at granule i: one bit per granule and kind, beside the granule's
  // start and end bits, written under HeapLock like the levels, cleared with the block's own bit.
  void SetMark(uint32_t i, uint32_t kind, bool on) {
    if (usable()) StoreMark(i, kind, on);
  }
  bool TestMark(uint32_t i, uint32_t kind) const { return usable() && LoadMark(i, kind); }

 private:
  static constexpr size_t kGroupCount = kLevelWords[0];

  std::atomic_ref<uint64_t> MarkWord(uint32_t i, uint32_t kind) const {
    return std::atomic_ref<uint64_t>(groups_[(i >> 6) * kGroupWords + kMarksWord + kind]);
  }
  void StoreMark(uint32_t i, uint32_t kind, bool on) {
    const std::atomic_ref<uint64_t> word = MarkWord(i, kind);
    const uint64_t bit = uint64_t(1) << (i & 63);
    const uint64_t before = word.load(std::memory_order_relaxed);
    const uint64_t after = on ? before | bit : before & ~bit;
    if (after != before) word.store(after, std::memory_order_release);
  }
  bool LoadMark(uint32_t i, uint32_t kind) const {
    return (MarkWord(i, kind).load(std::memory_order_acquire) & (uint64_t(1) << (i & 63))) != 0;
  }

  // One change of the levels: the count odd from its start to its end. Writers hold HeapLock, so
  // the count is stepped by a load and a store, not a locked add: two of those an allocation cost
  // as much as the rest of the index's work.
  class Change {
   public:
    explicit Change(std::atomic<uint64_t>& sequence) : sequence_(sequence) {
      sequence_.store(sequence_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
      std::atomic_thread_fence(std::memory_order_release);
    }
    ~Change() { sequence_.store(sequence_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;

   private:
    std::atomic<uint64_t>& sequence_;
  };

  // Tried once, by the first heap's set-up (a writer like any change); readers reach the words only
  // through usable().
  bool Mapped() {
    if (!map_tried_) {
      map_tried_ = true;
      groups_ = MapWords(kGroupCount * kGroupWords);
      mapped_ = groups_ != nullptr && starts_.Map(groups_ + kStartsWord) && ends_.Map(groups_ + kEndsWord);
    }
    return mapped_;
  }

  uint64_t* groups_ = nullptr;
  Levels starts_, ends_;
  bool map_tried_ = false;
  bool mapped_ = false;
  std::atomic<uint64_t> serial_{0};
  std::atomic<uint64_t> sequence_{0};
};

constinit BlockIndex g_block_index;

BlockIndex& Index() { return g_block_index; }

uint32_t Granule(uint32_t block) { return block >> kGranuleShift; }
// The granule of a block's end as the look-ups place an address: the last granule a range can
// end in and lie inside the block lies below it.
uint32_t EndGranuleAt(uint32_t end) { return (end - kHeapPayloadOffset) >> kGranuleShift; }
// A block's end, read from its header while the allocator holds the lock.
uint32_t EndGranule(uint32_t block) { return EndGranuleAt(block + Block(block).size()); }

// The heap's lock while a heap exists (its lock is set up before the first block is handed out).
std::optional<HeapLockScope> HeapHeld() {
  if (!Index().usable()) return std::nullopt;
  return std::optional<HeapLockScope>(std::in_place);
}

// Mapped and readable: the plain page check, for the heap's own words (a header is in no payload).
bool Mapped(uint32_t address, uint32_t size) {
  const orvix::memory::Memory* memory = orvix::memory::Memory::active();
  return memory != nullptr && memory->IsAccessible(address, size, orvix::memory::kProtectRead);
}

// Whether [address, address + size) meets bytes that a heap region has handed out. At most
// kHeapRegionWalkLimit regions are walked, as HeapRegionsHold does.
bool RegionsMeet(uint32_t address, uint32_t size) {
  const uint64_t end = uint64_t(address) + size;
  // A guest memory whose game globals are not mapped holds no game heap.
  if (!Mapped(g_heap_region_newest.address(), sizeof(uint32_t))) return false;
  uint32_t region = HeapRegionNewest();
  for (uint32_t i = 0; i < kHeapRegionWalkLimit && region != 0; ++i) {
    if (!Mapped(region, sizeof(HeapRegion))) return false;
    const HeapRegion& r = GuestRef<HeapRegion>(region);
    if (!r.released() && address < r.Break() && r.start() < end) return true;
    region = r.older;
  }
  return false;
}

}  // namespace

namespace heap_internal {
std::atomic<uint64_t> g_blocks_handed_out{0};
std::atomic<uint64_t> g_block_changes_taking_back{0};
}  // namespace heap_internal

namespace {
// Counted under HeapLock, read by anyone: a store of the next value, not a locked add.
void Count(std::atomic<uint64_t>& counter) {
  counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}
void CountTakenBack() { Count(heap_internal::g_block_changes_taking_back); }
}  // namespace

void HeapBlockIndexClear() {
  Index().Clear();
  CountTakenBack();
}

void HeapBlockIndexAdd(uint32_t block) {
  Index().Add(Granule(block), EndGranule(block));
  Count(heap_internal::g_blocks_handed_out);
}

void HeapBlockIndexRemove(uint32_t block) {
  // Also the shrinking of a block, whose cut-off rest is freed through here.
  CountTakenBack();
  Index().Remove(Granule(block), EndGranule(block));
}

bool HeapBlockIndexTakeBack(uint32_t block) {
  if (!HeapBlockIndexHolds(block)) return false;
  CountTakenBack();
  BlockIndex& index = Index();
  index.RemoveHeld(Granule(block), EndGranule(block));
  index.ClearMarks(Granule(block));
  return true;
}

void HeapBlockIndexResize(uint32_t block, uint32_t old_size) {
  Index().MoveEnd(Granule(block), EndGranuleAt(block + old_size), EndGranule(block));
}

void HeapBlockIndexMove(uint32_t from, uint32_t to) {
  CountTakenBack();
  const uint32_t size = Block(from).size();
  Index().Move(Granule(from), EndGranuleAt(from + size), Granule(to), EndGranuleAt(to + size));
}

bool HeapBlockIndexHolds(uint32_t block) {
  // A granule's bit names the block 8 past its start only: any other address in it starts none.
  return block % kHeapAlignment == kHeapPayloadOffset && Index().Test(Granule(block));
}

void HeapRecordMark(uint32_t payload, HeapRecordKind kind) {
  const uint32_t block = BlockOfPayload(payload);
  if (payload >= kHeapPayloadOffset && HeapBlockIndexHolds(block)) {
    Index().SetMark(Granule(block), uint32_t(kind), true);
  }
}

bool HeapRecordMarked(uint32_t payload, HeapRecordKind kind) {
  const uint32_t block = BlockOfPayload(payload);
  return payload >= kHeapPayloadOffset && HeapBlockIndexHolds(block) &&
         Index().TestMark(Granule(block), uint32_t(kind));
}

uint32_t HeapBlockIndexAtOrBelow(uint32_t address) {
  const BlockIndex& index = Index();
  if (address < kHeapPayloadOffset || !index.usable()) return 0;
  const int64_t granule = index.StartAtOrBelow((address - kHeapPayloadOffset) >> kGranuleShift);
  return granule < 0 ? 0 : uint32_t(granule << kGranuleShift) + kHeapPayloadOffset;
}

namespace {
// The first and the last byte of every range the heap's address space ever took in, as one word
// (first in the high half), so that a reader sees both of one moment; empty (first above last)
// until the first region.
std::atomic<uint64_t> g_heap_span{uint64_t(0xFFFFFFFFu) << 32};

bool OutsideHeapSpan(uint32_t address, uint32_t last) {
  const uint64_t span = g_heap_span.load(std::memory_order_acquire);
  const uint32_t first = uint32_t(span >> 32), span_last = uint32_t(span);
  return first > span_last || last < first || address > span_last;
}
}  // namespace

void HeapSpanTakeIn(uint32_t base, uint32_t size) {
  if (size == 0) return;
  const uint32_t last = uint32_t(std::min<uint64_t>(uint64_t(base) + size - 1, 0xFFFFFFFFu));
  uint64_t span = g_heap_span.load(std::memory_order_relaxed);
  for (;;) {
    const uint32_t first = uint32_t(span >> 32), span_last = uint32_t(span);
    const bool empty = first > span_last;
    const uint64_t grown = (uint64_t(empty ? base : std::min(first, base)) << 32) |
                           (empty ? last : std::max(span_last, last));
    if (grown == span || g_heap_span.compare_exchange_weak(span, grown, std::memory_order_release)) return;
  }
}

namespace {
// HeapRangeInOneBlockOrOutside of a range the index alone did not place in one block; kept out of
// line, so that the common case saves no registers for it.
[[gnu::noinline]] bool InOneBlockOrOutsideByHeaders(uint32_t address, uint32_t size, uint32_t last) {
  // A game global, a stack or an image's data: nowhere the heap ever reached.
  if (last >= address && OutsideHeapSpan(address, last)) return true;
  // Another thread may split, grow or free the block while its header is read.
  const std::optional<HeapLockScope> lock = HeapHeld();
  // The handed-out block that starts nearest below the range's last byte is the only one that can
  // meet the range: the blocks do not overlap.
  if (const uint32_t block = HeapBlockIndexAtOrBelow(last); block != 0 && Mapped(block, kHeapPayloadOffset)) {
    const uint64_t end = uint64_t(block) + Block(block).size();
    if (end > address) {
      return uint64_t(address) >= uint64_t(block) + kHeapPayloadOffset && uint64_t(address) + size <= end;
    }
  }
  return !RegionsMeet(address, size);
}
}  // namespace

bool HeapRangeInOneBlockOrOutside(uint32_t address, uint32_t size) {
  if (size == 0) return true;
  const uint32_t last = address + (size - 1);
  // The common case, a range in one block's payload, from the index alone: a block at granule g
  // (at 16g + 8) has its payload from 16g + 16 on, and ends past every granule below its end's.
  if (address >= 2 * kHeapPayloadOffset && last >= address &&
      Index().WithinOneBlock((address - 2 * kHeapPayloadOffset) >> kGranuleShift,
                             (last - kHeapPayloadOffset) >> kGranuleShift) == true) {
    return true;
  }
  return InOneBlockOrOutsideByHeaders(address, size, last);
}

uint32_t HeapRoomAt(uint32_t address, uint32_t size) {
  // Asked before any page check: the range is not known not to wrap.
  size = uint32_t(std::min<uint64_t>(size, (uint64_t(1) << 32) - address));
  if (HeapRangeInOneBlockOrOutside(address, size)) return size;
  const std::optional<HeapLockScope> lock = HeapHeld();
  const uint32_t block = HeapBlockIndexAtOrBelow(address);
  if (block == 0 || !Mapped(block, kHeapPayloadOffset)) return 0;
  const uint64_t end = uint64_t(block) + Block(block).size();
  if (uint64_t(address) < uint64_t(block) + kHeapPayloadOffset || end <= address) return 0;
  return uint32_t(std::min<uint64_t>(size, end - address));
}

}  // namespace tarn::core
