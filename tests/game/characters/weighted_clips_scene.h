// Characters on the standard tree playing three weighted clips: a pair in the first group (the
// second at a link weight) fading out under a third clip. Each clip is one segment of tracks that
// the track tools write (dense translations and rotations, one key per frame): a root track that
// moves and turns the character, then one track per bone, bound to the skeleton's nodes by id. Every character has a render object with a mesh set holding a skeleton
// (parents before children) and the pose record of its skin palette. The host keeps what it built
// for a reference to recompute. No test framework: tests and benchmarks share it.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "game/characters/anim_events.h"
#include "game/characters/character_eval_record.h"
#include "game/characters/character_record.h"
#include "game/characters/playback/anim_manager.h"
#include "game/characters/playback/anim_pass.h"
#include "game/characters/playback/anim_pass_work.h"
#include "game/characters/playback/anim_record.h"
#include "game/characters/playback/anim_record_ops.h"
#include "game/characters/playback/anim_segment.h"
#include "game/characters/playback/clip_records.h"
#include "game/characters/playback/clip_start.h"
#include "game/characters/playback/curve_track.h"
#include "game/characters/playback/playback_record.h"
#include "game/characters/pose_frame.h"
#include "game/characters/transform_sampling.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/objects/anim_sets.h"
#include "game/objects/game_object.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/object_mesh_set.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"
#include "tools/track_sets/track_set_writer.h"

namespace tarn::test {

class WeightedClipsScene {
 public:
  using V = std::array<float, 3>;
  using Q = std::array<float, 4>;
  using M = std::array<std::array<float, 4>, 4>;
  // Zeroed guest memory of a size; 0 when there is none.
  using Allocate = std::function<uint32_t(uint32_t)>;

  static constexpr uint32_t kClips = 3;
  static constexpr uint16_t kFirstClip = 60;
  static constexpr uint8_t kFramesPerSecond = 30;
  static constexpr uint32_t kFirstNodeId = 0x5100;

  struct Bone {
    uint32_t id;
    uint8_t parent;  // kBoneParentRoot, or an earlier bone
    V rest;
    Q first, reference, second;
    M inverse_bind;
  };
  // A channel's key of every frame.
  struct Keys {
    std::vector<V> translations;
    std::vector<Q> rotations;
  };
  struct Clip {
    uint16_t frames;
    Keys root;
    std::vector<Keys> bones;
  };
  struct Character {
    uint32_t object, anim_record, render_object;
  };
  // How every character plays: the pair's link weight, the phase it starts at, the fade's length.
  struct Play {
    float pair_weight = 0.4f;
    float phase = 0.3f;
    float fade_seconds = 0.5f;
  };

  WeightedClipsScene(Allocate allocate, uint32_t bones, uint32_t seed) : allocate_(std::move(allocate)) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (uint32_t i = 0; i < bones; ++i) {
      const uint8_t parent = i == 0 ? characters::kBoneParentRoot : uint8_t(std::uniform_int_distribution<uint32_t>(0, i - 1)(rng));
      bones_.push_back({kFirstNodeId + 7 * i, parent, {u(rng), u(rng), u(rng)}, Unit(rng), Unit(rng), Unit(rng),
                        Affine(rng)});
    }
    // Clips of different lengths, so that equal phases fall between different keys.
    const uint16_t frames[kClips] = {31, 45, 24};
    const auto keys = [&](uint16_t frames, V base, V drift, V axis, Q start, float rate) {
      Keys k;
      for (uint32_t f = 0; f < frames; ++f) {
        k.translations.push_back({base[0] + drift[0] * float(f), base[1] + drift[1] * float(f), base[2] + drift[2] * float(f)});
        k.rotations.push_back(Product(Turn(axis, rate * float(f)), start));
      }
      return k;
    };
    for (uint32_t c = 0; c < kClips; ++c) {
      Clip clip{frames[c], {}, {}};
      // The root walks forward and turns about the vertical.
      clip.root = keys(clip.frames, {0.0f, 0.0f, 0.0f}, {0.02f * u(rng), 0.0f, 0.08f}, {0.0f, 1.0f, 0.0f},
                       {0.0f, 0.0f, 0.0f, 1.0f}, 0.02f * u(rng));
      for (uint32_t i = 0; i < bones; ++i) {
        const V base = {u(rng), u(rng), u(rng)}, drift = {0.05f * u(rng), 0.05f * u(rng), 0.05f * u(rng)};
        const V axis = Normal({u(rng), u(rng), u(rng)});
        const Q start = Unit(rng);
        clip.bones.push_back(keys(clip.frames, base, drift, axis, start, 0.1f * u(rng)));
      }
      clips_.push_back(std::move(clip));
    }
    BuildBank();
  }

