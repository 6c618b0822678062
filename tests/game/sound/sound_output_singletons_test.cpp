// The output layer's records for the whole program: the thread slots and the engine id registry
// with their getters and exit routines, and the tree and array record destructors they share with
// the engine.
#include <gtest/gtest.h>

#include <vector>

#include "game/sound/output/sound_engine_ids.h"
#include "game/sound/output/sound_output_shared.h"
#include "game/sound/output/sound_thread_slots.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/xstart.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::sound {
namespace {

// Fixture whose byte counter doubles as a leak check: SetUp zeroes it, and TearDown expects zero
// once the exit routines have run. Records made by Record come from the console's own allocator
// and do not show in that count, so tests can compare Bytes() with exact sums of engine heap
// blocks.
class SoundOutputSingletonsTest : public test::GuestKernelTest {
 protected:
  template <typename T>
  T& At(uint32_t address) {
    return *memory().At<T>(address);
  }
  void SetUp() override {
    GuestKernelTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so it has to be checked
    // here before guest memory is touched.
    if (HasFatalFailure()) return;
    // Runs before the counter is zeroed, because the routines can give engine heap bytes back and
    // would otherwise take the count below zero.
    orvix::console::GuestRunExitRoutines();  // what earlier set-ups registered
    *g_sound_heap_bytes = 0;
  }
  void TearDown() override {
    // The filter is not tied to the fixture object, so it is cleared here even if a test ends
    // early; left on, it would make allocations fail in later tests.
    SoundHeapSetFailureFilter({});
    // The registry's storage is released by its exit routine, so this has to come before the byte
    // check.
    orvix::console::GuestRunExitRoutines();
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "every engine heap byte went back";
    GuestKernelTest::TearDown();
  }
  uint32_t Record(uint32_t size) {
    const uint32_t r = orvix::console::GuestMalloc(size);
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_NE(r, 0u);
    orvix::console::GuestMemset(r, 0, size);
    return r;
  }
  SoundOutThreadSlots& Slots(uint32_t slots) { return At<SoundOutThreadSlots>(slots); }
  SoundDynArray& Entries(uint32_t registry) { return At<SoundOutIdRegistry>(registry).array; }
  // A 12-byte description whose first byte is key.
  uint32_t Description(uint8_t key, uint32_t word) {
    const uint32_t d = Record(sizeof(orvix::console::AudioDescription));
    // The second word is one more than the first, so Description(7, 0x100) holds 0x100 and 0x101
    // and a copy that drops or swaps a word is noticed.
    At<orvix::console::AudioDescription>(d) = {key, {0, 0, 0}, {word, word + 1}};
    return d;
  }
  uint32_t Bytes() { return *g_sound_heap_bytes; }
};

TEST_F(SoundOutputSingletonsTest, ThreadSlotsKeepTwoSlotsAndIgnoreOthers) {
  const uint32_t slots = Record(sizeof(SoundOutThreadSlots) + 4);
  At<be<uint32_t>>(slots + 16) = 0xA5A5A5A5;  // a word just past the record
  SoundOutThreadSlotsInit(slots);
  // Slot 2 is the first index past the end and 0xFFFFFFFF is minus one as an unsigned value; both
  // must take the default path.
  for (const uint32_t slot : {0u, 1u, 2u, 0xFFFFFFFFu}) {
    EXPECT_EQ(SoundOutThreadSlotProcessor(slots, slot), kSoundThreadDefaultProcessor) << slot;
  }
  // Until now each slot answers the default, so a stored value and the fallback look alike. A 2 in
  // slot 1 tells them apart.
  Slots(slots).processor[1] = 2;
  EXPECT_EQ(SoundOutThreadSlotProcessor(slots, 1), 2u);
  EXPECT_EQ(SoundOutThreadSlotProcessor(slots, 2), kSoundThreadDefaultProcessor);

  // Setting a slot that does not exist must change neither flag nor the guard word behind the
  // record.
  SoundOutThreadSlotSetRunning(slots, 2);
  SoundOutThreadSlotSetRunning(slots, 0xFFFFFFFF);
  EXPECT_EQ(Slots(slots).running[0], 0u);
  EXPECT_EQ(Slots(slots).running[1], 0u);
  EXPECT_EQ(At<be<uint32_t>>(slots + 16), 0xA5A5A5A5u);

  SoundOutThreadSlotSetRunning(slots, 1);
  EXPECT_EQ(Slots(slots).running[0], 0u);
  EXPECT_EQ(Slots(slots).running[1], 1u);
  SoundOutThreadSlotSetRunning(slots, 0);
  // Both flags are 1 at this point, so a clear that wrongly hit a real slot would show as a 0.
  SoundOutThreadSlotClearRunning(slots, 2);
  EXPECT_EQ(Slots(slots).running[0], 1u);
  EXPECT_EQ(Slots(slots).running[1], 1u);
  SoundOutThreadSlotClearRunning(slots, 1);
  EXPECT_EQ(Slots(slots).running[0], 1u);
  EXPECT_EQ(Slots(slots).running[1], 0u);
  SoundOutThreadSlotClearRunning(slots, 0);
  EXPECT_EQ(Slots(slots).running[0], 0u);
}

TEST_F(SoundOutputSingletonsTest, TheGettersMakeTheirRecordsOnceAndOnlyOnce) {
  const uint32_t slots = SoundOutputSharedGet();
  EXPECT_EQ(slots, g_sound_out_thread_slots.address());
  EXPECT_EQ(g_sound_out_thread_slots->guard & kSoundSingletonBuilt, kSoundSingletonBuilt);
  EXPECT_EQ(SoundOutThreadSlotProcessor(slots, 0), kSoundThreadDefaultProcessor);
  SoundOutThreadSlotSetRunning(slots, 0);
  // The flag and this processor number now differ from what construction leaves, so a second
  // construction would visibly undo them.
  Slots(slots).processor[1] = 3;
  EXPECT_EQ(SoundOutputSharedGet(), slots);
  EXPECT_EQ(Slots(slots).running[0], 1u) << "the second call constructs nothing";
  EXPECT_EQ(Slots(slots).processor[1], 3u);

  const uint32_t registry = SoundOutIdRegistryGet();
  EXPECT_EQ(registry, g_sound_out_id_registry.address());
  EXPECT_NE(At<SoundOutIdRegistry>(registry).class_table, 0u);
  EXPECT_EQ(Entries(registry).count, 0u);
  EXPECT_EQ(Entries(registry).data, 0u);
  // One entry gives the registry something to lose on a second construction and some storage for
  // the exit routine to free.
  SoundOutIdAcquire(registry, Description(7, 0x100));
  EXPECT_EQ(SoundOutIdRegistryGet(), registry);
  EXPECT_EQ(Entries(registry).count, 1u) << "the second call keeps the entries";

  // At exit the registry's storage goes back and its class word becomes the base class's.
  EXPECT_NE(Bytes(), 0u);
  orvix::console::GuestRunExitRoutines();
  EXPECT_EQ(Bytes(), 0u);
  EXPECT_EQ(At<SoundOutIdRegistry>(registry).class_table, g_sound_base_data_class.address());
  EXPECT_EQ(Entries(registry).data, 0u);
  EXPECT_EQ(Entries(registry).capacity, 0u);
  EXPECT_EQ(Slots(slots).running[0], 1u) << "the slots hold nothing to release";
}

TEST_F(SoundOutputSingletonsTest, OneEntryPerKeyWithTheFirstAnswerKept) {
  const uint32_t registry = SoundOutIdRegistryGet();
  EXPECT_EQ(SoundOutIdFind(registry, 7), kSoundOutIdNone) << "an empty registry";
  EXPECT_EQ(SoundOutIdAcquire(registry, Description(7, 0x100)), 7u);
  EXPECT_EQ(SoundOutIdAcquire(registry, Description(9, 0x200)), 9u);
  // The same key again answers the first entry's byte and stores nothing.
  EXPECT_EQ(SoundOutIdAcquire(registry, Description(7, 0x300)), 7u);
  ASSERT_EQ(Entries(registry).count, 2u);
  // Find answers the position in the array while Acquire answers the key: key 7 sits at index 0
  // and key 9 at index 1.
  EXPECT_EQ(SoundOutIdFind(registry, 7), 0u);
  EXPECT_EQ(SoundOutIdFind(registry, 9), 1u);
  EXPECT_EQ(SoundOutIdFind(registry, 8), kSoundOutIdNone);
  // Bound only after the last acquire, because an acquire that grows the array may put the entries
  // elsewhere.
  const SoundOutIdEntry& first = At<SoundOutIdEntry>(Entries(registry).data);
  EXPECT_EQ(first.key, 7u);
  EXPECT_EQ(first.desc.words[0], 0x100u) << "the first description's copy";
  EXPECT_EQ(first.desc.words[1], 0x101u);

  SoundOutIdReleaseAll(registry);
  EXPECT_EQ(Entries(registry).capacity, 0u);
  EXPECT_EQ(Entries(registry).count, 0u);
  EXPECT_EQ(Entries(registry).data, 0u);
  EXPECT_EQ(Bytes(), 0u);
  EXPECT_EQ(SoundOutIdFind(registry, 7), kSoundOutIdNone);
  SoundOutIdReleaseAll(registry);  // empty: nothing to withdraw
  EXPECT_EQ(Entries(registry).data, 0u);
}

TEST_F(SoundOutputSingletonsTest, StorageGrowsByHalvesAndAFailedGrowthKeepsTheOldStorage) {
  const uint32_t registry = SoundOutIdRegistryGet();
  std::vector<uint32_t> capacities;
  for (uint8_t key = 0; key < 10; ++key) {
    ASSERT_EQ(SoundOutIdAcquire(registry, Description(key, key)), key);
    capacities.push_back(Entries(registry).capacity);
  }
  // Each growth adds half the capacity rounded down, but at least one: 4 becomes 6, 6 becomes 9
  // and 9 becomes 13, while 1 becomes 2 because half of 1 rounds to 0.
  EXPECT_EQ(capacities, (std::vector<uint32_t>{1, 2, 3, 4, 6, 6, 9, 9, 9, 13}));
  // Three more keys bring the count from 10 to the capacity of 13, so the next new key cannot be
  // stored without a growth.
  for (uint8_t key = 10; key < 13; ++key) SoundOutIdAcquire(registry, Description(key, key));
  ASSERT_EQ(Entries(registry).count, 13u);
  ASSERT_EQ(Entries(registry).capacity, 13u);

  const uint32_t data = Entries(registry).data;
  // Answers true for any size, so each engine heap request fails. The descriptions are still made,
  // as they come from the other allocator.
  SoundHeapSetFailureFilter([](uint32_t) { return true; });
  orvix::test::LogCapture log;
  EXPECT_EQ(SoundOutIdAcquire(registry, Description(13, 13)), kSoundOutIdNone);
  EXPECT_EQ(Entries(registry).data, data) << "the old storage stays";
  EXPECT_EQ(Entries(registry).count, 13u) << "the entry is dropped, not counted";
  EXPECT_EQ(Entries(registry).capacity, 13u);
  EXPECT_FALSE(log.lines().empty());
  EXPECT_EQ(SoundOutIdAcquire(registry, Description(12, 0)), 12u) << "known keys still answer";
  SoundHeapSetFailureFilter({});
  // The keys were added in rising order from 0, so each key's index equals the key itself.
  for (uint8_t key = 0; key < 13; ++key) EXPECT_EQ(SoundOutIdFind(registry, key), key);
  // The failed attempt must not block a later one: with the heap back, 13 grows by 6 to 19.
  EXPECT_EQ(SoundOutIdAcquire(registry, Description(13, 13)), 13u);
  EXPECT_EQ(Entries(registry).capacity, 19u);
}

TEST_F(SoundOutputSingletonsTest, TreeFreeAllFreesEveryNodeOnce) {
  const uint32_t header = Record(sizeof(SoundTreeHeader));
  SoundTreeFreeAll(header, 0);  // nothing
  EXPECT_EQ(Bytes(), 0u);
  const uint32_t one = SoundHeapAlloc(sizeof(SoundTreeNode));
  At<SoundTreeNode>(one) = {0, 0, header, 0};
  SoundTreeFreeAll(header, one);
  EXPECT_EQ(Bytes(), 0u);
  // A full tree of seven, each child linked below its parent.
  std::vector<uint32_t> nodes;
  for (int i = 0; i < 7; ++i) {
    nodes.push_back(SoundHeapAlloc(sizeof(SoundTreeNode)));
    // The upward link stays 0 in all seven nodes, so the walk has to manage with the left and
    // right links alone.
    At<SoundTreeNode>(nodes.back()) = {0, 0, 0, 0};
  }
  // Children of node i are 2i+1 and 2i+2: node 0 gets 1 and 2, node 1 gets 3 and 4, node 2 gets 5
  // and 6, and the last four stay leaves.
  for (int i = 0; i < 3; ++i) {
    At<SoundTreeNode>(nodes[i]).left = nodes[2 * i + 1];
    At<SoundTreeNode>(nodes[i]).right = nodes[2 * i + 2];
  }
  SoundTreeFreeAll(header, nodes[0]);
  EXPECT_EQ(Bytes(), 0u);
}

TEST_F(SoundOutputSingletonsTest, RecordDestructorsReleaseWhatTheyHoldAndTheRecordOnFlagBitZero) {
  // Flags 1 and 3 must behave alike, which shows that the higher bit has no say in freeing the
  // record.
  for (const uint32_t flags : {0u, 1u, 3u}) {
    SCOPED_TRACE(flags);
    const uint32_t array_record = SoundHeapAlloc(sizeof(SoundArrayRecord));
    At<SoundArrayRecord>(array_record) = {0x1234, {0, 0, 0}};
    const uint32_t array = array_record + uint32_t(offsetof(SoundArrayRecord, array));
    // Capacity, count and data all start non-zero, so the zeros checked further down prove a
    // reset.
    At<SoundDynArray>(array) = {4, 2, SoundArrayNewCounted(4, 16)};
    // The address is answered even when the record has been freed, so it may be compared but not
    // read through.
    EXPECT_EQ(SoundRecordArrayDelete(array_record, flags), array_record);

    const uint32_t tree_record = SoundHeapAlloc(sizeof(SoundMapObject));
    const uint32_t header = tree_record + uint32_t(offsetof(SoundMapObject, header));
    const uint32_t root = SoundHeapAlloc(sizeof(SoundTreeNode));
    const uint32_t left = SoundHeapAlloc(sizeof(SoundTreeNode));
    At<SoundTreeNode>(left) = {0, 0, root, 0};
    At<SoundTreeNode>(root) = {left, 0, header, 1};
    // The root has no right child and is therefore its own rightmost node.
    At<SoundMapObject>(tree_record) = {0x1234, {left, root, root, 1, 2}};
    EXPECT_EQ(SoundRecordTreeDelete(tree_record, flags), tree_record);

    // With bit zero set the records' memory is gone, so the byte count is all that may be
    // examined.
    if ((flags & 1) != 0) {
      EXPECT_EQ(Bytes(), 0u) << "records freed with what they held";
      continue;
    }
    EXPECT_EQ(Bytes(), sizeof(SoundArrayRecord) + sizeof(SoundMapObject)) << "only the records are left";
    EXPECT_EQ(At<SoundArrayRecord>(array_record).class_table, g_sound_base_data_class.address());
    EXPECT_EQ(At<SoundArrayRecord>(array_record).array.data, 0u);
    EXPECT_EQ(At<SoundArrayRecord>(array_record).array.count, 0u);
    EXPECT_EQ(At<SoundArrayRecord>(array_record).array.capacity, 0u);
    const SoundMapObject& tree = At<SoundMapObject>(tree_record);
    EXPECT_EQ(tree.class_table, g_sound_base_data_class.address());
    EXPECT_EQ(tree.header.root, 0u);
    // An empty tree's leftmost and rightmost point at its own header, not at 0.
    EXPECT_EQ(tree.header.leftmost, header);
    EXPECT_EQ(tree.header.rightmost, header);
    EXPECT_EQ(tree.header.colour, 0u);
    EXPECT_EQ(tree.header.count, 0u);
    // With bit zero clear the record still belongs to the caller, and TearDown would count it as a
    // leak.
    SoundHeapFree(array_record);
    SoundHeapFree(tree_record);
  }
}

}  // namespace
}  // namespace tarn::sound
