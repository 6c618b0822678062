/*
 * Hands the list's collector mark straight to MaterialListGcMark, ignoring mode.
 */
#include "game/physics/pointer_list_mark.h"

#include "game/physics/physics_materials.h"

namespace tarn::physics {

void GcMarkPointerList(uint32_t list, uint32_t mode) {
  MaterialListGcMark(list);
}

}  // namespace tarn::physics
