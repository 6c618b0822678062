// The voice scheduler's record: its init against a callback table (entry 8 optional, entry 7
// not), the slot table (one slot of the budget, a change refused while requests are queued,
// tables it cannot read, keep or allocate), the shutdown and the exit-time destruction (which
// frees the slot table, never the initialised word), and the front and insert-before list
// operations with a failed node.
#include "game/sound/output/sound_out_scheduler.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/sound_engine_globals.h"
#include "tests/support/heap_fixture.h"

namespace tarn::sound {
namespace {

using core::GuestRef;

// Each test gets a constructed, uninitialised scheduler and a callback table of its own on the
// sound heap. Leaks are found by counting bytes: base_bytes_ is taken once those two blocks exist,
// so whatever lies above it belongs to the scheduler or to blocks_.
class SoundOutSchedulerTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    *g_sound_heap_bytes = 0;
    scheduler_ = SoundHeapAlloc(sizeof(SoundOutScheduler));
    SoundOutSchedulerConstruct(scheduler_);
    ops_ = SoundHeapAlloc(sizeof(SoundOutVoiceOps));
    // Init looks for zero entries, so each entry starts non-zero, and a test zeroes one to make it
    // missing.
    for (uint32_t i = 0; i < kSoundOutVoiceOpCount; ++i) GuestRef<SoundOutVoiceOps>(ops_)[i] = 0x825C7000 + 4 * i;
    base_bytes_ = *g_sound_heap_bytes;
  }
  void TearDown() override {
    SoundHeapSetFailureFilter({});
    // The destruction comes before the count is compared, and the fixture's own two blocks are
    // freed after it, since base_bytes_ includes them. Input blocks are not freed here: a test
    // that used Capacities or Word has to call FreeBlocks first, or the comparison fails.
    SoundOutSchedulerDestruct(scheduler_);
    EXPECT_EQ(*g_sound_heap_bytes, base_bytes_) << "the scheduler gave back all it held";
    SoundHeapFree(ops_);
    SoundHeapFree(scheduler_);
    GameHeapTest::TearDown();
  }
  SoundOutScheduler& S() { return GuestRef<SoundOutScheduler>(scheduler_); }
  uint32_t List() { return scheduler_ + uint32_t(offsetof(SoundOutScheduler, requests)); }
  // Reads entry i of the guest table, 8 bytes apart, so entry 2 is at slots + 16. Nothing is
  // checked: slots must be non-zero and i below slot_count.
  int32_t Capacity(uint32_t i) { return GuestRef<SoundOutSlotEntry>(S().slots + 8 * i).capacity; }
  // Lays the values out as big-endian 32-bit words, the form SoundOutSchedulerSetSlots reads. The
  // block counts towards the heap bytes until FreeBlocks: three values add 12.
  uint32_t Capacities(const std::vector<int32_t>& values) {
    const uint32_t a = SoundHeapAlloc(uint32_t(values.size() * 4));
    for (uint32_t i = 0; i < values.size(); ++i) GuestRef<be<int32_t>>(a + 4 * i) = values[i];
    blocks_.push_back(a);
    return a;
  }
  // The payloads from head to tail, checking every back link on the way.
  std::vector<uint32_t> Payloads() {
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
  // SoundOutListPushFront and SoundOutListInsertBefore take the address of the payload word, while
  // SoundListAppendB takes the payload itself. This makes the addressed word for the first two.
  uint32_t Word(uint32_t value) {
    const uint32_t w = SoundHeapAlloc(4);
    GuestRef<be<uint32_t>>(w) = value;
    blocks_.push_back(w);
    return w;
  }
  void FreeBlocks() {
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    blocks_.clear();
  }

  uint32_t scheduler_ = 0, ops_ = 0, base_bytes_ = 0;
  std::vector<uint32_t> blocks_;
};

TEST_F(SoundOutSchedulerTest, InitGivesOneSlotOfTheBudgetAndNeedsEntriesZeroToSeven) {
  // The entry stays zero for the rest of the test, so the refusals below come from the entry named
  // in the loop.
  GuestRef<SoundOutVoiceOps>(ops_)[kSoundOutOpSlotChoice] = 0;
  ASSERT_EQ(SoundOutSchedulerInit(scheduler_, ops_, 24), 1u) << "entry 8 is optional";
  EXPECT_EQ(S().initialised, 1u);
  EXPECT_EQ(S().ops, ops_);
  EXPECT_EQ(S().budget, 24);
  ASSERT_EQ(S().slot_count, 1u);
  EXPECT_EQ(Capacity(0), 24);
  EXPECT_EQ(*g_sound_heap_bytes, base_bytes_ + 8) << "the slot table only";

  // The first, a middle and the last of the required entries. Each round starts from a fresh
  // record and puts its entry back at the end, so exactly one required entry is missing at a time.
  for (const uint32_t missing : {0u, 3u, 7u}) {
    SoundOutSchedulerDestruct(scheduler_);
    SoundOutSchedulerConstruct(scheduler_);
    const uint32_t kept = GuestRef<SoundOutVoiceOps>(ops_)[missing];
    GuestRef<SoundOutVoiceOps>(ops_)[missing] = 0;
    EXPECT_EQ(SoundOutSchedulerInit(scheduler_, ops_, 24), 0u) << "entry " << missing;
    EXPECT_EQ(S().initialised, 0u);
    EXPECT_EQ(S().ops, 0u) << "nothing is stored";
    EXPECT_EQ(S().slots, 0u);
    GuestRef<SoundOutVoiceOps>(ops_)[missing] = kept;
  }
  EXPECT_EQ(SoundOutSchedulerInit(scheduler_, 0, 24), 0u) << "no table at all";
}

TEST_F(SoundOutSchedulerTest, SlotsChangeOnlyWhileNoRequestIsQueued) {
  ASSERT_EQ(SoundOutSchedulerInit(scheduler_, ops_, 24), 1u);
  // The capacities add up to 12 against a budget of 10 and are still accepted: the sum is not held
  // to the budget.
  ASSERT_EQ(SoundOutSchedulerSetSlots(scheduler_, 10, Capacities({4, 6, 2}), 3), 1u);
  EXPECT_EQ(S().budget, 10);
  ASSERT_EQ(S().slot_count, 3u);
  EXPECT_EQ(Capacity(0), 4);
  EXPECT_EQ(Capacity(2), 2);
  // Three entries of 8 bytes make 24, and the input block, still held, makes 12. A one-slot table
  // left behind would add 8 more.
  EXPECT_EQ(*g_sound_heap_bytes, base_bytes_ + 24 + 12) << "the old table was freed";

  const uint32_t table = S().slots;
  ASSERT_NE(SoundListAppendB(List(), 0x1234), 0u);
  EXPECT_EQ(SoundOutSchedulerSetSlots(scheduler_, 5, Capacities({1}), 1), 0u) << "a request is queued";
  EXPECT_EQ(S().slots, table);
  EXPECT_EQ(S().slot_count, 3u);
  EXPECT_EQ(S().budget, 10);
  // The queue is emptied so that the refusals below are due to their arguments and not to a
  // waiting request.
  SoundListFreeAll(List());

  // Tables it cannot read or keep leave the old one.
  EXPECT_EQ(SoundOutSchedulerSetSlots(scheduler_, 5, 0, 1), 0u);
  // Eight words are 32 bytes, and 0xFFFFFFF0 + 0x20 is 0x100000010, beyond a 32-bit address.
  EXPECT_EQ(SoundOutSchedulerSetSlots(scheduler_, 5, 0xFFFFFFF0, 8), 0u) << "wraps past the top";
  EXPECT_EQ(SoundOutSchedulerSetSlots(scheduler_, 5, Capacities(std::vector<int32_t>(65, 1)), 65), 0u);
  EXPECT_EQ(S().slots, table);
  EXPECT_EQ(S().budget, 10);
  FreeBlocks();
}

TEST_F(SoundOutSchedulerTest, WithoutASlotTableTheCallbacksStay) {
  ASSERT_EQ(SoundOutSchedulerInit(scheduler_, ops_, 24), 1u);
  // Unlike the refusals that keep the old table, a count of 0 returns 0 and still drops it.
  EXPECT_EQ(SoundOutSchedulerSetSlots(scheduler_, 7, Capacities({}), 0), 0u) << "count 0 allocates nothing";
  EXPECT_EQ(S().slots, 0u);
  EXPECT_EQ(S().slot_count, 0u);
  EXPECT_EQ(S().budget, 24) << "the budget changes only with a table";
  // A later valid call sets a table again without another init.
  ASSERT_EQ(SoundOutSchedulerSetSlots(scheduler_, 7, Capacities({3, 4}), 2), 1u);

  // Only a request of 24 bytes fails, the size of a three-entry table. The 12-byte input block
  // made by Capacities while the filter is set still succeeds.
  SoundHeapSetFailureFilter([](uint32_t size) { return size == 3 * sizeof(SoundOutSlotEntry); });
  EXPECT_EQ(SoundOutSchedulerSetSlots(scheduler_, 9, Capacities({1, 2, 3}), 3), 0u);
  SoundHeapSetFailureFilter({});
  // The two-slot table is gone as well: a failed allocation leaves no table rather than the old
  // one.
  EXPECT_EQ(S().slots, 0u);
  EXPECT_EQ(S().slot_count, 0u);
  EXPECT_EQ(S().initialised, 1u);
  EXPECT_EQ(S().ops, ops_);
  FreeBlocks();
}

TEST_F(SoundOutSchedulerTest, ShutdownAndDestructionFreeTheSlotTableAndNotWordZero) {
  ASSERT_EQ(SoundOutSchedulerInit(scheduler_, ops_, 24), 1u);
  ASSERT_NE(SoundListAppendB(List(), 0x1234), 0u);
  SoundOutSchedulerShutdown(scheduler_);
  EXPECT_EQ(S().initialised, 0u);
  EXPECT_EQ(S().slots, 0u);
  EXPECT_EQ(S().requests.count, 1u) << "the requests stay queued";
  SoundOutSchedulerShutdown(scheduler_);  // not initialised: nothing
  EXPECT_EQ(*g_sound_heap_bytes, base_bytes_ + sizeof(SoundListNode));

  // Init sets up a slot table too, so a queued request refuses it just as it refuses
  // SoundOutSchedulerSetSlots.
  EXPECT_EQ(SoundOutSchedulerInit(scheduler_, ops_, 24), 0u) << "its requests are still queued";
  EXPECT_EQ(S().slots, 0u);

  // The exit routine: the slot table when initialised, every node, and word 0 left as a flag.
  SoundListFreeAll(List());
  ASSERT_NE(SoundListAppendB(List(), 0x1234), 0u);
  // Only the count is cleared; head and tail still link the node. It goes back to 1 before the
  // destruction, so the list is consistent again when its nodes are freed.
  S().requests.count = 0;  // a table can be set, the node stays for the destruction to free
  ASSERT_EQ(SoundOutSchedulerInit(scheduler_, ops_, 24), 1u);
  S().requests.count = 1;
  ASSERT_EQ(S().initialised, 1u);
  SoundOutSchedulerDestruct(scheduler_);
  EXPECT_EQ(S().initialised, 0u);
  EXPECT_EQ(S().slots, 0u);
  EXPECT_EQ(S().requests.head, 0u);
  EXPECT_EQ(S().requests.count, 0u);
  EXPECT_EQ(*g_sound_heap_bytes, base_bytes_);

  // The manager's own exit routine runs the same destruction on the embedded record.
  const uint32_t embedded = SoundEngineManagerRecordAddress() + uint32_t(offsetof(SoundEngineManager, scheduler));
  SoundOutSchedulerConstruct(embedded);
  ASSERT_EQ(SoundOutSchedulerInit(embedded, ops_, 4), 1u);
  SoundOutSchedulerDestruct(embedded);
  EXPECT_EQ(*g_sound_heap_bytes, base_bytes_);
}

TEST_F(SoundOutSchedulerTest, NodesGoInFrontAndBeforeAGivenNode) {
  const uint32_t a = SoundOutListPushFront(List(), Word(0xA));
  ASSERT_NE(a, 0u);
  EXPECT_EQ(Payloads(), (std::vector<uint32_t>{0xA})) << "the first node is also the last";
  const uint32_t b = SoundOutListInsertBefore(List(), a, Word(0xB));
  ASSERT_NE(b, 0u);
  EXPECT_EQ(S().requests.head, b) << "inserted before the first node, it is first";
  EXPECT_EQ(GuestRef<SoundListNode>(a).prev, b);
  // Inserting before a node that is not the head must join both neighbours: c lands between b and
  // a, and Payloads checks the back links.
  const uint32_t c = SoundOutListInsertBefore(List(), a, Word(0xC));
  EXPECT_EQ(Payloads(), (std::vector<uint32_t>{0xB, 0xC, 0xA}));
  ASSERT_NE(SoundOutListInsertBefore(List(), 0, Word(0xD)), 0u) << "no node: the front";
  ASSERT_NE(SoundListAppendB(List(), 0xE), 0u);
  EXPECT_EQ(Payloads(), (std::vector<uint32_t>{0xD, 0xB, 0xC, 0xA, 0xE}));

  // Only node-sized requests fail, so the 4-byte blocks from Word are still made and the failure
  // is the node's own.
  SoundHeapSetFailureFilter([](uint32_t size) { return size == sizeof(SoundListNode); });
  EXPECT_EQ(SoundOutListInsertBefore(List(), c, Word(0xF)), 0u);
  EXPECT_EQ(SoundOutListPushFront(List(), Word(0xF)), 0u);
  SoundHeapSetFailureFilter({});
  EXPECT_EQ(Payloads(), (std::vector<uint32_t>{0xD, 0xB, 0xC, 0xA, 0xE})) << "unchanged";
  // Unlinking also frees the node: SoundListFreeAll can no longer reach c, yet the byte count has
  // to return to its base in TearDown.
  SoundListUnlink(List(), c);
  EXPECT_EQ(Payloads(), (std::vector<uint32_t>{0xD, 0xB, 0xA, 0xE}));
  SoundListFreeAll(List());
  FreeBlocks();
}

}  // namespace
}  // namespace tarn::sound
