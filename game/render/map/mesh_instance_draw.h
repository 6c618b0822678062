// The scene passes' draw of a mesh instance whose mesh set has no bone table (every part at its
// detail level, each faded by its node weight), and the draw of the queued records of draw list 4
// in a pass of their own: each record's transform, its node or bone matrices, its buffers and
// every batch of its element's material.
#pragma once

#include <cstdint>

namespace tarn::render {

inline constexpr uint32_t kMeshInstanceKeyWordA = 0x40000001;
inline constexpr uint32_t kMeshInstancePass1 = 1;  // the pass mode that sets key word B's kPass1
// The flag byte of DrawEntryListDraw's key: bits 7 and 6 set, bit 5 clear.
inline constexpr uint8_t kEntryListKeyFlags = 0xC0;

// Draws every part of the instance (a SceneEntry) in pass mode. Only fully shown instances (draw
// word above kFadePartlyMost) are drawn; a part whose node weight is below the visibility threshold
// is skipped.
void MeshInstanceDraw(uint32_t renderer, uint32_t instance, uint32_t mode);

// Draws the DrawRecords of draw list 4, in their order, without emptying the list. A record whose
// part, element or mesh does not exist is skipped (logged once).
void DrawEntryListDraw(uint32_t renderer);

}  // namespace tarn::render
