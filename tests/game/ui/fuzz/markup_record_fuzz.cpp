// The fuzz target over single records read from markup; the input is in markup_record_input.h.
#include <cstddef>
#include <cstdint>

#include "tests/game/ui/fuzz/markup_record_input.h"
#include "tests/support/data_archive_environment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn::test::DataArchiveEnvironment env;
  tarn::test::MarkupRecordStaticInit();
  tarn::test::MarkupRecordFuzzRun(data, size);
  return 0;
}
