// The per-part results of a character's blended frame as the render side reads them from the render
// object's pose record: weight entries that blend pairs of targets per mesh part, each part's
// animated weight byte with its product against the base byte, and a transform matrix per part.
#pragma once

#include <cstdint>

namespace tarn::characters {

// Scales of the game's data: a blend fraction to a 16-bit pair weight (the draws read it back with
// 1/4096), a part weight to its animated byte.
inline constexpr float kPairWeightScale = 4096.0f;
inline constexpr float kPartWeightScale = 255.0f;
// A group writes at most this many pairs.
inline constexpr uint32_t kPartPairsMost = 4;
// MeshPart::cached_flags: the part's weight byte is not animated.
inline constexpr uint32_t kPartWeightFixed = 0x20000000;
// The fourth byte of a part's mesh resource: another part that receives a copy of its results.
inline constexpr uint8_t kNoSharedSlot = 0xFF;

// From frame A of the evaluation record into the render object of its binding; inverse_root is
// passed on by the pose application and not read.
void MeshPartsPoseApply(uint32_t record, uint32_t inverse_root);

}  // namespace tarn::characters
