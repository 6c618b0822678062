// What the map draws (the map view, the rectangles, the overlay quads and the noise overlay)
// share: their device states, the blend of a material, the declaration bind and the camera
// constants they upload.
#pragma once

#include <cstdint>

namespace tarn::scene {

inline constexpr uint32_t kBlendSourceState = 72;
inline constexpr uint32_t kBlendDestState = 76;
inline constexpr uint32_t kColourWriteState = 212;
inline constexpr uint32_t kPsRegMapZero = 3;   // pixel register cleared by the map draws
inline constexpr uint8_t kMapKeyFlags = 0x20;  // the map view's draw-key flag byte
inline constexpr float kMapUnit = 1.0f;
inline constexpr float kMapZero = 0.0f;
inline constexpr uint32_t kPrimitiveTriangleStrip = 6;
inline constexpr uint32_t kQuadCorners = 4;

// MaterialSet bits that choose the blend.
struct MapBlendBits {
  static constexpr uint8_t kAdditive = 0x10;    // flags_byte
  static constexpr uint8_t kMultiply = 0x20;    // flags_byte
  static constexpr uint32_t kInverse = 0x40;    // flags_word
};
struct MapBlend {
  uint32_t source, dest;
  bool toggle_first;  // the map view toggles state 312 before an additive blend, after the others
};
MapBlend MapBlendOf(uint8_t flags_byte, uint32_t flags_word);

// Binds declaration index of the device record's table; one past the table is refused (logged
// once) and binds nothing.
void MapDeclarationBind(uint32_t device, uint32_t record, uint32_t index);

// world_view = view_matrix and its transpose; then the vertex constants world_view_t, the map
// camera's first three rows, projection_t, and the transposes of projection_matrix (registers 4
// to 7) and view_matrix (view_rows rows from view_first).
void MapViewConstantsUpload(uint32_t device, uint32_t renderer, uint32_t view_first, uint32_t view_rows);

}  // namespace tarn::scene
