/*
 * Hands the step's name and both arguments to LeastFormCallRecord and releases nothing.
 */
#include "game/scene/deferred_release.h"

#include "game/core/least_form_calls.h"

namespace tarn::scene {

void DeferredReleaseListStep(uint32_t set, uint32_t mode) {
  core::LeastFormCallRecord("DeferredReleaseListStep", set, mode);
}

}  // namespace tarn::scene
