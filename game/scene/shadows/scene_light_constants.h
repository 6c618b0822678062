// The light and shadow-cascade pixel constants of the scene: an object's (or the scene's) light
// colour and range, the scene light register the scene render sets once a frame, and the single
// cascade texture matrix the batch draw selects when the drawn object's cascade changes.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::scene {

inline constexpr float kColourByteScale = 1.0f / 255.0f;  // ColourByteScale
inline constexpr float kLightParamY = 1.0f;               // LightParamY
inline constexpr float kSceneDefaultRange = 1000.0f;      // DefaultRange
// Moves cascades 1 and 2 into their quadrants of the shadow texture (right half, bottom half).
inline constexpr float kCascadeQuadrantOffset = 0.5f;  // OffsetConstant
// The layer-mask record's mode word that takes the range from RangeOverride.
inline constexpr uint16_t kRangeOverrideMode = 1280;

inline constexpr uint32_t kLightParamRegister = 30;   // pixel: light parameter
inline constexpr uint32_t kLightColourRegister = 31;  // pixel: colour terms and range term
// The three registers of the last cascade inside the cascade block; ShadowCascadeSelect writes
// the selected cascade there.
inline constexpr uint32_t kSelectedCascadeRegister = 9;
inline constexpr uint8_t kCascadeLevelCount = 4;

// ScenePassSetPsConstants's caller flags: both together drop the colour terms.
struct SetPsConstantsFlags {
  static constexpr uint8_t kNoColourA = 0x01;
  static constexpr uint8_t kNoColourB = 0x08;
};

extern bridge::PlacedGuestGlobal<orvix::be<float>> g_range_override;            // RangeOverride
extern bridge::PlacedGuestGlobal<uint32_t> g_scene_light_register;  // SceneLightRegister

// Four floats at out: red, green, blue and alpha of the 0xAARRGGBB word, each byte scaled.
void ColourToFloat4(uint32_t out, uint32_t colour);
// Uploads pixel registers 30 and 31 from the LightingRecord and the current scene and returns 1;
// returns 0 and uploads nothing for a record without colour outside the scaled view.
uint8_t ScenePassSetPsConstants(uint32_t record, uint8_t flags);
// Writes the scene's LightingRecord colour and squared range into SceneLightRegister through the
// device's constant shadow; nothing without a colour. Returns 0.
uint32_t SceneLightConstantSet(uint32_t record);
// Stores level in the scene's cascadeLevel and uploads the selected cascade's three registers.
// A level past 3 is refused (logged) and changes nothing.
void ShadowCascadeSelect(uint32_t ignored, uint8_t level);

}  // namespace tarn::scene
