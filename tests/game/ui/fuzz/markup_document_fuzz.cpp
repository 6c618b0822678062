// The fuzz target over markup texts parsed into a document and walked with the cursor and the
// name and text accessors; the input is in markup_input.h.
#include <cstddef>
#include <cstdint>

#include "tests/game/ui/fuzz/markup_input.h"
#include "tests/support/data_archive_environment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn::test::DataArchiveEnvironment env;
  tarn::test::MarkupFuzzRun(data, size);
  return 0;
}
