// The weight of one node of a scene entry, as the part draws scale a part's fade by it.
#pragma once

#include <cstdint>

namespace tarn::scene {

// The node table's u16 weight times this gives the node's weight; objects without node weights
// weigh kFullNodeWeight.
inline constexpr float kNodeWeightScale = 1.0f / 65535.0f;
inline constexpr float kFullNodeWeight = 1.0f;

// With SceneEntryFlags::kNodeWeights and a node weight table: node's weight × kNodeWeightScale;
// otherwise, and for a node past the table, kFullNodeWeight.
float NodeWeightFactor(uint32_t object, uint32_t node);

}  // namespace tarn::scene
