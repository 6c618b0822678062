// The voice allocation pass over 256 queued requests of mixed priority and level with a budget of
// 96 voices (the manager's): 96 keep their voices and the other 160 are asked to stay pending,
// against a plain priority sort of the same 256 requests.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/core/sound_items.h"
#include "game/sound/output/sound_out_alloc_pass.h"
#include "game/sound/output/sound_out_requests.h"
#include "game/sound/output/sound_out_scheduler.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/sound_engine_globals.h"
#include "support/guest_blocks.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace tarn::sound {

uint32_t g_sound_alloc_bench_next_voice = 0x100;

uint32_t SoundAllocBenchCreate(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  return g_sound_alloc_bench_next_voice++;
}
TARN_GUEST_FUNCTION(SoundAllocBenchCreate);
uint32_t SoundAllocBenchAnswer(uint32_t, uint32_t) { return 1; }
TARN_GUEST_FUNCTION(SoundAllocBenchAnswer);
void SoundAllocBenchRelease(uint32_t, uint32_t, uint32_t) {}
TARN_GUEST_FUNCTION(SoundAllocBenchRelease);

}  // namespace tarn::sound

namespace {

using namespace tarn::sound;
using tarn::core::GuestRef;

constexpr uint32_t kRequests = 256;
constexpr int32_t kBudget = 96;

struct Setup {
  tarn::test::GuestProgram program{"sound allocation pass bench", tarn::test::GuestProgram::kDefaultStackSize,
                                   tarn::test::GuestProgram::Kernel::kStarted};
  uint32_t scheduler = 0;
  std::vector<std::tuple<int32_t, int32_t, int32_t>> ranks, sorted;

  uint32_t Zeroed(uint32_t bytes, const char* what) { return orvix::bench::GuestZeroed(program, bytes, what); }

  Setup() {
    scheduler = Zeroed(sizeof(SoundOutScheduler), "the scheduler");
    SoundOutSchedulerConstruct(scheduler);
    const uint32_t ops = Zeroed(sizeof(SoundOutVoiceOps), "the ops");
    SoundOutVoiceOps& o = GuestRef<SoundOutVoiceOps>(ops);
    o[kSoundOutOpCreate] = TARN_GUEST_ADDRESS(SoundAllocBenchCreate);
    o[kSoundOutOpRelease] = TARN_GUEST_ADDRESS(SoundAllocBenchRelease);
    for (const uint32_t i : {kSoundOutOpUpdate, kSoundOutOpHold, kSoundOutOpUnhold, kSoundOutOpQuery,
                             kSoundOutOpPoll, kSoundOutOpKeepPending}) {
      o[i] = TARN_GUEST_ADDRESS(SoundAllocBenchAnswer);
    }
    if (SoundOutSchedulerInit(scheduler, ops, kBudget) != 1) program.Fail("the scheduler did not start");
    const uint32_t params = Zeroed(sizeof(SoundItemSet), "the parameters");
    GuestRef<SoundItemSet>(params).class_table = kSoundItemTableClass;
    const uint32_t entry = Zeroed(kSoundOutEntryBytes, "an entry");
    for (uint32_t i = 0; i < kRequests; ++i) {
      const int32_t priority = int32_t((i * 37) % 8);
      GuestRef<SoundPlayParams>(entry).level = -int32_t((i * 101) % 64) * 0x10000;
      const uint32_t r = SoundOutRequestCreate(scheduler, 0xD0, i, 1, entry, priority, i % 3 == 0 ? 1 : 0, params);
      if (r == kSoundOutRequestFailed) program.Fail("a request was not made");
      const SoundOutVoiceRequest& q = GuestRef<SoundOutVoiceRequest>(r);
      ranks.emplace_back(q.priority, q.level, q.sequence);
    }
    SoundOutSchedulerAllocate(scheduler);  // the voices are handed out once; the passes keep them
    if (g_sound_alloc_bench_next_voice - 0x100 != uint32_t(kBudget)) program.Fail("the budget was not filled");
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void Allocate() { SoundOutSchedulerAllocate(Shared().scheduler); }

void Sort() {
  Setup& s = Shared();
  s.sorted = s.ranks;
  std::sort(s.sorted.begin(), s.sorted.end(), std::greater<>());
  benchmark::DoNotOptimize(s.sorted.data());
}

void Prepare() { Shared(); }
BENCHMARK(orvix::bench::ItemsBenchmark<Prepare, Allocate, kRequests>)->Name("SoundOutSchedulerAllocate256");
BENCHMARK(orvix::bench::ItemsBenchmark<Prepare, Sort, kRequests>)->Name("PrioritySort256");

// The pass walks the queue in its rank order and hands out voices down it: the places where the
// queue's requests after a pass differ from the sort's, and those only one of them has.
uint64_t DifferingRanks() {
  Setup& s = Shared();
  Allocate();
  Sort();
  const SoundOutScheduler& scheduler = GuestRef<SoundOutScheduler>(s.scheduler);
  uint64_t differing = 0;
  size_t place = 0;
  for (uint32_t n = scheduler.requests.head; n != 0 && place < scheduler.requests.count; ++place) {
    const SoundOutVoiceRequest& q = GuestRef<SoundOutVoiceRequest>(GuestRef<SoundListNode>(n).payload);
    differing += place >= s.sorted.size() || std::make_tuple(int32_t(q.priority), int32_t(q.level),
                                                             int32_t(q.sequence)) != s.sorted[place];
    n = GuestRef<SoundListNode>(n).next;
  }
  return differing + (s.sorted.size() > place ? s.sorted.size() - place : 0);
}

void Report() {
  orvix::bench::RequireSameResult("sound allocation pass bench", "the queue's order against the sort's",
                                  DifferingRanks());
  const auto medians = orvix::bench::AlternatedSecondsPerCall(Allocate, 200, Sort, 200);
  const double pass = medians.first, sort = medians.second;
  orvix::bench::PrintAgainstFloor("SoundOutSchedulerAllocate over 256 queued requests", pass, kRequests, "request",
                                  "a plain priority sort of the same 256 requests", sort);
  // regression bound: no goal was set
  orvix::bench::ReportBound("sound allocation pass over 256 requests, time over a plain priority sort", pass / sort,
                            orvix::bench::Goal::kAtMost, 1.3);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &Report); }
