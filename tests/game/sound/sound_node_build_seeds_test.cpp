// The node build fuzz target's seeds, whole and cut short, and writer output with random bytes
// changed: every build keeps its tables in the blob and its children among the bank's nodes.
#include <gtest/gtest.h>

#include <random>

#include "tests/game/sound/fuzz/sound_node_build_input.h"
#include "tests/support/fuzz_seeds.h"
#include "tools/sound_data/sound_data_writer.h"

namespace tarn::sound {
namespace {

TEST(SoundNodeBuildSeedsTest, EverySeedAndEveryCutOfItBuildsInsideTheBlobOrIsRefused) {
  const size_t seeds = test::ReplaySeedsAndTheirCuts("sound_node_build_fuzz", 40, 97, [](const uint8_t* data, size_t size) {
    EXPECT_EQ(test::SoundNodeBuildInputRun(data, size), "") << size << " bytes";
  });
  EXPECT_GE(seeds, 3u);
}

TEST(SoundNodeBuildRandomTest, RecordsAndTablesWithRandomBytesChangedBuildInsideTheBlobOrAreRefused) {
  tools::SoundNodeBlobDesc blob;
  tools::SoundModifierDesc mod;
  mod.points = {{0, 0}, {10, 0x10000}};
  tools::SoundLayerEntryDesc entry;
  entry.child = 1;
  entry.modifiers = {mod};
  const std::vector<tools::SoundNodeRecordBytes> records = {
      tools::WriteSoundVoiceNode(0), tools::WriteSoundLayerNode(blob, 1, {entry, entry}),
      tools::WriteSoundSequenceNode(blob, 2, {0, 1}, 1, 0, 1, 2), tools::WriteSoundPlaylistNode(blob, 3, {{0}, {0}}, 0, 0)};
  std::vector<uint8_t> seed = {uint8_t(records.size() - 1)};
  for (const auto& r : records) seed.insert(seed.end(), r.begin(), r.end());
  seed.insert(seed.end(), blob.bytes.begin(), blob.bytes.end());
  std::mt19937 random(166);
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> input = seed;
    const int changes = 1 + int(random() % 4);
    for (int c = 0; c < changes; ++c) input[1 + random() % (input.size() - 1)] = uint8_t(random());
    ASSERT_EQ(test::SoundNodeBuildInputRun(input.data(), input.size()), "") << "round " << round;
  }
}

}  // namespace
}  // namespace tarn::sound
