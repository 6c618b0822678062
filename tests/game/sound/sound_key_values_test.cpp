// The script values of the sound manager through the guest convention: byte keys (only the low 8
// bits count), the typed list's one entry per key and kind, the found byte, lists emptied by their
// counts, lists whose count runs past their storage, and no manager at all.
#include "game/sound/sound_key_values.h"

#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/module.h"
#include "game/core/heap.h"
#include "game/sound/sound_front_end.h"
#include "tests/support/heap_fixture.h"

namespace tarn::sound {
namespace {

// Calls the getters and setters at their guest addresses, on a manager whose zeroed memory gives
// both lists address 0 and count 0. Tests fill the key-value list directly in that memory, the
// typed list through Set, and read the outcome from the returned value and the found byte.
class SoundKeyValuesTest : public test::CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    tarnbrumo_RegisterFunctions(&function_table());
    SoundLockStaticInit();
    manager_ = core::NewLockedZeroed(sizeof(SoundManager));
    ASSERT_NE(manager_, 0u);
    *g_sound_manager = manager_;
    found_ = core::NewLockedZeroed(4);
    ASSERT_NE(found_, 0u);
  }
  void TearDown() override {
    *g_sound_manager = 0;
    // The global no longer points at the manager when the base class takes the heap down.
    CollectorTest::TearDown();
  }
  SoundManager& M() { return At<SoundManager>(manager_); }
  uint8_t Found() { return At<uint8_t>(found_); }
  // Fills the key-value list as the script native does.
  void KeyValues(std::initializer_list<std::pair<uint8_t, uint32_t>> entries) {
    const uint32_t data = core::NewLockedZeroed(uint32_t(8 * entries.size()));
    ASSERT_NE(data, 0u);
    uint32_t i = 0;
    for (auto [key, value] : entries) {
      At<SoundKeyValue>(data + 8 * i).key = key;
      // The index moves on only here, after both fields of the same 8-byte entry are written.
      At<SoundKeyValue>(data + 8 * i++).value = value;
    }
    // Both counters get the number of entries, so the list starts exactly full; the tests then
    // change the count alone.
    M().key_values = {data, uint16_t(i), uint16_t(i)};
  }
  uint32_t Get(uint32_t key, uint32_t found) {
    return bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundKeyValueGet), 0u, key, found);
  }
  void Set(uint32_t key, uint32_t value, uint32_t kind) {
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundTypedValueSet), 0u, key, value, kind);
  }
  uint32_t GetInt(uint32_t key, uint32_t found) {
    return bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundTypedValueGetInt), 0u, key, found);
  }
  uint32_t GetBool(uint32_t key, uint32_t found) {
    return bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundTypedValueGetBool), 0u, key, found);
  }

  uint32_t manager_ = 0;
  uint32_t found_ = 0;
};

TEST_F(SoundKeyValuesTest, EveryGetterOfAnEmptyListAnswersAbsent) {
  // The 7 shows that the getter writes the found byte itself: an absent key must store 0, not
  // leave the byte as it was.
  At<uint8_t>(found_) = 7;
  EXPECT_EQ(Get(3, found_), 0u);
  EXPECT_EQ(Found(), 0);
  At<uint8_t>(found_) = 7;
  EXPECT_EQ(GetInt(3, found_), 0u);
  EXPECT_EQ(Found(), 0);
  At<uint8_t>(found_) = 7;
  EXPECT_EQ(GetBool(3, found_), 0u);
  EXPECT_EQ(Found(), 0);
  EXPECT_EQ(Get(3, 0), 0u) << "a found address of 0 is allowed";
}

