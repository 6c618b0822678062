// The seeds of the markup fuzz targets (the sample pages; single records), replayed and cut short
// at every length.
#include <gtest/gtest.h>

#include "tests/game/ui/fuzz/markup_record_input.h"
#include "tests/game/ui/markup_fixture.h"
#include "tests/support/fuzz_seeds.h"

namespace tarn::test {
namespace {

TEST_F(MarkupTest, EverySeedAndEveryCutOfItParsesToACheckedTreeOrAnEmptyDocument) {
  EXPECT_GE(ReplaySeedsAndTheirCuts("markup_document_fuzz", 200, 37, MarkupFuzzRun), 20u);
}

TEST_F(MarkupTest, EveryRecordSeedAndEveryCutOfItReadsWithTheCursorBalanced) {
  MarkupRecordStaticInit();
  EXPECT_GE(ReplaySeedsAndTheirCuts("markup_record_fuzz", 200, 7, MarkupRecordFuzzRun), 10u);
}

}  // namespace
}  // namespace tarn::test
