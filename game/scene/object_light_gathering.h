// Which lights reach a scene entry about to be drawn: the renderer's main light and the entry's
// own lights, nearest first when they do not all fit, go into the renderer's light list, and the
// draw key learns how many lights of each kind its programs must handle.
#pragma once

#include <cstdint>


namespace tarn::scene {

// SceneEntry flag-word bits read here.
struct EntryLightFlags {
  static constexpr uint32_t kNoLights = 0x400;
  static constexpr uint32_t kMainLight = 0x1000;     // takes the main light, and its exclusion
  static constexpr uint32_t kViewLightKey = 0x4000;  // in a per-light view, keyed by the view's light
};
// Light record (LoadedRecord) flags read here.
struct GatheredLightFlags {
  static constexpr uint16_t kEnabled = 0x40;
  static constexpr uint16_t kMainLight = 0x200;  // has been the renderer's main light of an entry
  static constexpr uint16_t kNeverGathered = 0x1000;
  static constexpr uint16_t kSecondKeyBit = 0x4000;
};
// SceneRenderer::scene_flags: leave lights already used as the main light out of kMainLight entries.
inline constexpr uint32_t kMainLightExclusive = 0x10;
// Key word A and B bits the gathering writes (the kind counts are render::LightCountFieldOf's).
struct GatherKeyA {
  static constexpr uint32_t kNoLight = 0x1;
  static constexpr uint32_t kMainLight = 0x80000000;
};
struct GatherKeyB {
  static constexpr uint32_t kMainLightKind3 = 0x1;
  static constexpr uint32_t kSecondKeyBit = 0x2;
  static constexpr uint32_t kLightKey = 0x100;
  static constexpr uint32_t kMainLightBits = kMainLightKind3 | kSecondKeyBit | kLightKey;
};
inline constexpr uint8_t kMainLightKind = 3;
// g_pixel_shader_profile_id above this lets a per-light view's light set kSecondKeyBit.
inline constexpr int32_t kSecondKeyBitShaderLevel = 10;

// Rebuilds the renderer's light_list and light_count for the entry (normal views; a per-light view
// keeps its own) and writes the key's kind counts, its A and B light bits, its light-list pointer
// and its light count. No entry gathers lights while render::g_lighting_off is set. At most kRendererLightSlots lights, the main light included.
void GatherObjectLights(uint32_t renderer, uint32_t entry, uint32_t key);

}  // namespace tarn::scene
