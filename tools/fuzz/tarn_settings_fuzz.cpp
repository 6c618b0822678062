// libFuzzer entry: the texts of the port's integer, skip-list and physical-range settings must
// parse or be rejected, never crash, and a physical range must always end inside physical memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "blend_probe.h"
#include "frame_timing.h"
#include "orvix/memory/memory.h"
#include "resolve_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  int32_t value = 0;
  tarn::ParseLeadingInt32(text, &value);
  tarn::ParseSkipList(text);
  for (bool whole_text_is_both : {false, true}) {
    if (const auto range = tarn::ParsePhysicalRange(text, whole_text_is_both)) {
      const tarn::PhysicalSpan span = tarn::ClampToPhysical(*range);
      if (uint64_t(span.offset) + span.size > orvix::memory::kPhysicalSize) std::abort();
    }
  }
  return 0;
}
