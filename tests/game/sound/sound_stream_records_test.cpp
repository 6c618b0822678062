// Stream play records: the growth of the record array, gaps, the keyed push into the stream
// registry, and a push without room that drops the record and keeps the array.
#include "game/sound/manager/sound_stream_records.h"

#include <gtest/gtest.h>

#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_tree_map.h"
#include "tests/game/sound/sound_container_fixture.h"

namespace tarn::sound {
namespace {

class SoundStreamRecordsTest : public test::SoundContainerTest {
 protected:
  void SetUp() override {
    SoundContainerTest::SetUp();
    array_ = Scratch(sizeof(SoundDynArray));
    record_ = Scratch(sizeof(SoundStreamPlayRecord));
  }
  void TearDown() override {
    SoundArrayRelease(array_);
    SoundContainerTest::TearDown();
  }
  SoundDynArray& A() { return At<SoundDynArray>(array_); }
  SoundStreamPlayRecord& Element(uint32_t i) { return At<SoundStreamPlayRecord>(A().data + 20 * i); }
  void Push(uint32_t id) {
    At<SoundStreamPlayRecord>(record_) = SoundStreamPlayRecord{id, {id + 1, id + 3, id + 2}, id + 9};
    ASSERT_TRUE(SoundRecord20Push(array_, record_));
  }
  uint32_t array_ = 0, record_ = 0;
};

TEST_F(SoundStreamRecordsTest, PushesGrowFromOneByHalfAndGapsMoveTheTail) {
  Push(10);
  EXPECT_EQ(A().capacity, 1u) << "0 + 0 raised to 1";
  for (uint32_t id = 20; id <= 40; id += 10) Push(id);
  EXPECT_EQ(A().capacity, 4u);
  Push(50);
  EXPECT_EQ(A().capacity, 6u) << "4 + 4 / 2";
  EXPECT_EQ(Element(4).descriptor, 59u);
  EXPECT_EQ(Element(2).stream_words[1], 33u);
  const uint32_t storage = A().data;
  ASSERT_TRUE(SoundRecord20Grow(array_, 5, 5, 0));
  EXPECT_EQ(A().capacity, 6u) << "room and a gap at the count: nothing changes";
  EXPECT_EQ(A().data, storage);
  // A gap at 0 of a three-record array moves all three up by one.
  SoundArrayRelease(array_);
  for (uint32_t id = 1; id <= 3; ++id) Push(id);
  ASSERT_TRUE(SoundRecord20Grow(array_, 4, 0, 1));
  EXPECT_EQ(A().count, 3u);
  EXPECT_EQ(A().capacity, 4u);
  for (uint32_t i = 1; i <= 3; ++i) EXPECT_EQ(Element(i).sound_id, i);
}

TEST_F(SoundStreamRecordsTest, TheRegistryTakesRecordsOnlyForItsKeys) {
  const uint32_t registry = SoundStreamRegistryGet();
  ASSERT_NE(registry, 0u);
  EXPECT_EQ(SoundStreamRegistryGet(), registry) << "made once";
  const uint32_t value = SoundHeapAlloc(sizeof(SoundArrayObject));
  At<SoundArrayObject>(value) = SoundArrayObject{0, SoundDynArray{0, 0, 0}};
  const uint32_t pair = SoundTreeElementAt(kSoundIntPtrMap, registry + 4, uint32_t(-3));
  ASSERT_NE(pair, 0u);
  At<SoundWordPair>(pair).value = value;
  At<SoundStreamPlayRecord>(record_) = SoundStreamPlayRecord{7, {1, 3, 2}, 9};
  const uint32_t key = Word(uint32_t(-3));
  EXPECT_EQ(SoundStreamRegistryPush(registry, key, record_), 1u);
  EXPECT_EQ(SoundStreamRegistryPush(registry, Word(3), record_), 0u) << "an absent key";
  const SoundDynArray& records = At<SoundDynArray>(value + 4);
  ASSERT_EQ(records.count, 1u);
  EXPECT_EQ(At<SoundStreamPlayRecord>(records.data).sound_id, 7u);
  const uint32_t storage = records.data;
  Exhaust();
  EXPECT_EQ(SoundStreamRegistryPush(registry, key, record_), 0u) << "no room for a second place";
  Release();
  EXPECT_EQ(records.count, 1u);
  EXPECT_EQ(records.capacity, 1u);
  EXPECT_EQ(records.data, storage);
  SoundArrayRelease(value + 4);
  SoundHeapFree(value);
  SoundTreeFreeAll(registry + 4, At<SoundTreeHeader>(registry + 4).root);
  SoundHeapFree(registry);
  *g_sound_stream_registry = 0;
}

}  // namespace
}  // namespace tarn::sound
