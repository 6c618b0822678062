// The seeds of the element archive fuzz target, replayed and cut short at every length, in one
// environment: every cut is refused or read cleanly and every file reader made is released.
#include <gtest/gtest.h>

#include "orvix/registration/guest_function.h"
#include "tests/game/ui/fuzz/element_archive_input.h"
#include "tests/support/element_tree.h"
#include "tests/support/fuzz_seeds.h"

namespace tarn::test {
namespace {

class ElementArchiveSeedsTest : public ElementTreeTest {};

TEST_F(ElementArchiveSeedsTest, EverySeedAndEveryCutOfItIsReadOrRefusedCleanly) {
  ArchiveStaticInit();
  const ArchiveRoutines routines{
      TARN_GUEST_ADDRESS(TestArchiveFileDelete), TARN_GUEST_ADDRESS(TestArchiveFileOpen),
      TARN_GUEST_ADDRESS(TestArchiveFileClose), TARN_GUEST_ADDRESS(TestArchiveFileRead),
      TARN_GUEST_ADDRESS(TestArchiveFileSize), TARN_GUEST_ADDRESS(TestArchiveCreateFile),
      TARN_GUEST_ADDRESS(TestArchiveServiceDelete), TARN_GUEST_ADDRESS(TestArchiveFactoryCreate)};
  EXPECT_GE(ReplaySeedsAndTheirCuts("element_archive_fuzz", 160, 7,
                                    [&](const uint8_t* data, size_t size) { ArchiveFuzzRun(routines, data, size); }),
            4u);
}

}  // namespace
}  // namespace tarn::test
