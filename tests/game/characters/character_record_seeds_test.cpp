// The seeds of the character side's records' fuzz target, whole and cut short at every place of
// their first bytes, load through the registry and release without reading past their blocks.
#include <gtest/gtest.h>

#include "tests/game/characters/fuzz/character_records_input.h"
#include "tests/support/fuzz_seeds.h"

namespace tarn::characters {
namespace {

TEST(CharacterRecordSeedsTest, EverySeedAndEveryCutOfItLoads) {
  EXPECT_GE(test::ReplaySeedsAndTheirCuts("character_records_fuzz", 48, 11, test::CharacterRecordsInputRun), 7u);
}

}  // namespace
}  // namespace tarn::characters
