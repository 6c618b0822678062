// The object mask natives through the VM's native call: an area's own mask and its record's area
// flags, the 16-bit mask test, and objects that have no link or are not objects at all.
#include "game/natives/object_mask_natives.h"

#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "game/areas/area_object.h"
#include "game/objects/object_area.h"
#include "tests/game/natives/area_native_fixture.h"

namespace tarn::natives {
namespace {

#define ADDR(name) TARN_GUEST_ADDRESS(name)

class ObjectMaskNativesTest : public test::AreaNativeTest {};

TEST_F(ObjectMaskNativesTest, MasksComeFromTheAreaAndItsRecord) {
  const uint32_t area = NewArea({.polygons = {test::kAreaSquare4}, .mask = 0x0014, .link_mask = 0xA5C3});
  EXPECT_EQ(Call(ADDR(NativeGetObjectMask), {area}), 0x0014u);
  EXPECT_EQ(Call(ADDR(NativeGetLinkMask), {area}), 0xA5C3u);
  struct Case {
    uint32_t bits, want;
  } cases[] = {{0x0004, 1}, {0x0010, 1}, {0x0008, 0}, {0x10000, 0}, {0x10004, 1}, {0xFFFF, 1}, {0, 0}};
  for (const Case& c : cases) EXPECT_EQ(Call(ADDR(NativeTestObjectMask), {area, c.bits}), c.want) << std::hex << c.bits;

  // Through the owner's link: an object whose owner is the area.
  const uint32_t follower = NewObject(objects::ObjectTypeBits::kPlaced);
  Object(follower).owner = area;
  At<objects::OwnerLinkHead>(follower).link_flags = objects::ObjectLinkBits::kOwnersLink;
  EXPECT_EQ(Call(ADDR(NativeGetLinkMask), {follower}), 0xA5C3u);
}

TEST_F(ObjectMaskNativesTest, WithoutALinkOrAnObjectTheAnswerIs0) {
  const uint32_t unlinked = NewObject(objects::ObjectTypeBits::kPlaced);
  const uint32_t dangling = NewObject(objects::ObjectTypeBits::kPlaced);
  At<objects::OwnerLinkHead>(dangling).link_flags = objects::ObjectLinkBits::kOwnLink;
  Object(dangling).owner = 0xFFFFFFC0u;  // a link that would end past guest memory
  for (uint32_t object : {unlinked, dangling, 0u, 0xFFFFFFF0u}) {
    EXPECT_EQ(Call(ADDR(NativeGetLinkMask), {object}), 0u) << std::hex << object;
  }
  for (uint32_t object : {0u, 0xFFFFFFF0u}) {
    EXPECT_EQ(Call(ADDR(NativeGetObjectMask), {object}), 0u) << std::hex << object;
    EXPECT_EQ(Call(ADDR(NativeTestObjectMask), {object, 0xFFFFu}), 0u) << std::hex << object;
  }
}

}  // namespace
}  // namespace tarn::natives
