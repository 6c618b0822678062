// The mesh-part pose output as the render side reads it from the render object's pose record: the
// weight entries of the pairs of targets (run lengths, values at and past the ends, more than four
// pairs, a full list), the part bytes with and without animated weights, shared slots, and the part
// matrices from translation, rotation and scale.
#include "game/characters/mesh_part_pose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/natives/pose_entry_natives.h"
#include "game/render/mesh_set.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "game/scene/weight_record.h"
#include "orvix/registration/module.h"
#include "tests/game/characters/clip_state_fixture.h"

namespace tarn::characters {
namespace {

struct Unit {
  uint8_t a;
  uint8_t c;
  int16_t weight;
  bool operator==(const Unit&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Unit& u) {
  return o << "{" << int(u.a) << ", " << int(u.c) << ", " << u.weight << "}";
}

class MeshPartPoseTest : public test::ClipStateTest {
 protected:
  void SetUp() override {
    ClipStateTest::SetUp();
    tarnbrumo_RegisterFunctions(&function_table());  // the routines are called through their registrations
    render_object_ = render::RenderObjectCreate();
    ASSERT_NE(render_object_, 0u);
    At<AnimBinding>(binding_).render_object = render_object_;
    UseParts(4);
  }

  // A mesh set of n parts, each with a mesh resource whose shared slot is none.
  void UseParts(uint8_t n) {
    const uint32_t set = render::MeshSetCreate(n, 1);
    ASSERT_NE(set, 0u);
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t resource = Zeroed(sizeof(scene::MeshResource));
      At<scene::MeshResource>(resource).aux_byte = kNoSharedSlot;
      Part(set, i).resource = resource;
    }
    At<render::RenderObject>(render_object_).mesh_set = set;
  }
  render::MeshPart& Part(uint32_t set, uint32_t i) { return At<render::MeshPart>(render::MeshPartAddress(set, i)); }
  render::MeshPart& Part(uint32_t i) { return Part(At<render::RenderObject>(render_object_).mesh_set, i); }
  void Share(uint32_t part, uint8_t slot) { At<scene::MeshResource>(Part(part).resource).aux_byte = slot; }

  PoseFrame& A() { return Record().frame_a; }
  void Group(uint32_t part, std::vector<std::tuple<uint8_t, uint8_t, float>> entries) {
    WeightGroupSample& g = A().weight_groups[part];
    g.count = uint8_t(entries.size());
    for (size_t j = 0; j < entries.size(); ++j) {
      g.ids[j] = std::get<0>(entries[j]);
      g.runs[j] = std::get<1>(entries[j]);
      g.values[j] = std::get<2>(entries[j]);
    }
    A().weight_group = 1;
    Record().flag = 1;
  }

  // Through the registration, as the pose application's callers reach it.
  void Apply() { bridge::GuestInvoke(TARN_GUEST_ADDRESS(MeshPartsPoseApply), record_, 0u); }

  render::PoseRecord& Pose() { return At<render::PoseRecord>(At<render::RenderObject>(render_object_).pose); }
  std::vector<Unit> Units() {
    std::vector<Unit> out;
    if (At<render::RenderObject>(render_object_).pose == 0) return out;
    for (uint32_t i = 0; i < Pose().unit_count; ++i) {
      const scene::BlendRecord& r = At<scene::BlendRecord>(Pose().units + i * render::kPoseUnitSize);
      out.push_back({r.a, r.c, r.weight});
    }
    return out;
  }
  render::WeightEntry& Bytes(uint32_t i) {
    return At<render::WeightEntry>(Pose().part_weights + i * uint32_t(sizeof(render::WeightEntry)));
  }
  math::Matrix44& PartMatrix(uint32_t i) { return At<math::Matrix44>(Pose().part_matrices + i * 64); }

