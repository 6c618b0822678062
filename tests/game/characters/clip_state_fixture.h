// The clip playback fixture: the parameter system's fixture (entry handle table, locks, collector
// harness) with an evaluation record bound to a character, and clip data built in guest memory as
// the clip loader leaves it: keyframe tracks, node track sets, segments and event markers.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <initializer_list>
#include <utility>
#include <vector>

#include "game/characters/character_eval_record.h"
#include "game/characters/character_record.h"
#include "game/characters/clip_playback_state.h"
#include "game/characters/playback/anim_segment.h"
#include "game/characters/playback/curve_track.h"
#include "game/characters/pose_frame.h"
#include "tests/game/objects/param_test_support.h"

namespace tarn::test {

using orvix::be;

// Builds clip data and a bound evaluation record in guest memory, then drives the clip playback
// calls on them. A test makes curves, wraps them in node tracks and a segment, and calls Enter,
// which fills the slot that state() reads; Set and Advance then work on that state, so Enter has
// to come first. Objects are passed around as 32-bit guest addresses, and At turns one into a
// typed reference. One scratch block carries the time in and out, so time() shows what the last
// update left there.
class ClipStateTest : public ParamTest {
 protected:
  struct Channel {
    uint32_t id;
    uint32_t curve;
  };

  void SetUp() override {
    ParamTest::SetUp();
    object_ = NewObject();
    character_ = Zeroed(sizeof(characters::AnimRecord));
    binding_ = Zeroed(sizeof(characters::AnimBinding));
    // CharacterEvalBind gets both addresses only through the binding, so they are stored before
    // that call.
    At<characters::AnimBinding>(binding_).game_object = object_;
    At<characters::AnimBinding>(binding_).character_record = character_;
    record_ = Zeroed(sizeof(characters::CharacterEvalRecord));
    characters::CharacterEvalBind(record_, binding_);
  }

  characters::CharacterEvalRecord& Record() { return At<characters::CharacterEvalRecord>(record_); }
  characters::AnimLeafPlayback& State(uint32_t state) { return At<characters::AnimLeafPlayback>(state); }
  // Needs a state from Enter; i follows the order of the segment's tracks.
  characters::AnimTrackCursor& Cursor(uint32_t state, uint32_t i) {
    return At<characters::AnimTrackCursor>(State(state).cursors[i]);
  }
  uint8_t& CharacterFlags() { return At<characters::AnimRecord>(character_).state_flags; }

  // A keyframe track of kind with body (big-endian words, as loaded).
  uint32_t Track(characters::CurveTrackKind kind, const std::vector<uint32_t>& words) {
    // The size field has 16 bits and counts bytes, so a body of more than 16383 words would be
    // stored with a truncated size.
    const uint32_t track = Zeroed(sizeof(characters::CurveTrack) + 4 * uint32_t(words.size()));
    At<characters::CurveTrack>(track) = {uint16_t(kind), uint16_t(4 * words.size())};
    uint32_t at = characters::TrackBody(track);
    for (const uint32_t w : words) {
      At<be<uint32_t>>(at) = w;
      at += 4;
    }
    return track;
  }
  static uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }
  // Kind 1: one float per frame, value = scale × frame.
  uint32_t DenseScalar(uint32_t frames, float scale = 1.0f) {
    std::vector<uint32_t> words;
    // Frame i lies at byte 4 × i of the body, the unit key cursors count in: frame 3 has cursor
    // 12.
    for (uint32_t i = 0; i < frames; ++i) words.push_back(Bits(scale * float(i)));
    return Track(characters::CurveTrackKind::kDenseScalar, words);
  }
  // Kind 7: keys {frame, value}.
  uint32_t KeyedScalar(std::initializer_list<std::pair<uint16_t, float>> keys) {
    std::vector<uint32_t> words;
    for (const auto& [frame, value] : keys) {
      // The frame takes the upper half of the word, which big-endian storage puts in the first two
      // bytes. Key {2, 1.0f} becomes 0x00020000, 0x3F800000, so keys are 8 bytes apart.
      words.push_back(uint32_t(frame) << 16);
      words.push_back(Bits(value));
    }
    return Track(characters::CurveTrackKind::kKeyedLinearScalar, words);
  }

