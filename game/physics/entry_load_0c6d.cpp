#include "game/physics/entry_load_0c6d.h"

#include "bridge/guest_function.h"
#include "game/core/least_form_calls.h"

namespace tarn::physics {

uint32_t EntryLoad0C6D(uint32_t node, uint32_t acquire_argument) {
  core::LeastFormCallLogOnce("EntryLoad0C6D", node, acquire_argument);
  return 0;
}
TARN_GUEST_FUNCTION(EntryLoad0C6D);

}  // namespace tarn::physics
