/*
 * Keeps one growable array of shader defines in guest memory, which ShaderDefineAppend extends by
 * one element at a time. The array belongs to the global list until ShaderDefineListFree returns
 * it, and the collector may move it, so addresses into it should not be kept.
 */
#include "game/render/batches/shader_defines.h"

#include "game/core/core_log.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<ShaderDefineList> g_shader_define_list{"render.shader_define_list"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_vertex_define_selector{"render.vertex_define_selector"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_pixel_define_selector{"render.pixel_define_selector"};

namespace {

// Doubles the 16-bit capacity until it holds needed (65,535 once doubling would wrap).
uint32_t GrownCapacity(uint32_t capacity, uint32_t needed) {
  // Capacity 4 becomes 8, an empty list gets just what is needed, and 0x8000 wraps to 0, which the
  // next line turns into 65,535.
  uint32_t grown = capacity != 0 ? (2 * capacity) & 0xFFFF : needed;
  if (grown == 0) grown = kShaderDefineLimit;
  while (grown < needed) grown = (grown & 0x7FFF) == 0 ? kShaderDefineLimit : (2 * grown) & 0xFFFF;
  return grown;
}

}  // namespace

uint32_t ShaderDefineAppend() {
  ShaderDefineList& l = *g_shader_define_list;
  const uint32_t index = l.count;
  if (index >= kShaderDefineLimit) {
    ORVIX_LOG_ERROR(core::CoreLog(), "ShaderDefineAppend: the define list is full at {}", index);
    return 0;
  }
  const uint32_t needed = index + 1;
  if (l.capacity < needed) {
    const uint32_t capacity = GrownCapacity(l.capacity, needed);
    const uint32_t elements = core::HeapReallocLocked(l.elements, capacity * uint32_t(sizeof(ShaderDefine)));
    if (elements == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "ShaderDefineAppend: no room for {} defines", capacity);
      // Count, capacity and the stored array address are still unchanged here.
      return 0;
    }
    l.elements = elements;
    l.capacity = uint16_t(capacity);
  }
  // The element counts from now on although its words are not yet filled. A later append may move
  // the array, so the returned address is good only until then.
  l.count = uint16_t(needed);
  return ShaderDefineAddress(l.elements, index);
}

void ShaderDefineListFree() {
  ShaderDefineList& l = *g_shader_define_list;
  if (l.elements != 0) core::HeapFreeLocked(l.elements);
  // Clearing the capacity with the address makes a later append allocate afresh.
  l = {};
}

void GcRelocateShaderDefineList() {
  const uint32_t elements = core::GcRelocateField(g_shader_define_list->elements);
  // Values below the limit, such as the 0 of a list without an array, are not objects to visit.
  if (elements >= core::kGcPlainNumberLimit) core::GcVisitObject(elements);
}

}  // namespace tarn::render
