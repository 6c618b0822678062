// The keyed byte values of a record and a game object's extension block.
#include "game/objects/small_object_services.h"

#include <gtest/gtest.h>

#include "game/core/vectors.h"
#include "game/objects/game_object.h"
#include "tests/game/objects/anim_test_support.h"

namespace tarn::objects {
namespace {

using orvix::be;

// Works on bare zeroed guest blocks in place of fully built objects: an owner just large enough
// for the key list at its offset, and a game object for the extension block. The services change
// these blocks in place and the tests read the fields back. List and Entry look the storage up
// again on every call, because appending a key may move it.
class SmallObjectServicesTest : public test::AnimTest {
 protected:
  core::PairVector16& List(uint32_t owner) { return At<core::PairVector16>(owner + kByteKeyListOffset); }
  ByteKeyEntry& Entry(uint32_t owner, uint32_t i) {
    return At<ByteKeyEntry>(List(owner).data + uint32_t(sizeof(ByteKeyEntry)) * i);
  }
};

TEST_F(SmallObjectServicesTest, AKeyIsStoredInItsFirstEntryOrAppended) {
  const uint32_t owner = Zeroed(kByteKeyListOffset + sizeof(core::PairVector16));
  SetByteKeyValue(owner, 3, 30);
  SetByteKeyValue(owner, 9, 90);
  ASSERT_EQ(List(owner).count, 2);
  // Both entries now carry key 3, a state the setter does not produce by itself. The next call
  // must change entry 0 from 30 to 33 and leave 90 alone.
  Entry(owner, 1).key = 3;  // a key that occurs twice
  SetByteKeyValue(owner, 3, 33);
  EXPECT_EQ(List(owner).count, 2);
  EXPECT_EQ(Entry(owner, 0).value, 33u);
  EXPECT_EQ(Entry(owner, 1).value, 90u) << "only the first entry of the key";
  // Key 0 equals the contents of cleared memory, so it must be appended as a real key and not be
  // taken as already present.
  SetByteKeyValue(owner, 0, 5);
  ASSERT_EQ(List(owner).count, 3);
  EXPECT_EQ(Entry(owner, 2).key, 0);
  EXPECT_EQ(Entry(owner, 2).value, 5u);
}

TEST_F(SmallObjectServicesTest, ACountPastTheStorageIsNotWalked) {
  const uint32_t owner = Zeroed(kByteKeyListOffset + sizeof(core::PairVector16));
  SetByteKeyValue(owner, 1, 10);
  List(owner).count = 0xFFFF;  // damaged: more entries than the storage holds
  // The key sits in the first entry, so it must still be found and updated although the count
  // cannot be believed.
  SetByteKeyValue(owner, 1, 11);
  EXPECT_EQ(Entry(owner, 0).value, 11u);
}

TEST_F(SmallObjectServicesTest, TheExtensionBlockIsAZeroed72ByteExtensionMadeOnce) {
  const uint32_t object = Zeroed(sizeof(GameObject));
  // A bit set beforehand shows that the update request is added to the state and does not replace
  // it.
  At<GameObject>(object).state = ObjectStateBits::kKeepActive;
  // A freed block full of ones, so that a fresh block shows what it was given.
  const uint32_t dirty = core::NewLocked(sizeof(ObjectExtension));
  for (uint32_t i = 0; i < sizeof(ObjectExtension); ++i) At<uint8_t>(dirty + i) = 0xFF;
  core::HeapFreeLocked(dirty);

  ASSERT_TRUE(GameObjectEnsureExtension(object));
  const GameObject& o = At<GameObject>(object);
  EXPECT_EQ(o.state, ObjectStateBits::kKeepActive | ObjectStateBits::kUpdateRequest);
  const uint32_t ext = o.ext;
  ASSERT_NE(ext, 0u);
  EXPECT_GE(UsableBytes(ext), sizeof(ObjectExtension));
  for (uint32_t i = 0; i < sizeof(ObjectExtension); ++i) ASSERT_EQ(At<uint8_t>(ext + i), 0) << i;

  At<GameObject>(object).state = 0;
  // A marker in the block shows that the second call neither clears nor rebuilds it, yet still
  // raises the update request.
  At<ObjectExtension>(ext).component_set = 0x1234;
  ASSERT_TRUE(GameObjectEnsureExtension(object));
  EXPECT_EQ(o.ext, ext) << "an object with an extension keeps it";
  EXPECT_EQ(At<ObjectExtension>(ext).component_set, 0x1234u);
  EXPECT_EQ(o.state, ObjectStateBits::kUpdateRequest);
}

}  // namespace
}  // namespace tarn::objects
