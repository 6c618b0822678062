/*
 * Forwards the drop of one reference to the core's 16-bit counted release.
 */
#include "game/physics/part_records.h"

#include "game/core/ref_counted16.h"

namespace tarn::physics {

void RefCounted16ReleaseJ(uint32_t record) {
  core::RefCounted16Release(record);
}

}  // namespace tarn::physics
