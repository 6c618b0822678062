/*
 * Records the call, then hands the block to the collector's visit and ignores its result.
 */
#include "game/physics/object_marks.h"

#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"

namespace tarn::physics {

void GcMarkObject(uint32_t block) {
  core::LeastFormCallRecord("GcMarkObject", block);
  core::GcVisitObject(block);
}

}  // namespace tarn::physics
