// The fuzz target over whole markup pages read and resolved; the input is in markup_page_input.h.
#include <cstddef>
#include <cstdint>

#include "orvix/registration/guest_function.h"
#include "tests/game/ui/fuzz/markup_page_input.h"
#include "tests/support/data_archive_environment.h"

namespace tarn::test {
TARN_GUEST_FUNCTION(TestObjectDelete);
TARN_GUEST_FUNCTION(TestFileDelete);
TARN_GUEST_FUNCTION(TestFileOpen);
TARN_GUEST_FUNCTION(TestFileClose);
TARN_GUEST_FUNCTION(TestFileRead);
// Absent from the list passed below: MarkupPageRoutines takes this address itself and stores it as
// file_size, so the registration is still needed.
TARN_GUEST_FUNCTION(TestFileSize);
TARN_GUEST_FUNCTION(TestCreateFile);
TARN_GUEST_FUNCTION(TestPageDelete);
TARN_GUEST_FUNCTION(TestMarkupPageAccept);
TARN_GUEST_FUNCTION(TestPageChanged);
TARN_GUEST_FUNCTION(TestCreateExtra);
TARN_GUEST_FUNCTION(TestResourceDelete);
TARN_GUEST_FUNCTION(TestResourceLoad);
TARN_GUEST_FUNCTION(TestMarkupResourceRead);
TARN_GUEST_FUNCTION(TestMarkupCreateResource);
TARN_GUEST_FUNCTION(TestCreateResource);
TARN_GUEST_FUNCTION(TestPageAccept);
TARN_GUEST_FUNCTION(TestResourceReadRecord);
// The list is positional, so its order must follow the fields of DocumentRoutines.
// MarkupPageRoutines then overwrites page_accept, resource_read and create_resource, so the
// addresses of TestPageAccept, TestResourceReadRecord and TestCreateResource given here do not
// reach the world.
DocumentRoutines RegisteredMarkupPageRoutines() {
  return MarkupPageRoutines({TARN_GUEST_ADDRESS(TestObjectDelete), TARN_GUEST_ADDRESS(TestFileDelete),
                             TARN_GUEST_ADDRESS(TestFileOpen), TARN_GUEST_ADDRESS(TestFileClose),
                             TARN_GUEST_ADDRESS(TestFileRead), TARN_GUEST_ADDRESS(TestCreateFile),
                             TARN_GUEST_ADDRESS(TestPageDelete), TARN_GUEST_ADDRESS(TestPageAccept),
                             TARN_GUEST_ADDRESS(TestPageChanged), TARN_GUEST_ADDRESS(TestCreateExtra),
                             TARN_GUEST_ADDRESS(TestResourceDelete), TARN_GUEST_ADDRESS(TestResourceLoad),
                             TARN_GUEST_ADDRESS(TestResourceReadRecord), TARN_GUEST_ADDRESS(TestCreateResource)});
}
}  // namespace tarn::test

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Declared first so that it outlives the run, which destroys its world and checks the live
  // counts before returning.
  tarn::test::DataArchiveEnvironment env;
  // Repeated for each input, after the environment exists and before the run creates a reader or
  // page.
  tarn::test::MarkupPageStaticInit();
  // Input past 65536 bytes is cut, not rejected. A failed check aborts, so returning 0 means that
  // all checks reached have held.
  tarn::test::MarkupPageFuzzRun(tarn::test::RegisteredMarkupPageRoutines(), data, size);
  return 0;
}
