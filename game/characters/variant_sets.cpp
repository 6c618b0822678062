/*
 * Answers a variant set load with 0 after handing both arguments to the log-once call.
 */
#include "game/characters/variant_sets.h"

#include "bridge/guest_function.h"
#include "game/core/least_form_calls.h"

namespace tarn::characters {

uint32_t VariantSetLoad(uint32_t node, uint32_t acquire_argument) {
  core::LeastFormCallLogOnce("VariantSetLoad", node, acquire_argument);
  return 0;
}
TARN_GUEST_FUNCTION(VariantSetLoad);

}  // namespace tarn::characters
