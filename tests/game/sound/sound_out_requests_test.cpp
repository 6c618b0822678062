// Voice requests and the allocation pass, driven through an ops table of registered routines that
// record their calls and give scripted answers: priority order (ties, the lowest queued last,
// renumbering), the states under update, poll, stop, hold and query, a slot outside the table,
// and the pass's budget, slot, quiet and held cases.
#include "game/sound/output/sound_out_requests.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <vector>

#include "bridge/guest_function.h"
#include "orvix/registration/module.h"
#include "game/core/guest_ref.h"
#include "game/sound/output/sound_out_alloc_pass.h"
#include "game/sound/output/sound_out_scheduler.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/sound_engine_globals.h"
#include "tests/support/heap_fixture.h"

namespace tarn::sound {

// What the ops routines saw, and what they answer.
struct SoundOutRequestsTestOps {
  // The operation's code and its first arguments in the order the routine received them, with 0
  // where there is none. What a, b and c mean thus depends on the operation: a is the user for a
  // creation but the voice for a release.
  struct Call {
    uint32_t op, a, b, c;
  };
  std::vector<Call> calls;
  uint32_t next_voice = 0x100;
  bool refuse_create = false;
  // The answer for a request that loses its place: 1 keeps it pending, 0 has it dropped.
  uint32_t keep_pending = 1;
  // One answer shared by the update and poll routines; 0 says the voice is gone.
  uint32_t alive = 1;
  // Used only after UseSlotChoice has put the slot routine into the ops table.
  uint32_t slot = 0;
  float query = 0.5f;
  // Returns the first argument of each call of one operation, in call order. For creations these
  // are users, not voices.
  std::vector<uint32_t> Ops(uint32_t op) const {
    std::vector<uint32_t> out;
    for (const Call& c : calls) {
      if (c.op == op) out.push_back(c.a);
    }
    return out;
  }
};
SoundOutRequestsTestOps g_sound_out_requests_ops;

// A refusal does not use up a voice number, so voices are numbered without gaps from 0x100.
uint32_t SoundOutRequestsTestCreate(uint32_t user, uint32_t description, uint32_t entries, uint32_t, uint32_t,
                                    uint32_t) {
  auto& o = g_sound_out_requests_ops;
  o.calls.push_back({kSoundOutOpCreate, user, description, entries});
  return o.refuse_create ? kSoundOutRequestFailed : o.next_voice++;
}
TARN_GUEST_FUNCTION(SoundOutRequestsTestCreate);
void SoundOutRequestsTestRelease(uint32_t voice, uint32_t user, uint32_t immediate) {
  g_sound_out_requests_ops.calls.push_back({kSoundOutOpRelease, voice, user, immediate});
}
TARN_GUEST_FUNCTION(SoundOutRequestsTestRelease);
uint32_t SoundOutRequestsTestUpdate(uint32_t voice, uint32_t user) {
  g_sound_out_requests_ops.calls.push_back({kSoundOutOpUpdate, voice, user, 0});
  return g_sound_out_requests_ops.alive;
}
TARN_GUEST_FUNCTION(SoundOutRequestsTestUpdate);
// Hold answers 7 and unhold 8, two values that differ from each other and from the 0 given without
// a voice, so a test can see which routine's answer came through.
uint32_t SoundOutRequestsTestHold(uint32_t voice, uint32_t user) {
  g_sound_out_requests_ops.calls.push_back({kSoundOutOpHold, voice, user, 0});
  return 7;
}
TARN_GUEST_FUNCTION(SoundOutRequestsTestHold);
uint32_t SoundOutRequestsTestUnhold(uint32_t voice, uint32_t user) {
  g_sound_out_requests_ops.calls.push_back({kSoundOutOpUnhold, voice, user, 0});
  return 8;
}
TARN_GUEST_FUNCTION(SoundOutRequestsTestUnhold);
float SoundOutRequestsTestQuery(uint32_t voice, uint32_t user) {
  g_sound_out_requests_ops.calls.push_back({kSoundOutOpQuery, voice, user, 0});
  return g_sound_out_requests_ops.query;
}
TARN_GUEST_FUNCTION(SoundOutRequestsTestQuery);
uint32_t SoundOutRequestsTestPoll(uint32_t voice, uint32_t user) {
  g_sound_out_requests_ops.calls.push_back({kSoundOutOpPoll, voice, user, 0});
  return g_sound_out_requests_ops.alive;
}
TARN_GUEST_FUNCTION(SoundOutRequestsTestPoll);
uint32_t SoundOutRequestsTestKeep(uint32_t user, uint32_t description) {
  g_sound_out_requests_ops.calls.push_back({kSoundOutOpKeepPending, user, description, 0});
  return g_sound_out_requests_ops.keep_pending;
}
TARN_GUEST_FUNCTION(SoundOutRequestsTestKeep);
// Unlike the keep-pending routine, this one gets the description first and the user second, and
// its description argument is an address inside the request, not the description itself.
uint32_t SoundOutRequestsTestSlot(uint32_t description, uint32_t user) {
  g_sound_out_requests_ops.calls.push_back({kSoundOutOpSlotChoice, description, user, 0});
  return g_sound_out_requests_ops.slot;
}
TARN_GUEST_FUNCTION(SoundOutRequestsTestSlot);

namespace {

using core::GuestRef;

// Each test gets its own scheduler, ops table and parameter set, but has to call Init with a
// budget and slot capacities before it creates requests.
class SoundOutRequestsTest : public test::CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    tarnbrumo_RegisterFunctions(&function_table());
    g_sound_out_requests_ops = {};
    scheduler_ = SoundHeapAlloc(sizeof(SoundOutScheduler));
    SoundOutSchedulerConstruct(scheduler_);
    ops_ = SoundHeapAlloc(sizeof(SoundOutVoiceOps));
    // The order must follow the operation codes, as the table is indexed by them. The last entry,
    // the slot choice, is left 0, which puts requests into slot 0.
    const uint32_t routines[] = {TARN_GUEST_ADDRESS(SoundOutRequestsTestCreate),
                                 TARN_GUEST_ADDRESS(SoundOutRequestsTestRelease),
                                 TARN_GUEST_ADDRESS(SoundOutRequestsTestUpdate),
                                 TARN_GUEST_ADDRESS(SoundOutRequestsTestHold),
                                 TARN_GUEST_ADDRESS(SoundOutRequestsTestUnhold),
                                 TARN_GUEST_ADDRESS(SoundOutRequestsTestQuery),
                                 TARN_GUEST_ADDRESS(SoundOutRequestsTestPoll),
                                 TARN_GUEST_ADDRESS(SoundOutRequestsTestKeep),
                                 0};
    for (uint32_t i = 0; i < kSoundOutVoiceOpCount; ++i) GuestRef<SoundOutVoiceOps>(ops_)[i] = routines[i];
    params_ = SoundHeapAlloc(sizeof(SoundItemSet));
    GuestRef<SoundItemSet>(params_) = {};
    GuestRef<SoundItemSet>(params_).class_table = kSoundItemTableClass;
  }
  void TearDown() override {
    SoundHeapSetFailureFilter({});
    // Destroying a request unlinks it, so the loop takes the head until the list is empty. This
    // comes first because it needs a scheduler that is still constructed.
    while (S().requests.head != 0) {
      SoundOutRequestDestroy(scheduler_, GuestRef<SoundListNode>(S().requests.head).payload);
    }
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    SoundOutSchedulerDestruct(scheduler_);
    SoundHeapFree(params_);
    SoundHeapFree(ops_);
    SoundHeapFree(scheduler_);
    CollectorTest::TearDown();
  }
  SoundOutScheduler& S() { return GuestRef<SoundOutScheduler>(scheduler_); }
  SoundOutVoiceRequest& R(uint32_t request) { return GuestRef<SoundOutVoiceRequest>(request); }
  // Binds the ops table with a budget and one capacity per slot. The array is freed straight after
  // the call, so the scheduler may not depend on it later. The extra 4 bytes keep the allocation
  // from being empty when there are no capacities, a case in which the bind answers 0.
  void Init(int32_t budget, const std::vector<int32_t>& capacities) {
    const uint32_t a = SoundHeapAlloc(uint32_t(capacities.size() * 4) + 4);
    for (uint32_t i = 0; i < capacities.size(); ++i) GuestRef<be<int32_t>>(a + 4 * i) = capacities[i];
    ASSERT_EQ(SoundOutSchedulerBindOps(scheduler_, ops_, budget, a, uint32_t(capacities.size())),
              capacities.empty() ? 0u : 1u);
    SoundHeapFree(a);
  }
  // Tests call this both before and after Init. The later call works only because the scheduler
  // reads the bound table itself and not a copy made at binding.
  void UseSlotChoice() { GuestRef<SoundOutVoiceOps>(ops_)[kSoundOutOpSlotChoice] = TARN_GUEST_ADDRESS(SoundOutRequestsTestSlot); }
  // Entry blocks with the given levels.
  uint32_t Entries(const std::vector<int32_t>& levels) {
    const uint32_t e = SoundHeapAlloc(uint32_t(levels.size()) * kSoundOutEntryBytes + 4);
    // Blocks lie kSoundOutEntryBytes apart. Each is cleared and then given only its level.
    for (uint32_t i = 0; i < levels.size(); ++i) {
      GuestRef<SoundPlayParams>(e + i * kSoundOutEntryBytes) = {};
      GuestRef<SoundPlayParams>(e + i * kSoundOutEntryBytes).level = levels[i];
    }
    blocks_.push_back(e);
    return e;
  }
  // Makes a request with one entry. The description is 0xD0 and the user 0x55 unless given, so the
  // recorded creations of such requests all show 0x55.
  uint32_t Create(int32_t priority, int32_t level = 0, uint32_t may_virtualise = 0, uint32_t user = 0x55) {
    return SoundOutRequestCreate(scheduler_, 0xD0, user, 1, Entries({level}), priority, may_virtualise, params_);
  }
  // Returns the requests from head to tail and checks the list on the way: each back link, the
  // tail and the count. An empty queue must have a tail of 0 as well.
  std::vector<uint32_t> Queue() {
    std::vector<uint32_t> out;
    uint32_t previous = 0;
    for (uint32_t n = S().requests.head; n != 0; n = GuestRef<SoundListNode>(n).next) {
      EXPECT_EQ(GuestRef<SoundListNode>(n).prev, previous);
      out.push_back(GuestRef<SoundListNode>(n).payload);
      previous = n;
    }
    EXPECT_EQ(S().requests.tail, previous);
    EXPECT_EQ(S().requests.count, out.size());
    return out;
  }
  // In the lists the tests compare with, 1 is voiced, 2 is pending and 3 is dropped.
  std::vector<uint32_t> States(const std::vector<uint32_t>& requests) {
    std::vector<uint32_t> out;
    for (const uint32_t r : requests) out.push_back(R(r).state);
    return out;
  }
  SoundOutRequestsTestOps& Ops() { return g_sound_out_requests_ops; }

