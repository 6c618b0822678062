// The object draws' own steps that the geometry passes call, in the form they have until their own
// are built beside these: each records its call (core::LeastFormCallRecord).
#pragma once

#include <cstdint>

namespace tarn::scene {

inline constexpr float kNodeWeightScale = 1.0f / 65535.0f;  // a u16 fade level or node weight as a float
inline constexpr float kFullNodeWeight = 1.0f;

// The object's world matrix times the view and its constants; part_index 0xFF for the whole object.
void ObjectVertexConstantsSet(uint32_t view, uint32_t object, uint8_t part_index);
// With SceneEntryFlags::kNodeWeights and a node weight table: node's weight × kNodeWeightScale;
// otherwise, and for a node past the table, kFullNodeWeight.
float NodeWeightFactor(uint32_t object, uint32_t node);
// Binds blend set s of the entry (the index of its header in the weight record's units).
void BindObjectBlendSet(uint32_t renderer, uint32_t entry, uint8_t s, uint32_t key);
// Draws one MeshPart of the entry in a depth pass (mode 3, 4 or 5) under the key. Records the part
// number, the mode and the key's flag word.
void EntryPartDraw(uint32_t renderer, uint32_t part, uint32_t entry, uint32_t key, uint32_t mode,
                   uint32_t part_number);

}  // namespace tarn::scene
