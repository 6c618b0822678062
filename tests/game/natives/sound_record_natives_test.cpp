// The sound record natives through the VM's native call: object values over global ones, where a
// key is found, the value block's life and its index bound, removal by moving the last entry, the
// integer and boolean values of the manager, and every native without a current object, sound part
// or manager, the sound lock free after each.
#include "game/natives/sound_record_natives.h"

#include <gtest/gtest.h>

#include <cstring>

#include "bridge/guest_function.h"
#include "game/objects/small_object_services.h"
#include "game/objects/sound_emitter.h"
#include "tests/game/natives/sound_native_fixture.h"

namespace tarn::natives {
namespace {

using objects::SoundValueBlock;

// The short helpers call one native each and do not check the lock, so the tests do that
// themselves at the points that matter. Object values act on whatever object is current, while D()
// keeps reading the record of the fixture's first object.
class SoundRecordNativesTest : public SoundNativeTest {
 protected:
  uint32_t Get(uint32_t key) { return Call(TARN_GUEST_ADDRESS(NativeGetSoundValue), {key}); }
  uint32_t Find(uint32_t key) { return Call(TARN_GUEST_ADDRESS(NativeFindSoundValue), {key}); }
  void SetObject(uint32_t key, uint32_t v) { Call(TARN_GUEST_ADDRESS(NativeSetObjectSoundValue), {key, v}); }
  void SetGlobal(uint32_t key, uint32_t v) { Call(TARN_GUEST_ADDRESS(NativeSetGlobalSoundValue), {key, v}); }
  void Remove(uint32_t key) { Call(TARN_GUEST_ADDRESS(NativeRemoveObjectSoundValue), {key}); }
  void Enable(uint32_t on) { Call(TARN_GUEST_ADDRESS(NativeEnableObjectSoundBlock), {on}); }
  void Word(uint32_t i, uint32_t v) { Call(TARN_GUEST_ADDRESS(NativeSetObjectSoundWord), {i, v}); }
  void Byte(uint32_t i, uint32_t v) { Call(TARN_GUEST_ADDRESS(NativeSetObjectSoundByte), {i, v}); }
  // Valid only while the record has a block. The address is read again on each call, so it follows
  // a block that was freed or made anew.
  SoundValueBlock& Block() { return At<SoundValueBlock>(D().block); }
};

TEST_F(SoundRecordNativesTest, TheObjectsValueComesBeforeTheGlobalOneAndFindTellsWhereAKeyIs) {
  EXPECT_EQ(Get(5), 0u);
  // The answer adds up two places: 1 for the global values and 2 for the object's, so 3 means both
  // and 0 neither.
  EXPECT_EQ(Find(5), 0u) << "nowhere";
  SetGlobal(5, 9);
  EXPECT_EQ(Find(5), 1u) << "global only";
  SetObject(5, 7);
  EXPECT_EQ(Get(5), 7u);
  EXPECT_EQ(Find(5), 3u) << "both";
  SetObject(6, 1);
  EXPECT_EQ(Find(6), 2u) << "object only";
  // Only the object's entry goes. The 9 under the same key in the manager was hidden by the 7 and
  // becomes visible again.
  Remove(5);
  EXPECT_EQ(Get(5), 9u) << "the global value once the object's is gone";
  SetGlobal(5, 11);
  EXPECT_EQ(Get(5), 11u) << "the global value replaced, not appended";
  EXPECT_EQ(M().key_values.count, 1);
  // 0x105 has the low byte 5, so it reads the same entry as key 5.
  EXPECT_EQ(Get(0x105), 11u) << "keys are bytes";

  // Without a current object only the global half is left: key 6, which only the object had, is
  // gone, and key 5 still answers from the manager.
  SetCurrent(0);
  EXPECT_EQ(Find(6), 0u);
  EXPECT_EQ(Find(5), 1u);
  EXPECT_EQ(Get(5), 11u);
  SetObject(7, 1);  // no object to build a part on
  ExpectLockFree("without a current object");
}

TEST_F(SoundRecordNativesTest, SettingAValueBuildsTheSoundPartOfAnObjectWithoutOne) {
  // This object is made without the sound record that the fixture gives its own current object.
  const uint32_t bare = NewObject(objects::ObjectTypeBits::kPlaced);
  SetCurrent(bare);
  ASSERT_EQ(objects::ObjectSoundComponentGet(bare), 0u);
  EXPECT_EQ(Find(3), 0u);
  SetObject(3, 44);
  // The part is looked up through the object, because D() would show the record of the fixture's
  // first object.
  ASSERT_NE(objects::ObjectSoundComponentGet(bare), 0u);
  EXPECT_EQ(Get(3), 44u);
  EXPECT_EQ(Find(3), 2u);
  ExpectLockFree("after building the part");
}

TEST_F(SoundRecordNativesTest, RemovingAnEntryMovesTheLastIntoItsPlace) {
  SetObject(1, 10);
  SetObject(2, 20);
  SetObject(3, 30);
  // The entries 1, 2, 3 become 3, 2: the last one fills the hole and the count drops to 2. Removal
  // does not keep the order, so code must not rely on an entry's position.
  Remove(1);
  ASSERT_EQ(D().keys_count, 2);
  EXPECT_EQ(At<objects::ByteKeyEntry>(D().keys_data).key, 3);
  EXPECT_EQ(At<objects::ByteKeyEntry>(D().keys_data).value, 30u);
  EXPECT_EQ(Get(2), 20u);
  Remove(9);
  EXPECT_EQ(D().keys_count, 2) << "a missing key removes nothing";
}

TEST_F(SoundRecordNativesTest, TheValueBlockTakesWordsAndBytesOnlyWhileEnabledAndOnlyBelowIndex8) {
  // A write without a block is dropped. It must not create one, since only enabling does that.
  Word(2, 0x1234);
  EXPECT_EQ(D().block, 0u) << "no block before it is enabled";
  Enable(1);
  ASSERT_NE(D().block, 0u);
  EXPECT_NE(D().flags & objects::kSoundEmitterBlockEnabled, 0u);
  Word(2, 0x1234);
  // The value is cut to a byte: 0x1AB is stored as 0xAB.
  Byte(7, 0x1AB);
  EXPECT_EQ(Block().words[2], 0x1234u);
  EXPECT_EQ(Block().bytes[7], 0xAB);
  // This is a copy and not a reference. A reference would follow the writes and the comparison
  // below would compare the block with itself.
  const SoundValueBlock before = Block();
  // The word right behind the block is watched too, because the comparison of the block alone
  // would miss a write just past its end.
  const uint32_t after_block = At<orvix::be<uint32_t>>(D().block + sizeof(SoundValueBlock));
  // 8 is the first index refused, and the last two are negative as signed words, so a signed test
  // for "below 8" would accept them.
  for (uint32_t index : {8u, 9u, 255u, 0xFFFFFFFFu, 0x80000000u}) {
    Word(index, 0xDEADBEEF);
    Byte(index, 0xEE);
  }
  EXPECT_EQ(std::memcmp(&before, &Block(), sizeof(SoundValueBlock)), 0) << "indices past 7 write nothing";
  EXPECT_EQ(At<orvix::be<uint32_t>>(D().block + sizeof(SoundValueBlock)), after_block);
  const uint32_t block = D().block;
  // Enabling twice must not allocate again: a new block would lose the values and leave the old
  // one without an owner.
  Enable(1);
  EXPECT_EQ(D().block, block) << "re-enabling keeps the block and its values";
  EXPECT_EQ(Block().words[2], 0x1234u);
  Enable(0);
  EXPECT_EQ(D().block, 0u);
  EXPECT_EQ(D().flags & objects::kSoundEmitterBlockEnabled, 0u);
  // After disabling, a write is dropped as it was at the start, and no block comes back.
  Word(2, 1);
  EXPECT_EQ(D().block, 0u);
  ExpectLockFree("after the block natives");
}

TEST_F(SoundRecordNativesTest, EnablingTheBlockOnAnObjectWithoutASoundPartBuildsIt) {
  const uint32_t bare = NewObject(objects::ObjectTypeBits::kPlaced);
  SetCurrent(bare);
  // Switching off has nothing to undo here, so it must not build a sound part just to find the
  // block missing.
  Enable(0);
  EXPECT_EQ(objects::ObjectSoundComponentGet(bare), 0u) << "off builds nothing";
  Enable(1);
  const uint32_t d = objects::ObjectSoundComponentGet(bare);
  ASSERT_NE(d, 0u);
  EXPECT_NE(At<objects::SoundEmitter>(d).block, 0u);
}

TEST_F(SoundRecordNativesTest, FlagValuesOfBothKindsAndTheObjectsScriptFlag) {
  // Key 4 is used for a boolean and an integer at once. The second argument of the has native
  // picks the kind, 1 for boolean and 0 for integer, so neither entry may overwrite the other.
  Call(TARN_GUEST_ADDRESS(NativeSetSoundFlag), {4u, 0u});
  Call(TARN_GUEST_ADDRESS(NativeSetSoundFlagValue), {4u, 77u});
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeHasSoundFlag), {4u, 1u}), 1u) << "a boolean entry that holds 0";
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetSoundFlag), {4u}), 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetSoundFlagValue), {4u}), 77u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeHasSoundFlag), {4u, 0u}), 1u);
  // The low byte of 0x100 is 0, so the flag stays off.
  Call(TARN_GUEST_ADDRESS(NativeSetSoundFlag), {4u, 0x100u});
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetSoundFlag), {4u}), 0u) << "on is a byte";
  // Any non-zero byte counts as on and is read back as 1, not as the 2 that was passed.
  Call(TARN_GUEST_ADDRESS(NativeSetSoundFlag), {4u, 2u});
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetSoundFlag), {4u}), 1u);
  // Key 5 was not set in either kind: it is not present, and reading its value gives 0.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeHasSoundFlag), {5u, 1u}), 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetSoundFlagValue), {5u}), 0u);

  // The flag is switched on first, so the next call has something to clear and the 0x100 is seen
  // to act as an off.
  Call(TARN_GUEST_ADDRESS(NativeSetObjectSoundFlag), {1u});
  EXPECT_NE(D().flags & objects::kSoundEmitterScriptFlag, 0u);
  Call(TARN_GUEST_ADDRESS(NativeSetObjectSoundFlag), {0x100u});
  EXPECT_EQ(D().flags & objects::kSoundEmitterScriptFlag, 0u) << "on is a byte";
  ExpectLockFree("after the flag natives");
}

