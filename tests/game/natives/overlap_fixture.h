// The overlap natives' fixture: a current object taking part in overlap queries, with a box, and
// a list of small objects with axis-aligned or oriented bounds.
#pragma once

#include <bit>
#include <vector>

#include "bridge/guest_function.h"
#include "game/math/types.h"
#include "game/natives/overlap_cursor_natives.h"
#include "game/objects/game_object.h"
#include "tests/support/native_fixture.h"

namespace tarn::test {

class OverlapTest : public NativeTest {
 protected:
  using Bits = objects::ObjectTypeBits;
  using Vec3f = math::Vec3f;

  void SetUp() override {
    NativeTest::SetUp();
    Object(current_).flags8 = objects::ObjectFlagBits::kBoundsEligible;
    Box(current_, {0, 0, 0}, {10, 10, 10});
  }
  // Axis-aligned bounds from lo to hi.
  void Box(uint32_t object, Vec3f lo, Vec3f hi) {
    objects::ObjectBounds& b = SetBounds(object);
    math::Store(b.world.min, lo);
    math::Store(b.world.max, hi);
    Object(object).type = Object(object).type & ~Bits::kOrientedBounds;
  }
  // Oriented bounds: axis-aligned axes, the centre and the full size; an empty world box.
  void OrientedBox(uint32_t object, Vec3f centre, Vec3f size) {
    objects::ObjectBounds& b = SetBounds(object);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) b.matrix.m[r][c] = r == c ? 1.0f : 0.0f;
    b.matrix.m[3][0] = centre.x;
    b.matrix.m[3][1] = centre.y;
    b.matrix.m[3][2] = centre.z;
    b.tail[0] = std::bit_cast<uint32_t>(size.x);
    b.tail[1] = std::bit_cast<uint32_t>(size.y);
    b.tail[2] = std::bit_cast<uint32_t>(size.z);
    Object(object).type = Object(object).type | Bits::kOrientedBounds;
  }
  void Place(uint32_t object, Vec3f at) { math::Store(VecAt(object), at); }
  math::Vec3& VecAt(uint32_t object) { return At<math::Vec3>(Object(object).transform); }
  // The current object's list: n placed objects, each with a box overlapping the current one's.
  std::vector<uint32_t> List(uint32_t n) {
    std::vector<uint32_t> objects;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t e = NewObject(Bits::kPlaced);
      Box(e, {1, 1, 1}, {2, 2, 2});
      objects.push_back(e);
    }
    SetList(objects);
    return objects;
  }
  void SetList(const std::vector<uint32_t>& objects) {
    const uint32_t array = NewZeroed(uint32_t(4 * objects.size() + 4));
    for (size_t i = 0; i < objects.size(); ++i) At<orvix::be<uint32_t>>(array + 4 * uint32_t(i)) = objects[i];
    Extension(current_).object_array = array;
    Extension(current_).object_count = uint16_t(objects.size());
  }
  uint32_t Next(uint32_t cursor) { return Call(TARN_GUEST_ADDRESS(NativeOverlapNext), {cursor}); }
};

}  // namespace tarn::test
