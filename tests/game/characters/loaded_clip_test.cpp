// A clip as the game gets it: a tool-written track-set entry in a data archive, read by the
// registered track-set loader, entered, advanced and evaluated into frame B.
#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "game/characters/character_eval_record.h"
#include "game/characters/character_record.h"
#include "game/characters/clip_evaluation.h"
#include "game/characters/clip_playback_state.h"
#include "game/characters/transform_sampling.h"
#include "game/core/heap.h"
#include "game/core/resource_registry.h"
#include "game/objects/creation/track_set.h"
#include "tests/support/data_archive_fixture.h"
#include "tools/track_sets/track_set_writer.h"

namespace tarn::characters {
namespace {

using Tc = TransformChannelId;
using TM = TangentMode;

// Builds a four-group track set with the writer tool, loads it through the resource registry,
// plays it through enter, advance and evaluate, and checks what lands in frame B. Each stage feeds
// the next: the loaded object's address is the clip, entering it puts a playback state into a
// slot, and that state holds the cursors that tie track groups to their targets. The animated
// values are expected at frame 5.5, halfway between two dense samples, so they also prove
// interpolation.
constexpr uint32_t kSetId = 0x100;

class LoadedClipTest : public test::DataArchiveTest {
 protected:
  // Returns the loaded object's address, or 0 when opening, registering or acquiring fails, so the
  // caller has one value to assert on.
  uint32_t Load(const tools::TrackSetDesc& d) {
    tools::DataArchiveWriter w;
    const tools::MaterialStream s = tools::WriteTrackSet(d);
    w.Add(kSetId, tools::kTrackSetTypeCode, s.words, s.bytes);
    if (!Open(w)) return 0;
    // The handler goes into the load table before the acquire, so that the pending run finds a
    // loader for this kind.
    const uint32_t loads = registry() + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
    if (!core::ResourceHandlerRegister(loads, objects::kTrackSetKind, TARN_GUEST_ADDRESS(TrackSetLoad)))
      return 0;
    const uint32_t slot = NewSlot();
    if (core::RegistryAcquireById(registry(), kSetId, 2, 0, slot) != 1) return 0;
    core::RegistryRunPending(registry());
    // Read only after the pending run, which is what completes the load.
    return Slot(slot);
  }
  // Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value; a failed
  // allocation is reported and 0 is still returned.
  uint32_t Zeroed(uint32_t size) {
    const uint32_t block = core::NewLockedZeroed(size);
    EXPECT_NE(block, 0u);
    return block;
  }
};

TEST_F(LoadedClipTest, ALoadedTrackSetEvaluatesIntoFrameB) {
  tools::TrackSetDesc d;
  d.header_value = 11;  // frames
  std::vector<tools::TrackVec3> dense;
  for (int i = 0; i < 11; ++i) dense.push_back({float(i), 2.0f * float(i), 0.0f});
  d.groups = {
      {1, AnimTrackKind::kRoot, {{uint32_t(Tc::kTranslationX), tools::LinearScalarTrack({{0, 0}, {10, 10}}), {}}}, {}},
      {2, AnimTrackKind::kBone,
       {{uint32_t(Tc::kRotation), tools::KeyedPackedQuatTrack({{0, {0, 0.6f, 0, 0.8f}}, {10, {0, 0.6f, 0, 0.8f}}}), {}},
        {uint32_t(Tc::kTranslation), tools::DenseVector3Track(dense), {}}},
       {}},
      // The loader binds no channel targets: the multiplier aims at part 0.
      {3, AnimTrackKind::kPartWeight, {{0x10, tools::HermiteTrack({{0, 1, TM::kLinear, TM::kLinear}, {10, 0}}), {}}}, {}},
      // A targetless group carrying the flagged key: the clip byte, and nothing evaluated.
      {4, AnimTrackKind::kTargetless, {{objects::kFlaggedTrackKey, tools::ConstScalarTrack(1), {}}}, {}},
  };
  const uint32_t clip = Load(d);
  ASSERT_NE(clip, 0u);

  const uint32_t character = Zeroed(sizeof(AnimRecord));
  At<AnimRecord>(character).state_flags = kCharacterAnimated;
  const uint32_t binding = Zeroed(sizeof(AnimBinding));
  At<AnimBinding>(binding).game_object = Zeroed(0x200);
  At<AnimBinding>(binding).character_record = character;
  const uint32_t record = Zeroed(sizeof(CharacterEvalRecord));
  CharacterEvalBind(record, binding);
  const uint32_t slot = Zeroed(4);
  const uint32_t time = Zeroed(4);
  ASSERT_EQ(AnimSegmentEnter(record, clip, slot, time, 0, 0, 0, 0), 1);
  const uint32_t state = At<be<uint32_t>>(slot);
  // Cursor 1 belongs to the second group, the bone. The state exists only once the clip is
  // entered, so the target is set here, before evaluation, and the sample lands in bones[5].
  At<AnimTrackCursor>(At<AnimLeafPlayback>(state).cursors[1]).target = 5;
  At<be<float>>(time) = 5.5f;
  ASSERT_EQ(AnimSegmentAdvance(record, clip, state, time, 0), 1);

  const uint32_t frame = record + uint32_t(offsetof(CharacterEvalRecord, frame_b));
  PoseFrameReset(frame);
  AnimEvalClip(record, frame, state, clip);
  const PoseFrame& b = At<PoseFrame>(frame);
  EXPECT_EQ(b.clip_byte, 1);
  EXPECT_FLOAT_EQ(float(b.root.translation.x), 5.5f);
  // The root only translates, so its inverse holds the negated translation in row 3.
  EXPECT_FLOAT_EQ(float(At<CharacterEvalRecord>(record).inverse_root_matrix.m[3][0]), -5.5f);
  const BoneSample& bone = b.bones[5];
  EXPECT_EQ(bone.has_translation, 1);
  EXPECT_FLOAT_EQ(float(bone.translation.x), 5.5f);
  EXPECT_FLOAT_EQ(float(bone.translation.y), 11.0f);
  EXPECT_EQ(bone.has_rotation, 1);
  // Both rotation keys hold the same unit quaternion, so interpolating cannot change it; the
  // tolerance is for the packed form.
  EXPECT_NEAR(float(bone.rotation.y), 0.6f, 1e-4f);
  EXPECT_NEAR(float(bone.rotation.w), 0.8f, 1e-4f);
  // The weight falls linearly from 1 to 0 over 10 frames: 1 - 5.5 / 10 = 0.45.
  EXPECT_FLOAT_EQ(float(b.parts[0].weight), 0.45f);
  EXPECT_EQ(b.part_weight, 1);
  // The part group has a weight channel only, so the transform flag must stay clear.
  EXPECT_EQ(b.part_transform, 0);
  core::HeapFreeLocked(clip);
}

}  // namespace
}  // namespace tarn::characters
