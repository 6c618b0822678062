// The bank set and control item natives, called through the VM's native-call path: banks taken
// from the object registry by id and put into a fresh bank set at a position, and items made,
// filled and read, with hostile indices, counts past the set's 16 banks and repeated creation.
#include "game/natives/anim_list_natives.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "bridge/guest_function.h"
#include "game/characters/playback/anim_record_ops.h"
#include "game/core/id_hash_index.h"
#include "game/core/object_directory.h"
#include "game/objects/creation/anim_sequences.h"
#include "tests/game/natives/anim_native_fixture.h"

namespace tarn::natives {
namespace {

using characters::AnimControlItem;
using characters::AnimControlTarget;

// SetUp builds an object registry in guest memory and makes it the global directory, so that banks
// can be found by id. The bank tests then add registered banks to the record's set and check both
// the resulting order and the reference counts, which show who holds a bank. The item tests go
// through a fixed order: create the items, give an item its targets, then fill those targets one
// by one. Later steps depend on the earlier ones, and the tests also run them with an earlier step
// left out.
class AnimListNativesTest : public test::AnimNativeTest {
 protected:
  static constexpr uint32_t kEntries = 24;

  void SetUp() override {
    AnimNativeTest::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it has to be checked
    // here before more memory is set up.
    if (HasFatalFailure()) return;
    registry_ = NewZeroed(sizeof(core::IdRegistry));
    const uint32_t entries = NewZeroed(kEntries * sizeof(core::IdRegistryEntry));
    core::IdRegistry& r = At<core::IdRegistry>(registry_);
    r.entries = entries;
    r.entry_count = kEntries;
    // Both indexes cover the same entries and differ in the key they use, the entry's id for one
    // and its object address for the other. Both must be initialised before a bank is registered.
    for (uint32_t index : {uint32_t(offsetof(core::IdRegistry, id_index)), uint32_t(offsetof(core::IdRegistry, address_index))}) {
      const uint32_t key = index == offsetof(core::IdRegistry, id_index) ? core::kEntryIdOffset : core::kEntryObjectOffset;
      ASSERT_TRUE(core::IdHashInit(registry_ + index, entries, kEntries, sizeof(core::IdRegistryEntry), key));
    }
    *core::g_object_directory = registry_;
  }
  void TearDown() override {
    *core::g_object_directory = 0;
    AnimNativeTest::TearDown();
  }
  // A bank registered under id in element (with the kind given), held once by the registry.
  uint32_t RegisteredBank(uint32_t element, uint32_t id, uint16_t kind = objects::kAnimSequenceType) {
    const uint32_t bank = Bank(uint16_t(id), {});
    core::IdRegistryEntry& e = *core::DirectoryEntry(registry_, element);
    e.id = id;
    e.type = kind;
    core::IdHashInsert(registry_ + uint32_t(offsetof(core::IdRegistry, id_index)), element, id);
    // The registry takes over the count of 1 that the bank was made with, so a registered bank
    // that no set holds still counts 1.
    core::RegistryEntrySetObject(registry_, element, bank);
    return bank;
  }
  // No set and a set without banks both come back as an empty vector, so a test that cares about
  // the difference has to check bank_set itself.
  std::vector<uint32_t> Banks() {
    std::vector<uint32_t> banks;
    if (Holder().bank_set == 0) return banks;
    const objects::AnimSet& s = At<objects::AnimSet>(Holder().bank_set);
    for (uint32_t i = 0; i < s.sequence_count; ++i) banks.push_back(s.sequences[i]);
    return banks;
  }
  // The reference count is the big-endian 16-bit value at the start of a record. The same read
  // serves banks and bank sets.
  uint16_t Count(uint32_t record) { return At<orvix::be<uint16_t>>(record); }
  void Add(uint32_t id, uint32_t position) { Call(TARN_GUEST_ADDRESS(NativeAnimHolderAddChainTable), {id, position}); }

  characters::AnimCompactList& Items() { return Playback().items; }
  AnimControlItem& Item(uint32_t i) { return At<AnimControlItem>(Items().data + uint32_t(sizeof(AnimControlItem)) * i); }
  AnimControlTarget& Target(uint32_t i, uint32_t k) {
    return At<AnimControlTarget>(Item(i).targets.data + uint32_t(sizeof(AnimControlTarget)) * k);
  }

