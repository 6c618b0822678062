/*
 * Two load handlers that pass their name and both arguments to LeastFormCallRecord and return 0
 * without reading the entry; PhysicsWorldSetup registers them by their guest addresses.
 */
#include "game/characters/creation_entries.h"

#include "bridge/guest_function.h"
#include "game/core/least_form_calls.h"

namespace tarn::characters {

uint32_t EntryArrayLoad(uint32_t entry, uint32_t request_word) {
  core::LeastFormCallRecord("EntryArrayLoad", entry, request_word);
  return 0;
}
TARN_GUEST_FUNCTION(EntryArrayLoad);

uint32_t ParamRecordLoad(uint32_t entry, uint32_t request_word) {
  core::LeastFormCallRecord("ParamRecordLoad", entry, request_word);
  return 0;
}
TARN_GUEST_FUNCTION(ParamRecordLoad);

}  // namespace tarn::characters
