/*
 * Records each call with its target and source addresses; no playback data is copied here.
 */
#include "game/characters/playback/manager_record_copy.h"

#include "game/core/least_form_calls.h"

namespace tarn::characters {

void ManagerF4RecordCreate(uint32_t target, uint32_t source) {
  core::LeastFormCallRecord("ManagerF4RecordCreate", target, source);
}

}  // namespace tarn::characters
