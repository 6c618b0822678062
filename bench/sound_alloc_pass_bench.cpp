// The voice allocation pass over 256 queued requests of mixed priority and level with a budget of
// 96 voices (the manager's) in one slot, a third of them free to go without a voice while quiet:
// 96 keep their voices and the other 160 are asked to stay pending. Against the same pass written
// plainly over host copies of the requests in the queue's rank order, its voice calls host calls.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <utility>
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
constexpr uint32_t kFirstVoice = 0x100;

// A queued request as the plain pass holds it, in host words.
struct PlainRequest {
  int32_t priority, level, sequence, weight;
  uint32_t user, slot, voice, state;
  bool may_virtualise, held;
};

struct PlainSlot {
  int32_t capacity, used;
};

// The platform's voice calls, as a host implementation would reach them.
struct PlainVoiceOps {
  uint32_t (*create)(uint32_t user);
  bool (*keep_pending)(uint32_t user);
  void (*release)(uint32_t voice, uint32_t user, bool drop);
};

uint32_t g_plain_next_voice = kFirstVoice;

// The same answers as the guest callbacks give.
uint32_t PlainCreate(uint32_t) { return g_plain_next_voice++; }
bool PlainKeepPending(uint32_t) { return true; }
void PlainRelease(uint32_t, uint32_t, bool) {}

bool MayGoQuiet(const PlainRequest& r) { return r.may_virtualise && r.level <= kSoundOutQuietLevel; }

// A request dropped at creation for a slot past the table never reaches a slot here.
void PlainAllocate(std::vector<PlainRequest>& requests, std::vector<PlainSlot>& slots, int32_t budget,
                   const PlainVoiceOps& ops) {
  int32_t total = 0;
  for (PlainSlot& slot : slots) slot.used = 0;
  for (PlainRequest& r : requests) {
    if (r.state == kSoundOutRequestDropped) continue;
    PlainSlot& slot = slots[r.slot];
    if (total + r.weight <= budget && slot.used + r.weight <= slot.capacity && !MayGoQuiet(r)) {
      total += r.weight;
      slot.used += r.weight;
      continue;
    }
    const bool keep = ops.keep_pending(r.user);
    if (r.state != kSoundOutRequestPending) ops.release(r.voice, r.user, !keep);
    r.state = keep ? kSoundOutRequestPending : kSoundOutRequestDropped;
  }
  total = 0;
  for (PlainSlot& slot : slots) slot.used = 0;
  for (PlainRequest& r : requests) {
    if (r.state == kSoundOutRequestDropped) continue;
    if (total + r.weight > budget) return;
    PlainSlot& slot = slots[r.slot];
    if (slot.used + r.weight > slot.capacity) continue;
    if (!MayGoQuiet(r) && r.state != kSoundOutRequestVoiced && !r.held) {
      r.voice = ops.create(r.user);
      r.state = r.voice == kSoundOutRequestFailed ? kSoundOutRequestDropped : kSoundOutRequestVoiced;
    }
    if (r.state == kSoundOutRequestVoiced) {
      total += r.weight;
      slot.used += r.weight;
    }
  }
}

// What a pass leaves: each request's state and voice, by user, and each slot's use.
struct Decisions {
  std::vector<std::pair<uint32_t, uint32_t>> requests;
  std::vector<int32_t> slot_use;
};

uint64_t Differing(const Decisions& a, const Decisions& b) {
  uint64_t differing = 0;
  for (size_t i = 0; i < kRequests; ++i) differing += a.requests[i] != b.requests[i];
  const size_t slots = std::max(a.slot_use.size(), b.slot_use.size());
  for (size_t i = 0; i < slots; ++i) {
    differing += i >= a.slot_use.size() || i >= b.slot_use.size() || a.slot_use[i] != b.slot_use[i];
  }
  return differing;
}

Decisions PlainDecisions(const std::vector<PlainRequest>& requests, const std::vector<PlainSlot>& slots) {
  Decisions d{std::vector<std::pair<uint32_t, uint32_t>>(kRequests, {kSoundOutRequestNew, 0}), {}};
  for (const PlainRequest& r : requests) d.requests[r.user] = {r.state, r.voice};
  for (const PlainSlot& slot : slots) d.slot_use.push_back(slot.used);
  return d;
}

