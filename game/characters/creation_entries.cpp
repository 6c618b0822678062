#include "game/characters/creation_entries.h"

#include "bridge/guest_function.h"
#include "game/core/least_form_calls.h"

namespace tarn::characters {

uint32_t CreationEntryLoad(uint32_t entry, uint32_t request_word) {
  core::LeastFormCallRecord("CreationEntryLoad", entry, request_word);
  return 0;
}
TARN_GUEST_FUNCTION(CreationEntryLoad);

}  // namespace tarn::characters
