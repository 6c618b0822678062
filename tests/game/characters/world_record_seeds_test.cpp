// The seeds of the world records' fuzz target, whole and cut short at every place of their first
// bytes: object sets load, refresh and release, snapshots apply, and nothing reads past its block.
#include <gtest/gtest.h>

#include "tests/game/characters/fuzz/world_records_input.h"
#include "tests/support/fuzz_seeds.h"

namespace tarn::characters {
namespace {

TEST(WorldRecordSeedsTest, EverySeedAndEveryCutOfItRuns) {
  EXPECT_GE(test::ReplaySeedsAndTheirCuts("world_records_fuzz", 48, 11, test::WorldRecordsInputRun), 6u);
}

}  // namespace
}  // namespace tarn::characters
