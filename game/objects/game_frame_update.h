// The activation update: brings a world into play once, when it becomes the current world (at
// the late start-up and in the world-switch frame). It re-includes the world's sections,
// re-activates its objects, places the view at its first anchor, resets the range values, builds
// the render-side data and the batch instances, hands the pending array to the list worker, resets
// the device, collects the heap and sets the per-world render settings.
#pragma once

#include <cstdint>

namespace tarn::objects {

// The range values: value i = base - i * step.
inline constexpr float kBandScaleBase = 1.0f;
inline constexpr float kBandScaleStep = 0.25f;
inline constexpr uint32_t kRangeValueCount = 2;

// The option mask of the render scene build.
inline constexpr uint32_t kRenderSceneOptions = 0x00A00000;
// The pause before the collection that ends the device reset.
inline constexpr uint32_t kActivationPauseMilliseconds = 100;

// The per-world render settings of the game's data: the unit constant D is the device's
// (render::kDeviceConstantB); the colour range's two distances A and B; the active range values E
// and F of the worlds that take them. The frame end runs the colour range down by the clock's
// seconds: a world starts black for B seconds, then fades in over A seconds.
inline constexpr double kColourRangeFirstDistance = 0.5;    // A
inline constexpr double kColourRangeSecondDistance = 0.25;  // B
inline constexpr float kActiveRangeE = 0.5f;
inline constexpr float kActiveRangeF = 0.75f;

// The world ids that the render settings name.
struct WorldIds {
  static constexpr uint32_t kNone = 0xFFFFFFFF;
  static constexpr uint32_t kDark = 0x8F00AFFF;  // keeps the colour range; mode bytes 12, 12
};

struct RenderModes {
  uint8_t first;
  uint8_t second;
};
// The renderer's two mode bytes for the world id.
RenderModes WorldRenderModes(uint32_t world_id);
// The engine's active range value for the world id.
float WorldActiveRange(uint32_t world_id);

// world is the current world (the current-world pointer already names it); timing is the caller's
// emptied TimeStampTable (0 for none). A world of 0 does nothing.
void GameFrameUpdate(uint32_t world, uint32_t timing);

}  // namespace tarn::objects