  uint32_t scheduler_ = 0, ops_ = 0, params_ = 0;
  std::vector<uint32_t> blocks_;
};

TEST_F(SoundOutRequestsTest, ANewRequestIsPendingWithItsFieldsAndTheMinimumLevel) {
  Init(8, {8});
  const uint32_t r = SoundOutRequestCreate(scheduler_, 0xD0, 0x55, 2, Entries({-0xA0000, -0x140000}), 3, 1, params_);
  ASSERT_NE(r, kSoundOutRequestFailed);
  EXPECT_EQ(R(r).state, kSoundOutRequestPending);
  EXPECT_EQ(R(r).slot, 0u) << "no entry 8: slot 0";
  // The request keeps the lowest of its entries' levels, here the second one's, and starts from 0,
  // so a level above 0 never raises it.
  EXPECT_EQ(R(r).level, -0x140000);
  // Two entries still weigh 1. Tests that need another weight write the field after creation.
  EXPECT_EQ(R(r).weight, 1);
  EXPECT_EQ(R(r).priority, 3);
  EXPECT_EQ(R(r).user, 0x55u);
  EXPECT_EQ(R(r).description, 0xD0u);
  EXPECT_EQ(R(r).voice, kSoundOutNoVoice);
  EXPECT_EQ(R(r).params.class_table, kSoundItemTableClass);
  EXPECT_EQ(GuestRef<SoundPlayParams>(R(r).entries + kSoundOutEntryBytes).level, -0x140000);
  const uint32_t up = Create(3, 0x50000);
  EXPECT_EQ(R(up).level, 0) << "positive levels leave 0";
  EXPECT_EQ(Queue(), (std::vector<uint32_t>{up, r})) << "level decides between equal priorities";
}

