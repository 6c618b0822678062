// A game object's mesh binding, read at the object directory's cursors by object creation. Least
// form: skips its 4 bytes, reads its id and records the call; nothing is bound.
#pragma once

#include <cstdint>

namespace tarn::scene {

void MeshBindingRead(uint32_t record, uint32_t object);

}  // namespace tarn::scene
