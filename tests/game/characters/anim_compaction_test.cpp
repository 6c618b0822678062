// A forced compaction in the middle of play: characters on the standard tree playing weighted
// clips, with node links and pose snapshots, in twins: one of each pair made before a freed gap
// (its own blocks stay), the other after it (every block of it moves). After the compaction the
// heap is sound and the next ticks give both twins the same skin palette, node-link targets and
// snapshot.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/characters/anim_events.h"
#include "game/characters/engine_setup.h"
#include "game/characters/playback/anim_pass.h"
#include "game/characters/playback/anim_pass_work.h"
#include "game/characters/playback/node_links.h"
#include "game/characters/playback/pose_snapshot.h"
#include "game/objects/object_marks.h"
#include "tests/game/characters/standard_tree_fixture.h"
#include "tests/game/characters/weighted_clips_scene.h"

namespace tarn::characters {
namespace {

using Scene = test::WeightedClipsScene;

// Plays the same clips on pairs of characters whose blocks lie on either side of a gap, frees the
// gap, collects, and compares the pairs byte by byte before and after. Add makes a character, Tick
// runs one animation pass and stores its pose snapshot, and Outcome gathers the resulting bytes.
// The pass work and the evaluation record are shared by all characters, so each Tick must finish
// with its snapshot before the next begins. Addresses of the moving twins are stale after the
// collection and are read again from their roots.
constexpr uint32_t kBones = 12;
constexpr uint32_t kPairs = 5;
constexpr float kStep = 1.0f / 30.0f;
constexpr uint8_t kLinkedNode = 4;
constexpr uint8_t kLinkMode = 2;
constexpr uint32_t kGapSize = 0x8000;

class AnimCompactionTest : public test::StandardTreeTest {
 protected:
  void SetUp() override {
    StandardTreeTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // before building on it.
    if (HasFatalFailure()) return;
    scene_ = std::make_unique<Scene>([this](uint32_t size) { return Zeroed(size); }, kBones, 133);
    work_ = Zeroed(sizeof(AnimPassWork));
    ASSERT_EQ(AnimPassWorkInit(work_), work_);
    At<AnimPassWork>(work_).eval_record = record_;
    output_ = Zeroed(sizeof(EventList));
  }
  void TearDown() override {
    // work_ is still 0 when SetUp stopped early. The cursor block is freed before the base class
    // tears down.
    if (work_ != 0 && At<AnimPassWork>(work_).root_cursor != 0) core::HeapFreeLocked(At<AnimPassWork>(work_).root_cursor);
    StandardTreeTest::TearDown();
  }

  // The values depend on the pair number alone, which is what makes two characters twins. Pair 0
  // gets weight 0.2 and phase 0.1, pair 4 gets 0.8 and 0.58.
  static Scene::Play PlayOf(uint32_t pair) {
    return {.pair_weight = 0.2f + 0.15f * float(pair), .phase = 0.1f + 0.12f * float(pair), .fade_seconds = 0.4f};
  }
  uint32_t Add(uint32_t pair) {
    const Scene::Character c = scene_->AddCharacter(PlayOf(pair));
    EXPECT_NE(c.object, 0u);
    if (c.object == 0) return 0;
    AnimNodeLinkSet(c.anim_record, kLinkedNode, 1, 1, 0, kLinkMode);
    return c.object;
  }
  uint32_t Anim(uint32_t object) { return At<objects::GameObject>(object).anim; }
  uint32_t Render(uint32_t object) { return At<objects::GameObject>(object).render; }

  void Tick(uint32_t object) {
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(AnimPassCharacter), Anim(object), 0u, work_, object, 1u, output_,
                              kStep);
    const uint32_t snapshot = AnimPoseSnapshotEnsure(Anim(object) + uint32_t(offsetof(AnimRecord, playback)), work_);
    ASSERT_NE(snapshot, 0u);
    // Copies the frame the pass has just left in the shared record; another character's pass in
    // between would put the wrong pose into this snapshot.
    AnimPoseSnapshotStore(snapshot, record_ + uint32_t(offsetof(CharacterEvalRecord, frame_a)));
  }