TEST_F(SoundOutRequestsTest, PriorityLevelAndSequenceOrderTheQueue) {
  Init(8, {8});
  const uint32_t low = Create(1);
  const uint32_t high = Create(5);
  EXPECT_EQ(Queue(), (std::vector<uint32_t>{high, low}));
  const uint32_t newer = Create(5);
  EXPECT_EQ(Queue(), (std::vector<uint32_t>{newer, high, low})) << "a tie goes to the newer";
  const uint32_t quiet = Create(5, -0x10000);
  // This request is the newest of priority 5, but its lower level puts it behind its equals: level
  // is compared before age.
  EXPECT_EQ(Queue(), (std::vector<uint32_t>{newer, high, quiet, low}));
  const uint32_t lowest = Create(0);
  EXPECT_EQ(Queue(), (std::vector<uint32_t>{newer, high, quiet, low, lowest}))
      << "the request every queued one outranks goes last";
  const uint32_t top = Create(9);
  EXPECT_EQ(Queue().front(), top);
  // An update that lowers the level moves it behind its equals.
  SoundOutRequestUpdate(scheduler_, newer, Entries({-0x20000}), params_);
  // At -0x20000 the updated request falls behind the one at -0x10000, yet stays ahead of priority
  // 1, since priority is compared first.
  EXPECT_EQ(Queue(), (std::vector<uint32_t>{top, high, quiet, newer, low, lowest}));
}

