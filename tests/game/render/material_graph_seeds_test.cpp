// The seeds of the material graph fuzz target, replayed as the target reads them and cut short at
// every length: each reads, walks and releases within its block and gives the heap back.
#include <gtest/gtest.h>

#include "tests/game/render/fuzz/material_graph_input.h"
#include "tests/support/definition_fixture.h"
#include "tests/support/fuzz_seeds.h"

namespace tarn::render {
namespace {

class MaterialGraphSeedsTest : public test::DefinitionTest {};

TEST_F(MaterialGraphSeedsTest, EverySeedAndEveryCutOfItReadsAndReleases) {
  const size_t seeds = test::ReplaySeedsAndTheirCuts("material_graph_fuzz", 512, 7, [](const uint8_t* data, size_t n) {
    EXPECT_TRUE(test::MaterialGraphInputRun(data, n)) << n << " bytes";
  });
  EXPECT_GE(seeds, 5u);
}

}  // namespace
}  // namespace tarn::render
