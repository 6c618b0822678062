// The batch code's shader define list: {name, value} string pairs that the run-time shader
// compiler receives, filled by the define builders before each compile and emptied after it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kShaderDefineCapacity = 64;

struct ShaderDefine {
  orvix::be<uint32_t> name;   // guest string
  orvix::be<uint32_t> value;  // guest string
};
static_assert(sizeof(ShaderDefine) == 8);

struct ShaderDefineList {
  orvix::be<uint32_t> count;
  ShaderDefine entries[kShaderDefineCapacity];
};
static_assert(offsetof(ShaderDefineList, entries) == 4);

extern bridge::PlacedGuestGlobal<ShaderDefineList> g_shader_define_list;
// The batch code's selectors of the first define of each stage (value-table indices).
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_vertex_define_selector;
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_pixel_define_selector;

// Appends a cleared entry; its address, or 0 (logged) when the list is full.
uint32_t ShaderDefineAppend(uint32_t list);

}  // namespace tarn::render
