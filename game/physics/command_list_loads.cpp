/*
 * Both load handlers pass their name and arguments to LeastFormCallLogOnce and return 0 whatever
 * the entry or request word, so neither builds anything.
 */
#include "game/physics/command_list_loads.h"

#include "bridge/guest_function.h"
#include "game/core/least_form_calls.h"

namespace tarn::physics {

uint32_t EntryLoad1DAC(uint32_t entry, uint32_t request_word) {
  core::LeastFormCallLogOnce("EntryLoad1DAC", entry, request_word);
  return 0;
}
TARN_GUEST_FUNCTION(EntryLoad1DAC);

uint32_t EntryLoad1DB4(uint32_t entry, uint32_t request_word) {
  core::LeastFormCallLogOnce("EntryLoad1DB4", entry, request_word);
  return 0;
}
TARN_GUEST_FUNCTION(EntryLoad1DB4);

}  // namespace tarn::physics
