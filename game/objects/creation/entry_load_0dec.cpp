#include "game/objects/creation/entry_load_0dec.h"

#include "bridge/guest_function.h"
#include "game/core/least_form_calls.h"

namespace tarn::objects {

uint32_t EntryLoad0DEC(uint32_t node, uint32_t acquire_argument) {
  core::LeastFormCallLogOnce("EntryLoad0DEC", node, acquire_argument);
  return 0;
}
TARN_GUEST_FUNCTION(EntryLoad0DEC);

}  // namespace tarn::objects
