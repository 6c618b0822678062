// The locked vector drain over the message being delivered: the count and the first 64 words in
// the result lists, the marks cleared (the type bit only for an idle vector), objects without the
// marks or the vector, and a drain raced by a second thread appending under the object lock.
#include "game/natives/locked_vector_natives.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "bridge/guest_function.h"
#include "game/app/static_globals.h"
#include "game/core/short_array.h"
#include "game/objects/locked_vector.h"
#include "game/objects/object_services.h"
#include "tests/game/natives/thread_native_fixture.h"

namespace tarn::natives {
namespace {

using objects::ObjectFlagBits;
using objects::ObjectTypeBits;

class LockedVectorNativesTest : public test::ThreadNativeTest {
 protected:
  void SetUp() override {
    ThreadNativeTest::SetUp();
    app::StartupLocksStaticInit();
    objects::ObjectLockStaticInit();
    owner_ = NewObject(ObjectTypeBits::kPlaced);
    objects::GameObjectApplyTypeWord(owner_, Object(owner_).type | ObjectTypeBits::kContactsEnabled);
    list_ = objects::LockedVectorCreate();
    ASSERT_NE(list_, 0u);
    Extension(owner_).contacts = list_;
    Object(owner_).flags8 = uint8_t(Object(owner_).flags8 | ObjectFlagBits::kContactsPending);
    script::MessageSetInts(-1, -1, -1, -1, -1, -1);
    PostAndDeliver(owner_);
  }
  void Append(uint32_t word) {
    objects::ObjectLockScope lock;
    ASSERT_TRUE(core::ShortArrayPushWord(list_ + uint32_t(offsetof(objects::LockedVector, values)), word));
  }
  uint32_t Drain() { return Call(TARN_GUEST_ADDRESS(NativeDrainLockedVector), {}); }
  uint16_t Count() { return objects::LockedVectorCount(list_); }

  uint32_t owner_ = 0;
  uint32_t list_ = 0;
};

TEST_F(LockedVectorNativesTest, ThreeWordsGoToTheListsAndAnIdleVectorLosesItsTypeBit) {
  for (uint32_t w : {0x11u, 0x22u, 0x33u}) Append(w);
  EXPECT_EQ(Drain(), 1u);
  EXPECT_EQ(Board().gate_counts.ints, 1u);
  EXPECT_EQ(uint32_t(Board().gate_values.ints[0]), 3u);
  EXPECT_EQ(Board().gate_counts.objects, 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(uint32_t(Board().gate_values.objects[i]), 0x11u * (i + 1));
  EXPECT_EQ(Object(owner_).flags8 & ObjectFlagBits::kContactsPending, 0u);
  EXPECT_EQ(Object(owner_).type & ObjectTypeBits::kContactsEnabled, 0u) << "idle: the bit and the vector go";
  EXPECT_EQ(Drain(), 0u);
}

TEST_F(LockedVectorNativesTest, SeventyWordsCountInFullAndListSixtyFourAndABusyVectorKeepsItsBit) {
  At<objects::LockedVector>(list_).pending = 1;  // not idle after the clear
  for (uint32_t w = 1; w <= 70; ++w) Append(w);
  EXPECT_EQ(Drain(), 1u);
  EXPECT_EQ(uint32_t(Board().gate_values.ints[0]), 70u);
  EXPECT_EQ(Board().gate_counts.objects, kDrainListedWords);
  EXPECT_EQ(uint32_t(Board().gate_values.objects[63]), 64u);
  EXPECT_EQ(Count(), 0u);
  EXPECT_NE(Object(owner_).type & ObjectTypeBits::kContactsEnabled, 0u);
}

TEST_F(LockedVectorNativesTest, WithoutTheMarksTheVectorOrAWordNothingIsDrained) {
  Append(5);
  Board().gate_counts = {7, 7, 7, 7};
  Object(owner_).flags8 = uint8_t(Object(owner_).flags8 & ~ObjectFlagBits::kContactsPending);
  EXPECT_EQ(Drain(), 0u);
  Object(owner_).flags8 = uint8_t(Object(owner_).flags8 | ObjectFlagBits::kContactsPending);
  Object(owner_).type = Object(owner_).type & ~ObjectTypeBits::kContactsEnabled;  // the bit alone
  EXPECT_EQ(Drain(), 0u);
  Object(owner_).type = Object(owner_).type | ObjectTypeBits::kContactsEnabled;
  EXPECT_EQ(Count(), 1u);
  EXPECT_EQ(Board().gate_counts.ints, 7u);
  Extension(owner_).contacts = 0;
  EXPECT_EQ(Drain(), 0u);
  Extension(owner_).contacts = list_;
  EndDelivery();  // no acting object
  EXPECT_EQ(Drain(), 0u);
  EXPECT_EQ(Count(), 1u);
  EXPECT_NE(Object(owner_).flags8 & ObjectFlagBits::kContactsPending, 0u);
}

// Stress, not timed: every word the other thread appends is counted by exactly one drain.
TEST_F(LockedVectorNativesTest, ADrainRacedByAnAppendingThreadLosesNoWord) {
  At<objects::LockedVector>(list_).pending = 1;  // the vector stays, whatever a drain finds
  constexpr uint32_t kWords = 20000;
  std::atomic<bool> done{false};
  std::thread appender([&] {
    for (uint32_t w = 1; w <= kWords; ++w) Append(w);
    done = true;
  });
  uint64_t counted = 0;
  for (uint32_t rounds = 0; rounds < 10000000; ++rounds) {
    const bool last = done.load();
    Object(owner_).flags8 = uint8_t(Object(owner_).flags8 | ObjectFlagBits::kContactsPending);
    if (Drain() == 1) counted += uint32_t(Board().gate_values.ints[0]);
    if (last && Count() == 0) break;
  }
  appender.join();
  EXPECT_EQ(counted, kWords);
  EXPECT_EQ(Count(), 0u);
}

}  // namespace
}  // namespace tarn::natives