  uint32_t registry_ = 0;
};

TEST_F(AnimListNativesTest, ABankBesideTheRecordsSingleBank) {
  for (uint32_t position : {0u, 1u}) {
    const uint32_t t = RegisteredBank(1 + position, 50 + position);
    const uint32_t s = Bank(10, {});
    // The set left by the first round is dropped, so both rounds begin with a single bank and no
    // set.
    At<characters::AnimRecord>(holder_).bank_set = 0;
    Holder().bank = s;
    Add(50 + position, position);
    const std::vector<uint32_t> expected = position == 0 ? std::vector<uint32_t>{t, s} : std::vector<uint32_t>{s, t};
    EXPECT_EQ(Banks(), expected) << position;
    EXPECT_EQ(Holder().bank, 0u) << "the single bank moved into the set";
    // The record's hold on the bank is replaced by the set's, so the count ends where it began.
    EXPECT_EQ(Count(s), 1u) << "held by the set only";
    EXPECT_EQ(Count(t), 2u) << "the registry's and the set's";
    EXPECT_EQ(Count(Holder().bank_set), 1u);
  }
}

TEST_F(AnimListNativesTest, PositionsInAnExistingSet) {
  const uint32_t a = Bank(1, {}), b = Bank(2, {}), c = Bank(3, {});
  const uint32_t t = RegisteredBank(1, 50);
  const uint32_t b_id = 60;
  {
    // Bank b is registered as well, which lets the cases add a bank that the set already contains.
    core::IdRegistryEntry& e = *core::DirectoryEntry(registry_, 2);
    e.id = b_id;
    e.type = objects::kAnimSequenceType;
    core::IdHashInsert(registry_ + uint32_t(offsetof(core::IdRegistry, id_index)), 2, b_id);
    core::RegistryEntrySetObject(registry_, 2, b);
  }
  // A position past the end appends, and only its low byte counts, so 257 acts as 1. When the bank
  // is already in the set, the earlier of its two places wins: b at 2 would give a, b, b, c and
  // leaves a, b, c, while b at 0 gives b, a, c. Ids that aren't registered leave the order alone.
  struct Case {
    uint32_t id, position;
    std::vector<uint32_t> expected;
  } cases[] = {
      {50, 1, {a, t, b, c}}, {50, 7, {a, b, c, t}}, {50, 257, {a, t, b, c}}, {b_id, 7, {a, b, c}},
      {b_id, 2, {a, b, c}}, {b_id, 0, {b, a, c}}, {0xFFFFFFFF, 0, {a, b, c}}, {77, 0, {a, b, c}},
  };
  for (const Case& k : cases) {
    // The record's set of (a, b, c), which holds each once.
    for (uint32_t bank : {a, b, c}) At<orvix::be<uint16_t>>(bank) = uint16_t(Count(bank) + 1);
    characters::AnimRecordSetBankSet(holder_, BankSet(0, {a, b, c}));
    // The set's own count is fixed at 1, making the record its sole holder. When the set is
    // replaced it is then released and gives back its three banks, which the final count of a
    // relies on.
    At<orvix::be<uint16_t>>(Holder().bank_set) = 1;
    Add(k.id, k.position);
    EXPECT_EQ(Banks(), k.expected) << k.id << " at " << k.position;
  }
  EXPECT_EQ(Count(a), 2u) << "its maker's and the last set's: every replaced set gave its banks back";
}

TEST_F(AnimListNativesTest, AnObjectWithoutARecordGetsOne) {
  const uint32_t t = RegisteredBank(1, 50);
  const uint32_t other = NewObject(objects::ObjectTypeBits::kPlaced);
  SetCurrent(other);
  // Position 3 in a set with no banks puts the bank in slot 0, as the checks below show.
  Add(50, 3);
  ASSERT_TRUE(Object(other).type & objects::ObjectTypeBits::kAnimation);
  ASSERT_NE(Object(other).anim, 0u);
  const objects::AnimSet& s = At<objects::AnimSet>(At<characters::AnimRecord>(Object(other).anim).bank_set);
  EXPECT_EQ(s.sequence_count, 1);
  EXPECT_EQ(uint32_t(s.sequences[0]), t);
}

TEST_F(AnimListNativesTest, ARegisteredRecordOfAnotherKindIsNoBank) {
  // The id is found in the registry, but the entry's type is that of a bank set, so the lookup by
  // kind has to reject it.
  RegisteredBank(1, 50, objects::kAnimSetType);
  Add(50, 0);
  EXPECT_EQ(Banks(), std::vector<uint32_t>{});
  EXPECT_NE(Holder().bank_set, 0u) << "the set is still made";
}

TEST_F(AnimListNativesTest, ASeventeenthBankIsRefused) {
  std::vector<uint32_t> sixteen;
  for (uint32_t i = 0; i < objects::kAnimSetSlots; ++i) sixteen.push_back(Bank(uint16_t(i), {}));
  // The count of 2 stands for the maker's hold and the set's, matching what the set would have
  // taken had it added the banks itself.
  for (uint32_t bank : sixteen) At<orvix::be<uint16_t>>(bank) = 2;
  characters::AnimRecordSetBankSet(holder_, BankSet(0, sixteen));
  At<orvix::be<uint16_t>>(Holder().bank_set) = 1;
  const uint32_t t = RegisteredBank(1, 50);
  Add(50, 16);
  EXPECT_EQ(Banks(), sixteen);
  EXPECT_EQ(Count(t), 1u) << "not counted by the set";
  // The same bank fits at the front: it takes slot 0, the first 15 banks move up by one and the
  // sixteenth drops out.
  Add(50, 0);
  std::vector<uint32_t> expected = {t};
  expected.insert(expected.end(), sixteen.begin(), sixteen.end() - 1);
  EXPECT_EQ(Banks(), expected) << "at the front, the last bank has no room";
}

TEST_F(AnimListNativesTest, ItemsAreMadeFilledAndRead) {
  // The count is cut to its low byte, so 0x103 makes 3 items. They start without targets; those
  // come from the init call on a single item.
  Call(TARN_GUEST_ADDRESS(NativeAnimItemListsCreate), {0x103u});
  ASSERT_EQ(Items().capacity, 3);
  ASSERT_EQ(Items().count, 3);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(uint32_t(Item(i).targets.data), 0u);
    EXPECT_EQ(Item(i).targets.capacity, 0);
    EXPECT_EQ(Item(i).fill, 0);
  }
  Call(TARN_GUEST_ADDRESS(NativeAnimItemListInit), {1u, 3u});
  EXPECT_EQ(Item(1).targets.capacity, 3);
  EXPECT_EQ(Item(1).targets.count, 3);
  EXPECT_EQ(Item(1).fill, 0);
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeAnimItemListGetValue), {1u}), 0.0f);
  struct Case {
    uint32_t kind, value, mode;
    uint8_t code;
  } cases[] = {{1, 0x10007, 2, 18}, {5, 8, 7, 0}, {0, 9, 0, 5}};
  // Three adds use up the three targets in call order, and fill counts them. The value is cut to
  // 16 bits, so 0x10007 is stored as 7. The code is worked out from kind and mode together.
  for (const Case& c : cases) Call(TARN_GUEST_ADDRESS(NativeAnimItemListAdd), {1u, c.kind, c.value, c.mode});
  for (uint32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(Target(1, k).index, uint16_t(cases[k].value)) << k;
    EXPECT_EQ(Target(1, k).code, cases[k].code) << k;
  }
  EXPECT_EQ(Item(1).fill, 3);
  // The value is written straight into the record, so the getter is tested on its own. Index 0x101
  // is cut to 1.
  Item(1).value = 0.5f;
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeAnimItemListGetValue), {0x101u}), 0.5f) << "the index's low byte";
}

