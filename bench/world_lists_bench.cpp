// The per-kind refill of a world's lists 0 to 5 from 10,000 active entries against a memcpy of
// those entries: the refill reads each pair, tests its type word (and for physics objects the
// object's state and representation) and stores the object by index, so a few times the copy is
// its floor. Beside it, the same refill written plainly over host copies of the entries and of the
// physics objects' fields, its six lists checked against the world's before timing. Both timed in
// one run, so that the ratio holds on whatever machine runs it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bridge/guest_global.h"
#include "game/app/grow_vector.h"
#include "game/app/world_kind_lists.h"
#include "game/app/world_list_entries.h"
#include "game/app/world_record.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/objects/game_object.h"
#include "orvix/memory/memory.h"
#include "support/guest_blocks.h"
#include "support/ratio.h"

namespace tarn::app {
namespace {

using Bits = objects::ObjectTypeBits;

constexpr uint32_t kEntries = 10000;

[[noreturn]] void Fail(const char* what) { orvix::bench::SetupFail("world lists bench", what); }

uint32_t NewZeroed(uint32_t size) { return orvix::bench::GuestZeroed(size, "world lists bench"); }

// An active entry as the plain refill holds it: the pair, and for its object what the physics
// test reads.
struct HostEntry {
  uint32_t object, type;
  uint16_t state;
  uint32_t object_type;
  bool physics_busy;  // no representation, or a busy one
};

// The plain refill's lists, in the world's order from list 0 (physics) to 5 (area queries).
constexpr uint32_t kPlainLists = kKindListAreaQueries + 1;

// A current world whose active list holds kEntries objects of a game-like mix of kinds; the
// per-kind lists have grown to their size in a first refill.
struct Setup {
  orvix::memory::Memory memory;
  uint32_t world = 0;
  uint32_t copy = 0;
  std::vector<HostEntry> host_entries;
  std::array<std::vector<uint32_t>, kPlainLists> host_lists;

  Setup() {
    if (!memory.Initialize() || !bridge::PlaceGuestGlobals(memory)) Fail("no guest memory");
    core::HeapLockStaticInit();
    core::GcWorkerLocksStaticInit();
    if (!memory.Commit(kCurrentWorld.address() & ~0xFFFFu, 0x10000)) Fail("no image page for the world pointer");
    world = NewZeroed(sizeof(WorldRecord));
    WorldRecord& w = core::GuestRef<WorldRecord>(world);
    w.active_list.growth = 2.0f;
    for (WorldListRecord& list : w.kind_lists) list.growth = 2.0f;
    const uint32_t active = world + uint32_t(offsetof(WorldRecord, active_list));
    w.source_pair_list = active;
    const uint32_t physics = NewZeroed(sizeof(objects::LinkedRecordHead));
    constexpr uint32_t kMix[] = {Bits::kPhysicsRep, Bits::kPhysicsRep | Bits::kLoadedRecord,
                                 Bits::kContactsEnabled, Bits::kPlaced, Bits::kPhysicsRep | Bits::kAreaQuery,
                                 Bits::kAnimation};
    for (uint32_t i = 0; i < kEntries; ++i) {
      const uint32_t type = kMix[i % (sizeof(kMix) / sizeof(kMix[0]))];
      const uint32_t object = NewZeroed(sizeof(objects::GameObject));
      objects::GameObject& o = core::GuestRef<objects::GameObject>(object);
      o.type = type;
      o.physics = physics;
      if (!GrowVectorPushPair(active, i % 97 == 0 ? object | kWorldListTag : object, type)) Fail("no active entry");
    }
    copy = NewZeroed(kEntries * kPairEntry);
    *kCurrentWorld = world;
    Refill();
    ReadHostSide(active);
  }

  void ReadHostSide(uint32_t active) {
    const WorldListRecord& l = core::GuestRef<WorldListRecord>(active);
    for (uint32_t i = 0; i < l.count; ++i) {
      const WorldListPair& e = core::GuestRef<WorldListPair>(l.data + i * kPairEntry);
      const uint32_t object = e.object;
      const objects::GameObject& o = core::GuestRef<objects::GameObject>(object & ~kWorldListTag);
      const bool busy = o.physics == 0 || core::GuestRef<objects::LinkedRecordHead>(o.physics).busy != 0;
      host_entries.push_back({object, uint32_t(e.type_word), uint16_t(o.state), uint32_t(o.type), busy});
    }
    for (std::vector<uint32_t>& list : host_lists) list.reserve(kEntries);
  }

