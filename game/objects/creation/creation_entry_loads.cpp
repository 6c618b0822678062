#include "game/objects/creation/creation_entry_loads.h"

#include "bridge/guest_function.h"
#include "game/core/least_form_calls.h"

namespace tarn::objects {

uint32_t GameObjectCreateFromStream(uint32_t entry, uint32_t request_word) {
  core::LeastFormCallLogOnce("GameObjectCreateFromStream", entry, request_word);
  return 0;
}
TARN_GUEST_FUNCTION(GameObjectCreateFromStream);

uint32_t EntryLoad04B6(uint32_t entry, uint32_t request_word) {
  core::LeastFormCallLogOnce("EntryLoad04B6", entry, request_word);
  return 0;
}
TARN_GUEST_FUNCTION(EntryLoad04B6);

}  // namespace tarn::objects
