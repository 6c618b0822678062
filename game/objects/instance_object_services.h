// Services of the game objects that an instance's refresh uses: the previous transform and the
// component item's copy.
#pragma once

#include <cstdint>

namespace tarn::objects {

// With type bit 0x4: the current transform (a matrix, or a position) copied into its previous copy.
void ObjectSavePreviousTransform(uint32_t object);
// The component item's entries are not known, so no copy is made: it answers 0 (no item), so the
// clone holds no item.
uint32_t ComponentItemClone(uint32_t item);

}  // namespace tarn::objects
