#include "game/render/batches/shader_key_table.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/render/shader_records.h"

namespace tarn::render {

namespace {

using core::GuestRef;

using Word = orvix::be<uint32_t>;

// The entries the arrays hold: a count past the capacity was never stored there.
uint32_t StoredCount(const ShaderKeyTable& t, const char* who) {
  if (t.count <= t.capacity) return t.count;
  ORVIX_LOG_ERROR(core::CoreLog(), "{}: {} entries in arrays of {}", who, uint32_t(t.count), uint32_t(t.capacity));
  return t.capacity;
}

Word& Value(const ShaderKeyTable& t, uint32_t i) { return GuestRef<Word>(t.values + i * uint32_t(sizeof(uint32_t))); }

void TableRelease(uint32_t table, void (*release_record)(uint32_t)) {
  ShaderKeyTable& t = GuestRef<ShaderKeyTable>(table);
  t.reference_count = uint16_t(t.reference_count - 1);
  if (t.reference_count != 0) return;
  const uint32_t count = StoredCount(t, "ShaderKeyTableRelease");
  for (uint32_t i = 0; i < count; ++i) {
    if (const uint32_t record = Value(t, i); record != 0) release_record(record);
  }
  if (t.capacity != 0) {
    core::HeapFreeLocked(t.values);
    core::HeapFreeLocked(t.keys);
  }
  core::HeapFreeLocked(table);
}

}  // namespace

uint32_t ShaderKeyTableShader(uint32_t table, uint32_t index) {
  const ShaderKeyTable& t = GuestRef<ShaderKeyTable>(table);
  if (index >= StoredCount(t, "ShaderKeyTableShader")) return 0;
  return Value(t, index);
}

uint32_t RecordHeader20Create() { return core::NewLockedZeroed(sizeof(ShaderKeyTable)); }

void VertexShaderTableRelease(uint32_t table) { TableRelease(table, GpuBufferReleaseRefA); }

void PixelShaderTableRelease(uint32_t table) { TableRelease(table, GpuBufferReleaseRefB); }

void GcMarkShaderKeyTable(uint32_t table) {
  if (!core::GcVisitObject(table)) return;
  ShaderKeyTable& t = GuestRef<ShaderKeyTable>(table);
  core::GcRelocateField(t.keys);
  if (core::GcRelocateField(t.values) < core::kGcPlainNumberLimit) return;
  const uint32_t count = StoredCount(t, "GcMarkShaderKeyTable");
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t record = core::GcRelocateField(Value(t, i));
    if (record >= core::kGcPlainNumberLimit) core::GcVisitObject(record);
  }
}

}  // namespace tarn::render