TEST_F(SoundOutRequestsTest, TheSequenceCounterIsRenumberedAtItsLimit) {
  Init(8, {8});
  const uint32_t a = Create(1);
  const uint32_t b = Create(2);
  // The numbers are set by hand to reach the limit without making that many requests. Renumbering
  // takes 0x8000000 off each: 0x9000000 becomes 0x1000000, and 0x100 stops at 0 rather than going
  // negative. The new request gets the shift value, which keeps it newer than both.
  R(a).sequence = 0x9000000;
  R(b).sequence = 0x100;
  S().sequence = kSoundOutSequenceLimit;
  const uint32_t c = Create(0);
  EXPECT_EQ(R(a).sequence, 0x1000000);
  EXPECT_EQ(R(b).sequence, 0);
  EXPECT_EQ(R(c).sequence, int32_t(kSoundOutSequenceShift));
  EXPECT_EQ(S().sequence, kSoundOutSequenceShift + 1);
}

TEST_F(SoundOutRequestsTest, ASlotOutsideTheTableIsDroppedAtCreation) {
  Init(8, {8});
  UseSlotChoice();
  // The table has one slot, so only index 0 exists. Creation still returns a request, but one
  // already dropped, and the caller learns of it at the next poll.
  Ops().slot = 5;
  const uint32_t r = Create(1);
  ASSERT_NE(r, kSoundOutRequestFailed);
  EXPECT_EQ(R(r).state, kSoundOutRequestDropped);
  SoundOutSchedulerAllocate(scheduler_);
  EXPECT_TRUE(Ops().Ops(kSoundOutOpCreate).empty()) << "the pass never reads slot 5";
  EXPECT_EQ(SoundOutRequestPoll(scheduler_, r), 0u) << "the next poll destroys it";
  EXPECT_TRUE(Queue().empty());
  Ops().slot = 0;
  const uint32_t ok = Create(1);
  EXPECT_EQ(R(ok).state, kSoundOutRequestPending);
  EXPECT_EQ(Ops().calls.back().a, ok + uint32_t(offsetof(SoundOutVoiceRequest, description)))
      << "entry 8 is asked with the description word's address";
}

