/*
 * Places the register numbers and the shadow matrix that the scene passes share in guest memory
 * and gives them their start values. The static init has to run before a pass reads them; it
 * leaves the device mode class and the scaled view flag alone.
 */
#include "game/render/pass_registers.h"

#include "bridge/guest_function.h"
#include "game/render/scene_pass_globals.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<uint32_t> g_device_mode_class{"render.device_mode_class"};
bridge::PlacedGuestGlobal<uint32_t> g_shadow_sampler_slot{"render.shadow_sampler_slot"};
bridge::PlacedGuestGlobal<uint32_t> g_pass_constant_register{"render.pass_constant_register"};
bridge::PlacedGuestGlobal<uint32_t> g_aux_columns_register{"render.aux_columns_register"};
bridge::PlacedGuestGlobal<uint32_t> g_slot_matrix_register{"render.slot_matrix_register"};
bridge::PlacedGuestGlobal<uint32_t> g_bias_vector_register{"render.bias_vector_register"};
bridge::PlacedGuestGlobal<math::Matrix44> g_shadow_texture_matrix{"render.shadow_texture_matrix"};
bridge::PlacedGuestGlobal<uint8_t> g_scaled_view_flag{"render.scaled_view_flag"};

void ScenePassRegistersStaticInit() {
  *g_shadow_sampler_slot = kShadowSamplerSlot;
  *g_pass_constant_register = kPassConstantRegister;
  *g_cascade_constant_register = kCascadeConstantRegister;
  *g_bias_vector_register = kBiasVectorRegister;
  *g_slot_matrix_register = kSlotMatrixRegister;
  *g_aux_columns_register = kAuxColumnsRegister;
  math::Matrix44& m = *g_shadow_texture_matrix;
  // The map holds the depth as the viewport leaves it, near 1 and far 0: the look-up's depth is
  // turned the same way.
  m = {};
  for (int k = 0; k < 4; ++k) m.m[k][k] = 1.0f;
  // Together with the 1 in the last row this gives a depth of 1 - z: 0 becomes 1, 0.25 becomes
  // 0.75 and 1 becomes 0.
  m.m[2][2] = -1.0f;
  m.m[3][2] = 1.0f;
}
TARN_GUEST_FUNCTION(ScenePassRegistersStaticInit);

}  // namespace tarn::render
