#include "game/render/batches/material_arrays.h"

#include <algorithm>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/least_form_calls.h"
#include "game/render/material_param_block.h"
#include "game/render/material_record.h"
#include "game/render/resources/texture_slot_services.h"
#include "game/render/resources/texture.h"
#include "orvix/console/memory_routines.h"

namespace tarn::render {

using core::GuestRef;

namespace {

inline constexpr uint32_t kParamBlockLimit = 0xFFFF;  // the byte size is 16 bits

void ReleaseSamplers(MaterialRecord& r) {
  for (uint32_t i = 0; i < r.stage_count; ++i) {
    const uint32_t sampler = MaterialStageAddress(r.stages, i);
    TextureSlotClear(sampler + uint32_t(offsetof(MaterialStage, slot)));
  }
  core::HeapFreeLocked(r.stages);
  r.stages = 0;
  r.stage_count = 0;
}

// The item of code in the block (0 for none), among the items whose headers lie within its byte
// size.
uint32_t FindInBlock(uint32_t block, uint8_t code) {
  if (block == 0) return 0;
  const ParamElementList& b = GuestRef<ParamElementList>(block);
  uint32_t offset = sizeof(ParamElementList);
  for (uint32_t i = 0; i < b.item_count && offset <= b.byte_size && b.byte_size - offset >= sizeof(scene::ParamElement);
       ++i) {
    const uint32_t item = block + offset;
    if (GuestRef<scene::ParamElement>(item).id == code) return item;
    offset += uint32_t(sizeof(scene::ParamElement)) + scene::FormatSizeLookup(item);
  }
  return 0;
}

}  // namespace

uint32_t FindElementAt20(uint32_t record, uint8_t id) {
  return FindInBlock(GuestRef<MaterialRecord>(record).vertex_params, id);
}

uint8_t BatchApplyBindings(uint32_t record, uint32_t object, uint32_t lights, float) {
  core::LeastFormCallRecord("BatchApplyBindings", record, object, lights);
  const MaterialRecord& r = GuestRef<MaterialRecord>(record);
  if (r.stage_count != 0 && r.stages == 0u) {
    ORVIX_LOG_ERROR(core::CoreLog(), "BatchApplyBindings: record {:#010x} counts {} samplers but holds none", record,
                    r.stage_count);
    return 0;
  }
  return 1;
}

void MaterialBindingsResize(uint32_t record, uint8_t n) {
  core::LeastFormCallRecord("MaterialBindingsResize", record, n);
  MaterialRecord& r = GuestRef<MaterialRecord>(record);
  if (n == 0) {
    if (r.bindings != 0u) core::HeapFreeLocked(r.bindings);
    r.bindings = 0;
    r.binding_count = 0;
    return;
  }
  const uint32_t states = core::HeapReallocLocked(r.bindings, n * uint32_t(sizeof(RenderStateBinding)));
  if (states == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "MaterialBindingsResize: no room for {} render states", n);
    return;
  }
  const uint32_t kept = r.bindings != 0u ? std::min<uint32_t>(r.binding_count, n) : 0;
  orvix::console::GuestMemset(states + kept * uint32_t(sizeof(RenderStateBinding)), 0,
                              (n - kept) * uint32_t(sizeof(RenderStateBinding)));
  r.bindings = states;
  r.binding_count = n;
}

void MaterialStagesResize(uint32_t record, uint8_t n) {
  core::LeastFormCallRecord("MaterialStagesResize", record, n);
  MaterialRecord& r = GuestRef<MaterialRecord>(record);
  if (r.stages != 0u) ReleaseSamplers(r);
  r.stage_count = 0;
  if (n == 0) return;
  const uint32_t samplers = core::NewLockedZeroed(n * uint32_t(sizeof(MaterialStage)));
  if (samplers == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "MaterialStagesResize: no room for {} samplers", n);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) {
    TextureSlot& b = GuestRef<MaterialStage>(MaterialStageAddress(samplers, i)).slot;
    b.entry_index = kNoTextureSlotEntry;
    b.reset_byte = kTextureSlotResetByte;
  }
  r.stages = samplers;
  r.stage_count = n;
}

void ElementListBuild(uint32_t record, uint32_t block, uint32_t header, uint32_t values) {
  core::LeastFormCallRecord("ElementListBuild", record, block, header);
  const uint8_t kind = block == kVertexParamList ? kVertexParamList : kPixelParamList;
  orvix::be<uint32_t>& field = GuestRef<orvix::be<uint32_t>>(MaterialParamListField(record, kind));
  const scene::ParamElement h = GuestRef<scene::ParamElement>(header);
  const uint32_t value_size = scene::FormatSizeLookup(header);
  const uint32_t item_size = uint32_t(sizeof(scene::ParamElement)) + value_size;
  uint32_t at = FindInBlock(field, h.id);
  if (at != 0) {
    const uint32_t size = uint32_t(sizeof(scene::ParamElement)) + scene::FormatSizeLookup(at);
    if (size != item_size) {
      ORVIX_LOG_ERROR(core::CoreLog(), "ElementListBuild: parameter {} holds {} bytes, not {}", h.id, size,
                      item_size);
      return;
    }
  }
  if (at == 0) {
    const uint32_t old_size = field != 0u ? uint32_t(GuestRef<ParamElementList>(field).byte_size)
                                          : uint32_t(sizeof(ParamElementList));
    const uint32_t new_size = old_size + item_size;
    const uint32_t items = field != 0u ? GuestRef<ParamElementList>(field).item_count : 0u;
    if (new_size > kParamBlockLimit || items == 0xFF) {
      ORVIX_LOG_ERROR(core::CoreLog(), "ElementListBuild: the block cannot grow past {} bytes and {} items", old_size,
                      items);
      return;
    }
    const uint32_t grown = core::HeapReallocLocked(field, new_size);
    if (grown == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "ElementListBuild: no room for a block of {} bytes", new_size);
      return;
    }
    field = grown;
    ParamElementList& b = GuestRef<ParamElementList>(grown);
    b.byte_size = uint16_t(new_size);
    b.item_count = uint8_t(items + 1);
    b.spare = 0;
    at = grown + old_size;
  }
  GuestRef<scene::ParamElement>(at) = h;
  orvix::console::GuestMemcpy(at + uint32_t(sizeof(scene::ParamElement)), values, value_size);
}

}  // namespace tarn::render
