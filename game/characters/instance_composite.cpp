#include "game/characters/instance_composite.h"

#include "game/core/least_form_calls.h"

namespace tarn::characters {

// Least forms until the composite rebuild is built: each records its call.
void InstanceCompositeSync(uint32_t instance, uint32_t source, uint32_t world) {
  core::LeastFormCallRecord("InstanceCompositeSync", instance, source, world);
}

void LinkElementRelease(uint32_t element) { core::LeastFormCallRecord("LinkElementRelease", element); }

}  // namespace tarn::characters
