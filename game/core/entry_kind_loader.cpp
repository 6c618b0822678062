#include "game/core/entry_kind_loader.h"

#include "bridge/guest_function.h"
#include "game/core/least_form_calls.h"

namespace tarn::core {

uint32_t CoreEntryLoad(uint32_t entry, uint32_t request_word) {
  LeastFormCallRecord("CoreEntryLoad", entry, request_word);
  return 0;
}
TARN_GUEST_FUNCTION(CoreEntryLoad);

}  // namespace tarn::core
