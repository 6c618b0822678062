// The object scan natives through the VM's native-call path over a fixture world's placed-object
// list: the cursor's start, step and end, objects whose component set lists the target descriptor,
// removed entries and objects without a set passed over, and cursors past the list.
#include "game/natives/object_scan_natives.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "game/app/world_record.h"
#include "game/script/component_set.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using objects::ObjectTypeBits;

class ObjectScanNativesTest : public test::WorldNativeTest {
 protected:
  void SetUp() override {
    WorldNativeTest::SetUp();
    descriptor_ = NewZeroed(64);
    At<script::ScriptVm>(vm_).target_descriptor = descriptor_;
  }
  // An object whose set lists the descriptor when listed is set.
  uint32_t NewScanned(bool listed) {
    const uint32_t object = NewObject(ObjectTypeBits::kPlaced);
    const uint32_t set = script::ComponentSetCreate(4);
    EXPECT_NE(set, 0u);
    script::ComponentSetFindOrAdd(set, listed ? descriptor_ : NewZeroed(64), 0);
    Extension(object).component_set = set;
    Object(object).type = Object(object).type | ObjectTypeBits::kComponentSet;
    return object;
  }
  void SetList(const std::vector<uint32_t>& objects) {
    const uint32_t data = NewZeroed(8 * uint32_t(objects.size() + 1));
    for (size_t i = 0; i < objects.size(); ++i) At<app::WorldListPair>(data + 8 * uint32_t(i)).object = objects[i];
    World().placed_list.data = data;
    World().placed_list.capacity = uint32_t(objects.size() + 1);
    World().placed_list.count = uint32_t(objects.size());
  }
  uint32_t Next(uint32_t c) { return Call(TARN_GUEST_ADDRESS(NativeNextScanObject), {c}); }
  uint32_t Get(uint32_t c) { return Call(TARN_GUEST_ADDRESS(NativeGetScanObject), {c}); }
  uint32_t End(uint32_t c) { return Call(TARN_GUEST_ADDRESS(NativeEndObjectScan), {c}); }

  uint32_t descriptor_ = 0;
};

TEST_F(ObjectScanNativesTest, AScanVisitsTheListedObjectsInOrderAndEndsPastTheList) {
  const uint32_t a = NewScanned(true), other = NewScanned(false), b = NewScanned(true);
  const uint32_t plain = NewObject(ObjectTypeBits::kPlaced);
  const uint32_t removed = NewScanned(true);
  SetList({a, other, plain, removed | 1, 0, b});
  uint32_t c = Call(TARN_GUEST_ADDRESS(NativeBeginObjectScan), {});
  EXPECT_EQ(c, kScanStartAt);
  EXPECT_EQ(Get(c), 0u) << "a fresh cursor names no object";
  c = Next(c);
  EXPECT_EQ(c, 0u) << "index 0 is examined first";
  EXPECT_EQ(Get(c), a);
  c = Next(c);
  EXPECT_EQ(c, 5u);
  EXPECT_EQ(Get(c), b);
  c = Next(c);
  EXPECT_EQ(c, 6u | kScanFinished) << "the start index, finished";
  EXPECT_EQ(Next(c), c);
  EXPECT_EQ(End(c), c);
  EXPECT_EQ(Get(c), 0u);
  EXPECT_EQ(Get(3), 0u) << "a removed entry";
  EXPECT_EQ(Get(1), other) << "any live entry by index";
  EXPECT_EQ(Get(6), 0u) << "past the list";
  EXPECT_EQ(Next(kScanStartAt | 5u), 5u) << "from a given start, inclusive";
}

TEST_F(ObjectScanNativesTest, EndFinishesAnyCursorAndAnEmptyListEndsAtOnce) {
  EXPECT_EQ(End(5), 0x80000006u);
  EXPECT_EQ(End(0x40000003u), 0x80000003u);
  EXPECT_EQ(Next(kScanStartAt), kScanFinished) << "no list";
  SetList({});
  EXPECT_EQ(Next(kScanStartAt), kScanFinished);
  EXPECT_EQ(Next(0x3FFFFFFFu), 0x40000000u | kScanFinished) << "cursor + 1, finished";
  *app::kCurrentWorld = 0;
  EXPECT_EQ(Get(0), 0u);
}

}  // namespace
}  // namespace tarn::natives
