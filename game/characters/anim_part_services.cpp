/*
 * Marks an animation-side record through the collector's object visit, following nothing beneath
 * it.
 */
#include "game/characters/anim_part_services.h"

#include "game/core/heap_collector.h"

namespace tarn::characters {

void GcMarkAnimRecord(uint32_t record) {
  core::GcVisitObject(record);
}

}  // namespace tarn::characters