  // What a tick leaves of a character: its palette, its link target and its snapshot's arrays.
  std::vector<uint8_t> Outcome(uint32_t object) {
    // Collects the contents behind the pointers and not the pointers themselves, since twins live
    // at different addresses. The comparison is exact, with no tolerance for rounding.
    std::vector<uint8_t> out;
    const auto add = [&](uint32_t address, uint32_t size) {
      const auto* p = reinterpret_cast<const uint8_t*>(&At<uint8_t>(address));
      out.insert(out.end(), p, p + size);
    };
    const uint32_t pose = At<render::RenderObject>(Render(object)).pose;
    EXPECT_NE(pose, 0u);
    if (pose == 0) return out;
    add(At<render::PoseRecord>(pose).node_matrices, render::kPoseMatrixSize * kBones);
    const AnimRecord& r = At<AnimRecord>(Anim(object));
    EXPECT_NE(r.override_targets, 0u);
    if (r.override_targets == 0) return out;
    add(At<AnimNodeLinks>(r.override_targets).targets[0], kNodeLinkTargetSize);
    const AnimPoseSnapshot& s = At<AnimPoseSnapshot>(r.playback.pose_snapshot);
    for (uint32_t i = 0; i < kPoseSnapshotArrays; ++i) {
      // Elements take 16 bytes, so a count of 12 adds 192; arrays that are absent add nothing.
      if (s.arrays[i] != 0) add(s.arrays[i], 16 * s.counts[i]);
    }
    return out;
  }

  std::unique_ptr<Scene> scene_;
  uint32_t work_ = 0, output_ = 0;
};

TEST_F(AnimCompactionTest, TwinsOnBothSidesOfACompactionKeepPlayingTheSamePose) {
  std::vector<uint32_t> stay, moving;
  for (uint32_t i = 0; i < kPairs; ++i) stay.push_back(Add(i));
  // Allocated between the two rows, so that freeing it later leaves a hole below the second row
  // only.
  const uint32_t gap = Zeroed(kGapSize);
  for (uint32_t i = 0; i < kPairs; ++i) moving.push_back(Add(i));
  ASSERT_FALSE(HasFailure());
  for (int tick = 0; tick < 3; ++tick) {
    for (uint32_t i = 0; i < kPairs; ++i) {
      Tick(stay[i]);
      Tick(moving[i]);
    }
  }
  ASSERT_FALSE(HasFailure());
  // The twins must agree before the collection, or a later difference could not be put down to it.
  for (uint32_t i = 0; i < kPairs; ++i) ASSERT_EQ(Outcome(stay[i]), Outcome(moving[i])) << "pair " << i;

  std::vector<size_t> roots;
  std::vector<uint32_t> old_anim;
  for (uint32_t i = 0; i < kPairs; ++i) {
    // Only the moving objects need a root slot to be found again; the others are kept by plain
    // address, which relies on their blocks staying put.
    roots.push_back(AddRoot(moving[i], test::FieldKind::kWord));
    old_anim.push_back(Anim(moving[i]));
  }
  core::HeapFreeLocked(gap);
  // Besides the moving objects, the collection must reach the shared work, the staying twins and
  // the fixture's own object, as they are used or torn down afterwards.
  SetRoots([&] {
    PlaybackManagerGcMark();
    AnimPassWorkRelocate(work_);
    MarkRootArray();
    for (size_t root : roots) objects::GcMarkChildren(Root(root));
    for (uint32_t object : stay) objects::GcMarkChildren(object);
    objects::GcMarkChildren(object_);
  });
  core::GcCollect();
  EXPECT_TRUE(test::CheckHeapInvariants());
  for (uint32_t i = 0; i < kPairs; ++i) {
    moving[i] = Root(roots[i]);
    // A lower address shows that the record slid down into the hole; without a move the ticks
    // below would prove nothing about relocation.
    EXPECT_LT(Anim(moving[i]), old_anim[i]) << "pair " << i << ": the record moved";
  }

  for (int tick = 0; tick < 3; ++tick) {
    SCOPED_TRACE(testing::Message() << "tick " << tick);
    for (uint32_t i = 0; i < kPairs; ++i) {
      Tick(stay[i]);
      Tick(moving[i]);
    }
    for (uint32_t i = 0; i < kPairs; ++i) EXPECT_EQ(Outcome(stay[i]), Outcome(moving[i])) << "pair " << i;
  }
  // Checked again because the ticks since the collection have written through the relocated
  // pointers.
  EXPECT_TRUE(test::CheckHeapInvariants());
}

}  // namespace
}  // namespace tarn::characters
