// A playlist (type-5) node played as a definition plays it, through SoundNodePlay, over a started
// manager whose output the device's feed thread mixes: what the tap hears is each entry at its
// pitch and for its length, in order, then silence, and the slot ends once the last entry has.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/manager/sound_container_nodes.h"
#include "game/sound/manager/sound_container_records.h"
#include "game/sound/manager/sound_engine_manager.h"
#include "game/sound/manager/sound_instance_slots.h"
#include "game/sound/output/sound_playlist_layer.h"
#include "game/sound/output/sound_segment_records.h"
#include "orvix/console/audio.h"
#include "tests/game/sound/sound_manager_heard_fixture.h"

namespace tarn::sound::test {
namespace {

class SoundPlaylistPlayTest : public SoundManagerHeardTest {
 protected:
  static uint32_t PlayingCount() { return core::GuestRef<SoundList>(SoundPlaylistListAddress()).count; }
  // The first sounding frame of the channel.
  static size_t Onset(const std::vector<float>& s) {
    size_t start = 0;
    while (start < s.size() && std::abs(s[start]) < 1e-4f) ++start;
    return start;
  }
  // Each tone heard from at on, at its pitch for its length, one after another: where they end.
  static size_t ExpectInOrder(const std::vector<float>& s, size_t at, const std::vector<Tone>& tones) {
    for (const Tone& t : tones) {
      const size_t margin = t.frames / 10;
      SCOPED_TRACE(t.hz);
      EXPECT_NEAR(Frequency(s, at + margin, at + t.frames - margin), t.hz, t.hz * 0.02);
      EXPECT_GT(Peak(s, at + margin, at + t.frames - margin), 0.1);
      at += t.frames;
    }
    return at;
  }
};

TEST_F(SoundPlaylistPlayTest, EachEntryIsHeardAtItsPitchForItsLengthInOrderAndTheSlotEndsWithTheLast) {
  const std::vector<Tone> tones = {{440.0, 4800}, {880.0, 9600}, {660.0, 7200}};
  std::vector<uint32_t> nodes;
  for (const Tone& t : tones) nodes.push_back(ToneNode(t));
  const uint32_t playlist = PlaylistNode(nodes);
  ASSERT_EQ(core::GuestRef<SoundPlaylistNode>(playlist).def.h.payload, 1u);
  orvix::console::AudioTapClear();
  const uint32_t slot = SoundNodePlay(playlist, 0xFFFFFFFF, params_, 0, 0, 0, 0);
  ASSERT_NE(slot, kSoundNoSlot);
  EXPECT_EQ(PlayingCount(), 1u);
  HeardRecorder tap;
  FeedOpen();
  int32_t alive = 1;
  for (int pass = 0; pass < 800 && alive != 0; ++pass) {
    ASSERT_TRUE(tap.Wait(1));
    alive = SoundSlotSixthOp(slot, 0);
  }
  EXPECT_EQ(alive, 0) << "the slot ends by itself once the last entry has played";
  EXPECT_EQ(PlayingCount(), 0u) << "the playing playlist leaves the list with its sound";
  ASSERT_TRUE(tap.Wait(48));  // what the mixer and the device read ahead is heard
  ASSERT_FALSE(tap.Lost()) << "the recorder kept up with the tap";
  const std::vector<float>& left = tap.Left();
  const size_t start = Onset(left);
  uint32_t total = 0;
  for (const Tone& t : tones) total += t.frames;
  ASSERT_LE(start + total + kHeardRate / 10, left.size()) << "every entry and a tenth of a second after them";
  const size_t end = ExpectInOrder(left, start, tones);
  EXPECT_LT(Peak(left, end + 256, end + kHeardRate / 10), 1e-3) << "silent after the last entry";
}

// A start index and a loop region: the playlist begins at its start index and plays its loop
// again and again; held through its slot it is silent, resumed it plays on, and its slot's stop
// ends the manager's sound.
TEST_F(SoundPlaylistPlayTest, ItStartsAtItsStartIndexLoopsItsRegionAndIsHeldResumedAndStoppedThroughItsSlot) {
  const std::vector<Tone> tones = {{440.0, 4800}, {660.0, 4800}, {990.0, 4800}};
  std::vector<uint32_t> nodes;
  for (const Tone& t : tones) nodes.push_back(ToneNode(t));
  const uint32_t playlist = PlaylistNode(nodes);
  SoundPlaylistNode& n = core::GuestRef<SoundPlaylistNode>(playlist);
  n.def.start_index = 1;
  core::GuestRef<SoundPlaylistEntry>(n.table + 1 * uint32_t(sizeof(SoundPlaylistEntry))).loop_start = 1;
  core::GuestRef<SoundPlaylistEntry>(n.table + 2 * uint32_t(sizeof(SoundPlaylistEntry))).loop_end = 1;
  n.def.h.payload = SoundPlaylistValidate(playlist);
  ASSERT_EQ(n.def.h.payload, 1u);
  orvix::console::AudioTapClear();
  const uint32_t slot = SoundNodePlay(playlist, 0xFFFFFFFF, params_, 0, 0, 0, 0);
  ASSERT_NE(slot, kSoundNoSlot);
  HeardRecorder tap;
  FeedOpen();
  // Five entries' worth: 660, 990, 660, 990, 660, each polled as the engine's pass polls it.
  const uint64_t passes = 5 * 4800 / orvix::console::kAudioPassFrames + 24;
  for (uint64_t pass = 0; pass < passes; ++pass) {
    ASSERT_TRUE(tap.Wait(1));
    ASSERT_EQ(SoundSlotSixthOp(slot, 0), 1) << "a loop does not end by itself";
  }
  ASSERT_FALSE(tap.Lost());
  {
    const std::vector<float>& left = tap.Left();
    const size_t start = Onset(left);
    ASSERT_LE(start + 4 * 4800, left.size());
    ExpectInOrder(left, start, {tones[1], tones[2], tones[1], tones[2]});
  }
  SoundSlotPause(slot);
  ASSERT_TRUE(tap.Wait(24));
  size_t from = tap.Left().size();
  ASSERT_TRUE(tap.Wait(8));
  EXPECT_LT(Peak(tap.Left(), from, tap.Left().size()), 1e-3) << "held: silent";
  SoundSlotResume(slot);
  ASSERT_TRUE(tap.Wait(24));
  from = tap.Left().size();
  ASSERT_TRUE(tap.Wait(8));
  EXPECT_GT(Peak(tap.Left(), from, tap.Left().size()), 0.1) << "resumed: it plays on";
  SoundSlotStop(slot);
  EXPECT_EQ(PlayingCount(), 0u);
  EXPECT_EQ(core::GuestRef<SoundEngineManager>(SoundEngineManagerRecordAddress()).playbacks.count, 0u)
      << "the stop ends the manager's sound";
  ASSERT_TRUE(tap.Wait(24));
  from = tap.Left().size();
  ASSERT_TRUE(tap.Wait(8));
  EXPECT_LT(Peak(tap.Left(), from, tap.Left().size()), 1e-3) << "stopped: silent";
}

// A playlist whose entry is not loaded is refused at its start, and nothing is left playing.
TEST_F(SoundPlaylistPlayTest, AnEntryWithoutDataFailsTheStartAndNothingPlays) {
  const uint32_t tone = ToneNode({440.0, 4800});
  const uint32_t playlist = PlaylistNode({tone, tone});
  ASSERT_EQ(core::GuestRef<SoundPlaylistNode>(playlist).def.h.payload, 1u);
  core::GuestRef<SoundMgrNodeType1>(tone).h.payload = 0;
  EXPECT_EQ(SoundNodePlay(playlist, 0xFFFFFFFF, params_, 0, 0, 0, 0), kSoundNoSlot);
  EXPECT_EQ(PlayingCount(), 0u);
}

}  // namespace
}  // namespace tarn::sound::test
