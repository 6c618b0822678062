// Fitting a playing clip's state to a clip: growing the state and the cursors (keeping what fits,
// fresh channel bytes for grown cursors), the parameter channel kept, replaced or left, and the
// requested time wrapped by the last frame.
#include "game/characters/clip_playback_state.h"

#include <gtest/gtest.h>

#include "game/physics/entry_handle_table.h"
#include "game/characters/playback/clip_root_sample.h"
#include "tests/game/characters/clip_state_fixture.h"

namespace tarn::characters {
namespace {

class ClipPlaybackStateTest : public test::ClipStateTest {
 protected:
  // Gives a track with the wanted number of channels, from 0 to 3; a larger n also yields three.
  // The second channel has an id of 0x99 and no curve, so growth is also tried with a channel that
  // has nothing to seek.
  uint32_t Channels(uint8_t kind, uint32_t n) {
    switch (n) {
      case 0: return NodeTrack(kind, {});
      case 1: return NodeTrack(kind, {{uint32_t(TransformChannelId::kTranslationX), DenseScalar(4)}});
      case 2: return NodeTrack(kind, {{uint32_t(TransformChannelId::kTranslationX), DenseScalar(4)}, {0x99, 0}});
      default:
        return NodeTrack(kind, {{uint32_t(TransformChannelId::kTranslationX), DenseScalar(4)}, {0x99, 0},
                                {uint32_t(TransformChannelId::kTranslationZ), DenseScalar(4)}});
    }
  }
  // True for a cursor with capacity 0 as well, since there is nothing to look at. That case needs
  // its own check that channel_bytes is 0.
  bool BytesUnset(const AnimTrackCursor& c) {
    for (uint32_t k = 0; k < c.capacity; ++k)
      if (At<uint8_t>(c.channel_bytes + k) != kChannelByteUnset) return false;
    return true;
  }
};

TEST_F(ClipPlaybackStateTest, MoreTracksGrowTheStateAndKeepTheCursorsThatFit) {
  ASSERT_EQ(Enter(Segment(4, {Channels(AnimTrackKind::kRoot, 1)}), 1.0f), 1);
  ASSERT_NE(state(), 0u);
  EXPECT_EQ(State(state()).capacity, 1);
  EXPECT_EQ(State(state()).param_handle, physics::kNoEntryHandle);
  // The cursor's address is kept to show that growth carries the existing cursor over instead of
  // building a new one.
  const uint32_t first = State(state()).cursors[0];
  EXPECT_EQ(Cursor(state(), 0).capacity, 1);
  EXPECT_TRUE(BytesUnset(Cursor(state(), 0)));
  EXPECT_EQ(Cursor(state(), 0).target, 0) << "the root track binds to the root";

  const uint32_t three = Segment(4, {Channels(AnimTrackKind::kRoot, 1), Channels(AnimTrackKind::kBone, 2),
                                     Channels(AnimTrackKind::kTargetless, 0)});
  ASSERT_EQ(Enter(three, 1.0f), 1);
  // Looked up again after Enter, because growing may put the state at another address.
  const AnimLeafPlayback& s = State(state());
  // Fatal on purpose: the lines below index cursors 1 and 2, which exist only if the state grew to
  // three.
  ASSERT_EQ(s.capacity, 3);
  EXPECT_EQ(s.cursors[0], first);
  EXPECT_EQ(Cursor(state(), 1).capacity, 2);
  EXPECT_TRUE(BytesUnset(Cursor(state(), 1)));
  EXPECT_EQ(Cursor(state(), 1).target, kTrackNotBound);
  EXPECT_EQ(Cursor(state(), 2).capacity, 0);
  EXPECT_EQ(Cursor(state(), 2).channel_bytes, 0u);

  // A clip of fewer tracks uses the larger state as it is.
  const uint32_t grown = state();
  // A state never shrinks here: one track is entered, but the capacity stays 3 and the address
  // does not change.
  ASSERT_EQ(Enter(Segment(4, {Channels(AnimTrackKind::kRoot, 1)}), 1.0f), 1);
  EXPECT_EQ(state(), grown);
  EXPECT_EQ(State(state()).capacity, 3);
}

TEST_F(ClipPlaybackStateTest, AGrownChannelCountGivesFreshChannelBytesAndClearedKeyCursors) {
  Enter(Segment(4, {Channels(AnimTrackKind::kRoot, 1)}), 3.0f);
  AnimTrackCursor& before = Cursor(state(), 0);
  // Frame 3 puts the cursor at 12, four per frame. It has to be nonzero now, or the zeros expected
  // after the growth would prove nothing.
  EXPECT_EQ(before.key_cursors[0], 12) << "seeked to frame 3";
  At<uint8_t>(before.channel_bytes) = 7;  // as the binding might leave it
  // Entered at time 0, so the seek itself leaves the key cursors at 0. The cursor is fetched anew
  // afterwards, since a larger channel count may replace it.
  Enter(Segment(4, {Channels(AnimTrackKind::kRoot, 3)}), 0.0f);
  const AnimTrackCursor& c = Cursor(state(), 0);
  ASSERT_EQ(c.capacity, 3);
  EXPECT_TRUE(BytesUnset(c));
  for (uint32_t j = 0; j < 3; ++j) EXPECT_EQ(c.key_cursors[j], 0) << j;
}

// Both records are built from the same empty list, so the entry must be matched by the record's
// address and not by its content.
TEST_F(ClipPlaybackStateTest, TheParameterEntryIsKeptForItsRecordAndReplacedForAnother) {
  const uint32_t first = BuildDef({});
  const uint32_t second = BuildDef({});
  const uint32_t clip = Segment(11, {Channels(AnimTrackKind::kRoot, 1)}, 0, first);
  Enter(clip, 2.0f, 0);
  EXPECT_EQ(State(state()).param_handle, physics::kNoEntryHandle) << "not collecting";
  Enter(clip, 2.0f);
  const uint32_t handle = State(state()).param_handle;
  ASSERT_NE(handle, physics::kNoEntryHandle);
  EXPECT_EQ(Entry(physics::LookupTableEntryLocked(table(), handle)).def, first);
  // Another time on the same clip is no reason for a new entry: the handle stays and the table
  // still holds one pair.
  Enter(clip, 3.0f);
  EXPECT_EQ(State(state()).param_handle, handle);
  EXPECT_EQ(Table().pairs.count, 1);

  Enter(Segment(11, {Channels(AnimTrackKind::kRoot, 1)}, 0, second), 3.0f);
  const uint32_t replaced = State(state()).param_handle;
  EXPECT_NE(replaced, handle);
  EXPECT_EQ(physics::LookupTableEntryLocked(table(), handle), 0u) << "the old entry is released";
  EXPECT_EQ(Entry(physics::LookupTableEntryLocked(table(), replaced)).def, second);
  // Still one pair, so the new entry took the place of the old one instead of being added beside
  // it.
  EXPECT_EQ(Table().pairs.count, 1);
}

// The last frame is L = frames - 1. On 11 frames 12 becomes 12 - 10 = 2 and Enter reports 0, while
// 10 itself is still inside. On one frame L is 0, so there is nothing to wrap by: 2 stays 2 and
// Enter reports 1.
TEST_F(ClipPlaybackStateTest, ATimePastTheLastFrameWrapsByIt) {
  struct Case {
    uint16_t frames;
    float requested, wrapped;
    uint8_t inside;
  } cases[] = {
      {11, 12.0f, 2.0f, 0},  // L + 2 on L = 10
      {11, 10.0f, 10.0f, 1},
      {11, 4.5f, 4.5f, 1},
      {1, 2.0f, 2.0f, 1},  // a one-frame clip counts as entered
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    EXPECT_EQ(Enter(Segment(c.frames, {Channels(AnimTrackKind::kRoot, 1)}), c.requested), c.inside);
    // The wrapped time has to appear both in time() and in the state, so that the two do not drift
    // apart.
    EXPECT_EQ(time(), c.wrapped);
    EXPECT_EQ(float(State(state()).time), c.wrapped);
  }
}

TEST_F(ClipPlaybackStateTest, ASegmentThatBindsNothingKeepsItsCursorsUnbound) {
  const uint32_t clip = Segment(4, {Channels(AnimTrackKind::kRoot, 1)});
  // Set before Enter, since that is where cursors are bound. Without the flag the same root track
  // would get target 0.
  At<AnimSegment>(clip).flags = kAnimSegmentBindsNothing;
  Enter(clip, 0.0f);
  EXPECT_EQ(Cursor(state(), 0).target, kTrackNotBound);
}

}  // namespace
}  // namespace tarn::characters
