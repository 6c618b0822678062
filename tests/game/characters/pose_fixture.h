// The pose application fixture: the program's routines registered, the clip fixture's evaluation record bound to a character whose
// game object has a real render object (created, given a mesh set and a tool-written node table
// read through the table's reader, its node matrices sized), and the binding filled from it as the
// character pass fills it. Frame A is written by the tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "bridge/module.h"
#include "game/characters/character_eval_record.h"
#include "game/characters/character_record.h"
#include "game/characters/pose_frame.h"
#include "game/core/object_directory.h"
#include "game/math/types.h"
#include "game/objects/game_object.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/object_mesh_set.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"
#include "tests/game/characters/clip_state_fixture.h"
#include "tests/support/directory_block.h"
#include "tools/mesh_stream/mesh_stream_writer.h"

namespace tarn::test {

using Mat = std::array<std::array<float, 4>, 4>;
inline constexpr Mat kIdentityMat = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

inline std::array<float, 16> Flat(const Mat& m) {
  std::array<float, 16> f{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) f[4 * r + c] = m[r][c];
  return f;
}

// One bone as the tool writes it: parent, rest translation, the three rest rotations (first,
// reference, second) and the inverse bind matrix.
struct BoneDesc {
  uint8_t parent = characters::kBoneParentRoot;
  std::array<float, 3> rest{};
  std::array<std::array<float, 4>, 3> rotations{{{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}}};
  Mat inverse_bind = kIdentityMat;
};

class PoseTest : public ClipStateTest {
 protected:
  void SetUp() override {
    ClipStateTest::SetUp();
    if (HasFatalFailure()) return;
    tarnbrumo_RegisterFunctions(&function_table());
    directory_ = Zeroed(sizeof(core::IdRegistry));
    *core::g_object_directory = directory_;
    render_ = render::RenderObjectCreate();
    ASSERT_NE(render_, 0u);
    Object().render = render_;
    Object().type = objects::ObjectTypeBits::kRenderObject | objects::ObjectTypeBits::kAnimation;
    Object().anim = character_;
    Binding().render_object = render_;
    CharacterFlags() = characters::kCharacterAnimated;
    Record().skeleton_flag = 1;
  }
  void TearDown() override {
    if (stream_ != 0) core::HeapFreeLocked(stream_);
    *core::g_object_directory = 0;
    ClipStateTest::TearDown();
  }

  objects::GameObject& Object() { return At<objects::GameObject>(object_); }
  characters::AnimBinding& Binding() { return At<characters::AnimBinding>(binding_); }
  characters::AnimRecord& Character() { return At<characters::AnimRecord>(character_); }
  characters::PoseFrame& FrameA() { return Record().frame_a; }
  render::RenderObject& Render() { return At<render::RenderObject>(render_); }
  render::PoseRecord& Pose() { return At<render::PoseRecord>(Render().pose); }

  // Reads the bones through the node table's reader, gives the render object a mesh set with the
  // table and node matrices for every bone, and binds skeleton, palette and bone table.
  void BuildSkeleton(const std::vector<BoneDesc>& bones) {
    tools::NodeTableDesc desc;
    for (const BoneDesc& b : bones) {
      tools::MeshNodeDesc n;
      n.bytes[render::kNodeParentByte] = b.parent;
      for (int k = 0; k < 3; ++k) n.words[k] = std::bit_cast<uint32_t>(b.rest[k]);
      n.quats = b.rotations;
      n.matrix_b = Flat(b.inverse_bind);
      desc.nodes.push_back(n);
    }
    const tools::MaterialStream s = tools::WriteNodeTable(desc);
    stream_ = DirectoryBlockPut(At<core::IdRegistry>(directory_), s.words, s.bytes);
    ASSERT_NE(stream_, 0u);
    table_ = render::NodeTableReadStream(0);
    ASSERT_NE(table_, 0u);
    const uint32_t set = render::MeshSetCreate(1, 1);
    ASSERT_NE(set, 0u);
    At<render::MeshSet>(set).node_table = table_;
    At<render::NodeTable>(table_).ref_count = 1;
    render::ObjectAssignMeshSet(render_, set);
    render::ObjectListPendingUpdateB(render_, uint8_t(bones.size()));
    ASSERT_NE(Render().pose, 0u);
    ASSERT_EQ(Pose().node_count, bones.size());
    Binding().skeleton = table_;
    Binding().skin_palette = Pose().node_matrices;
    Binding().bone_table = render::NodeRecordAddress(table_, 0);
  }

  Mat Palette(uint32_t i) { return Load(At<math::Matrix44>(Pose().node_matrices + render::kPoseMatrixSize * i)); }
  void SetPalette(uint32_t i, const Mat& m) { Store(At<math::Matrix44>(Pose().node_matrices + render::kPoseMatrixSize * i), m); }
  static Mat Load(const math::Matrix44& m) {
    Mat out;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) out[r][c] = m.m[r][c];
    return out;
  }
  static void Store(math::Matrix44& out, const Mat& m) {
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) out.m[r][c] = m[r][c];
  }
  uint32_t NewMatrix(const Mat& m) {
    const uint32_t block = Zeroed(sizeof(math::Matrix44));
    Store(At<math::Matrix44>(block), m);
    return block;
  }

  void SetBone(uint32_t i, std::optional<std::array<float, 3>> t, std::optional<std::array<float, 4>> q,
               std::optional<std::array<float, 3>> scale = std::nullopt) {
    characters::BoneSample& b = FrameA().bones[i];
    b.has_translation = t.has_value();
    b.has_rotation = q.has_value();
    b.has_scale = scale.has_value();
    if (t) b.translation = {(*t)[0], (*t)[1], (*t)[2]};
    if (q) b.rotation = {(*q)[0], (*q)[1], (*q)[2], (*q)[3]};
    if (scale) b.scale = {(*scale)[0], (*scale)[1], (*scale)[2]};
  }
  void SetRoot(std::optional<std::array<float, 3>> t, std::optional<std::array<float, 4>> q) {
    characters::PoseRootSample& r = FrameA().root;
    r.has_translation = t.has_value();
    r.has_rotation = q.has_value();
    if (t) r.translation = {(*t)[0], (*t)[1], (*t)[2]};
    if (q) r.rotation = {(*q)[0], (*q)[1], (*q)[2], (*q)[3]};
  }

  uint32_t directory_ = 0, stream_ = 0, render_ = 0, table_ = 0;
};

}  // namespace tarn::test
