/*
 * Answers a world's load request by calling WorldCreate with 1 for the request word 0xFFFFFFFF and
 * 0 for any other.
 */
#include "game/app/world_loader.h"

#include "bridge/guest_function.h"
#include "game/app/world_create.h"
#include "game/core/least_form_calls.h"

namespace tarn::app {

uint32_t WorldKindLoad(uint32_t entry, uint32_t request_word) {
  core::LeastFormCallRecord("WorldKindLoad", entry, request_word);
  return WorldCreate(request_word == kWorldLoadNoMap ? 1 : 0);
}
TARN_GUEST_FUNCTION(WorldKindLoad);

}  // namespace tarn::app