  uint32_t render_object_ = 0;
};

int16_t W(float f) { return int16_t(int32_t(f * kPairWeightScale)); }

TEST_F(MeshPartPoseTest, PairsOfTargetsByRunLengthAndValue) {
  struct Case {
    const char* name;
    uint8_t id, run;
    float value;
    std::vector<Unit> units;
  };
  const float f06 = 0.6f * 4.0f - 2.0f;
  const Case cases[] = {
      {"run 1", 10, 1, 0.25f, {{2, 1, 0}, {0, 10, W(0.25f)}}},
      {"run 4 at 0.5: on a target", 10, 4, 0.5f, {}},
      {"run 4 at 0.6", 10, 4, 0.6f, {{2, 1, 0}, {8, 9, W(f06)}}},
      {"run 4 at 0.1", 10, 4, 0.1f, {{2, 1, 0}, {0, 7, W(0.4f)}}},
      {"run 4 at 1.0", 10, 4, 1.0f, {{2, 1, 0}, {9, 10, W(1.0f)}}},
      {"run 4 below zero", 10, 4, -0.25f, {{2, 1, 0}, {0, 7, W(-0.25f)}}},
      {"ids wrap", 1, 4, -0.5f, {{2, 1, 0}, {0, 254, W(-0.5f)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Group(2, {{c.id, c.run, c.value}});
    Apply();
    EXPECT_EQ(Units(), c.units);
  }
}

TEST_F(MeshPartPoseTest, AGroupWritesItsFirstFourPairsOnly) {
  Group(0, {{20, 1, 0.1f}, {19, 4, 0.5f}, {18, 1, 0.2f}, {17, 1, 0.3f}, {16, 1, 0.4f}, {15, 1, 0.5f}});
  Group(3, {{5, 1, 1.0f}});
  Apply();
  EXPECT_EQ(Units(), (std::vector<Unit>{{0, 4, 0},
                                        {0, 20, W(0.1f)},
                                        {0, 18, W(0.2f)},
                                        {0, 17, W(0.3f)},
                                        {0, 16, W(0.4f)},
                                        {3, 1, 0},
                                        {0, 5, W(1.0f)}}));
  // Each call starts from an empty list.
  Apply();
  EXPECT_EQ(Units().size(), 7u);
}

TEST_F(MeshPartPoseTest, WeightEntriesNeedTheGroupFlagAndTheRecordFlag) {
  Group(1, {{3, 1, 0.5f}});
  Record().flag = 0;
  Apply();
  EXPECT_TRUE(Units().empty());
  Record().flag = 1;
  A().weight_group = 0;
  Apply();
  EXPECT_TRUE(Units().empty());
}

TEST_F(MeshPartPoseTest, AFullListTakesNoGroupThatDoesNotFitWhole) {
  UseParts(32);
  for (uint32_t i = 0; i < 32; ++i) Group(i, {{1, 1, 0.1f}, {2, 1, 0.2f}, {3, 1, 0.3f}});
  Apply();
  // 31 groups of four entries fit within 127; the 32nd would pass it.
  const std::vector<Unit> units = Units();
  ASSERT_EQ(units.size(), 31u * 4u);
  EXPECT_EQ(units.back(), (Unit{0, 3, W(0.3f)}));
  EXPECT_EQ(units[30 * 4], (Unit{30, 3, 0}));
  EXPECT_LE(Pose().unit_count, natives::kPoseEntriesMost);
}

TEST_F(MeshPartPoseTest, HeaderAddGrowsTheListAndStopsAt127Entries) {
  for (uint32_t i = 0; i < natives::kPoseEntriesMost; ++i) {
    bridge::GuestInvoke(TARN_GUEST_ADDRESS(RenderPoseEntryHeaderAdd), render_object_, i, 1u);
  }
  ASSERT_EQ(Pose().unit_count, natives::kPoseEntriesMost);
  EXPECT_EQ(Pose().unit_capacity, 128);
  bridge::GuestInvoke(TARN_GUEST_ADDRESS(RenderPoseEntryHeaderAdd), render_object_, 200u, 1u);
  const std::vector<Unit> units = Units();
  ASSERT_EQ(units.size(), natives::kPoseEntriesMost) << "the 128th entry is refused";
  for (uint32_t i = 0; i < units.size(); ++i) ASSERT_EQ(units[i], (Unit{uint8_t(i), 1, 0})) << i;
}

TEST_F(MeshPartPoseTest, PartBytesFromTheFrameOrFull) {
  A().part_weight = 1;
  Apply();  // sizes the part bytes
  for (uint32_t i = 0; i < 4; ++i) Bytes(i).weight_scale = uint8_t(100 + i);
  A().parts[0].weight = 0.5f;
  A().parts[1].weight = 2.0f;  // the byte wraps as the data does
  A().parts[2].weight = 0.25f;
  A().parts[3].weight = 0.0f;
  Part(2).cached_flags = kPartWeightFixed;
  Bytes(2).weight = 9;
  Apply();
  EXPECT_EQ(Bytes(0).weight, 127);
  EXPECT_EQ(Bytes(0).weight_product, 127 * 100);
  EXPECT_EQ(Bytes(1).weight, uint8_t(510));
  EXPECT_EQ(Bytes(2).weight, 9) << "a part whose weight is not animated";
  EXPECT_EQ(Bytes(3).weight, 0);
  EXPECT_EQ(Bytes(3).weight_product, 0);

  // Without the flag every part is full, the fixed one too.
  A().part_weight = 0;
  Apply();
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(Bytes(i).weight, 255) << i;
    EXPECT_EQ(Bytes(i).weight_product, 255 * (100 + i)) << i;
  }
}

TEST_F(MeshPartPoseTest, AFortyPartSetIsPosedAsThirtyTwo) {
  UseParts(40);
  A().part_weight = 1;
  A().parts[31].weight = 0.5f;
  Apply();
  EXPECT_EQ(Pose().part_slots, 32);
  EXPECT_EQ(Bytes(31).weight, 127);
}

TEST_F(MeshPartPoseTest, SharedSlotsTakeProductsAtOnceAndMatricesAtTheEnd) {
  A().part_weight = 1;
  Apply();
  for (uint32_t i = 0; i < 4; ++i) Bytes(i).weight_scale = 2;
  A().part_transform = 1;
  for (uint32_t i = 0; i < 4; ++i) {
    A().parts[i].weight = 0.2f * float(i + 1);
    A().parts[i].has_translation = 1;
    A().parts[i].translation = {float(i), 0.0f, 0.0f};
  }
  Share(0, 1);  // part 1 computes its own product after it, but its matrix is copied at the end
  Share(3, 2);
  Share(2, 200);  // past the record: refused
  Apply();
  EXPECT_EQ(Bytes(1).weight_product, 2 * 102);
  EXPECT_EQ(Bytes(2).weight_product, 2 * 204);  // part 3's copy replaced part 2's own
  EXPECT_EQ(Bytes(3).weight_product, 2 * 204);
  EXPECT_EQ(float(PartMatrix(1).m[3][0]), 0.0f);  // part 0's
  EXPECT_EQ(float(PartMatrix(2).m[3][0]), 3.0f);  // part 3's
  EXPECT_EQ(float(PartMatrix(3).m[3][0]), 3.0f);
}

TEST_F(MeshPartPoseTest, PartMatricesFromTranslationRotationAndScale) {
  A().part_transform = 1;
  PartSample& p = A().parts[1];
  p.has_translation = 1;
  p.translation = {1.0f, 2.0f, 3.0f};
  p.has_rotation = 1;
  const float h = std::sqrt(0.5f);
  p.rotation = {0.0f, 0.0f, h, h};  // a quarter turn about z
  p.has_scale = 1;
  p.scale = {2.0f, 3.0f, 4.0f};
  A().parts[2].has_scale = 1;
  A().parts[2].scale = {5.0f, 6.0f, 7.0f};
  Apply();
  const math::Matrix44& m = PartMatrix(1);
  // Row r of the rotation scaled by the r-th scale; translation untouched.
  const float want[4][4] = {{0, 2, 0, 0}, {-3, 0, 0, 0}, {0, 0, 4, 0}, {1, 2, 3, 1}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(float(m.m[r][c]), want[r][c], 1e-6f) << r << "," << c;
  const float diagonal[4] = {5, 6, 7, 1};
  for (int r = 0; r < 4; ++r) EXPECT_EQ(float(PartMatrix(2).m[r][r]), diagonal[r]);
  for (int r = 0; r < 4; ++r) EXPECT_EQ(float(PartMatrix(0).m[r][r]), 1.0f) << "a part without a sample";
}

}  // namespace
}  // namespace tarn::characters
