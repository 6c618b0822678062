// Run claims on arbitrary sets, judged against a plain search (bitmap_run_input.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/game/script/fuzz/bitmap_run_input.h"
#include "tests/support/guest_program.h"

namespace {
constexpr uint32_t kSet = 0x40000000;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tarn::test::GuestProgram program{"bitmap run fuzz"};
  // Statics, so program and page are set up once per process and serve every later input.
  static const bool committed = program.memory().Commit(kSet, 0x1000);
  if (!committed) program.Fail("no set page");
  // No state leaks between inputs: each run first overwrites the whole set, or returns true
  // untouched when the input is shorter.
  if (!tarn::test::BitmapRunFuzzRun(kSet, data, size)) {
    std::fprintf(stderr, "bitmap_run_fuzz: a claim differs from the plain search\n");
    // The abort makes libFuzzer record the input as a crash.
    std::abort();
  }
  return 0;
}