  // The same refill over host records: the same tests, the same lists in the same order.
  void PlainRefill() {
    for (std::vector<uint32_t>& list : host_lists) list.clear();
    uint32_t alternate = 0;
    for (const HostEntry& e : host_entries) {
      if (e.object == 0 || (e.object & kWorldListTag) != 0) continue;
      if (e.type & Bits::kPhysicsRep) {
        host_lists[kKindListPhysics].push_back(e.object);
        const bool free = (e.state & (objects::ObjectStateBits::kListReset | objects::ObjectStateBits::kDormant)) == 0 &&
                          (e.object_type & Bits::kPhysicsRep) != 0 && !e.physics_busy;
        if (free) {
          host_lists[kKindListPhysicsFirst + alternate].push_back(e.object);
          alternate = 1 - alternate;
        }
      }
      if (e.type & Bits::kLoadedRecord) host_lists[kKindListLights].push_back(e.object);
      if (e.type & Bits::kContactsEnabled) host_lists[kKindListContacts].push_back(e.object);
      if (e.type & Bits::kAreaQuery) host_lists[kKindListAreaQueries].push_back(e.object);
    }
    benchmark::DoNotOptimize(host_lists.data());
  }

  // Entries of the six lists that differ between the world and the plain refill (a count that
  // differs counts as its list's longer length).
  uint64_t DifferingEntries() const {
    uint64_t differing = 0;
    for (uint32_t k = 0; k < kPlainLists; ++k) {
      const WorldListRecord& l = core::GuestRef<WorldListRecord>(WorldKindListAddress(world, k));
      const std::vector<uint32_t>& h = host_lists[k];
      if (l.count != h.size()) {
        differing += std::max<uint64_t>(l.count, h.size());
        continue;
      }
      for (uint32_t i = 0; i < h.size(); ++i) {
        differing += uint32_t(core::GuestRef<orvix::be<uint32_t>>(l.data + i * kWordEntry)) != h[i] ? 1 : 0;
      }
    }
    return differing;
  }

  void Refill() { WorldKindListsRebuildA(0); }
  void Copy() {
    const uint32_t data = core::GuestRef<WorldRecord>(world).active_list.data;
    std::memcpy(memory.TranslateVirtual(copy), memory.TranslateVirtual(data), kEntries * kPairEntry);
    benchmark::ClobberMemory();
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void BM_KindListsRefill(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Refill();
  state.SetItemsProcessed(int64_t(state.iterations()) * kEntries);
}
BENCHMARK(BM_KindListsRefill);

void BM_ActiveEntriesMemcpy(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Copy();
  state.SetBytesProcessed(int64_t(state.iterations()) * kEntries * kPairEntry);
}
BENCHMARK(BM_ActiveEntriesMemcpy);

void ReportRatio() {
  Setup& s = Shared();
  s.Refill();
  s.PlainRefill();
  orvix::bench::RequireSameResult("world lists bench", "the six kind lists", s.DifferingEntries());
  const orvix::bench::PerCallMedians plain =
      orvix::bench::AlternatedSecondsPerCall([&] { s.Refill(); }, 42, [&] { s.PlainRefill(); }, 42);
  // Rounds of about a millisecond on each side.
  const orvix::bench::PerCallMedians t =
      orvix::bench::AlternatedSecondsPerCall([&] { s.Refill(); }, 42, [&] { s.Copy(); }, 1700);
  const double refill = t.first, copy = t.second;
  std::printf("refill of lists 0 to 5 from %u active entries: %.1f us; memcpy of the entries: %.2f us\n", kEntries,
              refill * 1e6, copy * 1e6);
  // The copy moves 80 KB from cache with vector stores. The refill byte-swaps and tests each pair
  // and stores the selected objects by index: on its own (a mix without physics objects) that
  // measured about 14 times the copy. Half of this mix are physics objects, which the refill
  // follows to their state flags, type word and representation, records scattered through the
  // heap: that about doubles it (29 to 38 times, on a machine that other builds kept busy). The
  // bound leaves room for such a machine; a refill that walked its source twice would exceed it.
  // Taken from what was measured, not from what a fast refill reaches, so it is a regression bound.
  constexpr double kMemcpyBound = 50.0;
  orvix::bench::ReportBound("per-kind refill of 10,000 active entries, time over their memcpy", refill / copy,
                            orvix::bench::Goal::kAtMost, kMemcpyBound);
  std::printf("the same refill written plainly over host records: %.1f us\n", plain.second * 1e6);
  // The game's refill reads its pairs and the physics objects big-endian from guest memory, where
  // they lie scattered through the heap, and stores through the lists' grow checks; the plain one
  // reads host copies packed in one array: held to three times it.
  constexpr double kPlainGoal = 3.0;
  orvix::bench::ReportGoal("per-kind refill of 10,000 active entries, time over the same refill written plainly",
                           plain.first / plain.second, orvix::bench::Goal::kAtMost, kPlainGoal);
}

}  // namespace
}  // namespace tarn::app

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::app::ReportRatio); }
