// The type-6 float query as the length dispatch reaches it: a first track's frames over its rate,
// read unsigned, and the no-value time for a rate of 0 instead of infinity or NaN.
#include "game/sound/manager/sound_manager_entries.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/sound/manager/sound_play_records.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/sound_engine_globals.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {
namespace {

using core::GuestRef;

// Keeps one zeroed multi-track description pointing at one track entry, both on the engine heap.
// The test rewrites that entry for each case and expects the direct query and the dispatch to give
// the same length.
class SoundManagerEntriesTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    description_ = Alloc(sizeof(SoundDescription));
    track_ = Alloc(sizeof(SoundTrackEntry));
    SoundDescription& d = GuestRef<SoundDescription>(description_);
    d.h.type = kSoundDescTypeMultiTrack;
    // Differs from the result of every case below, so an answer taken from this word instead of
    // the track would show.
    d.length = 7.0f;
    d.entries = track_;
  }
  void TearDown() override {
    // The blocks go back to the heap before the base fixture is torn down.
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    GuestKernelTest::TearDown();
  }
  uint32_t Alloc(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    std::fill_n(&GuestRef<uint8_t>(b), bytes, uint8_t(0));
    blocks_.push_back(b);
    return b;
  }
  uint32_t description_ = 0, track_ = 0;
  std::vector<uint32_t> blocks_;
};

TEST_F(SoundManagerEntriesTest, TypeSixLengthIsFramesOverRateAndARateOfZeroHasNoValue) {
  struct Case {
    uint32_t frames, rate;
    float expected;
  };
  const float none = SoundTimeToFloat(kSoundFirstSpecialTime);
  // With the top bit set, 0x80000000 over 0x40000000 is 2.0 unsigned but would be -2.0 if the
  // frames were read as signed.
  for (const Case c : {Case{5, 10, 0.5f}, Case{96000, 48000, 2.0f}, Case{0, 48000, 0.0f},
                       Case{0x80000000u, 0x40000000u, 2.0f}, Case{5, 0, none}, Case{0, 0, none}}) {
    SCOPED_TRACE(testing::Message() << c.frames << " / " << c.rate);
    GuestRef<SoundTrackEntry>(track_).word20 = c.frames;
    GuestRef<SoundTrackEntry>(track_).sample_rate = c.rate;
    // Exact comparison works because the quotients 0.5, 2.0 and 0.0 have no rounding error as
    // floats.
    EXPECT_EQ(SoundNodeRatioType6(description_), c.expected);
    EXPECT_EQ(SoundNodeTypeDispatchB(description_), c.expected);
  }
  // The track record still holds 0 / 0 from the last case; only the link to it is cleared.
  GuestRef<SoundDescription>(description_).entries = 0;
  EXPECT_EQ(SoundNodeTypeDispatchB(description_), 7.0f) << "without tracks the length word stands";
}

}  // namespace
}  // namespace tarn::sound