TEST_F(SoundRecordNativesTest, WithoutAManagerOrCurrentObjectEveryNativeIsNeutralAndLeavesTheLockFree) {
  *sound::g_sound_manager = 0;
  SetCurrent(0);
  // Only rows marked as answering have their result compared with 0. The other natives return
  // nothing, so what Call gives back for them is not checked.
  struct Case {
    const char* name;
    uint32_t routine;
    std::vector<test::NativeArg> args;
    bool answers = false;
  };
  const Case cases[] = {
      {"word", TARN_GUEST_ADDRESS(NativeSetObjectSoundWord), {1u, 2u}},
      {"byte", TARN_GUEST_ADDRESS(NativeSetObjectSoundByte), {1u, 2u}},
      {"enable", TARN_GUEST_ADDRESS(NativeEnableObjectSoundBlock), {1u}},
      {"set value", TARN_GUEST_ADDRESS(NativeSetObjectSoundValue), {1u, 2u}},
      {"remove", TARN_GUEST_ADDRESS(NativeRemoveObjectSoundValue), {1u}},
      {"get", TARN_GUEST_ADDRESS(NativeGetSoundValue), {1u}, true},
      {"find", TARN_GUEST_ADDRESS(NativeFindSoundValue), {1u}, true},
      {"set global", TARN_GUEST_ADDRESS(NativeSetGlobalSoundValue), {1u, 2u}},
      {"flag value", TARN_GUEST_ADDRESS(NativeSetSoundFlagValue), {1u, 2u}},
      {"flag", TARN_GUEST_ADDRESS(NativeSetSoundFlag), {1u, 1u}},
      {"get flag value", TARN_GUEST_ADDRESS(NativeGetSoundFlagValue), {1u}, true},
      {"get flag", TARN_GUEST_ADDRESS(NativeGetSoundFlag), {1u}, true},
      {"has flag", TARN_GUEST_ADDRESS(NativeHasSoundFlag), {1u, 1u}, true},
      {"object flag", TARN_GUEST_ADDRESS(NativeSetObjectSoundFlag), {1u}},
  };
  for (const Case& c : cases) {
    const uint32_t r = Call(c.routine, c.args);
    if (c.answers) {
      EXPECT_EQ(r, 0u) << c.name;
    }
    // The lock is checked after each row, so the name in the message points to the native that
    // kept it.
    ExpectLockFree(c.name);
  }
  // The object comes back but the manager does not, which separates the two needs: a value on the
  // object can be set and read with the global still null.
  SetCurrent(current_);
  Call(TARN_GUEST_ADDRESS(NativeSetObjectSoundValue), {1u, 2u});
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetSoundValue), {1u}), 2u) << "the object's values need no manager";
  ExpectLockFree("object values without a manager");
}

}  // namespace
}  // namespace tarn::natives
