// The physics lock array: thread slots, timed holds, EnterLockArray, and readers against the writer
// on real threads (for the thread sanitizer to judge as well).
#include "game/physics/physics_locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <latch>
#include <semaphore>
#include <set>
#include <thread>
#include <vector>

#include "game/physics/physics_system.h"
#include "orvix/console/critical_section.h"
#include "orvix/console/performance_counter.h"
#include "orvix/physics/kit.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::physics {
namespace {

using app::PhysicsLockRecord;
using orvix::be;

class PhysicsLocksTest : public test::GameObjectTest {
 protected:
  void SetUp() override {
    GameObjectTest::SetUp();
    for (uint32_t slot = 0; slot < kPhysicsThreadSlots; ++slot) {
      orvix::console::RtlInitializeCriticalSection(Lock(slot));
      Record(slot).timing = 0;
      Record(slot).held_time = 0;
      Record(slot).enter_time = 0;
    }
    orvix::physics::KitReset();
    system_ = NewZeroed(sizeof(PhysicsSystem));
    System().scene = 0x5CE0;
    counter_ = NewZeroed(8);
  }
  PhysicsLockRecord& Record(uint32_t slot) { return At<PhysicsLockRecord>(PhysicsLockRecordAddress(slot)); }
  uint32_t Lock(uint32_t slot) { return PhysicsLockRecordAddress(slot) + uint32_t(offsetof(PhysicsLockRecord, lock)); }
  orvix::console::GuestCriticalSection& Section(uint32_t slot) { return At<orvix::console::GuestCriticalSection>(Lock(slot)); }
  PhysicsSystem& System() { return At<PhysicsSystem>(system_); }
  uint64_t Now() {
    orvix::console::GuestQueryPerformanceCounter(counter_);
    return At<be<uint64_t>>(counter_);
  }
  // Every lock's {lock count, recursion count}.
  std::vector<std::pair<int32_t, int32_t>> LockStates() {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (uint32_t slot = 0; slot < kPhysicsThreadSlots; ++slot) out.push_back({Section(slot).lock_count, Section(slot).recursion_count});
    return out;
  }
  static std::vector<std::pair<int32_t, int32_t>> AllFree() { return std::vector<std::pair<int32_t, int32_t>>(6, {-1, 0}); }
  size_t Fetches() {
    size_t n = 0;
    for (const orvix::physics::KitCall& c : orvix::physics::KitCalls()) n += std::string_view(c.call) == "SceneFetchResults";
    return n;
  }

  uint32_t system_ = 0;
  uint32_t counter_ = 0;
};

TEST_F(PhysicsLocksTest, EachLiveThreadHasASlotOfItsOwnAndKeepsIt) {
  const uint32_t mine = PhysicsThreadSlot();
  ASSERT_LT(mine, kPhysicsThreadSlots);
  EXPECT_EQ(PhysicsThreadSlot(), mine);
  // With this thread, five more fill the six slots; a seventh live thread shares one (a failed
  // check). Each thread takes its slot before the next starts, and all stay alive until the end.
  constexpr uint32_t kOthers = kPhysicsThreadSlots;
  std::vector<uint32_t> slots(kOthers), again(kOthers);
  std::counting_semaphore<kOthers> taken(0);
  std::latch release(1);
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < kOthers; ++t) {
    threads.emplace_back([&, t] {
      slots[t] = PhysicsThreadSlot();
      again[t] = PhysicsThreadSlot();
      taken.release();
      release.wait();
    });
    taken.acquire();
  }
  release.count_down();
  for (std::thread& t : threads) t.join();
  std::set<uint32_t> owned{mine};
  for (uint32_t t = 0; t < kOthers; ++t) {
    EXPECT_LT(slots[t], kPhysicsThreadSlots);
    EXPECT_EQ(again[t], slots[t]) << "kept";
    if (t + 1 < kOthers) owned.insert(slots[t]);
  }
  EXPECT_EQ(owned.size(), kPhysicsThreadSlots) << "six live threads, six slots";

  // Ended threads gave theirs back: a new thread takes the lowest free one.
  uint32_t next = kPhysicsThreadSlots;
  std::thread([&] { next = PhysicsThreadSlot(); }).join();
  EXPECT_EQ(next, mine == 0 ? 1u : 0u);
}

