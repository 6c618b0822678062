// An instance takes over its source's type bit 0x800 and shares its physics item, by the four
// combinations of the two bits and a source whose bit has no item behind it.
#include <gtest/gtest.h>

#include "game/characters/variant_records.h"
#include "game/physics/shape_list.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::characters {
namespace {

using objects::ObjectTypeBits;
constexpr uint32_t kBit = ObjectTypeBits::kPhysicsSide;

class InstancePhysicsItemTest : public test::GameObjectTest {
 protected:
  // An object with the bit and, when item, a list of its own holding one reference.
  uint32_t NewHolder(bool bit, bool item) {
    const uint32_t object = NewObject(bit ? kBit : 0);
    if (item) {
      const uint32_t list = physics::PhysicsSideRecordCreate(0);
      At<be<uint16_t>>(list) = 1;
      Extension(object).physics_side = list;
    }
    return object;
  }
  uint32_t Item(uint32_t object) {
    const uint32_t ext = Object(object).ext;
    return ext == 0 ? 0 : uint32_t(At<objects::ObjectExtension>(ext).physics_side);
  }
  bool Bit(uint32_t object) { return (Object(object).type & kBit) != 0; }
};

TEST_F(InstancePhysicsItemTest, TheInstanceFollowsItsSource) {
  if (!TypeWordMakesExtensions()) GTEST_SKIP() << "the type word does not make extensions yet";
  struct Case {
    const char* name;
    bool a_bit, a_item, b_bit, b_item;
    bool want_bit;  // both end with it, or neither
  };
  const Case cases[] = {
      {"neither", false, false, false, false, false},
      {"the source's item is shared", false, false, true, true, true},
      {"a source bit without an item is cleared", false, false, true, false, false},
      {"the instance loses its own", true, true, false, false, false},
      {"the instance's own is replaced", true, true, true, true, true},
      {"both bits, no source item: both cleared", true, true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t a = NewHolder(c.a_bit, c.a_item), b = NewHolder(c.b_bit, c.b_item);
    const uint32_t source_item = Item(b);
    InstancePhysicsItemSync(a, b);
    EXPECT_EQ(Bit(a), c.want_bit);
    EXPECT_EQ(Bit(b), c.b_bit && c.b_item);
    if (c.want_bit) {
      // An item without per-instance entries is shared as it is, with the instance's reference.
      EXPECT_EQ(Item(a), source_item);
      EXPECT_EQ(At<be<uint16_t>>(source_item), 2u);
    } else {
      EXPECT_EQ(Item(a), 0u);
    }
  }
}

}  // namespace
}  // namespace tarn::characters
