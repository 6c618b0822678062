/*
 * Creates, fills and releases the renderer's quad buffers by reference count, and removes items
 * from the renderer's two lists when their batch source goes away. The create step stores each
 * record in its renderer field, makes the GPU buffer and takes one reference; the release step
 * gives that reference back and clears the field. A field of 0 means no buffer, and both steps go
 * on past it to the remaining buffers.
 */
#include "game/scene/map_quad_buffers.h"

#include <algorithm>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/short_array.h"
#include "game/render/effects/batch_source.h"
#include "game/render/effects/effect_instance.h"
#include "game/render/gpu_buffer.h"
#include "game/render/renderer.h"
#include "game/sound/small_vector.h"
#include "orvix/console/graphics.h"

namespace tarn::scene {
namespace {

using core::GuestRef;
using render::GpuBufferRecord;
using render::SceneRenderer;

// A new buffer record holding the renderer's reference, or 0 (logged).
uint32_t NewBufferRecord() {
  const uint32_t record = core::NewLockedZeroed(sizeof(GpuBufferRecord));
  if (record == 0) ORVIX_LOG_ERROR(core::CoreLog(), "MapQuadBuffersCreate: no room for a buffer record");
  return record;
}

// A new record arrives zeroed, so the first Hold takes its count from 0 to 1, and the matching
// Drop brings it back to 0.
void Hold(uint32_t record) {
  orvix::be<uint16_t>& count = GuestRef<GpuBufferRecord>(record).ref_count;
  count = uint16_t(count + 1);
}

void WriteQuadIndices(uint32_t index_record, uint32_t vertex_count) {
  const GpuBufferRecord& r = GuestRef<GpuBufferRecord>(index_record);
  const uint32_t buffer = r.resource;
  // A record whose GPU buffer was not made has no resource, so there is nothing to lock.
  if (buffer == 0) return;
  const uint32_t at = orvix::console::GpuIndexBufferLock(buffer, 0, 0, 0);
  if (at == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "MapQuadBuffersCreate: the quad index buffer {:#x} does not lock", buffer);
    return;
  }
  // As many quads as the vertex count holds, no more than the buffer's indices.
  const uint32_t quads = std::min<uint32_t>(uint32_t(int32_t(vertex_count) >> 2), uint32_t(r.extra) / kQuadIndexCount);
  // With 4 vertices and room for 6 indices this is one quad, 0 1 2 2 1 3; a second would continue
  // with 4 5 6 6 5 7.
  for (uint32_t q = 0; q < quads; ++q) {
    for (uint32_t i = 0; i < kQuadIndexCount; ++i) {
      GuestRef<orvix::be<uint16_t>>(at + 2 * (kQuadIndexCount * q + i)) = uint16_t(4 * q + kQuadIndexPattern[i]);
    }
  }
  orvix::console::GpuIndexBufferUnlock(buffer);
}

// Drops the renderer's reference; the last one releases the buffer and frees the record.
void Drop(orvix::be<uint32_t>& field, void (*release)(uint32_t)) {
  const uint32_t record = field;
  // The field is cleared before the count is looked at, so the renderer keeps no address of a
  // freed record and a repeated release does nothing.
  field = 0;
  if (record == 0) return;
  orvix::be<uint16_t>& count = GuestRef<GpuBufferRecord>(record).ref_count;
  count = uint16_t(count - 1);
  // Another holder keeps both the buffer and its record alive.
  if (count != 0) return;
  // The release function works on the record, so it has to run before the record's memory is
  // freed.
  release(record);
  core::HeapFreeLocked(record);
}

// The direct match is tested first; only then is the item's own source searched for a dependence
// on the given one. An empty slot never matches.
bool ItemDrawsFrom(uint32_t item, uint32_t source) {
  if (item == 0) return false;
  const uint32_t from = GuestRef<orvix::be<uint32_t>>(item);
  return from == source || render::BatchSourceTreeContains(from, source) != 0;
}

// The count is read again on each turn because a removal lowers it, and the capacity keeps the
// scan inside the storage. Removal does not preserve order: taking A from A, B, C leaves C, B.
void PurgeList(uint32_t list, uint32_t source) {
  const core::ShortArray& a = GuestRef<core::ShortArray>(list);
  // A removal moves the last item into the hole: the items before it were looked at already and
  // stay as they were, so the scan goes on at the same index.
  for (uint32_t i = 0; i < std::min<uint16_t>(a.count, a.capacity);) {
    const uint32_t slot = a.data + 4 * i;
    if (ItemDrawsFrom(GuestRef<orvix::be<uint32_t>>(slot), source)) {
      sound::SmallVectorRemoveSwap16(list, slot);
    } else {
      ++i;
    }
  }
}

}  // namespace

void MapQuadBuffersCreate(uint32_t renderer) {
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  // Set first, because the buffer sizes and the number of quads indexed below are worked out from
  // it: 4 × 56 = 224 bytes per buffer.
  r.quad_buffer_count = kQuadVerticesPerBuffer;
  for (auto& field : r.quad_buffers) {
    const uint32_t size = r.quad_buffer_count * kMapQuadVertexSize;
    const uint32_t record = NewBufferRecord();
    field = record;
    if (record == 0) continue;
    render::GpuBufferCreateA(record, size, kQuadBufferFlags);
    GuestRef<GpuBufferRecord>(record).extra = size;
    Hold(record);
  }
  const uint32_t index = NewBufferRecord();
  r.quad_index_buffer = index;
  if (index == 0) return;
  render::GpuBufferCreateB(index, kQuadIndexCount, 0);
  Hold(index);
  WriteQuadIndices(index, r.quad_buffer_count);
}

void MapQuadBuffersRelease(uint32_t renderer) {
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  // Vertex and index buffers have different release functions, so the right one is passed along
  // with the field.
  for (auto& field : r.quad_buffers) Drop(field, render::GpuBufferRelease);
  Drop(r.quad_index_buffer, render::GpuBufferReleaseB);
  r.quad_buffer_count = 0;
}

void BatchSourcePurge(uint32_t, uint32_t source) {
  const uint32_t renderer = *render::g_renderer;
  if (renderer == 0) return;
  PurgeList(renderer + uint32_t(offsetof(SceneRenderer, pointer_list_b)), source);
  PurgeList(renderer + uint32_t(offsetof(SceneRenderer, pointer_list_a)), source);
}

}  // namespace tarn::scene
