// The fuzz target over font files and page images loaded through the paged font's Load from a
// data source over memory; the input is in interface_font_input.h.
#include <cstddef>
#include <cstdint>

#include "orvix/registration/guest_function.h"
#include "tests/game/ui/fuzz/interface_font_input.h"
#include "tests/support/data_archive_environment.h"

namespace tarn::test {
TARN_GUEST_FUNCTION(TestObjectDelete);
TARN_GUEST_FUNCTION(TestFileDelete);
TARN_GUEST_FUNCTION(TestFileOpen);
TARN_GUEST_FUNCTION(TestFileClose);
TARN_GUEST_FUNCTION(TestFileRead);
TARN_GUEST_FUNCTION(TestCreateFile);
TARN_GUEST_FUNCTION(FuzzFontUploadPages);
DocumentRoutines RegisteredFontRoutines() {
  DocumentRoutines r{};
  r.object_delete = TARN_GUEST_ADDRESS(TestObjectDelete);
  r.file_delete = TARN_GUEST_ADDRESS(TestFileDelete);
  r.file_open = TARN_GUEST_ADDRESS(TestFileOpen);
  r.file_close = TARN_GUEST_ADDRESS(TestFileClose);
  r.file_read = TARN_GUEST_ADDRESS(TestFileRead);
  r.create_file = TARN_GUEST_ADDRESS(TestCreateFile);
  return r;
}
uint32_t RegisteredFontUpload() { return TARN_GUEST_ADDRESS(FuzzFontUploadPages); }
}  // namespace tarn::test

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn::test::DataArchiveEnvironment env;
  tarn::test::DocumentStaticInit();
  tarn::test::FontFuzzRun(tarn::test::RegisteredFontRoutines(), tarn::test::RegisteredFontUpload(), data, size);
  return 0;
}
