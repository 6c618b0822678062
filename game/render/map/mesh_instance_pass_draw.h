// The draw of every part of one mesh instance in the scene's geometry passes (3: the draw-list
// pre-pass, 4: the occlusion pass's plain draw, 5: a draw inside an occlusion query): the
// instance's constants, then each part visible enough, with its node entry's blend set or the
// plain colour constants, through the depth-pass part draw.
#pragma once

#include <cstdint>

namespace tarn::render {

// At most this many parts per detail level: the part map has one byte per part.
inline constexpr uint32_t kPartMapSize = 255;
inline constexpr uint8_t kNoNodeEntry = 0xFF;

// The part map of the instance's node: for each part of a detail level the node entry that
// describes it, kNoNodeEntry for none. Entries are walked from 0, each skipping its followers,
// up to the node's count or the first entry that names no part.
void MeshInstancePartMap(uint32_t instance, uint32_t parts, uint8_t (&map)[kPartMapSize]);

// Draws the instance in pass 3, 4 or 5 (4: only fully shown instances).
void MeshInstancePassDraw(uint32_t renderer, uint32_t instance, uint32_t pass);

}  // namespace tarn::render