  const std::vector<Bone>& bones() const { return bones_; }
  const std::vector<Clip>& clips() const { return clips_; }
  const std::vector<Character>& characters() const { return characters_; }
  uint32_t bank() const { return bank_; }
  // The segment of clip c (its only chain entry's resource): the root track first, then bone i's
  // track at i + 1.
  uint32_t segment(uint32_t c) const { return segments_[c]; }

  // A character playing the three clips; the manager must be started. 0 object when a part of it
  // could not be made.
  Character AddCharacter(const Play& play) {
    Character c{};
    c.anim_record = characters::AnimRecordCreate();
    c.render_object = render::RenderObjectCreate();
    c.object = allocate_(uint32_t(sizeof(objects::GameObject)));
    const uint32_t set = render::MeshSetCreate(1, 1);
    const uint32_t table = NodeTable();
    if (c.anim_record == 0 || c.render_object == 0 || c.object == 0 || set == 0 || table == 0) return {};
    core::GuestRef<render::MeshSet>(set).node_table = table;
    render::ObjectAssignMeshSet(c.render_object, set);
    render::ObjectListPendingUpdateB(c.render_object, uint8_t(bones_.size()));
    objects::GameObject& o = core::GuestRef<objects::GameObject>(c.object);
    o.type = objects::ObjectTypeBits::kRenderObject | objects::ObjectTypeBits::kAnimation;
    o.render = c.render_object;
    o.anim = c.anim_record;
    characters::AnimRecordSetBank(c.anim_record, bank_);
    core::GuestRef<characters::AnimRecord>(c.anim_record).state_flags = characters::kAnimEveryTick;
    characters::ManagerF4Select(*characters::g_anim_standard_tree, c.anim_record);
    characters::AnimTreePlayPair(*characters::g_anim_standard_tree, kFirstClip, kFirstClip + 1, play.pair_weight,
                                 play.phase);
    characters::AnimTreeFadeTo(*characters::g_anim_standard_tree, kFirstClip + 2, play.phase, play.fade_seconds);
    characters_.push_back(c);
    return c;
  }

  // The palette entries of a character's render object (bones() of them).
  uint32_t Palette(const Character& c) const {
    const uint32_t pose = core::GuestRef<render::RenderObject>(c.render_object).pose;
    return pose != 0 ? uint32_t(core::GuestRef<render::PoseRecord>(pose).node_matrices) : 0u;
  }