  uint32_t NodeTrack(uint8_t kind, std::initializer_list<Channel> channels) {
    const uint32_t track = Zeroed(characters::AnimTrackSize(uint32_t(channels.size())));
    characters::AnimTrack& t = At<characters::AnimTrack>(track);
    t.kind = kind;
    // The count is one byte, so a track can describe at most 255 channels.
    t.channel_count = uint8_t(channels.size());
    uint32_t j = 0;
    for (const Channel& c : channels) t.channels[j++] = {c.id, 0, c.curve};
    return track;
  }

  // Keeps the frames in the order given, without sorting. Each marker is allocated on its own, and
  // its address is what an event record is compared with.
  uint32_t Markers(std::initializer_list<uint16_t> frames) {
    const uint32_t table = Zeroed(characters::AnimSegmentTrackDataSize(uint32_t(frames.size())));
    characters::AnimSegmentTrackData& d = At<characters::AnimSegmentTrackData>(table);
    d.marker_count = uint8_t(frames.size());
    uint32_t i = 0;
    for (const uint16_t f : frames) {
      const uint32_t marker = Zeroed(sizeof(characters::AnimMarker));
      At<characters::AnimMarker>(marker).frame = f;
      d.markers[i++] = marker;
    }
    return table;
  }
  uint32_t Marker(uint32_t table, uint32_t i) { return At<characters::AnimSegmentTrackData>(table).markers[i]; }

  // A markers or param_record address of 0 stands for a clip without them.
  uint32_t Segment(uint16_t frame_count, std::initializer_list<uint32_t> tracks, uint32_t markers = 0,
                   uint32_t param_record = 0) {
    const uint32_t segment = Zeroed(characters::AnimSegmentSize(uint32_t(tracks.size())));
    characters::AnimSegment& s = At<characters::AnimSegment>(segment);
    s.reference_count = 1;
    s.frame_count = frame_count;
    s.track_count = uint8_t(tracks.size());
    s.markers = markers;
    s.param_record = param_record;
    uint32_t i = 0;
    for (const uint32_t t : tracks) s.tracks[i++] = t;
    return segment;
  }

  // Enters segment on the slot with *time = t; the state is *slot afterwards.
  uint8_t Enter(uint32_t segment, float t, uint8_t collect = 1) {
    // Must precede the call: TimeAddress copies time_ to guest memory while the arguments are
    // evaluated.
    time_ = t;
    return characters::AnimSegmentEnter(record_, segment, SlotAddress(), TimeAddress(), collect, 0, 0, 0);
  }
  // With accumulator at 0 the set may raise events and drive the parameter channel; a nonzero one
  // asks for root movement instead.
  uint8_t Set(uint32_t segment, float t, uint8_t collect = 1, uint32_t accumulator = 0, uint32_t start = 0,
              uint32_t now = 0) {
    time_ = t;
    return characters::AnimSegmentEvaluate(record_, segment, state(), TimeAddress(), collect, accumulator, start, now);
  }
  uint8_t Advance(uint32_t segment, float step, uint8_t collect = 1) {
    // The time word holds a step here, not a position; after a call that runs past the end it
    // holds the surplus.
    time_ = step;
    return characters::AnimSegmentAdvance(record_, segment, state(), TimeAddress(), collect);
  }

  uint32_t SlotAddress() { return scratch() + 4; }
  // Overwrites the time word on every call, so using it to read a result would destroy that
  // result; time() reads without writing.
  uint32_t TimeAddress() {
    At<be<float>>(scratch()) = time_;
    return scratch();
  }
  float time() { return At<be<float>>(scratch()); }
  uint32_t state() { return At<be<uint32_t>>(SlotAddress()); }

  std::vector<uint32_t> Events() {
    std::vector<uint32_t> out;
    const characters::PoseFrame& a = Record().frame_a;
    for (uint32_t i = 0; i < a.event_count; ++i) out.push_back(a.event_records[i]);
    return out;
  }

  uint32_t object_ = 0, character_ = 0, binding_ = 0, record_ = 0;

 private:
  uint32_t scratch() {
    // Allocated once per test and then kept, so the slot survives from call to call. Bytes 0 to 3
    // hold the time, bytes 4 to 7 the state address.
    if (scratch_ == 0) scratch_ = Zeroed(8);
    return scratch_;
  }
  uint32_t scratch_ = 0;
  float time_ = 0.0f;
};

}  // namespace tarn::test
