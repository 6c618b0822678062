#include "game/ui/element_names.h"

#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"

namespace tarn::ui {

namespace {
// Labels are short; a longer walk means a text without its terminator.
inline constexpr uint32_t kLongestName = 0x1000;
}  // namespace

void ElementNameCopy(uint32_t object, uint32_t text) {
  uint32_t length = 0;
  while (length < kLongestName && core::GuestRef<uint8_t>(text + length) != 0) ++length;
  core::LeastFormCallRecord("ElementNameCopy", object, text, length);
}

}  // namespace tarn::ui