 private:
  static V Normal(V v) {
    const float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / n, v[1] / n, v[2] / n};
  }
  static Q Unit(std::mt19937& rng) {
    std::normal_distribution<float> n;
    Q q = {n(rng), n(rng), n(rng), n(rng)};
    const float l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (float& c : q) c /= l;
    return q;
  }
  static Q Turn(V axis, float angle) {
    const float s = std::sin(angle / 2);
    return {axis[0] * s, axis[1] * s, axis[2] * s, std::cos(angle / 2)};
  }
  static Q Product(const Q& a, const Q& b) {
    return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1], a[3] * b[1] + a[1] * b[3] + a[2] * b[0] - a[0] * b[2],
            a[3] * b[2] + a[2] * b[3] + a[0] * b[1] - a[1] * b[0], a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
  }
  // A rigid inverse bind: a rotation and a translation.
  static M Affine(std::mt19937& rng) {
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    const Q q = Unit(rng);
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    return {{{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0},
             {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0},
             {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0},
             {u(rng), u(rng), u(rng), 1}}};
  }

  uint32_t Curve(const tools::TrackData& body) {
    const uint32_t track = allocate_(uint32_t(sizeof(characters::CurveTrack) + body.bytes.size()));
    if (track == 0) return 0;
    characters::CurveTrack& t = core::GuestRef<characters::CurveTrack>(track);
    t.kind = body.kind;
    t.body_size = uint16_t(body.bytes.size());
    for (size_t i = 0; i < body.bytes.size(); ++i) core::GuestRef<uint8_t>(characters::TrackBody(track) + uint32_t(i)) = body.bytes[i];
    characters::CurveTrackSwapBody(track);
    return track;
  }

  uint32_t Track(uint8_t kind, uint32_t node_id, const Keys& keys) {
    const std::vector<tools::TrackVec3> t(keys.translations.begin(), keys.translations.end());
    const std::vector<tools::TrackQuat> q(keys.rotations.begin(), keys.rotations.end());
    const uint32_t track = allocate_(characters::AnimTrackSize(2));
    characters::AnimTrack& a = core::GuestRef<characters::AnimTrack>(track);
    a.node_id = node_id;
    a.kind = kind;
    a.channel_count = 2;
    a.channels[0] = {uint32_t(characters::TransformChannelId::kTranslation), 0, Curve(tools::DenseVector3Track(t))};
    a.channels[1] = {uint32_t(characters::TransformChannelId::kRotation), 0, Curve(tools::DenseQuatTrack(q))};
    return track;
  }

  uint32_t Segment(const Clip& clip) {
    const uint32_t bones = uint32_t(bones_.size());
    const uint32_t segment = allocate_(characters::AnimSegmentSize(bones + 1));
    characters::AnimSegment& s = core::GuestRef<characters::AnimSegment>(segment);
    s.reference_count = 1;
    s.frame_count = clip.frames;
    s.track_count = uint8_t(bones + 1);
    s.tracks[0] = Track(characters::AnimTrackKind::kRoot, 0, clip.root);
    for (uint32_t i = 0; i < bones; ++i) s.tracks[i + 1] = Track(characters::AnimTrackKind::kBone, bones_[i].id, clip.bones[i]);
    return segment;
  }

  // A chain of one entry that loops onto itself, its segment the clip's.
  uint32_t Chain(const Clip& clip, uint32_t segment, uint8_t number) {
    const uint32_t chain = allocate_(uint32_t(sizeof(characters::AnimChain) + sizeof(characters::AnimChainEntry)));
    characters::AnimChain& c = core::GuestRef<characters::AnimChain>(chain);
    c.count = 1;
    c.length = clip.frames;
    c.entry_count = 1;
    c.next = number;
    characters::AnimChainEntry& e = core::GuestRef<characters::AnimChainEntry>(characters::AnimChainEntryAt(chain, 0));
    e.repeat = 1;
    e.frames_per_second = kFramesPerSecond;
    e.next_step = objects::kAnimStepChainEnd;
    e.resource = segment;
    return chain;
  }

  void BuildBank() {
    bank_ = allocate_(uint32_t(sizeof(objects::AnimSequence) + 4 * kClips));
    objects::AnimSequence& b = core::GuestRef<objects::AnimSequence>(bank_);
    b.base_index = kFirstClip;
    b.part_count = uint8_t(kClips);
    // Held by the scene: no character's release frees it.
    core::GuestRef<orvix::be<uint16_t>>(bank_) = 0x7FFF;
    for (uint32_t c = 0; c < kClips; ++c) {
      segments_.push_back(Segment(clips_[c]));
      core::GuestRef<orvix::be<uint32_t>>(objects::AnimSequencePartSlot(bank_, c)) =
          Chain(clips_[c], segments_.back(), uint8_t(c));
    }
  }

  uint32_t NodeTable() {
    const uint32_t bones = uint32_t(bones_.size());
    const uint32_t table = allocate_(render::kNodeTableHeaderSize + bones * uint32_t(sizeof(render::NodeRecord)));
    const uint32_t matrices = allocate_(bones * uint32_t(sizeof(math::Matrix44)));
    if (table == 0 || matrices == 0) return 0;
    render::NodeTable& t = core::GuestRef<render::NodeTable>(table);
    t.ref_count = 1;
    t.node_count = uint8_t(bones);
    t.matrices = matrices;
    for (uint32_t i = 0; i < bones; ++i) {
      const Bone& b = bones_[i];
      render::NodeRecord& n = core::GuestRef<render::NodeRecord>(render::NodeRecordAddress(table, i));
      n.id = b.id;
      n.node_bytes[render::kNodeParentByte] = b.parent;
      math::Store(n.rest_translation, {b.rest[0], b.rest[1], b.rest[2]});
      math::Store(n.first_rest_rotation, {b.first[0], b.first[1], b.first[2], b.first[3]});
      math::Store(n.reference_rotation, {b.reference[0], b.reference[1], b.reference[2], b.reference[3]});
      math::Store(n.second_rest_rotation, {b.second[0], b.second[1], b.second[2], b.second[3]});
      for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) n.inverse_bind.m[r][k] = b.inverse_bind[r][k];
    }
    return table;
  }

  Allocate allocate_;
  std::vector<Bone> bones_;
  std::vector<Clip> clips_;
  std::vector<uint32_t> segments_;
  std::vector<Character> characters_;
  uint32_t bank_ = 0;
};

}  // namespace tarn::test
