// libFuzzer entry: the dialog font check reads only inside the bytes it is given (the sanitizer
// sees any read past them), whatever they hold.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "font_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input's size, so that a read one byte past it is caught.
  const std::vector<uint8_t> bytes(data, data + size);
  (void)tarn::ui::FontProblem(bytes);
  return 0;
}
