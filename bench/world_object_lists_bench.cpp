// One whole compaction slice (100 percent, from index 0) over 100,000 entries of which every tenth
// is tagged, against a memcpy of the 90,000 kept entries. Each call first restores the tagged list
// from a saved copy; that restore is timed on its own and taken off. Both sides timed in one run,
// so that the ratio holds on whatever machine runs it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "bridge/guest_global.h"
#include "game/app/grow_vector.h"
#include "game/app/world_list_entries.h"
#include "game/app/world_record.h"
#include "game/characters/world_object_lists.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/objects/game_object.h"
#include "orvix/memory/memory.h"
#include "support/guest_blocks.h"
#include "support/ratio.h"

namespace tarn::characters {
namespace {

constexpr uint32_t kEntries = 100000;
constexpr uint32_t kTaggedEvery = 10;
constexpr uint32_t kKept = kEntries - kEntries / kTaggedEvery;
constexpr uint32_t kWholeList = 100;

[[noreturn]] void Fail(const char* what) { orvix::bench::SetupFail("world object lists bench", what); }

uint32_t NewZeroed(uint32_t size) { return orvix::bench::GuestZeroed(size, "world object lists bench"); }

// A pointer list of kEntries objects, every tenth entry tagged, and a saved copy of its entries.
struct Setup {
  orvix::memory::Memory memory;
  uint32_t list = 0;
  uint32_t saved = 0;
  uint32_t copy = 0;

  Setup() {
    if (!memory.Initialize() || !bridge::PlaceGuestGlobals(memory)) Fail("no guest memory");
    core::HeapLockStaticInit();
    core::GcWorkerLocksStaticInit();
    list = NewZeroed(sizeof(app::WorldListRecord));
    core::GuestRef<app::WorldListRecord>(list).growth = app::kWorldListGrowthFactor;
    const uint32_t objects = NewZeroed(kEntries * uint32_t(sizeof(objects::GameObject)));
    for (uint32_t i = 0; i < kEntries; ++i) {
      if (!app::GrowVectorPush(list, objects + i * uint32_t(sizeof(objects::GameObject)))) Fail("no list entry");
    }
    for (uint32_t i = 3; i < kEntries; i += kTaggedEvery) TaggedListRemove(list, i, app::kWordEntry);
    saved = NewZeroed(kEntries * app::kWordEntry);
    copy = NewZeroed(kKept * app::kWordEntry);
    std::memcpy(Host(saved), Host(Data()), kEntries * app::kWordEntry);
  }

  uint8_t* Host(uint32_t address) { return memory.TranslateVirtual(address); }
  uint32_t Data() { return core::GuestRef<app::WorldListRecord>(list).data; }

  void Restore() {
    std::memcpy(Host(Data()), Host(saved), kEntries * app::kWordEntry);
    app::WorldListRecord& l = core::GuestRef<app::WorldListRecord>(list);
    l.count = kEntries;
    l.tagged_count = kEntries / kTaggedEvery;
    benchmark::ClobberMemory();
  }
  void Compact() {
    TaggedListCompact(list, app::kWordEntry, kFirstGroupIndexField, kWholeList);
    benchmark::ClobberMemory();
  }
  void CopyKept() {
    std::memcpy(Host(copy), Host(Data()), kKept * app::kWordEntry);
    benchmark::ClobberMemory();
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void BM_TaggedListCompact(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) {
    state.PauseTiming();
    s.Restore();
    state.ResumeTiming();
    s.Compact();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kEntries);
}
BENCHMARK(BM_TaggedListCompact);

void BM_KeptEntriesMemcpy(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.CopyKept();
  state.SetBytesProcessed(int64_t(state.iterations()) * kKept * app::kWordEntry);
}
BENCHMARK(BM_KeptEntriesMemcpy);

void ReportRatio() {
  Setup& s = Shared();
  // Medians of alternated rounds of milliseconds, each side against the copy. The restore alone lasts
  // some 15 us and takes its own count of calls; the compaction is the difference of two medians, so
  // both come from many rounds.
  const auto copy_kept = [&] { s.CopyKept(); };
  const auto with_compact = orvix::bench::AlternatedLongRounds([&] { s.Restore(); s.Compact(); }, copy_kept, 51,
                                                               orvix::bench::Caches::kWarmed);
  const auto restore_only =
      orvix::bench::AlternatedLongRounds([&] { s.Restore(); }, copy_kept, 51, orvix::bench::Caches::kWarmed);
  const double both = with_compact.first, restored = restore_only.first, copy = with_compact.second;
  const double compact = both > restored ? both - restored : both;
  std::printf("compaction of %u entries, 10 %% tagged: %.1f us; memcpy of the %u kept entries: %.2f us\n", kEntries,
              compact * 1e6, kKept, copy * 1e6);
  // The copy moves 360 KB from cache with vector stores. The slice byte-swaps and tests each entry,
  // copies each kept one by itself, tags its old slot and stores its new index into the object, a
  // 64-byte record of its own: a cache line written per kept entry, 5.8 MB of objects in all. That
  // measured 32 to 45 times the copy on a machine that other builds kept busy; the goal leaves
  // room for such a machine; a slice that walked the list twice would miss it.
  constexpr double kMemcpyGoal = 60.0;
  orvix::bench::ReportGoal("whole compaction slice of 100,000 entries, time over the kept entries' memcpy",
                           compact / copy, orvix::bench::Goal::kAtMost, kMemcpyGoal);
  orvix::bench::PrintSpreads("restore and compaction, and memcpy", with_compact);
  orvix::bench::PrintSpreads("restore alone, and memcpy", restore_only);
}

}  // namespace
}  // namespace tarn::characters

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::characters::ReportRatio); }
