// What the world's area pass asks of the game objects: the owner link by the link flags, and the
// comparison of two object entries.
#include "game/objects/object_area.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/core/heap.h"
#include "game/objects/game_object.h"
#include "tests/support/heap_fixture.h"

namespace tarn::objects {
namespace {

class ObjectAreaTest : public test::GameHeapTest {
 protected:
  uint32_t NewGameObject() {
    const uint32_t object = core::NewLocked(sizeof(GameObject));
    std::memset(memory().TranslateVirtual(object), 0, sizeof(GameObject));
    return object;
  }
};

TEST_F(ObjectAreaTest, TheOwnerLinkFollowsTheLinkFlags) {
  const uint32_t owner = NewGameObject();
  At<GameObject>(owner).owner = 0x40002000;
  struct Case {
    uint8_t flags;
    uint32_t owner;
    uint32_t link;
  } cases[] = {
      {ObjectLinkBits::kOwnLink, owner, owner},
      {ObjectLinkBits::kOwnLink | ObjectLinkBits::kOwnersLink, owner, owner},  // the own link wins
      {ObjectLinkBits::kOwnersLink, owner, 0x40002000},
      {ObjectLinkBits::kOwnersLink, 0, 0},  // no owner to ask
      {0, owner, 0},
      {uint8_t(~(ObjectLinkBits::kOwnLink | ObjectLinkBits::kOwnersLink)), owner, 0},
  };
  const uint32_t object = NewGameObject();
  for (const Case& c : cases) {
    At<OwnerLinkHead>(object).link_flags = c.flags;  // the high byte of the state flags
    At<GameObject>(object).owner = c.owner;
    EXPECT_EQ(GetOwnerLink(object), c.link) << int(c.flags);
  }
}

// A game object's link flags are the high byte of its state flags: its valid owner link is its
// own; the byte the loader fills from the stream (flags11) chooses nothing.
TEST_F(ObjectAreaTest, AGameObjectsLinkFlagsAreItsStateFlags) {
  const uint32_t object = NewGameObject();
  At<GameObject>(object).owner = 0x40002000;
  At<GameObject>(object).flags11 = 0xFF;
  EXPECT_EQ(GetOwnerLink(object), 0u);
  At<GameObject>(object).state = ObjectStateBits::kOwnerLinkValid;
  EXPECT_EQ(GetOwnerLink(object), 0x40002000u);
  EXPECT_EQ(GetOwnerLink(0), 0u) << "no record";
}

}  // namespace
}  // namespace tarn::objects
