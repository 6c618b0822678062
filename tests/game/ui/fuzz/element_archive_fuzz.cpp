// The fuzz target over element archives opened through a service object over memory and read as a
// node, a keyframe record, a handler's lists and a named object; the input is in
// element_archive_input.h.
#include <cstddef>
#include <cstdint>

#include "orvix/registration/guest_function.h"
#include "tests/game/ui/fuzz/element_archive_input.h"
#include "tests/support/data_archive_environment.h"

namespace tarn::test {
TARN_GUEST_FUNCTION(TestArchiveFileDelete);
TARN_GUEST_FUNCTION(TestArchiveFileOpen);
TARN_GUEST_FUNCTION(TestArchiveFileClose);
TARN_GUEST_FUNCTION(TestArchiveFileRead);
TARN_GUEST_FUNCTION(TestArchiveFileSize);
TARN_GUEST_FUNCTION(TestArchiveCreateFile);
TARN_GUEST_FUNCTION(TestArchiveServiceDelete);
TARN_GUEST_FUNCTION(TestArchiveFactoryCreate);
ArchiveRoutines RegisteredArchiveRoutines() {
  return {TARN_GUEST_ADDRESS(TestArchiveFileDelete), TARN_GUEST_ADDRESS(TestArchiveFileOpen),
          TARN_GUEST_ADDRESS(TestArchiveFileClose),  TARN_GUEST_ADDRESS(TestArchiveFileRead),
          TARN_GUEST_ADDRESS(TestArchiveFileSize),   TARN_GUEST_ADDRESS(TestArchiveCreateFile),
          TARN_GUEST_ADDRESS(TestArchiveServiceDelete), TARN_GUEST_ADDRESS(TestArchiveFactoryCreate)};
}
}  // namespace tarn::test

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn::test::DataArchiveEnvironment env;
  tarn::test::ArchiveStaticInit();
  tarn::test::ArchiveFuzzRun(tarn::test::RegisteredArchiveRoutines(), data, size);
  return 0;
}
