// The scene draw of a rigid scene entry (its mesh set has no bone table): the entry's draw key and
// lights, then per node its opacity; opaque nodes are drawn at once, the elements of translucent
// ones are drawn now when special or queued into the draw lists.
#pragma once

#include <cstdint>

namespace tarn::scene {

// Draws or queues the entry; mode is not read. The entry's key words A and B are its light_bits
// and pose_bits, its fade level draw_word_a, its blend factor weight.
void SceneEntryDrawRigid(uint32_t renderer, uint32_t entry, uint32_t mode);

}  // namespace tarn::scene
