// Entry points of the render core that script natives and game code call directly: the device's
// colour range, a script's render layer, the renderer's per-frame node slots and the map's colour
// slots.
#pragma once

#include <cstdint>

namespace tarn::render {

// The game's data of the colour range and the colour slots.
inline constexpr float kColourRangeThreshold = 0.001f;  // T: distances below it are replaced
inline constexpr double kColourRangeFallback = 1.0;     // F
inline constexpr float kColourSlotScale = 1.0f / 255.0f;  // S
inline constexpr uint32_t kColourAlpha = 0xFF000000;
inline constexpr uint8_t kNodeFlagSecondary = 0x10;  // in a scene node's third byte

// Script colour codes 0 to 5 and the engine formats they stand for.
inline constexpr uint8_t kLayerColourFormats[] = {4, 5, 6, 2, 33, 32};
struct LayerDepthCode {
  static constexpr uint8_t kNone = 6;     // no depth surface
  static constexpr uint8_t kCurrent = 7;  // that of the current render target (any unknown code too)
};
inline constexpr uint8_t kLayerDepthFormats[] = {0, 0, 26, 17, 19};  // codes 6 to 10; 7 is read

// Sets the device record's colour word (alpha 0xFF when enabled, 0 when not), its enable byte, the
// two unit fields and the reciprocals of the two distances (each below the threshold replaced by
// the fallback).
void DeviceSetColourRange(uint32_t rgb, uint8_t enable, double first_distance, double second_distance);
// The rate the colour range keeps for a distance: the unit over the distance, or over the fallback
// when the distance lies below the threshold (or is not a number).
float ColourRangeRate(double distance);
// Acquires a layer for a script (RenderLayerTableResize) from its colour and depth codes: 255 when
// the colour code is past 5 (logged), or the depth code asks for the current target's depth
// surface and there is none.
uint8_t RenderLayerCreate(uint16_t width, uint16_t height, uint8_t colour_code, uint8_t depth_code, uint32_t setup_word,
                          uint8_t transient, uint32_t create_word, uint8_t setup_byte);
// Hands a scene node to the renderer: the primary slot (once per frame), which turns the
// renderer's batch mode on, unless the node's third byte has kNodeFlagSecondary, then the next of
// the 8 secondary slots; further nodes are dropped.
void RendererNodeAdd(uint32_t node);
// Takes a node that is going away out of the renderer's slots (the primary slot free again and
// batch mode off, the secondary slots closing up), so that no draw reads it after it is freed.
void RendererNodeForget(uint32_t node);
// Sets colour slot 1, 2 or 3 from the red, green and blue bytes of argb; other slots change nothing.
void ColourSlotSet(uint32_t slot, uint32_t argb);

}  // namespace tarn::render
