// Key groups: replacement leaves exactly the given member (or no group for member key 0), members
// are added once, groups and registries release what they own, maps of owned objects merge into
// each other, and a replacement without room keeps the old group.
#include "game/sound/core/sound_key_groups.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/sound/core/sound_tree_map.h"
#include "game/sound/manager/sound_array_ops.h"
#include "tests/game/sound/sound_container_fixture.h"

namespace tarn::sound {
namespace {

class SoundKeyGroupsTest : public test::SoundContainerTest {
 protected:
  void SetUp() override {
    SoundContainerTest::SetUp();
    map_ = NewMap();
    key_ = Word(0);
  }
  void TearDown() override {
    if (map_ != 0) {
      SoundKeyGroupMapDestroyOwning(map_);
      SoundHeapFree(map_);
    }
    SoundContainerTest::TearDown();
  }
  uint32_t NewMap() {
    const uint32_t map = SoundHeapAlloc(sizeof(SoundMapObject));
    SoundTreeHeaderInit(map + 4);
    return map;
  }
  uint32_t Header(uint32_t map_object) { return map_object + 4; }
  bool Replace(int32_t key, uint32_t member) {
    At<be<int32_t>>(key_) = key;
    return SoundKeyGroupReplace(Header(map_), key_, member);
  }
  uint32_t GroupOf(int32_t key) {
    const uint32_t node = SoundTreeFindKeyed(kSoundIntPtrMap, Header(map_), uint32_t(key));
    return node == Header(map_) ? 0 : uint32_t(At<SoundWordPair>(node + kSoundTreeElementOffset).value);
  }
  // The member keys of a group as its index holds them; its set holds as many members.
  std::vector<uint32_t> MembersOf(uint32_t group) {
    std::vector<uint32_t> keys;
    const uint32_t index = group + 24 + 4;
    for (uint32_t at = At<SoundTreeHeader>(index).leftmost; at != index; at = SoundTreeNext(at)) {
      const uint32_t member = At<SoundWordPair>(at + kSoundTreeElementOffset).value;
      EXPECT_EQ(At<SoundKeyMember>(member).key, At<SoundWordPair>(at + kSoundTreeElementOffset).key);
      EXPECT_NE(SoundTreeFindKeyed(kSoundWordSet, group + 4, member), group + 4) << "in the set too";
      keys.push_back(At<SoundKeyMember>(member).key);
    }
    EXPECT_EQ(At<SoundTreeHeader>(group + 4).count, keys.size());
    return keys;
  }
  // An owned object {class, owning array} with n records, each owning a block.
  uint32_t Owned(uint32_t n) {
    const uint32_t object = SoundHeapAlloc(sizeof(SoundArrayObject));
    At<SoundArrayObject>(object) = SoundArrayObject{0, SoundDynArray{0, 0, 0}};
    const uint32_t array = object + 4;
    EXPECT_TRUE(SoundArrayMakeGapSized(array, n, 0, 1, 8));
    for (uint32_t i = 0; i < n; ++i) {
      At<be<uint32_t>>(At<SoundDynArray>(array).data + 8 * i) = SoundHeapAlloc(4);
      At<be<uint32_t>>(At<SoundDynArray>(array).data + 8 * i + 4) = i;
    }
    At<SoundDynArray>(array).count = n;
    return object;
  }
  void Put(uint32_t map_object, int32_t key, uint32_t value) {
    const uint32_t pair = SoundTreeElementAt(kSoundIntPtrMap, Header(map_object), uint32_t(key));
    ASSERT_NE(pair, 0u);
    At<SoundWordPair>(pair).value = value;
  }
  uint32_t map_ = 0, key_ = 0;
};

TEST_F(SoundKeyGroupsTest, AReplacementLeavesExactlyTheGivenMember) {
  ASSERT_TRUE(Replace(-4, 5));
  ASSERT_NE(GroupOf(-4), 0u);
  EXPECT_EQ(MembersOf(GroupOf(-4)), (std::vector<uint32_t>{5}));
  ASSERT_TRUE(Replace(-4, 7));
  EXPECT_EQ(MembersOf(GroupOf(-4)), (std::vector<uint32_t>{7}));
  EXPECT_TRUE(SoundKeyGroupAddMember(GroupOf(-4), 7)) << "already there";
  EXPECT_TRUE(SoundKeyGroupAddMember(GroupOf(-4), 0xFFFFFFFF));
  EXPECT_EQ(MembersOf(GroupOf(-4)), (std::vector<uint32_t>{7, 0xFFFFFFFF}));
  ASSERT_TRUE(Replace(-4, 0));
  EXPECT_EQ(GroupOf(-4), 0u);
  EXPECT_EQ(At<SoundTreeHeader>(Header(map_)).count, 0u) << "member key 0 removes the key";
  ASSERT_TRUE(Replace(9, 0));
  EXPECT_EQ(At<SoundTreeHeader>(Header(map_)).count, 0u) << "and creates nothing";
}

TEST_F(SoundKeyGroupsTest, DestructionReleasesMembersAndTheOwnedBlocks) {
  ASSERT_TRUE(Replace(1, 11));
  ASSERT_TRUE(Replace(2, 22));
  // The owning kind's third container owns the first word's block of each record.
  const uint32_t third = GroupOf(1) + 48 + 4;
  ASSERT_TRUE(SoundArrayMakeGapSized(third, 2, 0, 1, 8));
  for (uint32_t i = 0; i < 2; ++i) At<be<uint32_t>>(At<SoundDynArray>(third).data + 8 * i) = SoundHeapAlloc(12);
  At<SoundDynArray>(third).count = 2;
  SoundKeyGroupMapDestroyOwning(map_);
  EXPECT_EQ(At<SoundTreeHeader>(Header(map_)).count, 0u);
  // A plain registry: its third containers own nothing.
  const uint32_t plain = NewMap();
  At<be<int32_t>>(key_) = 3;
  ASSERT_TRUE(SoundKeyGroupReplacePlain(Header(plain), key_, 33));
  SoundKeyGroupMapDestroy(plain);
  EXPECT_EQ(At<SoundMapObject>(plain).class_table, g_sound_base_data_class.address());
  SoundHeapFree(plain);
}

TEST_F(SoundKeyGroupsTest, MergingMovesRecordsOfSharedKeysAndDestroysTheSource) {
  const uint32_t destination = NewMap();
  const uint32_t kept = Owned(1);
  Put(destination, 5, kept);
  const uint32_t source = NewMap();
  Put(source, 5, Owned(2));
  Put(source, 6, Owned(1));  // absent from the destination: goes with the source
  SoundTreeMergeInto(destination, source);
  EXPECT_EQ(At<SoundTreeHeader>(Header(destination)).count, 1u);
  const SoundDynArray& merged = At<SoundDynArray>(kept + 4);
  ASSERT_EQ(merged.count, 3u);
  EXPECT_EQ(At<be<uint32_t>>(merged.data + 8 * 1 + 4), 0u);
  EXPECT_EQ(At<be<uint32_t>>(merged.data + 8 * 2 + 4), 1u);
  // Only absent keys: the source is destroyed and the destination left.
  const uint32_t other = NewMap();
  Put(other, 8, Owned(3));
  SoundTreeMergeInto(destination, other);
  EXPECT_EQ(merged.count, 3u);
  SoundOwnedObjectMapDelete(destination);
}

TEST_F(SoundKeyGroupsTest, WithoutRoomAReplacementKeepsTheOldGroup) {
  ASSERT_TRUE(Replace(1, 5));
  const uint32_t old_group = GroupOf(1);
  Exhaust();
  EXPECT_FALSE(Replace(1, 7));
  EXPECT_FALSE(Replace(2, 7)) << "a new key";
  EXPECT_FALSE(SoundKeyGroupAddMember(old_group, 9));
  Release();
  EXPECT_EQ(GroupOf(1), old_group);
  EXPECT_EQ(MembersOf(old_group), (std::vector<uint32_t>{5}));
  EXPECT_EQ(GroupOf(2), 0u);
  EXPECT_NE(SoundKeyGroupMapOwningGet(), 0u);
  EXPECT_EQ(SoundKeyGroupMapOwningGet(), *g_sound_key_groups_owning) << "made once";
  SoundKeyGroupMapDestroyOwning(*g_sound_key_groups_owning);
  SoundHeapFree(*g_sound_key_groups_owning);
  *g_sound_key_groups_owning = 0;
}

}  // namespace
}  // namespace tarn::sound
