// The depth-only draw of a rigid scene entry (its mesh set has no bone table, or it is drawn as
// rigid) for the draw-list pre-pass and the occlusion pass: the entry's constants once, then every
// node's part through the depth-pass part draw.
#pragma once

#include <cstdint>

namespace tarn::scene {

// The entry draw modes of the geometry-only passes.
inline constexpr uint32_t kDrawPrePass = 3;  // every entry from the visible fade on, every node
inline constexpr uint32_t kDrawPlain = 4;    // fully shown entries only
inline constexpr uint32_t kDrawInQuery = 5;  // nodes weighted and tested, inside an occlusion query

// A node (or part) whose opacity is below this is not drawn in modes 4 and 5.
inline constexpr float kNodeVisibleOpacity = 8.0f / 65535.0f;  // a fade level of 9 is drawn

// The indices of the renderer's cur_node bytes.
inline constexpr uint32_t kCurNodeNode = 0;
inline constexpr uint32_t kCurNodePart = 1;
inline constexpr uint32_t kCurNodeElement = 2;
inline constexpr uint32_t kCurNodeBlendSet = 3;

// Fade levels of an entry: below kFadeDrawnLeast it is never drawn, above kFadePartlyMost it is
// fully shown.
inline constexpr uint16_t kFadeDrawnLeast = 9;
inline constexpr uint16_t kFadePartlyMost = 0xF810;

// Draws the entry in mode 3, 4 or 5 (any other mode draws as 5). The entry's fade level is its
// draw_word_a, its key word B source its pose_bits.
void RigidEntryPartsDraw(uint32_t renderer, uint32_t entry, uint32_t mode);

}  // namespace tarn::scene
