// The body shape natives through the VM's native-call path: shapes by slot, tag and part (the
// lowest slot wins), the filter update stored at once and posted whole, the material's low byte,
// the surface value of a tagged shape, descriptor bytes and the shape-pool index, and the failure
// values without a body or a shape.
#include "game/natives/body_shape_natives.h"

#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/shape_entry.h"
#include "game/physics/shape_list.h"
#include "orvix/physics/kit.h"
#include "tests/game/natives/current_body_fixture.h"

namespace tarn::natives {
namespace {

using physics::PhysicsCommandId;
using test::BodyShape;

// Drives the shape natives against one body whose four slots differ in tag, part and kit shape. A
// filter native first changes the masks in the shape record, where the filter word readers see
// them at once, and then posts them as one command that reaches the kit shape at the replay. Slots
// 0 and 1 share a tag and slots 1 and 2 share a part, so a search that did not stop at the lowest
// slot would give a different answer. The setup records by default, and one test turns that off.
class BodyShapeNativesTest : public test::CurrentBodyTest {
 protected:
  void SetUp() override {
    CurrentBodyTest::SetUp();
    // Building the body needs the current object from the base setup, so a fatal failure there has
    // to end this one too.
    if (HasFatalFailure()) return;
    Recording(true);
    // Slots 0 and 1 share tag 3; slot 2 has part 7 and no kit shape; slot 3 is empty.
    NewBody(current_, {{}},
            {{.tag = 3, .part = 1, .descriptor_byte = 0x21},
             {.tag = 3, .part = 7, .descriptor_byte = 0x22},
             {.tag = 5, .part = 7, .descriptor_byte = 0x23, .no_kit_shape = true},
             {.tag = 6, .empty_slot = true}});
  }
  // Gives the shape record in guest memory, so a test can preset masks without going through a
  // native.
  physics::PhysicsShapeRecord& Shape(size_t k) { return At<physics::PhysicsShapeRecord>(shapes_[k]); }
};

// The low byte of the second argument picks the search: 0 by tag, 1 by part. Part 7 is on slots 1
// and 2 and gives index 1; 0x105 is cut to tag 5 and gives slot 2, although that slot has no kit
// shape. The count of 4 includes the empty slot, and 255 means no match.
TEST_F(BodyShapeNativesTest, CountAndSelectionByTagAndPartTakeTheLowestSlot) {
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyShapeCount), {}), 4u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyShapeDescKind), {3u, 0u}), 0x21u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyShapeDescKind), {7u, 1u}), 0x22u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyShapeDescIndex), {7u, 0x101u}), 1u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyShapeDescIndex), {0x105u, 0u}), 2u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyShapeDescKind), {6u, 0u}), 255u) << "the empty slot never matches";
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyShapeDescIndex), {9u, 1u}), 255u);
}

// Each word becomes (old & ~clear) | set, with the arguments in the order set, set, clear, clear.
// For word 0 that is 0xF0F0F0F0 without 0xF0, then with 0x0F, giving 0xF0F0F00F. For word 3 it is
// 0x33333333 without 3, then with 1, giving 0x33333331.
TEST_F(BodyShapeNativesTest, FilterUpdatesAreStoredAtOnceAndPostedWhole) {
  Shape(0).masks[0] = 0xF0F0F0F0;
  Shape(0).masks[1] = 0x12345678;
  Shape(0).masks[2] = 0x22222222;
  Shape(0).masks[3] = 0x33333333;
  Call(TARN_GUEST_ADDRESS(NativeBodyShapeSetFilterA), {0u, 0x00000001u, 0x0000000Fu, 0xFFFFFFFFu, 0x000000F0u});
  // A writes words 1 and 0, in that argument order; B writes words 3 and 2.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyShapeFilterWord1), {0u}), 0x00000001u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyShapeFilterWord0), {0u}), 0xF0F0F00Fu);
  Call(TARN_GUEST_ADDRESS(NativeBodyShapeByTagSetFilterB), {3u, 0x1u, 0x2u, 0x3u, 0x2u});  // slot 0
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyShapeFilterWord3), {0u}), 0x33333331u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyShapeFilterWord2), {0u}), 0x22222222u);
  Call(TARN_GUEST_ADDRESS(NativeBodyShapeByPartSetFilterA), {7u, 0x80u, 0u, 0u, 0u});  // slot 1
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyShapeFilterWord1), {1u}), 0x80u);
  const auto posted = Posted();
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[0].id, PhysicsCommandId::kShapeSetMasks);
  // The command lists the shape and then words 1, 0, 3, 2. Words 3 and 2 are sent although A left
  // them alone.
  EXPECT_EQ(posted[0].words, (std::vector<uint32_t>{shapes_[0], 0x1, 0xF0F0F00F, 0x33333333, 0x22222222}));
  // Carries the words 1 and 0 of the earlier update although nothing has been replayed yet. This
  // works only because updates are merged in the record and not in the kit shape.
  EXPECT_EQ(posted[1].words, (std::vector<uint32_t>{shapes_[0], 0x1, 0xF0F0F00F, 0x33333331, 0x22222222}));
  EXPECT_EQ(posted[2].words[0], shapes_[1]);
  // The kit shape takes them at the replay.
  EXPECT_NE(orvix::physics::KitShapeGetGroupsMask(KitShape(0)).bits1, 0x1u);
  Replay();
  EXPECT_EQ(orvix::physics::KitShapeGetGroupsMask(KitShape(0)).bits1, 0x1u);
}

