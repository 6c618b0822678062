// A playlist (type-5) node played as a definition plays it, through SoundNodePlay, over a started
// manager whose output the device's feed thread mixes: what the tap hears is each entry at its
// pitch and for its length, in order, then silence, and the slot ends once the last entry has.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/manager/sound_container_nodes.h"
#include "game/sound/manager/sound_container_records.h"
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
  size_t start = 0;
  while (start < left.size() && std::abs(left[start]) < 1e-4f) ++start;
  uint32_t total = 0;
  for (const Tone& t : tones) total += t.frames;
  ASSERT_LE(start + total + kHeardRate / 10, left.size()) << "every entry and a tenth of a second after them";
  size_t at = start;
  for (const Tone& t : tones) {
    const size_t margin = t.frames / 10;
    SCOPED_TRACE(t.hz);
    EXPECT_NEAR(Frequency(left, at + margin, at + t.frames - margin), t.hz, t.hz * 0.02);
    EXPECT_GT(Peak(left, at + margin, at + t.frames - margin), 0.1);
    at += t.frames;
  }
  EXPECT_LT(Peak(left, at + 256, at + kHeardRate / 10), 1e-3) << "silent after the last entry";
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
