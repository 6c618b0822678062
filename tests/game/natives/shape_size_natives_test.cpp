// The shape size natives through the VM's native-call path: the commands posted by tag, the kit's
// sizes read back (the old size while the list records), and kZero or an untouched output for a
// missing shape, a shape without a kit shape or one of another kind.
#include "game/natives/shape_size_natives.h"

#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "game/natives/current_body.h"
#include "game/physics/physics_command_list.h"
#include "orvix/physics/kit.h"
#include "tests/game/natives/current_body_fixture.h"

namespace tarn::natives {
namespace {

namespace kit = orvix::physics;
using physics::PhysicsCommandId;

// Builds one body with a shape per case the natives tell apart: a sphere, a box and a capsule
// under tags 1 to 3, and under tag 4 a shape with no kit shape behind it. The helpers read sizes
// through the native calls, so a test sees what a script would see. Setters post commands; with
// the list recording, a test inspects them through Posted() and applies them with Replay().
class ShapeSizeNativesTest : public test::CurrentBodyTest {
 protected:
  void SetUp() override {
    CurrentBodyTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so without this check
    // NewBody would go on over a half-built fixture.
    if (HasFatalFailure()) return;
    NewBody(current_, {{}},
            {{.type = kit::KitShapeType::kSphere, .tag = 1},
             {.type = kit::KitShapeType::kBox, .tag = 2},
             {.type = kit::KitShapeType::kCapsule, .tag = 3},
             {.tag = 4, .no_kit_shape = true}});
  }
  float Radius(uint32_t tag) { return CallFloat(TARN_GUEST_ADDRESS(NativeBodyShapeRadius), {tag}); }
  float CapsuleRadius(uint32_t tag) { return CallFloat(TARN_GUEST_ADDRESS(NativeBodyShapeCapsuleRadius), {tag}); }
  float CapsuleHeight(uint32_t tag) { return CallFloat(TARN_GUEST_ADDRESS(NativeBodyShapeCapsuleHeight), {tag}); }
};

TEST_F(ShapeSizeNativesTest, SettersPostByTag) {
  Recording(true);
  // 0x101 has the low byte 1 and the command is expected to carry shapes_[0], so the setter takes
  // its tag as a byte.
  Call(TARN_GUEST_ADDRESS(NativeBodyShapeSetRadius), {0x101u, 2.0f});
  Call(TARN_GUEST_ADDRESS(NativeBodyShapeSetBoxSize), {2u, NewVec({3, 4, 5})});
  Call(TARN_GUEST_ADDRESS(NativeBodyShapeSetCapsuleSize), {3u, 0.25f, 1.5f});
  Call(TARN_GUEST_ADDRESS(NativeBodyShapeSetRadius), {4u, 2.0f});  // no kit shape: posted all the same
  Call(TARN_GUEST_ADDRESS(NativeBodyShapeSetRadius), {9u, 2.0f});  // no shape
  const auto posted = Posted();
  // Five setters ran and four commands are expected: tag 9 matches no shape and is dropped before
  // posting, while tag 4 has a shape and is posted.
  ASSERT_EQ(posted.size(), 4u);
  EXPECT_EQ(posted[0].id, PhysicsCommandId::kShapeSetSphereRadius);
  // Word 0 is the shape itself and no longer the tag, since the lookup is done when the command is
  // posted. The sizes follow as raw float bits.
  EXPECT_EQ(posted[0].words, (std::vector<uint32_t>{shapes_[0], Bits(2)}));
  EXPECT_EQ(posted[1].id, PhysicsCommandId::kShapeSetBoxSize);
  EXPECT_EQ(posted[1].words, (std::vector<uint32_t>{shapes_[1], Bits(3), Bits(4), Bits(5)}));
  EXPECT_EQ(posted[2].id, PhysicsCommandId::kShapeSetCapsuleSize);
  EXPECT_EQ(posted[2].words, (std::vector<uint32_t>{shapes_[2], Bits(0.25f), Bits(1.5f)}));
  EXPECT_EQ(posted[3].words[0], shapes_[3]);
  Replay();  // the record without a kit shape changes nothing
}

TEST_F(ShapeSizeNativesTest, ASizeSetWhileTheListRecordsIsReadAfterTheReplay) {
  EXPECT_EQ(Radius(1), 0.5f);
  Recording(true);
  Call(TARN_GUEST_ADDRESS(NativeBodyShapeSetRadius), {1u, 2.0f});
  Call(TARN_GUEST_ADDRESS(NativeBodyShapeSetCapsuleSize), {3u, 0.25f, 1.5f});
  // The getters read the kit shape, which the recorded commands have not reached yet, so the sizes
  // from SetUp are still expected: sphere radius 0.5, capsule radius 0.5 and height 2.
  EXPECT_EQ(Radius(1), 0.5f);
  EXPECT_EQ(CapsuleRadius(3), 0.5f);
  EXPECT_EQ(CapsuleHeight(3), 2.0f);
  Replay();
  EXPECT_EQ(Radius(1), 2.0f);
  EXPECT_EQ(CapsuleRadius(3), 0.25f);
  EXPECT_EQ(CapsuleHeight(3), 1.5f);
}

TEST_F(ShapeSizeNativesTest, ARadiusOnABoxChangesNothing) {
  // Two records are used so that the second read cannot overwrite the values it is compared with.
  const uint32_t before = NewVec({0, 0, 0}), after = NewVec({0, 0, 0});
  Call(TARN_GUEST_ADDRESS(NativeBodyShapeBoxSize), {2u, before});
  EXPECT_EQ(Vec(before), (math::Vec3f{1, 2, 3}));
  Call(TARN_GUEST_ADDRESS(NativeBodyShapeSetRadius), {2u, 7.0f});
  Call(TARN_GUEST_ADDRESS(NativeBodyShapeBoxSize), {2u, after});
  EXPECT_EQ(Vec(after), Vec(before));
  // The radius getter checks the kind as well: a box answers kZero, not the 7 just sent to it.
  EXPECT_EQ(Radius(2), kZero);
}

TEST_F(ShapeSizeNativesTest, TagsAreComparedWholeAndTheLowestSlotWins) {
  // Tag 255 is the tag of shapes no creator named, not "any shape".
  NewBody(current_, {{}},
          {{.type = kit::KitShapeType::kBox, .tag = 7},
           {.type = kit::KitShapeType::kSphere, .tag = 0xFF},
           {.type = kit::KitShapeType::kSphere, .tag = 0xFF}});
  // The two spheres share tag 0xFF and start with the same radius. Giving the one in slot 2 a
  // radius of 3 tells them apart, so reading 0.5 proves that slot 1 was chosen.
  kit::KitSphereShapeSetRadius(KitShape(2), 3.0f);
  EXPECT_EQ(Radius(0xFF), 0.5f);
  // 0x1FF is cut to its low byte 0xFF before the comparison, so it finds the same sphere.
  EXPECT_EQ(Radius(0x1FF), 0.5f);
  EXPECT_EQ(Radius(8), kZero);
}

TEST_F(ShapeSizeNativesTest, GettersOfOtherKindsAndMissingShapes) {
  EXPECT_EQ(Radius(3), kZero) << "a capsule";
  // The box getter has no result to report failure with, so the record is filled with 9s and must
  // still hold them after each refused call.
  const uint32_t out = NewVec({9, 9, 9});
  // In order: a sphere, a capsule, a shape without a kit shape, and a tag no shape has. Tag 2, the
  // box, is left out because it would fill the record.
  for (uint32_t tag : {1u, 3u, 4u, 9u}) {
    Call(TARN_GUEST_ADDRESS(NativeBodyShapeBoxSize), {tag, out});
    EXPECT_EQ(Vec(out), (math::Vec3f{9, 9, 9})) << tag;
  }
  for (uint32_t tag : {1u, 2u, 4u, 9u}) {
    EXPECT_EQ(CapsuleRadius(tag), kZero) << tag;
    EXPECT_EQ(CapsuleHeight(tag), kZero) << tag;
  }
  EXPECT_EQ(Radius(4), kZero);
  // With this kind on the body the natives find no shapes at all, even under tags 1 and 3, which
  // answered with real sizes before.
  At<physics::PhysicsBody>(Object(current_).physics).kind = 1;
  EXPECT_EQ(Radius(1), kZero);
  EXPECT_EQ(CapsuleRadius(3), kZero);
  // Recording is switched on so that a command posted by mistake would show up in Posted() below.
  Recording(true);
  Call(TARN_GUEST_ADDRESS(NativeBodyShapeSetRadius), {1u, 2.0f});
  Call(TARN_GUEST_ADDRESS(NativeBodyShapeSetBoxSize), {2u, out});
  Call(TARN_GUEST_ADDRESS(NativeBodyShapeSetCapsuleSize), {3u, 1.0f, 1.0f});
  EXPECT_TRUE(Posted().empty());
}

}  // namespace
}  // namespace tarn::natives