TEST_F(AnimListNativesTest, HostileIndicesAndFillsWriteNothing) {
  Call(TARN_GUEST_ADDRESS(NativeAnimItemListsCreate), {2u});
  Call(TARN_GUEST_ADDRESS(NativeAnimItemListInit), {0u, 1u});
  Call(TARN_GUEST_ADDRESS(NativeAnimItemListAdd), {0u, 0u, 1u, 0u});
  Call(TARN_GUEST_ADDRESS(NativeAnimItemListAdd), {0u, 0u, 2u, 0u});  // past the item's one target
  EXPECT_EQ(Item(0).fill, 1);
  EXPECT_EQ(Target(0, 0).index, 1u);
  EXPECT_TRUE(test::CheckHeapInvariants()) << "nothing written past the targets";
  Call(TARN_GUEST_ADDRESS(NativeAnimItemListAdd), {1u, 0u, 1u, 0u});  // an item without targets
  EXPECT_EQ(Item(1).fill, 0);
  // Index 2 is the first one past the two items and 200 is far beyond them. The heap check
  // afterwards would show a write that damaged a neighbouring block.
  for (uint32_t i : {2u, 200u}) {
    Call(TARN_GUEST_ADDRESS(NativeAnimItemListInit), {i, 4u});
    Call(TARN_GUEST_ADDRESS(NativeAnimItemListAdd), {i, 0u, 1u, 0u});
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeAnimItemListGetValue), {i}), 0.0f) << i;
  }
  EXPECT_TRUE(test::CheckHeapInvariants());

  SetCurrent(NewObject(objects::ObjectTypeBits::kPlaced));
  // A capacity of 4 is asked for here so that a call reaching the fixture's record by mistake
  // would change its 2.
  Call(TARN_GUEST_ADDRESS(NativeAnimItemListsCreate), {4u});
  Call(TARN_GUEST_ADDRESS(NativeAnimItemListInit), {0u, 4u});
  Call(TARN_GUEST_ADDRESS(NativeAnimItemListAdd), {0u, 0u, 1u, 0u});
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeAnimItemListGetValue), {0u}), 0.0f);
  SetCurrent(current_);
  EXPECT_EQ(Items().capacity, 2) << "the record's items are untouched";
}

TEST_F(AnimListNativesTest, MakingTheItemsAgainLeaksNothing) {
  auto round = [&] {
    Call(TARN_GUEST_ADDRESS(NativeAnimItemListsCreate), {4u});
    for (uint32_t i = 0; i < 4; ++i) {
      Call(TARN_GUEST_ADDRESS(NativeAnimItemListInit), {i, 3u});
      // The second init on the same item has to give back the 3 targets of the first before or
      // when it makes 5.
      Call(TARN_GUEST_ADDRESS(NativeAnimItemListInit), {i, 5u});
    }
  };
  round();
  // The baseline is taken after one full round, because the last round's items stay allocated.
  // From then on every round must free as many blocks as it makes.
  const uint32_t blocks = UsedBlocks();
  for (int k = 0; k < 20; ++k) round();
  EXPECT_EQ(UsedBlocks(), blocks);
}

}  // namespace
}  // namespace tarn::natives
