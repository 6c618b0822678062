/*
 * Defines the two shader tables and the fallback matrix as named guest globals, and reads a shader
 * record's resource field without touching memory when the record is 0.
 */
#include "game/render/shared_shader_tables.h"

#include "game/core/guest_ref.h"
#include "game/render/gpu_buffer.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<ShaderTableA> g_shader_table_a{"render.shader_table_a"};
bridge::PlacedGuestGlobal<ShaderTableB> g_shader_table_b{"render.shader_table_b"};
bridge::PlacedGuestGlobal<math::Matrix44> g_fallback_matrix{"render.fallback_matrix"};

uint32_t ShaderObjectOf(uint32_t shader_record) {
  return shader_record != 0 ? uint32_t(core::GuestRef<GpuBufferRecord>(shader_record).resource) : 0;
}

}  // namespace tarn::render
