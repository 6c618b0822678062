// The frame's sort of the renderer's render objects into its seven object lists: seen or not,
// drawn by the scene draw pass (list 4), rigid or skinned, fully shown or fading, or waiting
// because the current query channel last found it hidden (list 6); and the box around everything
// seen.
#pragma once

#include <cstdint>

#include "game/render/render_object.h"
#include "orvix/memory/byte_order.h"

namespace tarn::scene {

// The object lists the gathering fills (the occlusion pass reads 0 to 3 and 6).
inline constexpr uint32_t kSceneDrawPassList = 4;
inline constexpr uint32_t kRetainedObjectList = 5;  // kept from frame to frame while retain_flag is set
inline constexpr uint32_t kExtraListEmptiedByGathering = 1;  // of draw_lists_extra

// Values of the game's data: the bounds start at (kBoundsStart, -kBoundsStart), and a frame
// that sees nothing ends with kDefaultBoundsMin and kDefaultBoundsMax; a hidden object waits
// only past kWaitDistance (compared with the squared view distance).
inline constexpr float kBoundsStart = 1.0e10f;
inline constexpr float kDefaultBoundsMin = -1.0f;
inline constexpr float kDefaultBoundsMax = 1.0f;
inline constexpr float kWaitDistance = 100.0f;
// A hidden object waits while its age term plus the channel's frame byte is below this.
inline constexpr uint32_t kWaitAgeLimit = 48;
inline constexpr uint16_t kFullyShownLevel = 0xF811;

// SceneEntry bits the gathering reads and writes.
struct GatherEntryFlags {
  static constexpr uint32_t kSceneDrawPass = 0x400;  // flag word: list 4, nothing else
};
struct GatherCullFlags {
  static constexpr uint16_t kHidden = 0x2000;  // alone: never seen
  static constexpr uint16_t kTest = 0x4000;    // with kHidden: seen when the view test says so
};
inline constexpr uint16_t kDrawnAsRigid = 0x400;  // flags2: a skinned entry drawn through the rigid lists
inline constexpr uint32_t kPixelsHalfAge = 0x4;   // visiblePixels bit that keeps queryAge unshifted

// The entry's last own query result: 0 hidden, 0xFFFFFFFF none. The record has no word of its own
// left for it; it shares the map's write-only word of the last asking object (never read back).
inline orvix::be<uint32_t>& VisiblePixels(render::RenderObject& e) { return e.drawing_object; }
inline uint8_t QueryAge(const render::RenderObject& e) { return e.size_measure; }

// Empties and refills the renderer's object lists for this frame and sets scene_bounds.
void SceneGatherObjects(uint32_t renderer);

}  // namespace tarn::scene