struct Setup {
  tarn::test::GuestProgram program{"sound allocation pass bench", tarn::test::GuestProgram::kDefaultStackSize,
                                   tarn::test::GuestProgram::Kernel::kStarted};
  uint32_t scheduler = 0;
  // Before the first pass, and as the plain pass keeps them.
  std::vector<PlainRequest> fresh, plain;
  std::vector<PlainSlot> fresh_slots, plain_slots;
  PlainVoiceOps ops{PlainCreate, PlainKeepPending, PlainRelease};
  Decisions first_pass;  // the game's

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
      fresh.push_back({q.priority, q.level, q.sequence, q.weight, q.user, q.slot, q.voice, q.state,
                       q.may_virtualise != 0, q.held != 0});
    }
    // The queue keeps its requests from the highest rank down: priority, then level, then the newest.
    std::sort(fresh.begin(), fresh.end(), [](const PlainRequest& a, const PlainRequest& b) {
      if (a.priority != b.priority) return a.priority > b.priority;
      if (a.level != b.level) return a.level > b.level;
      return a.sequence > b.sequence;
    });
    const SoundOutScheduler& s = GuestRef<SoundOutScheduler>(scheduler);
    for (uint32_t i = 0; i < s.slot_count; ++i) fresh_slots.push_back({Slot(i).capacity, 0});
    SoundOutSchedulerAllocate(scheduler);  // the voices are handed out once; the passes keep them
    if (g_sound_alloc_bench_next_voice - kFirstVoice != uint32_t(kBudget)) program.Fail("the budget was not filled");
    first_pass = GuestDecisions();
  }

  const SoundOutSlotEntry& Slot(uint32_t i) const {
    return GuestRef<SoundOutSlotEntry>(GuestRef<SoundOutScheduler>(scheduler).slots +
                                       i * uint32_t(sizeof(SoundOutSlotEntry)));
  }

  Decisions GuestDecisions() const {
    const SoundOutScheduler& s = GuestRef<SoundOutScheduler>(scheduler);
    Decisions d{std::vector<std::pair<uint32_t, uint32_t>>(kRequests, {kSoundOutRequestNew, 0}), {}};
    uint32_t n = s.requests.head;
    for (uint32_t seen = 0; n != 0 && seen < s.requests.count; ++seen) {
      const SoundOutVoiceRequest& q = GuestRef<SoundOutVoiceRequest>(GuestRef<SoundListNode>(n).payload);
      if (q.user < kRequests) d.requests[q.user] = {q.state, q.voice};
      n = GuestRef<SoundListNode>(n).next;
    }
    for (uint32_t i = 0; i < s.slot_count; ++i) d.slot_use.push_back(Slot(i).used);
    return d;
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void Allocate() { SoundOutSchedulerAllocate(Shared().scheduler); }

void Plain() {
  Setup& s = Shared();
  PlainAllocate(s.plain, s.plain_slots, kBudget, s.ops);
  benchmark::DoNotOptimize(s.plain.data());
}

// The first plain pass, from the copies made before the game's first: voices created down the
// ranks, the rest asked to stay pending. Every later pass of either side keeps what that left.
void PlainFirstPass(Setup& s) {
  g_plain_next_voice = kFirstVoice;
  s.plain = s.fresh;
  s.plain_slots = s.fresh_slots;
  PlainAllocate(s.plain, s.plain_slots, kBudget, s.ops);
}

void PrepareAnchor() {
  Setup& s = Shared();
  if (s.plain.empty()) PlainFirstPass(s);
}

void Prepare() { Shared(); }
BENCHMARK(orvix::bench::ItemsBenchmark<Prepare, Allocate, kRequests>)->Name("SoundOutSchedulerAllocate256");
BENCHMARK(orvix::bench::ItemsBenchmark<PrepareAnchor, Plain, kRequests>)->Name("PlainAllocationPass256");

// Requests whose state or voice differ between the two sides, and slots whose use does: after the
// first pass, then after one more of each.
void RequireSameDecisions() {
  Setup& s = Shared();
  PlainFirstPass(s);
  orvix::bench::RequireSameResult("sound allocation pass bench", "the first pass's requests and slots",
                                  Differing(s.first_pass, PlainDecisions(s.plain, s.plain_slots)));
  Allocate();
  Plain();
  orvix::bench::RequireSameResult("sound allocation pass bench", "a later pass's requests and slots",
                                  Differing(s.GuestDecisions(), PlainDecisions(s.plain, s.plain_slots)));
}

void Report() {
  RequireSameDecisions();
  const auto medians = orvix::bench::AlternatedSecondsPerCall(Allocate, 200, Plain, 200);
  const double pass = medians.first, plain = medians.second;
  orvix::bench::PrintAgainstFloor("SoundOutSchedulerAllocate over 256 queued requests", pass, kRequests, "request",
                                  "the same pass written plainly over host copies", plain);
  // regression bound: no goal was set
  orvix::bench::ReportBound("sound allocation pass over 256 requests, time over the same pass written plainly",
                            pass / plain, orvix::bench::Goal::kAtMost, 10);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &Report); }
