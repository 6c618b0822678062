// The map view's effect pass for one effect slot: the effect object's first batch drawn through
// the effect camera and, when it drew, one quad over the view textured with the slot's resolved
// mask and coloured by the slot. The camera mode and matrices are put back afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kEffectSlotCount = 3;  // slots 1 to 3

// The pass's quad vertex (56 bytes, the map quads' declaration): floats 13 and 14 are not set.
struct EffectPassVertex {
  orvix::be<float> position[3];
  orvix::be<float> direction[3];
  orvix::be<float> uv[3][2];
  orvix::be<float> unset[2];
};
static_assert(offsetof(EffectPassVertex, uv) == 24 && sizeof(EffectPassVertex) == 56);
inline constexpr uint32_t kEffectPassVertexCount = 4;
struct EffectPassQuad {
  EffectPassVertex v[kEffectPassVertexCount];  // a strip
};

// The view matrix the pass looks through; its first three rows also go to the map camera registers.
extern bridge::PlacedGuestGlobal<math::Matrix44> g_effect_camera_matrix;
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_effect_object;   // MaterialSet, 0 for none
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_effect_texture;  // the slot's resolved mask, or 0

// Values of the game's data: the quad's corners, and the colour of slots 1 to 3 (entry 0 unused).
inline constexpr float kEffectQuadLow = -0.5f;
inline constexpr float kEffectQuadHigh = 0.5f;
inline constexpr float kEffectSlotColours[kEffectSlotCount + 1][4] = {
    {0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.25f, 0.25f, 1.0f}, {0.25f, 1.0f, 0.25f, 1.0f}, {0.25f, 0.5f, 1.0f, 1.0f}};
// The standard state object the pass binds (entry of the device record's table).
inline constexpr uint32_t kEffectPassStateObject = 47;
// Pixel registers of the pass: the slot colour, and the fill colour cleared first.
inline constexpr uint32_t kPsRegSlotColour = 2;
inline constexpr uint32_t kPsRegFill = 3;

// Runs the effect pass of slot (1 to 3) on the renderer; a slot past 3 takes no colour (logged).
void SetupViewMatrices(uint32_t renderer, uint32_t slot);

}  // namespace tarn::render
