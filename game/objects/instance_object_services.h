// Services of the game objects that an instance's refresh uses: the previous transform and the
// component item's copy.
#pragma once

#include <cstdint>

namespace tarn::objects {

// With type bit 0x4: the current transform (a matrix, or a position) copied into its previous copy.
void ObjectSavePreviousTransform(uint32_t object);
// Least form until the component item's entries are known: records its call and answers 0.
uint32_t ComponentItemClone(uint32_t item);

}  // namespace tarn::objects
