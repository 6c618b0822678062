/*
 * Brings an engine object in line with an instance's stored settings: the selection first, then
 * three flag bits, an optional draw byte and the per-part buffers. The buffers are handed over
 * once, after which their array is freed; the other settings are applied on every call.
 */
#include "game/characters/instance_links.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/step_order_log.h"
#include "game/render/engine_object_selection.h"
#include "game/render/gpu_buffer.h"
#include "game/render/mesh_set.h"
#include "game/render/object_part_buffers.h"
#include "game/render/render_object.h"

namespace tarn::characters {

using core::GuestRef;
using orvix::be;

namespace {

using Flags = EngineSettingsFlags;

render::RenderObject& Engine(uint32_t object) { return GuestRef<render::RenderObject>(object); }

uint32_t WithBit(uint32_t word, uint32_t bit, bool on) { return on ? word | bit : word & ~bit; }

uint32_t BufferAt(const EngineSettings& s, uint32_t i) { return GuestRef<be<uint32_t>>(s.buffers + 4 * i); }

// The array counts only with one entry per part of the object's current mesh set, so the mesh set
// must be assigned first.
bool BuffersFitParts(const EngineSettings& s, uint32_t object) {
  const uint32_t set = Engine(object).mesh_set;
  return s.buffer_count != 0 && s.buffers != 0 && set != 0 && GuestRef<render::MeshSet>(set).count == s.buffer_count;
}

// The array's own reference of each buffer goes; a buffer nobody else holds is released and freed.
void BuffersHandOver(EngineSettings& s) {
  for (uint32_t i = 0; i < s.buffer_count; ++i) {
    const uint32_t buffer = BufferAt(s, i);
    if (buffer == 0) continue;
    render::GpuBufferRecord& b = GuestRef<render::GpuBufferRecord>(buffer);
    b.ref_count = uint16_t(b.ref_count - 1);
    if (b.ref_count != 0) continue;
    render::GpuBufferRelease(buffer);
    core::HeapFreeLocked(buffer);
  }
  core::HeapFreeLocked(s.buffers);
  // buffer_count keeps its value, so this zero alone tells a later apply that nothing is left.
  s.buffers = 0;
}

}  // namespace

void InstanceEngineSettingsApply(uint32_t engine_object, uint32_t settings) {
  EngineSettings& s = GuestRef<EngineSettings>(settings);
  core::StepOrderLogStep("EngineObjectSetSelection", engine_object, s.selection, render::kSelectionMaskAll);
  render::EngineObjectSetSelection(engine_object, s.selection, render::kSelectionMaskAll);
  const uint32_t flags = s.flags;
  // The flag word is read again for each update, so what the previous call changed is carried on.
  render::ObjectListUpdate(engine_object, WithBit(Engine(engine_object).flags, Flags::kListBit11, flags & Flags::kListBit11));
  render::ObjectListUpdate(engine_object, WithBit(Engine(engine_object).flags, Flags::kListBit12, flags & Flags::kListBit12));
  const bool draw_byte = (flags & Flags::kDrawByte) != 0;
  render::ObjectListUpdate(engine_object, WithBit(Engine(engine_object).flags, Flags::kDrawByte, draw_byte));
  if (draw_byte) {
    Engine(engine_object).held_byte = s.draw_byte;
    Engine(engine_object).held_default = s.draw_byte;
  }
  if (BuffersFitParts(s, engine_object)) {
    for (uint32_t i = 0; i < s.buffer_count; ++i) {
      if (const uint32_t buffer = BufferAt(s, i); buffer != 0) render::ObjectPartBufferSet(engine_object, i, buffer);
    }
  }
  // This must follow the loop, or a buffer with count 1 would be freed before its part got it. It
  // also runs when the counts differ, so unused buffers go too.
  if (s.buffers != 0) BuffersHandOver(s);
}

}  // namespace tarn::characters
