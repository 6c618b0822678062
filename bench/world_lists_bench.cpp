// The per-kind refill of a world's lists 0 to 5 from 10,000 active entries against a memcpy of
// those entries: the refill reads each pair, tests its type word (and for physics objects the
// object's state and representation) and stores the object by index, so a few times the copy is
// its floor. Both timed in one run, so that the ratio holds on whatever machine runs it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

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

// A current world whose active list holds kEntries objects of a game-like mix of kinds; the
// per-kind lists have grown to their size in a first refill.
struct Setup {
  orvix::memory::Memory memory;
  uint32_t world = 0;
  uint32_t copy = 0;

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
}

}  // namespace
}  // namespace tarn::app

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::app::ReportRatio); }
