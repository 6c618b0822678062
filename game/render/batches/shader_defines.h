// The shader define list: {name, value} string pairs that the run-time shader compiler receives,
// rebuilt by the define builders for each compile and ended by a null pair. The element array
// grows as needed and stays allocated between compiles.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

struct ShaderDefine {
  orvix::be<uint32_t> name;   // guest string
  orvix::be<uint32_t> value;  // guest string
};
static_assert(sizeof(ShaderDefine) == 8);

struct ShaderDefineList {
  orvix::be<uint32_t> elements;  // capacity ShaderDefine
  orvix::be<uint16_t> capacity;
  orvix::be<uint16_t> count;
};
static_assert(offsetof(ShaderDefineList, capacity) == 4 && sizeof(ShaderDefineList) == 8);

// The count is 16 bits.
inline constexpr uint32_t kShaderDefineLimit = 0xFFFF;

extern bridge::PlacedGuestGlobal<ShaderDefineList> g_shader_define_list;
// The batch code's selectors of the first define of each stage (value-table indices).
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_vertex_define_selector;
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_pixel_define_selector;

inline uint32_t ShaderDefineAddress(uint32_t elements, uint32_t i) { return elements + i * uint32_t(sizeof(ShaderDefine)); }

// Appends an element to g_shader_define_list; its address (the caller fills both words), or 0
// (logged) when the list is at its limit or cannot grow.
uint32_t ShaderDefineAppend();
// The element array given back and the list emptied, once no shader is compiled any more.
void ShaderDefineListFree();
// The collector's step over the list's element array (its strings are in the title's data).
void GcRelocateShaderDefineList();

}  // namespace tarn::render
