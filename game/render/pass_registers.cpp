#include "game/render/pass_registers.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<uint32_t> g_device_mode_class{"render.device_mode_class"};
bridge::PlacedGuestGlobal<uint32_t> g_shadow_sampler_slot{"render.shadow_sampler_slot"};
bridge::PlacedGuestGlobal<uint32_t> g_pass_constant_register{"render.pass_constant_register"};
bridge::PlacedGuestGlobal<uint32_t> g_aux_columns_register{"render.aux_columns_register"};
bridge::PlacedGuestGlobal<uint32_t> g_slot_matrix_register{"render.slot_matrix_register"};
bridge::PlacedGuestGlobal<uint32_t> g_bias_vector_register{"render.bias_vector_register"};
bridge::PlacedGuestGlobal<math::Matrix44> g_shadow_texture_matrix{"render.shadow_texture_matrix"};
bridge::PlacedGuestGlobal<uint8_t> g_scaled_view_flag{"render.scaled_view_flag"};

}  // namespace tarn::render
