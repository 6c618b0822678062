// The seeds of the sound file slots fuzz target, whole and cut short: every read ends within its
// file and its destination.
#include <gtest/gtest.h>

#include "tests/game/sound/fuzz/sound_file_slots_input.h"
#include "tests/support/fuzz_seeds.h"

namespace tarn::sound {
namespace {

TEST(SoundFileSlotsSeedsTest, EverySeedAndEveryCutOfItEndsSoundly) {
  const size_t seeds = test::ReplaySeedsAndTheirCuts("sound_file_slots_fuzz", 4, 7, [](const uint8_t* data, size_t size) {
    EXPECT_EQ(test::SoundFileSlotsInputRun(data, size), "") << size << " bytes";
  });
  EXPECT_GE(seeds, 3u);
}

}  // namespace
}  // namespace tarn::sound
