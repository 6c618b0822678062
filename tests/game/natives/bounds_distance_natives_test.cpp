// The natives on the bounds diagonal and the distances to the world's slot objects, called through
// the VM's native-call path.
#include "game/natives/bounds_distance_natives.h"

#include <gtest/gtest.h>

#include <cmath>

#include "bridge/guest_function.h"
#include "game/math/object_transform.h"
#include "game/app/world.h"
#include "game/app/world_record.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using math::Vec3f;
using Bits = objects::ObjectTypeBits;

// Calls the bounds diagonal and slot object natives in a fixture-built world and compares the
// floats exactly. PlacedAt stores a position wherever the object's type word puts it, the world
// record's slots hold those objects, and the natives then measure from the current object by slot
// number.
class BoundsDistanceNativesTest : public test::WorldNativeTest {
 protected:
  uint32_t PlacedAt(uint32_t type, Vec3f p) {
    const uint32_t object = NewObject(type);
    math::Store(At<math::Vec3>(math::ObjectPositionPtr(object)), p);
    return object;
  }
};

TEST_F(BoundsDistanceNativesTest, TheDiagonalOfTheBoundsBox) {
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeBoundsDiagonal)), 0.0f) << "no bounds record";
  Object(current_).type = Object(current_).type | Bits::kBoundsBox;
  // The box spans 2, 3 and 6, so the diagonal is the root of 4 + 9 + 36 = 49, exactly 7.
  math::Aabb& box = SetBounds(current_, objects::kBoundsBoxBytes).world;
  math::Store(box.min, {1, 1, 1});
  math::Store(box.max, {3, 4, 7});
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeBoundsDiagonal)), 7.0f);
}

TEST_F(BoundsDistanceNativesTest, DistancesAndDirectionsToTheSlotObjects) {
  math::Store(At<math::Vec3>(Object(current_).transform), {1, 2, 3});
  app::WorldRecord& w = At<app::WorldRecord>(world_);
  w.object_slots[0] = PlacedAt(Bits::kPlaced, {5, 5, 5});
  w.object_slots[3] = PlacedAt(Bits::kPlaced | Bits::kFullTransform, {1, 2, 8});
  w.object_slots[7] = PlacedAt(Bits::kPlaced, {4, 6, 3});
  // Directions run from the current object to the slot's: (5,5,5) less (1,2,3) is (4,3,2), of
  // length root 29. Slot 1 is never filled here.
  struct Case {
    uint32_t slot;
    float distance;
    bool has_object;
    Vec3f direction;
  } cases[] = {
      {0, std::sqrt(29.0f), true, {4, 3, 2}}, {3, 5, true, {0, 0, 5}}, {7, 5, true, {3, 4, 0}},
      {1, kNoObjectDistance, false, {}}, {8, kNoObjectDistance, false, {}}, {0xFFFFFFFF, kNoObjectDistance, false, {}},
  };
  const uint32_t out = NewVec({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeSlotObjectDistance), {c.slot}), c.distance);
    // The -1 marker shows whether the native wrote: with no object, the output must keep it.
    math::Store(At<math::Vec3>(out), {-1, -1, -1});
    Call(TARN_GUEST_ADDRESS(NativeSlotObjectDirection), {out, c.slot});
    const Vec3f expected = c.has_object ? c.direction : Vec3f{-1, -1, -1};
    EXPECT_EQ(Vec(out), expected);
  }
  objects::GameObjectApplyTypeWord(current_, Bits::kPlaced | Bits::kFullTransform);
  // The position is stored again through ObjectPositionPtr because the new type word changes where
  // it is read from.
  math::Store(At<math::Vec3>(math::ObjectPositionPtr(current_)), {1, 2, 3});
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeSlotObjectDistance), {3u}), 5.0f) << "a full transform of its own";
}

}  // namespace
}  // namespace tarn::natives
