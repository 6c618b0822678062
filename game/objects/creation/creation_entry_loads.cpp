/*
 * Answers a request for a streamed game object without building one: the call goes to the
 * once-only log and 0 is returned.
 */
#include "game/objects/creation/creation_entry_loads.h"

#include "bridge/guest_function.h"
#include "game/core/least_form_calls.h"

namespace tarn::objects {

uint32_t GameObjectCreateFromStream(uint32_t entry, uint32_t request_word) {
  core::LeastFormCallLogOnce("GameObjectCreateFromStream", entry, request_word);
  return 0;
}
TARN_GUEST_FUNCTION(GameObjectCreateFromStream);

}  // namespace tarn::objects
