// The numbers the render device layer keeps for the scene passes: the render path level and mode
// class fixed at start-up, the shadow sampler and the constant registers the passes write, and the
// globals the passes read around them.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/types.h"

namespace tarn::render {

extern bridge::PlacedGuestGlobal<uint32_t> g_device_mode_class;
inline constexpr int32_t kSlotPathLevelLimit = 10;  // up to it the final pass renders into slot 0
inline constexpr int32_t kAuxColumnsModeLimit = 5;  // below it the aux columns are uploaded

extern bridge::PlacedGuestGlobal<uint32_t> g_shadow_sampler_slot;
extern bridge::PlacedGuestGlobal<uint32_t> g_pass_constant_register;  // pixel
extern bridge::PlacedGuestGlobal<uint32_t> g_aux_columns_register;    // vertex, two registers
extern bridge::PlacedGuestGlobal<uint32_t> g_slot_matrix_register;    // vertex, four registers
extern bridge::PlacedGuestGlobal<uint32_t> g_bias_vector_register;    // vertex

extern bridge::PlacedGuestGlobal<math::Matrix44> g_shadow_texture_matrix;

// The numbers the start-up gives them: past every register and sampler the scenes' own programs
// use (the material pass's lights reach pixel and vertex register 185).
inline constexpr uint32_t kShadowSamplerSlot = 15;
// The dispatch uploads all fourteen pass constants after the cascaded pass: the cascades' block
// lies past them (at 204 the upload zeroed ten of its twelve registers).
inline constexpr uint32_t kPassConstantRegister = 200;     // pixel, fourteen registers
inline constexpr uint32_t kCascadeConstantRegister = 216;  // pixel, twelve: the drawn cascade's at 225 to 227
inline constexpr uint32_t kBiasVectorRegister = 190;       // vertex
inline constexpr uint32_t kSlotMatrixRegister = 192;       // vertex, four registers
inline constexpr uint32_t kAuxColumnsRegister = 196;       // vertex, two registers
// Gives the register and sampler numbers above and the shadow texture matrix (the identity with
// its depth turned).
void ScenePassRegistersStaticInit();
// ScaledViewFlag: while set the shadow passes draw nothing, the light constants take their
// scaled-view terms and sprites of view-scaled sources are scaled.
extern bridge::PlacedGuestGlobal<uint8_t> g_scaled_view_flag;

// Render states the scene passes save and set (state offsets).
struct ScenePassState {
  static constexpr uint32_t kState40 = 40;
  static constexpr uint32_t kState48 = 48;
  static constexpr uint32_t kState56 = 56;
  static constexpr uint32_t kState60 = 60;
  static constexpr uint32_t kState72 = 72;
  static constexpr uint32_t kState76 = 76;
  static constexpr uint32_t kState96 = 96;
  static constexpr uint32_t kState100 = 100;
  static constexpr uint32_t kBiasState = 204;   // set to BiasStateConstant for the passes
  static constexpr uint32_t kDepthBias = 208;   // the negated current bias
  static constexpr uint32_t kState212 = 212;
  static constexpr uint32_t kState312 = 312;
  static constexpr uint32_t kState340 = 340;
  static constexpr uint32_t kSamplerValue = 400;  // per sampler: function-table entry 496
};

}  // namespace tarn::render
