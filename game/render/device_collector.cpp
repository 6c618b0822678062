/*
 * Walks the objects that a device record holds for the garbage collector. Each field is first
 * passed to the collector by reference, and the address it returns is the one followed from then
 * on. Some fields are only relocated, while others also have the object behind them marked. Values
 * below kGcPlainNumberLimit are not followed as objects. Saved counts are checked against the room
 * they describe before they drive a loop.
 */
#include "game/render/device_collector.h"

#include <cstddef>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/render/device_record.h"
#include "game/render/device_values.h"
#include "game/render/grid_mesh.h"
#include "game/render/ref_object.h"
#include "game/render/render_texture.h"
#include "game/render/materials/material_graph.h"
#include "game/render/resource_graphs.h"
#include "game/render/resources/registered_resource.h"
#include "game/render/resources/texture.h"

namespace tarn::render {
namespace {

constexpr uint32_t kWord = 4;

// The filter target first, then the reduction targets and the further ones, then the other
// filter targets.
constexpr uint32_t kRenderTextureMarkOrder[] = {
    offsetof(DeviceRecord, render_textures_b) + 0 * kWord, offsetof(DeviceRecord, render_textures_a) + 0 * kWord,
    offsetof(DeviceRecord, render_textures_a) + 1 * kWord, offsetof(DeviceRecord, render_textures_a) + 2 * kWord,
    offsetof(DeviceRecord, render_textures_a) + 3 * kWord, offsetof(DeviceRecord, render_textures_a) + 4 * kWord,
    offsetof(DeviceRecord, render_textures_b) + 1 * kWord, offsetof(DeviceRecord, render_textures_b) + 2 * kWord,
    offsetof(DeviceRecord, render_textures_b) + 3 * kWord,
};
// These are slot numbers counted from 1, so the user subtracts 1: slot 3 lies at byte offset 8.
constexpr uint32_t kRegisteredResourceMarkOrder[] = {3, 4, 5, 1, 2};

// Hands over the field itself, not a copy of its value, and returns the address to use afterwards.
// It marks nothing.
uint32_t Relocate(uint32_t field) { return core::GcRelocateField(core::GuestRef<orvix::be<uint32_t>>(field)); }

void RelocateMarkBlock(uint32_t field) {
  const uint32_t texture = Relocate(field);
  if (texture >= core::kGcPlainNumberLimit) GcMarkBlock(texture);
}

void MarkShaderTable(uint32_t table) {
  for (uint32_t k = 0; k < kShaderPairCount; ++k) GcRelocateMarkField(table + k * kWord);
}

void MarkSavedRenderTargets(uint32_t record) {
  uint32_t count = core::GuestRef<DeviceRecord>(record).render_target_count;
  // A count beyond the fixed stack would lead the loop into the fields behind it, so it is logged
  // and cut to the stack's size.
  if (count > kSavedRenderTargetCount) {
    ORVIX_LOG_ERROR(core::CoreLog(), "GcMarkDeviceRecord: {} saved render targets, the stack holds {}", count,
                    kSavedRenderTargetCount);
    count = kSavedRenderTargetCount;
  }
  const uint32_t stack = record + uint32_t(offsetof(DeviceRecord, render_targets));
  for (uint32_t i = 0; i < count; ++i) GcMarkRenderTarget(stack + i * kRenderTargetRecordSize);
}

void MarkTextureTargetArray(uint32_t record) {
  const uint32_t array = record + uint32_t(offsetof(DeviceRecord, deferred_release));
  // The array's block is relocated before its elements are visited, so the loop goes through the
  // address that the collector returned and not the earlier one.
  const uint32_t data = Relocate(array + uint32_t(offsetof(core::ShortArray, data)));
  const core::ShortArray& a = core::GuestRef<core::ShortArray>(array);
  uint32_t count = a.count;
  // An array cannot hold more than its capacity. A larger count is logged and cut, which keeps the
  // loop inside the block.
  if (count > a.capacity) {
    ORVIX_LOG_ERROR(core::CoreLog(), "GcMarkDeviceRecord: texture target array of {} in room for {}", count,
                    uint32_t(a.capacity));
    count = a.capacity;
  }
  if (data < core::kGcPlainNumberLimit) return;
  for (uint32_t i = 0; i < count; ++i) GcRelocateMarkRenderTextureField(data + i * kWord);
}

}  // namespace

// Goes through the record's fields in a fixed order, along with the global grid buffers and
// registered resource slots, which are reached from here too. A new field that holds a heap
// address needs a line here, with the helper that suits its kind.
void GcMarkDeviceRecord(uint32_t record) {
  // When the collector turns the record down, none of its fields, nor the globals below, are gone
  // through.
  if (!core::GcVisitObject(record)) return;
  auto field = [record](size_t offset) { return record + uint32_t(offset); };
  GcRelocateMarkField(g_grid_vertex_buffer.address());
  GcRelocateMarkField(g_grid_index_buffer.address());
  for (uint32_t i = 0; i < 2; ++i) GcRelocateMarkField(field(offsetof(DeviceRecord, startup_objects)) + i * kWord);
  for (uint32_t offset : kRenderTextureMarkOrder) GcRelocateMarkRenderTextureField(field(offset));
  MarkShaderTable(field(offsetof(DeviceRecord, shader_b)));
  MarkShaderTable(field(offsetof(DeviceRecord, shader_a)));
  MarkSavedRenderTargets(record);
  Relocate(field(offsetof(DeviceRecord, vertex_declarations)));
  for (uint32_t i = 0; i < 2; ++i) RelocateMarkBlock(field(offsetof(DeviceRecord, front_textures)) + i * kWord);
  for (uint32_t slot : kRegisteredResourceMarkOrder) {
    GcRelocateMarkRefB(g_registered_resource_slots.address() + (slot - 1) * kWord);
  }
  // For these two arrays only the data block is relocated; their elements are not followed, unlike
  // those of deferred_release below.
  Relocate(field(offsetof(DeviceRecord, edram_free) + offsetof(core::ShortArray, data)));
  Relocate(field(offsetof(DeviceRecord, edram_shared) + offsetof(core::ShortArray, data)));
  GcRelocateMarkField(field(offsetof(DeviceRecord, builtin_shader_b)));
  GcRelocateMarkField(field(offsetof(DeviceRecord, builtin_shader_a)));
  Relocate(field(offsetof(DeviceRecord, quad_declaration)));
  Relocate(field(offsetof(DeviceRecord, capability_record)));
  Relocate(field(offsetof(DeviceRecord, present_parameters)));
  // The screen target is handled surface by surface, colour and then depth, while the saved
  // targets go through GcMarkRenderTarget as whole records.
  GcRelocateMarkField(field(offsetof(DeviceRecord, screen_target) + offsetof(RenderTargetRecord, colour_surface)));
  GcRelocateMarkField(field(offsetof(DeviceRecord, screen_target) + offsetof(RenderTargetRecord, depth_surface)));
  MarkTextureTargetArray(record);
  GcRelocateMarkField(field(offsetof(DeviceRecord, fade_shader_b)));
  GcRelocateMarkField(field(offsetof(DeviceRecord, fade_shader_a)));
}

void GcRelocateMarkRefB(uint32_t field) {
  const uint32_t resource = core::GcRelocateField(core::GuestRef<orvix::be<uint32_t>>(field));
  // The limit is tested first, so a plain number or 0 never reaches GcVisitObject. A resource that
  // the collector turns down does not have its graphs visited again.
  if (resource < core::kGcPlainNumberLimit || !core::GcVisitObject(resource)) return;
  // The graphs are addressed from the relocated resource, so the field must be relocated before
  // this loop.
  for (uint32_t i = 0; i < kMaterialGraphCount; ++i) MaterialGraphGcVisit(MaterialGraphAddress(resource, i));
}

// Makes no GcVisitObject call of its own; a value that passes the limit goes straight to
// GcMarkTexture.
void GcRelocateMarkTextureField(uint32_t field) {
  const uint32_t texture = core::GcRelocateField(core::GuestRef<orvix::be<uint32_t>>(field));
  if (texture >= core::kGcPlainNumberLimit) GcMarkTexture(texture);
}

}  // namespace tarn::render