TEST_F(SoundKeyValuesTest, AKeyValueIsTheFirstEntryOfItsLowByte) {
  KeyValues({{4, 40}, {9, 90}, {9, 91}});
  const struct {
    // 0x109 has the low byte 9 and so finds key 9, and of the two entries for 9 the earlier one,
    // 90, answers.
    uint32_t key, value;
    uint8_t found;
  } cases[] = {{4, 40, 1}, {9, 90, 1}, {0x109, 90, 1}, {5, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(Get(c.key, found_), c.value) << c.key;
    EXPECT_EQ(Found(), c.found) << c.key;
  }
  EXPECT_EQ(Get(4, 0), 40u);
}

TEST_F(SoundKeyValuesTest, TypedValuesKeepOneEntryPerKeyAndKind) {
  Set(5, 7, kSoundTypedInt);
  Set(5, 1, kSoundTypedBool);
  ASSERT_EQ(uint32_t(M().typed_values.count), 2u);
  EXPECT_EQ(GetInt(5, found_), 7u);
  EXPECT_EQ(Found(), 1);
  EXPECT_EQ(GetBool(5, found_), 1u);
  Set(5, 8, kSoundTypedInt);
  // The low byte of 0x105 is 5 and that of 0x100 is 0, the integer kind, so this replaces the 8
  // set above instead of adding a third entry.
  Set(0x105, 9, 0x100);  // the same key and kind by their low bytes
  EXPECT_EQ(uint32_t(M().typed_values.count), 2u) << "the later values overwrite";
  EXPECT_EQ(GetInt(5, 0), 9u);
  EXPECT_EQ(GetBool(5, 0), 1u);
}

TEST_F(SoundKeyValuesTest, ABooleanOfZeroIsFoundAndFalseAndAnotherKindIsPassedOver) {
  // The boolean entry is made first, so an integer lookup that matched on the key alone would stop
  // at it and answer its value.
  Set(2, 0, kSoundTypedBool);
  EXPECT_EQ(GetBool(2, found_), 0u);
  EXPECT_EQ(Found(), 1) << "found, holding 0";
  EXPECT_EQ(GetInt(2, found_), 0u);
  EXPECT_EQ(Found(), 0) << "no integer entry for the key";
  Set(2, 33, kSoundTypedInt);
  // Overwrites the 0 in the first entry. The getter answers 1, not the stored word.
  Set(2, 0x80000000u, kSoundTypedBool);
  EXPECT_EQ(GetInt(2, 0), 33u) << "the boolean entry before it is passed over";
  EXPECT_EQ(GetBool(2, 0), 1u) << "any value other than 0 is true";
}

TEST_F(SoundKeyValuesTest, EmptiedListsAnswerAbsentAndAreRefilledInTheirStorage) {
  KeyValues({{1, 10}});
  // Twenty different keys make twenty entries, even keys as integers and odd ones as booleans; key
  // 4 holds the integer 104.
  for (uint32_t k = 0; k < 20; ++k) Set(k, k + 100, k % 2);
  const uint32_t storage = M().typed_values.data;
  // Only the counts are cleared, the old entries stay in memory: finding key 4 below would mean
  // that the getter reads past the count.
  M().key_values.count = 0;
  M().typed_values.count = 0;
  EXPECT_EQ(Get(1, found_), 0u);
  EXPECT_EQ(Found(), 0);
  EXPECT_EQ(GetInt(4, found_), 0u);
  EXPECT_EQ(Found(), 0);
  Set(4, 5, kSoundTypedInt);
  EXPECT_EQ(GetInt(4, 0), 5u);
  EXPECT_EQ(uint32_t(M().typed_values.data), storage) << "the storage is reused";
}

TEST_F(SoundKeyValuesTest, ACountPastTheStorageIsNotReadBeyondIt) {
  KeyValues({{1, 10}});
  // Key 1 is met in the one real entry, but the search for the absent key 2 would run through 500
  // entries if the storage size did not stop it as well.
  M().key_values.count = 500;
  EXPECT_EQ(Get(1, 0), 10u);
  EXPECT_EQ(Get(2, found_), 0u);
  EXPECT_EQ(Found(), 0);
  // The address is 0 while a counter is not, so a getter that trusted the counter alone would read
  // from address 0.
  M().key_values = {0, 0, 3};
  EXPECT_EQ(Get(1, found_), 0u) << "no storage, nothing held";
  EXPECT_EQ(Found(), 0);
}

TEST_F(SoundKeyValuesTest, WithoutAManagerNothingIsFoundOrWritten) {
  *g_sound_manager = 0;
  // Has nowhere to write and must return quietly; the getters after it still store 0 in the found
  // byte.
  Set(1, 2, kSoundTypedInt);
  At<uint8_t>(found_) = 7;
  EXPECT_EQ(GetInt(1, found_), 0u);
  EXPECT_EQ(Found(), 0);
  EXPECT_EQ(Get(1, 0), 0u);
  EXPECT_EQ(GetBool(1, 0), 0u);
}

}  // namespace
}  // namespace tarn::sound