// Both clear arguments are 0, so the bits are only added. The kit shape has them straight after
// the call, with no replay.
TEST_F(BodyShapeNativesTest, RunAtOnceTheKitShapeTakesTheFilterAndMaterial) {
  Recording(false);
  Call(TARN_GUEST_ADDRESS(NativeBodyShapeSetFilterB), {0u, 0x10u, 0x20u, 0u, 0u});
  EXPECT_TRUE(Posted().empty());
  const orvix::physics::KitGroupsMask mask = orvix::physics::KitShapeGetGroupsMask(KitShape(0));
  EXPECT_EQ(mask.bits3, 0x10u);
  EXPECT_EQ(mask.bits2, 0x20u);
  Call(TARN_GUEST_ADDRESS(NativeBodyShapeSetMaterial), {0u, 0x105u});  // past the scene's materials: 0
  EXPECT_TRUE(Posted().empty());
  EXPECT_EQ(orvix::physics::KitShapeGetMaterial(KitShape(0)), 0u);
}

// 0x1FF is cut to 0xFF and sits as a 16-bit value in the upper half of the command word, hence
// 0x00FF0000.
TEST_F(BodyShapeNativesTest, MaterialPostsTheLowByte) {
  Call(TARN_GUEST_ADDRESS(NativeBodyShapeSetMaterial), {1u, 0x1FFu});
  const auto posted = Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].id, PhysicsCommandId::kShapeSetMaterial);
  EXPECT_EQ(posted[0].words, (std::vector<uint32_t>{shapes_[1], 0x00FF0000u}));
}

// The entry table is indexed by the shape's tag. Slot 0 has tag 3, so only pointer 3 is filled in.
// Its ids are 100 plus the column: column 2 gives 102, while 7 and 9 both give 107, the last
// column.
TEST_F(BodyShapeNativesTest, SurfaceValueOfATaggedShapeClampsTheColumn) {
  const uint32_t entry = NewZeroed(sizeof(physics::ShapeEntry));
  for (uint32_t c = 0; c < physics::kShapeEntryIdCount; ++c) At<physics::ShapeEntry>(entry).ids[c] = uint16_t(100 + c);
  const uint32_t list = NewZeroed(sizeof(physics::ShapeList));
  const uint32_t entries = NewZeroed(4 * 4);
  At<orvix::be<uint32_t>>(entries + 4 * 3) = entry;
  At<physics::ShapeList>(list).entry_count = 4;
  At<physics::ShapeList>(list).entries = entries;
  const uint32_t ext = NewZeroed(sizeof(objects::ObjectExtension));
  At<objects::ObjectExtension>(ext).physics_side = list;
  Object(current_).ext = ext;
  Object(current_).type = Object(current_).type | objects::ObjectTypeBits::kPhysicsSide;
  EXPECT_EQ(int32_t(Call(TARN_GUEST_ADDRESS(NativeBodyShapeSurfaceValue), {0u, 2u, 0u})), 102);
  EXPECT_EQ(int32_t(Call(TARN_GUEST_ADDRESS(NativeBodyShapeSurfaceValue), {0u, 9u, 0u})), 107);
  EXPECT_EQ(int32_t(Call(TARN_GUEST_ADDRESS(NativeBodyShapeSurfaceValue), {0u, 7u, 0u})), 107);
  // Tag 5 is not below the entry count of 4, so the table is not indexed.
  EXPECT_EQ(int32_t(Call(TARN_GUEST_ADDRESS(NativeBodyShapeSurfaceValue), {2u, 0u, 0u})), -1) << "tag 5: no entry";
  EXPECT_EQ(int32_t(Call(TARN_GUEST_ADDRESS(NativeBodyShapeSurfaceValue), {4u, 0u, 0u})), -1);
}

