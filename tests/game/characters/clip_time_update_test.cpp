// Setting and advancing a playing clip's time: clamps and wraps with the caller's time, frame
// numbers and key cursors, markers raised once (none past 255 events), the parameter channel's
// position, root motion into an accumulator, and which tracks' cursors move.
#include <gtest/gtest.h>

#include "game/characters/clip_playback_state.h"
#include "game/physics/entry_handle_table.h"
#include "game/characters/playback/clip_root_sample.h"
#include "tests/game/characters/clip_state_fixture.h"

namespace tarn::characters {
namespace {

// Checks how setting and advancing a clip change its state, reading the results back from guest
// memory. The fixture tests build a clip, enter it to fill the slot, then call Set with a position
// or Advance with a step. A set works from the start of the clip, while an advance continues from
// where the state stands, so tables whose rows share one state depend on row order. Events gather
// in the record's frame_a, whose count is cleared where the events of one row must not mix with
// the next.
constexpr float kL = 10.0f;  // the last frame of the 11-frame clips

class ClipTimeUpdateTest : public test::ClipStateTest {
 protected:
  // The value is scale × frame, so movement can be read off directly: scale 2 at time 4 puts the
  // root at x = 8.
  uint32_t RootTrack(float scale = 1.0f) {
    return NodeTrack(AnimTrackKind::kRoot, {{uint32_t(TransformChannelId::kTranslationX), DenseScalar(11, scale)}});
  }
  uint32_t Clip(uint32_t markers = 0, uint32_t param = 0) { return Segment(11, {RootTrack()}, markers, param); }
  // Reads the first channel of track 0: 4 × frame on a dense curve, 8 × key index on a keyed one.
  uint16_t RootCursor() { return Cursor(state(), 0).key_cursors[0]; }
  void ClearEvents() { Record().frame_a.event_count = 0; }
};

// The number rounds up, so 3.25 gives 4. 65535 is the largest frame 16 bits can hold, and NaN
// needs a defined answer because converting it to an integer is undefined in C++.
TEST(ClipFrameNumberTest, IsTheFirstWholeFrameAtOrAfterTheTime) {
  struct Case {
    float time;
    uint16_t frame;
  } cases[] = {{3.0f, 3}, {3.25f, 4}, {0.0f, 0}, {0.001f, 1}, {65535.0f, 65535}, {NAN, 0}};
  for (const Case& c : cases) EXPECT_EQ(ClipFrameNumber(c.time), c.frame) << c.time;
}

// Past the end the state stops just short of the last frame while the caller keeps 12. A negative
// time puts the state at 0 and adds the clip's length to the caller's time, -3 + 10 = 7. A
// one-frame clip has length 0, so the caller's time stays at -3 and the call still returns 1.
TEST_F(ClipTimeUpdateTest, SettingATimeClampsOrWrapsItAndSeeksToItsFrame) {
  struct Case {
    const char* name;
    uint16_t frames;
    float requested, state_time, caller_time;
    uint8_t inside;
    uint16_t frame;
    bool animated;
  } cases[] = {
      {"whole frame", 11, 3.0f, 3.0f, 3.0f, 1, 3, false},
      {"between frames", 11, 3.25f, 3.25f, 3.25f, 1, 4, false},
      {"the last frame", 11, kL, kL, kL, 1, 10, false},
      {"past the end", 11, 12.0f, kL - kPoseWeightTolerance, 12.0f, 0, 10, true},
      {"negative", 11, -3.0f, 0.0f, 7.0f, 0, 0, true},
      {"negative, one frame", 1, -3.0f, 0.0f, -3.0f, 1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t clip = Segment(c.frames, {RootTrack()});
    Enter(clip, 0.0f);
    // Cleared after Enter, so a flag found below was raised by Set.
    CharacterFlags() = 0;
    EXPECT_EQ(Set(clip, c.requested), c.inside);
    EXPECT_EQ(float(State(state()).time), c.state_time);
    EXPECT_EQ(time(), c.caller_time);
    // The cursor goes to the rounded-up frame: 3.25 seeks frame 4, cursor 16. The clamped time
    // just under 10 rounds up to frame 10, cursor 40.
    EXPECT_EQ(RootCursor(), 4 * std::min<uint32_t>(c.frame, c.frames - 1u));
    EXPECT_EQ((CharacterFlags() & kCharacterAnimated) != 0, c.animated);
  }
}

// A set to 5.0 raises the markers on frames 0 and 2 and leaves next_marker at 2; a set to 5.5 also
// raises both markers on frame 5.
TEST_F(ClipTimeUpdateTest, SettingATimeRaisesTheMarkersBeforeIt) {
  const uint32_t markers = Markers({0, 2, 5, 5, 9});
  const uint32_t clip = Clip(markers);
  struct Case {
    float time;
    uint8_t next;
    uint32_t raised;  // markers 0 to raised - 1
  } cases[] = {
      {0.0f, 0, 0},  {2.0f, 1, 1}, {5.0f, 2, 2},  // a marker at the time is not raised
      {5.5f, 4, 4},  {9.0f, 4, 4}, {12.0f, kNoMarker, 5},  // clamped to L - E: past the last marker
  };
  Enter(clip, 0.0f, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    // Each set raises from marker 0 again, whatever the previous row passed, so the count has to
    // restart at 0 for every row.
    ClearEvents();
    // These three values are stored beside each event; they differ so that a mix-up between them
    // would show.
    Record().layer_id = 7;
    Record().event_byte = 3;
    Record().layer_weight = 0.5f;
    Set(clip, c.time);
    EXPECT_EQ(State(state()).next_marker, c.next);
    ASSERT_EQ(Record().frame_a.event_count, c.raised);
    for (uint32_t i = 0; i < c.raised; ++i) {
      EXPECT_EQ(Record().frame_a.event_records[i], Marker(markers, i));
      EXPECT_EQ(Record().frame_a.event_layer_ids[i], 7);
      EXPECT_EQ(Record().frame_a.event_bytes[i], 3);
      EXPECT_EQ(float(Record().frame_a.event_layer_weights[i]), 0.5f);
    }
  }
  ClearEvents();
  Set(clip, 3.0f, 0);
  EXPECT_EQ(State(state()).next_marker, 2) << "the index moves without collecting";
  EXPECT_TRUE(Events().empty());
}

TEST_F(ClipTimeUpdateTest, AdvancingRaisesTheMarkersItPassesOnce) {
  const uint32_t markers = Markers({0, 2, 5, 5, 9});
  const uint32_t clip = Clip(markers);
  struct Case {
    float from, step, time, step_after;
    // Entering beyond the last marker leaves kNoMarker, but an advance that passes the last marker
    // leaves the marker count, 5 here.
    uint8_t inside, next;
    std::vector<uint32_t> raised;
  } cases[] = {
      {0.0f, 2.0f, 2.0f, 2.0f, 1, 2, {0, 1}},  // a marker at the advanced time is raised
      {2.5f, 2.5f, 5.0f, 2.5f, 1, 4, {2, 3}},
      {2.0f, 0.5f, 2.5f, 0.5f, 1, 2, {1}},  // a set to a marker's frame leaves it to the advance
      {9.5f, 0.25f, 9.75f, 0.25f, 1, kNoMarker, {}},
      {8.0f, 4.0f, kL - kAdvanceEndMargin, 2.0f, 0, 5, {4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    // Places next_marker for the start time without raising anything: entering at 2.5 leaves it at
    // 2, so the advance begins with the markers on frame 5.
    Enter(clip, c.from, 0);
    ClearEvents();
    CharacterFlags() = 0;
    EXPECT_EQ(Advance(clip, c.step), c.inside);
    EXPECT_EQ(float(State(state()).time), c.time);
    EXPECT_EQ(time(), c.step_after);
    EXPECT_EQ(State(state()).next_marker, c.next);
    std::vector<uint32_t> expected;
    for (const uint32_t i : c.raised) expected.push_back(Marker(markers, i));
    EXPECT_EQ(Events(), expected);
    EXPECT_EQ((CharacterFlags() & kCharacterAnimated) != 0, c.inside == 0);
    EXPECT_EQ(RootCursor(), 4 * ClipFrameNumber(c.time));
  }

  // A one-frame clip has no length to move through: the time stays 0 and the step is handed back
  // whole.
  const uint32_t one_frame = Segment(1, {RootTrack()});
  Enter(one_frame, 0.0f);
  EXPECT_EQ(Advance(one_frame, 0.5f), 1);
  EXPECT_EQ(float(State(state()).time), 0.0f);
  EXPECT_EQ(time(), 0.5f);
}

TEST_F(ClipTimeUpdateTest, AFrameWith255EventsTakesNoMore) {
  const uint32_t markers = Markers({1, 2, 3});
  const uint32_t clip = Clip(markers);
  Enter(clip, 0.0f, 0);
  // Leaves room for one event. The set passes three markers, so the first takes index 254 and the
  // other two are dropped.
  Record().frame_a.event_count = 254;
  Set(clip, 5.0f);
  EXPECT_EQ(Record().frame_a.event_count, 255);
  EXPECT_EQ(Record().frame_a.event_records[254], Marker(markers, 0));
  // Entering puts the marker index back but leaves event_count at 255, so the advance meets a full
  // frame.
  Enter(clip, 0.0f, 0);
  Advance(clip, 5.0f);
  EXPECT_EQ(Record().frame_a.event_count, 255);
  EXPECT_EQ(State(state()).next_marker, 3) << "the markers count as passed all the same";
}

// The channel holds the time as a fraction of the clip's length, kept within 0 and 1: 5.0 of 10
// gives 0.5, and a step of 2.5 from there gives 0.75.
TEST_F(ClipTimeUpdateTest, TheParameterChannelFollowsTheClipPosition) {
  const uint32_t def = BuildDef({});
  const uint32_t clip = Clip(0, def);
  // Looks the entry up through the state's current handle each time, so it follows a handle that
  // an update replaced.
  const auto value = [&] { return float(Entry(physics::LookupTableEntryLocked(table(), State(state()).param_handle)).value); };
  struct Step {
    bool set;
    float time;
    float value;
  } steps[] = {
      {true, 5.0f, 0.5f}, {false, 2.5f, 0.75f}, {false, 5.0f, 1.0f},  // past the end
      {true, -3.0f, 0.0f},  {true, 12.0f, 1.0f},  {true, 2.0f, 0.2f},
  };
  Enter(clip, 0.0f);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.time);
    if (s.set) {
      Set(clip, s.time);
    } else {
      Advance(clip, s.time);
    }
    EXPECT_FLOAT_EQ(value(), s.value);
  }
  // A clip without a parameter record lets the channel go when its time is set.
  const uint32_t plain = Clip();
  // The state still holds the handle taken for the other clip, so the calls on plain show which of
  // them gives it up.
  Advance(plain, 1.0f);
  EXPECT_EQ(Table().pairs.count, 1) << "advancing leaves it";
  Set(plain, 1.0f, 0);
  EXPECT_EQ(Table().pairs.count, 1) << "not collecting leaves it";
  Set(plain, 1.0f);
  EXPECT_EQ(State(state()).param_handle, physics::kNoEntryHandle);
  EXPECT_EQ(Table().pairs.count, 0);
}

// The clip has markers before time 4 and a parameter record, and collect is 1; the accumulator
// alone must keep events and the channel from being touched.
TEST_F(ClipTimeUpdateTest, WithAnAccumulatorTheRootMovementIsAddedAndNothingIsRaised) {
  const uint32_t def = BuildDef({});
  const uint32_t markers = Markers({1, 2});
  const uint32_t roots = Zeroed(3 * sizeof(RootTransform));
  // The 32-byte steps must match sizeof(RootTransform), which sized the block.
  const uint32_t accumulator = roots, start = roots + 32, now = roots + 64;
  struct Case {
    const char* name;
    uint32_t first_track;
    float time;
    float moved;
    uint8_t next;  // as the previous set left it, or the last marker past the end
  } cases[] = {
      {"root track", RootTrack(2.0f), 4.0f, 8.0f, 0},
      {"past the end", RootTrack(2.0f), 12.0f, 2.0f * (kL - kPoseWeightTolerance), 1},
      {"no root track", NodeTrack(AnimTrackKind::kBone, {{uint32_t(TransformChannelId::kTranslationX), DenseScalar(11)}}),
       4.0f, 0.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t clip = Segment(11, {c.first_track}, markers, def);
    Enter(clip, 0.0f, 0);
    ClearEvents();
    // Starting x at 1 tells adding from overwriting: a movement of 8 must give 9. The rows share
    // this block, so it is rewritten for each.
    At<RootTransform>(accumulator) = {{1.0f, 0.0f, 0.0f}, 0, {0.0f, 0.0f, 0.0f, 1.0f}};
    Set(clip, c.time, 1, accumulator, start, now);
    const RootTransform& a = At<RootTransform>(accumulator);
    EXPECT_FLOAT_EQ(float(a.translation.x), 1.0f + c.moved);
    EXPECT_EQ(float(a.rotation.w), 1.0f);
    EXPECT_EQ(float(At<RootTransform>(start).translation.x), 0.0f);
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(State(state()).next_marker, c.next);
    EXPECT_EQ(State(state()).param_handle, physics::kNoEntryHandle);
  }
  EXPECT_EQ(Table().pairs.count, 0);
}

TEST_F(ClipTimeUpdateTest, OnlyTheKindsTheCharacterAnimatesHaveTheirCursorsMoved) {
  const auto track = [&](uint8_t kind) {
    return NodeTrack(kind, {{uint32_t(TransformChannelId::kTranslationX), DenseScalar(11)}});
  };
  const uint32_t clip = Segment(11, {track(AnimTrackKind::kRoot), track(AnimTrackKind::kBone),
                                     track(AnimTrackKind::kTargetless), track(AnimTrackKind::kPart),
                                     track(AnimTrackKind::kNodeRecord)});
  Enter(clip, 0.0f);
  // Targets are stored in the state's cursors, so they can be set only once Enter has made the
  // state.
  for (uint32_t i = 1; i < 4; ++i) Cursor(state(), i).target = 5;  // bound; track 4 stays unbound
  const auto cursors = [&] {
    std::vector<uint16_t> out;
    for (uint32_t i = 0; i < 5; ++i) out.push_back(Cursor(state(), i).key_cursors[0]);
    return out;
  };
  CharacterFlags() = 0;
  Set(clip, 3.0f);
  EXPECT_EQ(cursors(), (std::vector<uint16_t>{12, 0, 0, 0, 0})) << "not animated: the root track only";
  // A set inside the clip leaves this flag alone, so the test raises it to make the other tracks
  // follow.
  CharacterFlags() = kCharacterAnimated;
  Set(clip, 3.0f);
  EXPECT_EQ(cursors(), (std::vector<uint16_t>{12, 12, 0, 12, 0})) << "kind 4 never, unbound tracks not on a set";
  // The time goes from 3 to 5, cursor 20. Track 4 gets there straight from 0, since a dense cursor
  // depends on the frame and not on its previous value.
  Advance(clip, 2.0f);
  EXPECT_EQ(cursors(), (std::vector<uint16_t>{20, 20, 0, 20, 20})) << "advancing moves unbound tracks too";
  Set(clip, 1.0f);
  EXPECT_EQ(cursors(), (std::vector<uint16_t>{4, 4, 0, 4, 0})) << "a set rewinds every cursor first";
}

// Keys lie 2 frames and 8 bytes apart. A set to 8.0 stops at the key on frame 6, cursor 24,
// because its successor is on frame 8. The following set to 2.0 has to return to cursor 0, which
// takes a rewind before the search.
TEST_F(ClipTimeUpdateTest, ASetTimeRewindsSearchedCursorsAndAnAdvanceOnlyMovesThemOn) {
  const uint32_t keys = KeyedScalar({{0, 0.0f}, {2, 1.0f}, {4, 2.0f}, {6, 3.0f}, {8, 4.0f}, {10, 5.0f}});
  const uint32_t clip = Segment(11, {NodeTrack(AnimTrackKind::kRoot, {{uint32_t(TransformChannelId::kTranslationX), keys}})});
  Enter(clip, 0.0f);
  // The rows share one state: after the set to 2.0 the steps reach 5.0, 6.0 and 6.5. Frame 6 still
  // belongs to the key on frame 4, cursor 16, while 6.5 rounds up to frame 7 and moves on to
  // cursor 24.
  struct Step {
    bool set;
    float time;
    uint16_t cursor;  // the key whose successor lies at or after the frame
  } steps[] = {{true, 8.0f, 24},  {true, 2.0f, 0},   {false, 3.0f, 16},
               {false, 1.0f, 16}, {false, 0.5f, 24}, {true, 1.5f, 0}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.time);
    if (s.set) {
      Set(clip, s.time);
    } else {
      Advance(clip, s.time);
    }
    EXPECT_EQ(RootCursor(), s.cursor);
  }
}

}  // namespace
}  // namespace tarn::characters
