/*
 * Gives back the references the cache holds, frees its blocks, and keeps its pointers right when
 * the collector moves the heap. Teardown has two steps: ContainerReleaseObjects must run before
 * EngineObjectDestroy, which frees the arrays without looking at the objects in them. The
 * collector functions relocate an array's data word first and then walk the elements through it.
 */
#include "game/render/cache/container_shutdown.h"

#include <cstddef>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/render/device_collector.h"
#include "game/render/engine_object.h"
#include "game/render/render_engine.h"
#include "game/render/shader_records.h"

namespace tarn::render::cache {
namespace {

using core::GuestRef;
using core::ShortArray;

template <typename T>
uint32_t ElementAt(const ShortArray& a, uint32_t i) {
  return a.data + i * uint32_t(sizeof(T));
}

// Clears each record as it goes, so no released shader address stays in the kept block, and
// empties the array at the end. The caller passes the release function that fits the array's kind.
void ReleaseMicrocode(ShortArray& array, void (*release)(uint32_t)) {
  for (uint32_t i = 0; i < array.count; ++i) {
    MicrocodeRecord& r = GuestRef<MicrocodeRecord>(ElementAt<MicrocodeRecord>(array, i));
    r.id = 0u;
    r.size = 0u;
    if (r.object != 0u) release(r.object);
    r.object = 0u;
    r.usage = 0u;
  }
  array.count = 0;
}

// The header is zeroed as well, so freeing the same array again does nothing.
void FreeArray(ShortArray& array) {
  if (array.data != 0u) core::HeapFreeLocked(array.data);
  array = ShortArray{};
}

// Relocates a heap word by the collector's rule and marks what it then points at.
void RelocateAndMark(orvix::be<uint32_t>& field) {
  const uint32_t value = core::GcRelocateField(field);
  // Values under the limit, null among them, are plain numbers and not heap objects, so they are
  // not visited.
  if (value >= core::kGcPlainNumberLimit) core::GcVisitObject(value);
}

}  // namespace

void ContainerReleaseObjects() {
  if (*g_engine == 0) return;
  EngineObject& e = GuestRef<EngineObject>(*g_engine);
  for (uint32_t i = 0; i < e.shaders.count; ++i) {
    ShaderEntry& entry = GuestRef<ShaderEntry>(ElementAt<ShaderEntry>(e.shaders, i));
    if (entry.object == 0u) continue;
    // Drops the directory entry's own reference; the microcode record of the same shader holds
    // another, dropped by ReleaseMicrocode below. An entry of any other kind only has its word
    // cleared.
    if (entry.key.kind == kVertexShaderKind) GpuBufferReleaseRefA(entry.object);
    if (entry.key.kind == kPixelShaderKind) GpuBufferReleaseRefB(entry.object);
    entry.object = 0u;
  }
  e.shaders.count = 0;
  for (uint32_t i = 0; i < e.programs.count; ++i) {
    ProgramEntry& entry = GuestRef<ProgramEntry>(ElementAt<ProgramEntry>(e.programs, i));
    if (entry.object == 0u) continue;
    BufferPairRelease(entry.object);
    entry.object = 0u;
  }
  e.programs.count = 0;
  ReleaseMicrocode(e.vertex_microcode, GpuBufferReleaseRefA);
  ReleaseMicrocode(e.pixel_microcode, GpuBufferReleaseRefB);
}

void EngineObjectDestroy() {
  const uint32_t object = *g_engine;
  if (object == 0) return;
  EngineObject& e = GuestRef<EngineObject>(object);
  // The blocks hang off the engine object, so they go first and the object itself last.
  if (e.scratch != 0u) core::HeapFreeLocked(e.scratch);
  e.scratch = 0u;
  e.scratch_capacity = 0u;
  if (e.read_buffer != 0u) core::HeapFreeLocked(e.read_buffer);
  e.read_buffer = 0u;
  FreeArray(e.shaders);
  FreeArray(e.programs);
  FreeArray(e.vertex_microcode);
  FreeArray(e.pixel_microcode);
  core::HeapFreeLocked(object);
  *g_engine = 0;
}

// Takes the address of the object word inside the entry, not of the entry.
void ProgramObjectGcRelocate(uint32_t field) {
  RelocateAndMark(GuestRef<orvix::be<uint32_t>>(field));
}

void MicrocodeArrayGcRelocate(uint32_t array) {
  ShortArray& a = GuestRef<ShortArray>(array);
  // Must come before the loop, because ElementAt reads the relocated data word to reach the
  // records.
  core::GcRelocateField(a.data);
  for (uint32_t i = 0; i < a.count; ++i) RelocateAndMark(GuestRef<MicrocodeRecord>(ElementAt<MicrocodeRecord>(a, i)).object);
}

void EngineObjectGcRelocate(uint32_t object) {
  EngineObject& e = GuestRef<EngineObject>(object);
  core::GcRelocateField(e.programs.data);
  for (uint32_t i = 0; i < e.programs.count; ++i) {
    ProgramObjectGcRelocate(ElementAt<ProgramEntry>(e.programs, i) + uint32_t(offsetof(ProgramEntry, object)));
  }
  core::GcRelocateField(e.shaders.data);
  for (uint32_t i = 0; i < e.shaders.count; ++i) {
    ShaderEntry& entry = GuestRef<ShaderEntry>(ElementAt<ShaderEntry>(e.shaders, i));
    // For any other kind the word is not taken for a pointer and stays untouched.
    if (entry.key.kind == kVertexShaderKind || entry.key.kind == kPixelShaderKind) RelocateAndMark(entry.object);
  }
  MicrocodeArrayGcRelocate(object + uint32_t(offsetof(EngineObject, vertex_microcode)));
  MicrocodeArrayGcRelocate(object + uint32_t(offsetof(EngineObject, pixel_microcode)));
  for (uint32_t i = 0; i < kEngineObjectResourceEntries; ++i) {
    // Empty resource entries are skipped.
    if (e.resources[i].first != 0u) {
      GcRelocateMarkRefB(object + uint32_t(offsetof(EngineObject, resources) + i * sizeof(EngineObjectResourceEntry)));
    }
  }
  core::GcRelocateField(e.scratch);
}

}  // namespace tarn::render::cache