TEST_F(PhysicsLocksTest, ATimedHoldAddsItsLengthWhenTheRecordIsTiming) {
  constexpr uint64_t kWrap = uint64_t(1) << 32;
  struct Case {
    const char* name;
    uint8_t timing, timed;
    uint32_t held;        // before
    uint64_t ticks;       // the hold's length, given by moving the enter time back
    bool adds;
    uint32_t expected;    // held + ticks, modulo 2^32
  } cases[] = {
      {"timing and timed", 1, 1, 5, 1000, true, 1005},
      {"a hold longer than 32 bits adds its low bits", 1, 1, 0, kWrap + 1000, true, 1000},
      {"the held time wraps", 1, 1, 0xFFFFFF00, 1000, true, 0x2E8},
      {"the record not timing", 0, 1, 5, 1000, false, 5},
      {"an untimed hold", 1, 0, 5, 1000, false, 5},
  };
  const uint32_t record = PhysicsLockRecordAddress(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record(2).timing = c.timing;
    Record(2).held_time = c.held;
    Record(2).enter_time = 0x1234;
    const uint64_t before = Now();
    TimedLockEnter(record, c.timed);
    EXPECT_EQ(Section(2).recursion_count, 1);
    const uint64_t entered = Record(2).enter_time;
    if (!c.adds) {
      EXPECT_EQ(entered, 0x1234u) << "the enter time is left alone";
    } else {
      EXPECT_GE(entered, before);
      Record(2).enter_time = entered - c.ticks;
    }
    const uint64_t left_before = Now();
    TimedLockLeave(record, c.timed);
    const uint64_t left_after = Now();
    EXPECT_EQ(Section(2).recursion_count, 0);
    if (!c.adds) {
      EXPECT_EQ(Record(2).held_time, c.expected);
      EXPECT_EQ(Record(2).enter_time, 0x1234u);
      continue;
    }
    // The leave read the counter between left_before and left_after.
    const uint32_t extra = Record(2).held_time - c.expected;
    EXPECT_GE(extra, uint32_t(left_before - entered));
    EXPECT_LE(extra, uint32_t(left_after - entered));
    EXPECT_EQ(Record(2).enter_time, entered - c.ticks) << "the enter time stays the enter's";
  }
}

TEST_F(PhysicsLocksTest, EnterLockArrayFetchesOnlyARunningStepAndLeavesTheLocksAsItFoundThem) {
  EnterLockArray(system_);
  EXPECT_EQ(Fetches(), 0u) << "no step running";
  EXPECT_EQ(LockStates(), AllFree());
  EnterLockArray(0);
  EXPECT_EQ(Fetches(), 0u);

  System().simulation_running = 1;
  EnterLockArray(system_);
  EXPECT_EQ(System().simulation_running, 0);
  const std::vector<orvix::physics::KitCall> calls = orvix::physics::KitCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_STREQ(calls[0].call, "SceneFetchResults");
  EXPECT_EQ(calls[0].object, 0x5CE0u);
  EXPECT_EQ(calls[0].args, (std::vector<double>{orvix::physics::kKitRigidBodyFinished, 1}));
  EXPECT_EQ(LockStates(), AllFree());

  // Called by a thread that holds all six (the step completion) or its own slot's (a reader).
  PhysicsLocksEnterAll();
  const auto held = LockStates();
  for (const auto& [lock_count, recursion] : held) EXPECT_EQ(recursion, 1);
  System().simulation_running = 1;
  EnterLockArray(system_);
  EXPECT_EQ(LockStates(), held);
  PhysicsLocksLeaveAll();
  EXPECT_EQ(LockStates(), AllFree());

  const uint32_t mine = PhysicsLockRecordAddress(PhysicsThreadSlot());
  TimedLockEnter(mine, 1);
  System().simulation_running = 1;
  EnterLockArray(system_);
  EXPECT_EQ(System().simulation_running, 0);
  TimedLockLeave(mine, 1);
  EXPECT_EQ(LockStates(), AllFree());
  EXPECT_EQ(Fetches(), 3u);
}

TEST_F(PhysicsLocksTest, ReadersOnTheirSlotsNeverSeeTheWritersWorkHalfDone) {
  constexpr uint32_t kReaders = kPhysicsThreadSlots - 1;  // and this thread, the writer
  constexpr uint32_t kReads = 2000;
  constexpr uint32_t kSteps = 200;
  for (uint32_t slot = 0; slot < kPhysicsThreadSlots; ++slot) Record(slot).timing = 1;
  PhysicsThreadSlot();
  // What the writer changes under all six locks and the readers read under their own: no atomics,
  // so that a missing lock is a data race as well as a torn pair.
  uint64_t scene[2] = {0, 0};
  uint32_t reads[kPhysicsThreadSlots] = {};
  std::atomic<uint32_t> torn{0};
  std::barrier start(kReaders + 1);
  std::vector<std::thread> readers;
  for (uint32_t r = 0; r < kReaders; ++r) {
    readers.emplace_back([&] {
      start.arrive_and_wait();
      for (uint32_t i = 0; i < kReads; ++i) {
        const uint32_t record = PhysicsLockRecordAddress(PhysicsThreadSlot());
        TimedLockEnter(record, 1);
        const uint32_t slot = PhysicsThreadSlot();
        if (scene[0] != scene[1]) ++torn;  // guarded by the slot's lock like reads[slot]
        ++reads[slot];
        TimedLockLeave(PhysicsLockRecordAddress(slot), 1);
      }
    });
  }
  start.arrive_and_wait();
  for (uint32_t step = 0; step < kSteps; ++step) {
    PhysicsLocksEnterAll();
    ++scene[0];
    System().simulation_running = 1;
    EnterLockArray(system_);
    ++scene[1];
    PhysicsLocksLeaveAll();
    std::this_thread::yield();
  }
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0u);
  uint32_t total = 0;
  for (uint32_t n : reads) total += n;
  EXPECT_EQ(total, kReaders * kReads);
  EXPECT_EQ(scene[1], kSteps);
  EXPECT_EQ(System().simulation_running, 0);
  EXPECT_EQ(Fetches(), kSteps);
  EXPECT_EQ(LockStates(), AllFree());
}

}  // namespace
}  // namespace tarn::physics
