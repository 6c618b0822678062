#include "game/render/batches/shader_defines.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<ShaderDefineList> g_shader_define_list{"render.shader_define_list"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_vertex_define_selector{"render.vertex_define_selector"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_pixel_define_selector{"render.pixel_define_selector"};

uint32_t ShaderDefineAppend(uint32_t list) {
  core::LeastFormCallRecord("ShaderDefineAppend", list);
  ShaderDefineList& l = core::GuestRef<ShaderDefineList>(list);
  const uint32_t count = l.count;
  if (count >= kShaderDefineCapacity) {
    ORVIX_LOG_ERROR(core::CoreLog(), "ShaderDefineAppend: the define list is full at {}", count);
    return 0;
  }
  l.entries[count] = {0, 0};
  l.count = count + 1;
  return list + uint32_t(offsetof(ShaderDefineList, entries)) + count * uint32_t(sizeof(ShaderDefine));
}

}  // namespace tarn::render
