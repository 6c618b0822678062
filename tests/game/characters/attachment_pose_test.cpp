// The attachment pose output on a game object's elements: placement from the frame, the
// orientation always rebuilt from the template's rest vector, switching only with the clip byte,
// and element counts past the frame's samples.
#include "game/characters/attachment_pose.h"

#include <gtest/gtest.h>

#include <cmath>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/objects/game_object.h"
#include "game/render/effects/parts_object.h"
#include "game/render/resources/font_load.h"
#include "orvix/registration/module.h"
#include "tests/game/characters/clip_state_fixture.h"

namespace tarn::characters {
namespace {

using render::PartRecord;
using render::PartRecordFlags;

// Runs the attachment pose output through its guest address and reads the result back from a game
// object's parts table. Input travels from the samples a test writes into frame A of the shared
// record, through Apply, into the flags and vectors of the live elements. The live table reaches a
// second, template table through a holder, and that template supplies the rest vectors for
// rotation. SetUp registers the routines before anything is invoked and starts with three
// elements. A test that needs another count calls UseElements again before it touches an element.
class AttachmentPoseTest : public test::ClipStateTest {
 protected:
  void SetUp() override {
    ClipStateTest::SetUp();
    tarnbrumo_RegisterFunctions(&function_table());  // the routines are called through their registrations
    UseElements(3);
  }
  // A repeated call hangs fresh tables and a fresh extension on the same object, so Element and On
  // refer to the new tables from then on.
  void UseElements(uint8_t n) {
    table_ = render::PartsObjectCreate(n);
    rest_ = render::PartsObjectCreate(n);
    ASSERT_NE(table_, 0u);
    ASSERT_NE(rest_, 0u);
    const uint32_t holder = Zeroed(sizeof(render::PartsObjectHolder));
    At<render::PartsObjectHolder>(holder).object = rest_;
    At<render::PartsObject>(table_).holder = holder;
    for (uint32_t i = 0; i < n; ++i) {
      Element(rest_, i).direction[0] = 1.0f;  // rest vectors along x
      Element(table_, i).kind = render::PartKind::kMeshPart;
    }
    objects::GameObject& g = At<objects::GameObject>(object_);
    g.type = objects::ObjectTypeBits::kPartsObject | objects::ObjectTypeBits::kExtension;
    g.ext = Zeroed(sizeof(objects::ObjectExtension));
    At<objects::ObjectExtension>(g.ext).parts = table_;
  }
  PartRecord& Element(uint32_t table, uint32_t i) { return At<PartRecord>(render::PartsObjectPart(table, i)); }
  PartRecord& Element(uint32_t i) { return Element(table_, i); }
  bool On(uint32_t i) { return (Element(i).flags & PartRecordFlags::kActive) != 0; }
  AttachmentSample& Sample(uint32_t i) { return Record().frame_a.attachments[i]; }
  void Apply() { bridge::GuestInvoke(TARN_GUEST_ADDRESS(AttachmentsPoseApply), record_, 0u, 1u); }

  uint32_t table_ = 0;
  uint32_t rest_ = 0;
};

TEST_F(AttachmentPoseTest, SwitchingFollowsTheFrameOnlyWithTheClipByte) {
  Element(1).flags = PartRecordFlags::kActive;
  Sample(0).switched_on = 1;
  Sample(0).has_translation = 1;
  Sample(0).translation = {1.0f, 2.0f, 3.0f};
  Apply();  // clip byte clear: moved, never switched
  EXPECT_EQ(float(Element(0).offset[1]), 2.0f);
  EXPECT_FALSE(On(0));
  EXPECT_TRUE(On(1));

  // The samples are unchanged and only the clip byte differs. Element 1 was switched on by hand
  // and its sample says off, so it must now go dark, while element 0 lights up.
  Record().frame_a.clip_byte = 1;
  Apply();
  EXPECT_TRUE(On(0));
  EXPECT_FALSE(On(1));
  EXPECT_FALSE(On(2));
}

TEST_F(AttachmentPoseTest, ASampleWithoutChannelsOnlySwitches) {
  Record().frame_a.clip_byte = 1;
  Sample(2).switched_on = 1;
  Element(2).offset[0] = 5.0f;
  Element(2).direction[2] = 6.0f;
  Element(2).third[1] = 7.0f;
  Apply();
  EXPECT_TRUE(On(2));
  EXPECT_EQ(float(Element(2).offset[0]), 5.0f);
  EXPECT_EQ(float(Element(2).direction[2]), 6.0f);
  EXPECT_EQ(float(Element(2).third[1]), 7.0f);
}

TEST_F(AttachmentPoseTest, OrientationIsRebuiltFromTheRestVector) {
  Sample(0).switched_on = 1;
  Sample(0).has_rotation = 1;
  const float h = std::sqrt(0.5f);
  Sample(0).rotation = {0.0f, 0.0f, h, h};  // a quarter turn about z takes x to y
  Sample(0).has_scale = 1;
  Sample(0).scale = {2.0f, 2.0f, 2.0f};
  // Repeating the call exposes accumulation: turning the live direction again would give (-1, 0,
  // 0) in the second round, while starting from the rest vector (1, 0, 0) gives (0, 1, 0) each
  // time.
  for (int round = 0; round < 3; ++round) {
    Apply();
    EXPECT_NEAR(float(Element(0).direction[0]), 0.0f, 1e-6f) << round;
    EXPECT_NEAR(float(Element(0).direction[1]), 1.0f, 1e-6f) << round;
  }
  EXPECT_EQ(float(Element(0).third[2]), 2.0f);

  // Without a template element the orientation stays.
  At<render::PartsObject>(rest_).part_count = 0;
  // 9 is neither the rest value nor the rotated one, so any write to the direction would show.
  Element(0).direction[0] = 9.0f;
  Apply();
  EXPECT_EQ(float(Element(0).direction[0]), 9.0f);
}

TEST_F(AttachmentPoseTest, ElementsPastTheFramesSamplesAreLeftAlone) {
  UseElements(70);
  Record().frame_a.clip_byte = 1;
  // With the clip byte set and no sample switched on, elements 0 to 63 go off. Elements 64 to 69
  // have no sample and keep the flag set here.
  for (uint32_t i = 0; i < 70; ++i) Element(i).flags = PartRecordFlags::kActive;
  Apply();
  EXPECT_FALSE(On(63));
  EXPECT_TRUE(On(64));
  EXPECT_TRUE(On(69));
}

}  // namespace
}  // namespace tarn::characters