TEST_F(SoundOutRequestsTest, AllocationFailuresLeaveNothingBehind) {
  Init(8, {8});
  // The entries are allocated before the byte count is read and the filter set, so neither the
  // count nor the failure concerns them.
  const uint32_t entries = Entries({0});
  const uint32_t before = *g_sound_heap_bytes;
  // Only allocations of exactly one entry block fail. Others still succeed, so whatever the
  // creation had allocated by then must be given back for the byte count to match.
  SoundHeapSetFailureFilter([](uint32_t size) { return size == kSoundOutEntryBytes; });
  EXPECT_EQ(SoundOutRequestCreate(scheduler_, 0xD0, 1, 1, entries, 1, 0, params_), kSoundOutRequestFailed);
  SoundHeapSetFailureFilter({});
  EXPECT_TRUE(Queue().empty());
  EXPECT_EQ(*g_sound_heap_bytes, before);
  EXPECT_EQ(SoundOutRequestCreate(scheduler_, 0xD0, 1, 0x10000000, Entries({0}), 1, 0, params_),
            kSoundOutRequestFailed)
      << "a count whose block would wrap";
}

// Update, poll, stop, hold and query in each state; an answer of 0 means destroyed.
TEST_F(SoundOutRequestsTest, OperationsByState) {
  Init(8, {8});
  struct Case {
    const char* name;
    uint32_t state;
    uint32_t alive;
    uint32_t update, poll;
    bool destroyed;
  };
  // A voiced request depends on the ops routine's answer, while a pending one lives on without
  // asking. The new row answers 0 to both calls but stays in the queue, so the test destroys it
  // itself.
  const Case cases[] = {
      {"pending", kSoundOutRequestPending, 1, 1, 1, false},
      {"voiced and alive", kSoundOutRequestVoiced, 1, 1, 1, false},
      {"voiced, voice gone", kSoundOutRequestVoiced, 0, 0, 0, true},
      {"dropped", kSoundOutRequestDropped, 1, 0, 0, true},
      {"new", kSoundOutRequestNew, 1, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ops().alive = c.alive;
    for (const bool poll : {false, true}) {
      // Update and poll each get a fresh request, because the call before may have destroyed the
      // last one.
      const uint32_t r = Create(1);
      // State and voice are written directly, so no allocation pass is needed to reach each case.
      R(r).state = c.state;
      R(r).voice = 0x200;
      const uint32_t answer =
          poll ? SoundOutRequestPoll(scheduler_, r) : SoundOutRequestUpdate(scheduler_, r, Entries({-0x10000}), params_);
      EXPECT_EQ(answer, poll ? c.poll : c.update);
      EXPECT_EQ(Queue().empty(), c.destroyed);
      if (!c.destroyed) {
        if (!poll && c.update == 1) { EXPECT_EQ(R(r).level, -0x10000) << "the update took the new levels"; }
        SoundOutRequestDestroy(scheduler_, r);
      }
    }
  }
  Ops().calls.clear();
  const uint32_t r = Create(1);
  // Holding a request that has no voice only sets its held mark. The answer is 0, and the query
  // gives -1, a value the test routine does not return.
  EXPECT_EQ(SoundOutRequestHold(scheduler_, r), 0u);
  EXPECT_EQ(R(r).held, 1u);
  EXPECT_EQ(SoundOutRequestQueryFloat(scheduler_, r), -1.0f);
  EXPECT_TRUE(Ops().calls.empty()) << "no callback without a voice";
  // From here the request has a voice, so the same calls go through to the ops routines and return
  // their answers.
  R(r).state = kSoundOutRequestVoiced;
  R(r).voice = 0x300;
  EXPECT_EQ(SoundOutRequestHold(scheduler_, r), 7u);
  EXPECT_EQ(SoundOutRequestUnhold(scheduler_, r), 8u);
  EXPECT_EQ(R(r).held, 0u);
  EXPECT_EQ(SoundOutRequestQueryFloat(scheduler_, r), 0.5f);
  SoundOutRequestStop(scheduler_, r);
  ASSERT_FALSE(Ops().calls.empty());
  EXPECT_EQ(Ops().calls.back().op, uint32_t(kSoundOutOpRelease));
  EXPECT_EQ(Ops().calls.back().a, 0x300u);
  EXPECT_EQ(Ops().calls.back().c, 1u) << "stop releases at once";
  EXPECT_TRUE(Queue().empty());
  const uint32_t pending = Create(1);
  Ops().calls.clear();
  SoundOutRequestStop(scheduler_, pending);
  EXPECT_TRUE(Ops().calls.empty()) << "no release without a voice";
  EXPECT_TRUE(Queue().empty());
}

// Two requests of weight 2 use up the budget of 4 and the third would make 6. The lowest priority
// loses, and the keep-pending answer decides whether it waits or is dropped.
TEST_F(SoundOutRequestsTest, BudgetFourWithThreeRequestsOfWeightTwo) {
  for (const uint32_t keep : {1u, 0u}) {
    SCOPED_TRACE(keep);
    Init(4, {4});
    Ops() = {};
    Ops().keep_pending = keep;
    std::vector<uint32_t> rs = {Create(3), Create(2), Create(1)};
    // Creation gives weight 1, with which all three would fit.
    for (const uint32_t r : rs) R(r).weight = 2;
    SoundOutSchedulerAllocate(scheduler_);
    EXPECT_EQ(States(rs), (std::vector<uint32_t>{1, 1, keep ? 2u : 3u}));
    EXPECT_EQ(Ops().Ops(kSoundOutOpCreate), (std::vector<uint32_t>{0x55, 0x55}));
    // The question is put only for the request that lost.
    EXPECT_EQ(Ops().Ops(kSoundOutOpKeepPending).size(), 1u);
    EXPECT_TRUE(Ops().Ops(kSoundOutOpRelease).empty()) << "the third had no voice to release";
    // The slot counts weight, not voices: two voices of weight 2 make 4.
    EXPECT_EQ(GuestRef<SoundOutSlotEntry>(S().slots).used, 4);
    // The queue must be empty before the next turn, which binds the scheduler again and expects
    // only its own three requests.
    for (const uint32_t r : rs) SoundOutRequestDestroy(scheduler_, r);
  }
}

TEST_F(SoundOutRequestsTest, AQuietRequestThatMayVirtualiseGivesUpItsVoice) {
  Init(8, {8});
  struct Case {
    int32_t level;
    uint32_t may_virtualise;
    bool voiced_after;
  };
  const Case cases[] = {
      {kSoundOutQuietLevel, 1, false},     // exactly the threshold is quiet
      {kSoundOutQuietLevel + 1, 1, true},  // just above it is not
      {kSoundOutQuietLevel - 0x10000, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    Ops() = {};
    // Created at level 0 so that the first pass gives it a voice. The level is lowered only
    // afterwards, as the test is about losing a voice and not about failing to get one.
    const uint32_t r = Create(1, 0, c.may_virtualise);
    R(r).weight = 2;
    SoundOutSchedulerAllocate(scheduler_);
    ASSERT_EQ(R(r).state, kSoundOutRequestVoiced);
    SoundOutRequestUpdate(scheduler_, r, Entries({c.level}), params_);
    SoundOutSchedulerAllocate(scheduler_);
    EXPECT_EQ(R(r).state, c.voiced_after ? kSoundOutRequestVoiced : kSoundOutRequestPending);
    if (!c.voiced_after) {
      ASSERT_EQ(Ops().Ops(kSoundOutOpRelease).size(), 1u);
      EXPECT_EQ(Ops().calls.back().op, uint32_t(kSoundOutOpRelease)) << "not recreated while quiet";
      EXPECT_EQ(Ops().calls.back().c, 0u) << "kept pending: not released at once";
    }
    // One creation in every case: a voice that stays is not made again by the second pass, and one
    // given up is not replaced.
    EXPECT_EQ(Ops().Ops(kSoundOutOpCreate).size(), 1u);
    SoundOutRequestDestroy(scheduler_, r);
  }
}

// Both requests weigh 2 against a budget of 2, so only one can have a voice. While held, the
// higher one is passed over and uses no budget; once unheld, it takes the voice back by priority.
TEST_F(SoundOutRequestsTest, AHeldRequestGetsNoVoiceAndDoesNotCount) {
  Init(2, {2});
  const uint32_t held = Create(5);
  const uint32_t next = Create(1);
  R(held).weight = 2;
  R(next).weight = 2;
  SoundOutRequestHold(scheduler_, held);
  SoundOutSchedulerAllocate(scheduler_);
  EXPECT_EQ(States({held, next}), (std::vector<uint32_t>{2, 1})) << "the held one takes none of pass 2's budget";
  SoundOutRequestUnhold(scheduler_, held);
  SoundOutSchedulerAllocate(scheduler_);
  EXPECT_EQ(States({held, next}), (std::vector<uint32_t>{1, 2})) << "unheld, it pushes the lower one out";
  ASSERT_EQ(Ops().Ops(kSoundOutOpRelease).size(), 1u);
  // The creation is the last call, so the lower request's voice was released before the new one
  // was made. The two never exist side by side.
  EXPECT_EQ(Ops().calls.back().op, uint32_t(kSoundOutOpCreate));
}

// With a budget of 3, the first request leaves 1. The next needs 2 and does not fit. The last
// needs only 1 and would, but it may not overtake the heavier request ahead of it.
TEST_F(SoundOutRequestsTest, PassTwoStopsAtTheFirstRequestOverBudget) {
  Init(3, {3});
  const uint32_t a = Create(3);
  const uint32_t heavy = Create(2);
  const uint32_t light = Create(1);
  R(a).weight = 2;
  R(heavy).weight = 2;
  R(light).weight = 1;
  SoundOutSchedulerAllocate(scheduler_);
  EXPECT_EQ(States({a, heavy, light}), (std::vector<uint32_t>{1, 2, 2}))
      << "pass 1 lets the light one count, pass 2 never reaches it";
  EXPECT_EQ(Ops().Ops(kSoundOutOpCreate).size(), 1u);
}

TEST_F(SoundOutRequestsTest, SlotCapacityAndRefusedVoices) {
  UseSlotChoice();
  Init(8, {1, 4});
  // The slot is chosen when a request is created, so the scripted answer is changed between
  // creations: the first two go to slot 0 and the third to slot 1.
  Ops().slot = 0;
  const uint32_t a = Create(3);
  const uint32_t b = Create(2);
  Ops().slot = 1;
  const uint32_t c = Create(1);
  SoundOutSchedulerAllocate(scheduler_);
  // A full slot stops only its own requests. This differs from the budget, where the first request
  // that does not fit ends the pass.
  EXPECT_EQ(States({a, b, c}), (std::vector<uint32_t>{1, 2, 1})) << "slot 0 holds one; the pass goes on";
  Ops().refuse_create = true;
  // It goes to slot 1, which holds 1 of 4, and the budget has room too, so only the refused
  // creation can be why it is dropped. A refusal does not leave a request pending.
  const uint32_t d = Create(0);
  SoundOutSchedulerAllocate(scheduler_);
  EXPECT_EQ(R(d).state, kSoundOutRequestDropped);
}

TEST_F(SoundOutRequestsTest, ThePassDoesNotRunWithoutASlotTable) {
  Init(8, {8});
  const uint32_t r = Create(1);
  // Shutdown leaves the request in the queue, but the pass that follows neither gives it a voice
  // nor changes its state.
  SoundOutSchedulerShutdown(scheduler_);
  SoundOutSchedulerAllocate(scheduler_);
  EXPECT_EQ(R(r).state, kSoundOutRequestPending);
  EXPECT_TRUE(Ops().Ops(kSoundOutOpCreate).empty());
  SoundOutRequestDestroy(scheduler_, r);
  Init(8, {});  // count 0 leaves no table
  EXPECT_EQ(S().slots, 0u);
  // With no slots at all even slot 0 lies outside the table, so the request is dropped on
  // creation, like one whose chosen slot does not exist.
  const uint32_t late = Create(1);
  EXPECT_EQ(R(late).state, kSoundOutRequestDropped) << "no slot to give it";
  SoundOutSchedulerAllocate(scheduler_);
  EXPECT_TRUE(Ops().Ops(kSoundOutOpCreate).empty());
}

}  // namespace
}  // namespace tarn::sound
