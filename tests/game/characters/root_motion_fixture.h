// A character whose clips move and turn its root: tool-written track sets with one root group
// (a dense translation and a dense rotation per frame) as the segments of clip chains, loaded as
// one bank; the graph timing fixture's blend graph and work record, with the pose evaluation
// record, root cursor and game object that the root-motion stage reads.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "game/characters/character_eval_record.h"
#include "game/characters/playback/anim_pass_work.h"
#include "game/characters/playback/float_blocks.h"
#include "game/characters/pose_frame.h"
#include "game/characters/transform_sampling.h"
#include "game/core/heap.h"
#include "game/objects/game_object.h"
#include "game/objects/object_services.h"
#include "tests/game/characters/graph_timing_fixture.h"

namespace tarn::test {

using RootVec = std::array<double, 3>;
using RootQuat = std::array<double, 4>;  // x, y, z, w

// The root at a frame of a segment.
struct RootKey {
  RootVec position{};
  RootQuat rotation{0, 0, 0, 1};
};
using RootPath = std::function<RootKey(uint32_t frame)>;

struct RootSegmentLayout {
  uint16_t frames = 11;
  RootPath path;
  uint8_t repeat = 1;
};
struct RootClipLayout {
  std::vector<RootSegmentLayout> entries;
  uint8_t following = 0xFF;
};

inline RootQuat TurnZ(double angle) { return {0, 0, std::sin(angle / 2), std::cos(angle / 2)}; }

// Straight along +x at speed units per frame, turning about +z by turn radians per frame.
inline RootPath Walk(double speed, double turn = 0, RootVec direction = {1, 0, 0}) {
  return [=](uint32_t f) {
    RootKey k;
    for (int i = 0; i < 3; ++i) k.position[i] = direction[i] * speed * f;
    k.rotation = TurnZ(turn * f);
    return k;
  };
}

class RootMotionTest : public GraphTimingTest {
 protected:
  static constexpr uint32_t kRootNodeId = 1;

  void SetUp() override {
    GraphTimingTest::SetUp();
    if (HasFatalFailure()) return;
    characters::AnimPassWorkInit(work_);
    ASSERT_NE(Work().root_cursor, 0u);
    character_ = core::NewLockedZeroed(sizeof(objects::GameObject));
    ASSERT_NE(character_, 0u);
    objects::GameObjectApplyTypeWord(character_,
                                     objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform);
    Character().anim = record_;
    SetRows({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    eval_ = core::NewLockedZeroed(sizeof(characters::CharacterEvalRecord));
    ASSERT_NE(eval_, 0u);
    characters::CharacterEvalRecord& e = At<characters::CharacterEvalRecord>(eval_);
    e.game_object = character_;
    e.character_record = record_;
    Work().eval_record = eval_;
    Work().character = character_;
    Work().anim_record = record_;
    Work().rate = 1.0f;
  }

  // Loads the clips as one bank of first clip id first and gives it to the character.
  void LoadRootBank(uint16_t first, const std::vector<RootClipLayout>& clips) {
    tools::DataArchiveWriter w;
    tools::AnimSequenceDesc bank;
    bank.value = first;
    for (uint32_t i = 0; i < clips.size(); ++i) {
      tools::AnimSequencePartDesc part;
      part.header_byte = clips[i].following;
      part.mask0 = 1;
      const std::vector<RootSegmentLayout>& entries = clips[i].entries;
      for (uint32_t j = 0; j < entries.size(); ++j) {
        const uint32_t segment_id = kFirstSegmentId + 16 * i + j;
        const tools::MaterialStream s = tools::WriteTrackSet(RootSegment(entries[j]));
        w.Add(segment_id, tools::kTrackSetTypeCode, s.words, s.bytes);
        const uint8_t next = j + 1 < entries.size() ? uint8_t(j + 1) : tools::kAnimStepChainEnd;
        part.steps.push_back({segment_id, entries[j].repeat, 30, next});
      }
      const tools::MaterialStream p = tools::WriteAnimSequencePart(part);
      w.Add(kFirstPartId + i, tools::kAnimSequencePartTypeCode, p.words, p.bytes);
      bank.part_ids.push_back(kFirstPartId + i);
    }
    LoadBankArchive(w, bank);
  }

  // The root weight of a node: the first single weight of its slot's mask.
  void SetRootWeight(uint16_t node, float weight) {
    Work().node_slots[Position(node)].weight_mask.floats[characters::kFloatRefA] = weight;
  }
  // A clip node playing clip at phase, its duration and direction of play as stage 3 and the
  // natives leave them.
  void PlayAt(uint16_t node, uint16_t clip, float phase, float duration, float length_scale = 1.0f) {
    Play(node, clip, characters::kNoClipId, phase);
    State(node).duration = duration;
    State(node).length_scale = length_scale;
  }
  void SetRows(math::Vec3f r0, math::Vec3f r1, math::Vec3f r2) {
    math::Matrix44& m = At<math::Matrix44>(Character().transform);
    const math::Vec3f rows[3] = {r0, r1, r2};
    for (int r = 0; r < 3; ++r) {
      m.m[r][0] = rows[r].x;
      m.m[r][1] = rows[r].y;
      m.m[r][2] = rows[r].z;
    }
  }
  // The animation record's blend mode bits and motion mode.
  void SetModes(uint8_t blend_mode, uint8_t motion_mode) {
    Record().skeleton_flags = uint8_t((Record().skeleton_flags & 0x3F) | (blend_mode << 6));
    Record().motion_mode = motion_mode;
  }

  objects::GameObject& Character() { return At<objects::GameObject>(character_); }

  uint32_t character_ = 0;
  uint32_t eval_ = 0;

 private:
  static tools::TrackSetDesc RootSegment(const RootSegmentLayout& segment) {
    std::vector<tools::TrackVec3> positions;
    std::vector<tools::TrackQuat> rotations;
    for (uint32_t f = 0; f < segment.frames; ++f) {
      const RootKey k = segment.path(f);
      positions.push_back({float(k.position[0]), float(k.position[1]), float(k.position[2])});
      rotations.push_back({float(k.rotation[0]), float(k.rotation[1]), float(k.rotation[2]), float(k.rotation[3])});
    }
    using Tc = characters::TransformChannelId;
    tools::TrackSetDesc d;
    d.header_value = segment.frames;
    d.groups = {{kRootNodeId,
                 characters::AnimTrackKind::kRoot,
                 {{uint32_t(Tc::kTranslation), tools::DenseVector3Track(positions), {}},
                  {uint32_t(Tc::kRotation), tools::DenseQuatTrack(rotations), {}}},
                 {}}};
    return d;
  }
};

}  // namespace tarn::test