// The expected index is the distance of the shape record from element 0 of the pool, divided by
// the slot size. It is unrelated to the shape's slot in the body.
TEST_F(BodyShapeNativesTest, PoolIndexIsTheSlotOfTheShapePool) {
  EXPECT_EQ(int32_t(Call(TARN_GUEST_ADDRESS(NativeShapePoolIndexOfBodyShape), {0u})),
            int32_t((shapes_[0] - physics::FixedPoolElement(State().shape_pool, physics::kShapePoolSlotBytes, 0)) /
                    physics::kShapePoolSlotBytes));
  EXPECT_NE(Call(TARN_GUEST_ADDRESS(NativeShapePoolIndexOfBodyShape), {1u}),
            Call(TARN_GUEST_ADDRESS(NativeShapePoolIndexOfBodyShape), {0u}));
  EXPECT_EQ(int32_t(Call(TARN_GUEST_ADDRESS(NativeShapePoolIndexOfBodyShape), {3u})), -1) << "empty slot";
}

// The first round keeps the body but asks for slot 4, one past the last, and for tag 8, which no
// shape has. The second spoils the body through its kind byte and asks for slot 0 and tag 3, which
// do exist, so only the missing body can explain the failure.
TEST_F(BodyShapeNativesTest, MissingShapesAndBodiesGiveTheFailureValues) {
  const uint32_t body = Object(current_).physics;
  for (int without_body = 0; without_body < 2; ++without_body) {
    if (without_body) At<physics::PhysicsBody>(body).kind = 1;
    const uint32_t slot = without_body ? 0u : 4u;  // the shape count
    const uint32_t tag = without_body ? 3u : 8u;
    Call(TARN_GUEST_ADDRESS(NativeBodyShapeSetMaterial), {slot, 1u});
    Call(TARN_GUEST_ADDRESS(NativeBodyShapeSetFilterA), {slot, 1u, 1u, 0u, 0u});
    Call(TARN_GUEST_ADDRESS(NativeBodyShapeSetFilterB), {slot, 1u, 1u, 0u, 0u});
    Call(TARN_GUEST_ADDRESS(NativeBodyShapeByTagSetFilterA), {tag, 1u, 1u, 0u, 0u});
    Call(TARN_GUEST_ADDRESS(NativeBodyShapeByPartSetFilterB), {tag, 1u, 1u, 0u, 0u});
    EXPECT_TRUE(Posted().empty());
    for (uint32_t routine :
         {TARN_GUEST_ADDRESS(NativeBodyShapeFilterWord0), TARN_GUEST_ADDRESS(NativeBodyShapeFilterWord1),
          TARN_GUEST_ADDRESS(NativeBodyShapeFilterWord2), TARN_GUEST_ADDRESS(NativeBodyShapeFilterWord3)}) {
      // A failed read gives 0 here, which a real filter word can hold as well, so callers cannot
      // tell the two apart by the value.
      EXPECT_EQ(Call(routine, {slot}), 0u);
    }
    EXPECT_EQ(int32_t(Call(TARN_GUEST_ADDRESS(NativeBodyShapeSurfaceValue), {slot, 0u, 0u})), -1);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyShapeDescKind), {tag, 0u}), 255u);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyShapeDescIndex), {tag, 0u}), 255u);
    EXPECT_EQ(int32_t(Call(TARN_GUEST_ADDRESS(NativeShapePoolIndexOfBodyShape), {slot})), -1);
  }
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyShapeCount), {}), 0u);
}

}  // namespace
}  // namespace tarn::natives
