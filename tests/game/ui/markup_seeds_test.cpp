// The seeds of the markup fuzz target (the sample pages), replayed and cut short at every length.
#include <gtest/gtest.h>

#include "tests/game/ui/markup_fixture.h"
#include "tests/support/fuzz_seeds.h"

namespace tarn::test {
namespace {

TEST_F(MarkupTest, EverySeedAndEveryCutOfItParsesToACheckedTreeOrAnEmptyDocument) {
  EXPECT_GE(ReplaySeedsAndTheirCuts("markup_document_fuzz", 200, 37, MarkupFuzzRun), 20u);
}

}  // namespace
}  // namespace tarn::test
