/*
 * Finds the table index of a shader variant and creates the entry on a miss. Find normalises a
 * copy of the key, searches the table, and otherwise calls Create, which grows the arrays, asks
 * the shader cache and compiles only when the cache has no record. Vertex and pixel shaders share
 * this path and differ in the functions passed in. The key copy and the define list are globals
 * reused by each find and compile, so two finds must not overlap. Each stored record carries one
 * reference, given back when the table's last reference goes.
 */
#include "game/render/batches/shader_key_table.h"

#include <cstring>
#include <string_view>

#include "game/core/core_log.h"
#include "game/core/heap_scratch.h"
#include "game/render/batches/shader_defines.h"
#include "game/render/cache/container_directory.h"
#include "game/render/cache/container_registration.h"
#include "game/render/device_record.h"
#include "game/render/engine_object.h"
#include "game/render/gpu_buffer.h"
#include "game/render/material_pass_data.h"
#include "game/render/render_engine.h"
#include "game/render/shader_compile.h"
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

// The count is lowered before it is tested, so the table must hold a reference on entry: from 0 it
// would wrap to 65,535 and nothing would be freed.
void TableRelease(uint32_t table, void (*release_record)(uint32_t)) {
  ShaderKeyTable& t = GuestRef<ShaderKeyTable>(table);
  t.reference_count = uint16_t(t.reference_count - 1);
  if (t.reference_count != 0) return;
  const uint32_t count = StoredCount(t, "ShaderKeyTableRelease");
  for (uint32_t i = 0; i < count; ++i) {
    // Gives back the reference that Create took for this entry; entries without a shader hold
    // none.
    if (const uint32_t record = Value(t, i); record != 0) release_record(record);
  }
  if (t.capacity != 0) {
    core::HeapFreeLocked(t.values);
    core::HeapFreeLocked(t.keys);
  }
  core::HeapFreeLocked(table);
}

// The key a find works on: the caller's stays as it is.
bridge::PlacedGuestGlobal<ShaderKey> g_shader_find_key{"render.shader_find_key"};

// Gives MaterialKeyNormalize the one-argument shape that Find expects of a limit function.
void PixelKeyLimit(uint32_t key) { MaterialKeyNormalize(0, key); }

ShaderKey& KeyAt(const ShaderKeyTable& t, uint32_t i) { return GuestRef<ShaderKey>(ShaderKeyTableKey(t, i)); }

bool SameKey(const ShaderKey& a, const ShaderKey& b) { return a.word0 == b.word0 && a.word1 == b.word1; }

// The key is copied into the find's own before the rules change it.
uint32_t Find(uint32_t table, const ShaderKey& key, void (*limit)(uint32_t), uint32_t (*create)(uint32_t, uint32_t)) {
  // The rules and the create functions take a guest address, hence a key in guest memory instead
  // of a host local.
  const uint32_t local = g_shader_find_key.address();
  *g_shader_find_key = key;
  ShaderKeyCommonRules(local);
  limit(local);
  // Taken after both rule steps, because the table holds normalised keys; comparing the caller's
  // raw key could miss an existing entry and add a second one.
  const ShaderKey wanted = *g_shader_find_key;
  ShaderKeyTable& t = GuestRef<ShaderKeyTable>(table);
  const uint32_t count = StoredCount(t, "ShaderFind");
  if (count != 0) {
    // The last two matches are tried before the scan. A hit on either leaves both fields alone, so
    // alternating between two keys never reaches the scan.
    if (t.recent < count && SameKey(KeyAt(t, t.recent), wanted)) return t.recent;
    if (t.previous < count && SameKey(KeyAt(t, t.previous), wanted)) return t.previous;
    for (uint32_t i = 0; i < count; ++i) {
      if (!SameKey(KeyAt(t, i), wanted)) continue;
      // With recent 5 and a match at 9, previous becomes 5 and recent 9. The order matters: recent
      // has to be saved before it is overwritten.
      t.previous = uint16_t(t.recent);
      t.recent = uint16_t(i);
      return i;
    }
  }
  const uint32_t index = create(table, local);
  // Nothing was added, so recent and previous keep pointing at real entries.
  if (index == kNoShaderKeyEntry) return index;
  ShaderKeyTable& grown = GuestRef<ShaderKeyTable>(table);
  grown.previous = uint16_t(grown.recent);
  grown.recent = uint16_t(index);
  return index;
}

// The cache key of a shader, and the compiler's error word after it.
struct ShaderCreateScratch {
  // Stays the first member: the scratch's own address is passed to the cache calls as the key's
  // address.
  ContainerKey key;
  orvix::be<uint32_t> error;
  char source[kShaderSourceNameSize];
};

void SourceName(ShaderCreateScratch& s, std::string_view folder, std::string_view file) {
  static_assert(kVertexShaderSourceFolder.size() + kVertexShaderSourceFile.size() < kShaderSourceNameSize);
  static_assert(kPixelShaderSourceFolder.size() + kPixelShaderSourceFile.size() < kShaderSourceNameSize);
  std::memcpy(s.source, folder.data(), folder.size());
  std::memcpy(s.source + folder.size(), file.data(), file.size());
}

uint32_t VertexShaderCompile(uint32_t scratch) {
  ShaderCreateScratch& s = GuestRef<ShaderCreateScratch>(scratch);
  SourceName(s, kVertexShaderSourceFolder, kVertexShaderSourceFile);
  const uint32_t compiled = ShaderCompileFromFile(*g_device_record_pointer, scratch + offsetof(ShaderCreateScratch, source),
                                                  *g_vertex_shader_profile_id, g_shader_define_list->elements,
                                                  scratch + offsetof(ShaderCreateScratch, error));
  if (compiled == 0) return 0;
  const uint32_t record = GpuBufferRecordAlloc();
  if (record == 0) {
    // No record took over the compiled code, so it has to be released here.
    CompiledCodeRelease(compiled);
    return 0;
  }
  ShaderWrapFill(record, compiled);
  return record;
}

uint32_t PixelShaderCompile(uint32_t scratch) {
  ShaderCreateScratch& s = GuestRef<ShaderCreateScratch>(scratch);
  SourceName(s, kPixelShaderSourceFolder, kPixelShaderSourceFile);
  // The pixel path gets its finished record from this one call, so it has no allocate and wrap
  // steps like the vertex path.
  return PixelShaderCompileCreate(scratch + offsetof(ShaderCreateScratch, source), g_shader_define_list->elements,
                                  scratch + offsetof(ShaderCreateScratch, error));
}

uint32_t Create(uint32_t table, uint32_t key, uint32_t kind, void (*defines)(uint32_t, uint32_t),
                uint32_t (*compile)(uint32_t)) {
  // A full table takes no key: nothing is compiled for it.
  if (!ShaderKeyTableGrow(table)) return kNoShaderKeyEntry;
  // Growing can succeed and still leave no room: a table with count 6 and no arrays gets a
  // capacity of 6, which is already full.
  if (const ShaderKeyTable& t = GuestRef<ShaderKeyTable>(table); t.count >= t.capacity) return kNoShaderKeyEntry;
  const ShaderKey k = GuestRef<ShaderKey>(key);
  core::HeapScratch scratch(sizeof(ShaderCreateScratch));
  if (!scratch) return kNoShaderKeyEntry;
  ShaderCreateScratch& s = GuestRef<ShaderCreateScratch>(scratch.address());
  // Cleared as a whole so that fields not assigned below are the same for the lookup and the
  // registration.
  s.key = ContainerKey{};
  s.key.kind = kind;
  s.key.word0 = uint32_t(k.word0);
  s.key.word1 = uint32_t(k.word1);
  const uint32_t engine = *g_engine;
  // Without an engine there is no cache to ask and the shader is compiled directly.
  const uint32_t entry = engine != 0 ? cache::ContainerFindEntry(engine, scratch.address(), 0) : 0;
  uint32_t record = entry != 0 ? uint32_t(GuestRef<ShaderEntry>(entry).object) : 0;
  // Also taken when the cache has an entry whose object is 0.
  if (record == 0) {
    // Must come before the compile, which reads its defines from g_shader_define_list.
    defines(table, key);
    record = compile(scratch.address());
    // A failed compile still gets an entry with value 0. Later finds match that key and return its
    // index, so the same variant is not compiled again for this table.
    if (record == 0) {
      ORVIX_LOG_REPEATED_WARN(core::CoreLog(),
                              "no shader of kind {} for key {:08x} {:08x} (compiler error {}): its entry stays empty",
                              kind, uint32_t(k.word0), uint32_t(k.word1), int32_t(uint32_t(s.error)));
    }
    cache::ShaderRegister(0, scratch.address(), record);
  }
  ShaderKeyTable& t = GuestRef<ShaderKeyTable>(table);
  const uint32_t index = t.count;
  // Key and value are written at the index count still excludes; only then does count take the
  // entry in.
  KeyAt(t, index) = k;
  Value(t, index) = record;
  if (record != 0) {
    GpuBufferRecord& r = GuestRef<GpuBufferRecord>(record);
    // The table's own reference, dropped again in TableRelease.
    r.ref_count = uint16_t(r.ref_count + 1);
  }
  t.count = uint16_t(index + 1);
  return index;
}

}  // namespace

uint32_t VertexShaderFind(uint32_t table, const ShaderKey& key) {
  return Find(table, key, VertexShaderKeyLimit, VertexShaderCreate);
}
uint32_t PixelShaderFind(uint32_t table, const ShaderKey& key) { return Find(table, key, PixelKeyLimit, PixelShaderCreate); }

uint32_t VertexShaderCreate(uint32_t table, uint32_t key) {
  return Create(table, key, kVertexShaderKind, VertexShaderDefinesBuild, VertexShaderCompile);
}

uint32_t PixelShaderCreate(uint32_t table, uint32_t key) {
  return Create(table, key, kPixelShaderKind, PixelShaderDefinesBuild, PixelShaderCompile);
}

bool ShaderKeyTableGrow(uint32_t table) {
  ShaderKeyTable& t = GuestRef<ShaderKeyTable>(table);
  const uint32_t count = t.count, capacity = t.capacity;
  if (count < capacity) return true;
  // 4 entries become 8, and an empty table starts with 4. Doubling from 4 ends at 32,768, since
  // the next step, 65,536, does not fit the 16-bit capacity and is refused.
  const uint32_t grown = capacity != 0 ? 2 * capacity : count != 0 ? count : kShaderKeyTableFirstCapacity;
  if (grown >= 2 * kShaderKeyTableLimit) {
    ORVIX_LOG_ERROR(core::CoreLog(), "ShaderKeyTableGrow: a table of {} entries cannot grow", count);
    return false;
  }
  const uint32_t values = core::HeapReallocLocked(t.values, grown * uint32_t(sizeof(uint32_t)));
  if (values == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "ShaderKeyTableGrow: no room for {} entries", grown);
    return false;
  }
  // Stored at once because the reallocation may have moved the array. Capacity is raised only
  // after the keys have grown too, so if they fail the table still describes its old size.
  t.values = values;
  const uint32_t keys = core::HeapReallocLocked(t.keys, grown * uint32_t(sizeof(ShaderKey)));
  if (keys == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "ShaderKeyTableGrow: no room for {} keys", grown);
    return false;
  }
  t.keys = keys;
  t.capacity = uint16_t(grown);
  return true;
}

uint32_t ShaderKeyTableShader(uint32_t table, uint32_t index) {
  const ShaderKeyTable& t = GuestRef<ShaderKeyTable>(table);
  if (index >= StoredCount(t, "ShaderKeyTableShader")) return 0;
  return Value(t, index);
}

// The reference count starts at 0, so whoever keeps the table has to add a reference before the
// release functions can free it.
uint32_t RecordHeader20Create() { return core::NewLockedZeroed(sizeof(ShaderKeyTable)); }

void VertexShaderTableRelease(uint32_t table) { TableRelease(table, GpuBufferReleaseRefA); }

void PixelShaderTableRelease(uint32_t table) { TableRelease(table, GpuBufferReleaseRefB); }

void GcMarkShaderKeyTable(uint32_t table) {
  // Stops when the visit declines the table, so its fields are not relocated a second time.
  if (!core::GcVisitObject(table)) return;
  ShaderKeyTable& t = GuestRef<ShaderKeyTable>(table);
  core::GcRelocateField(t.keys);
  // The array address is relocated before the loop because Value reads the entries through it. An
  // address below the limit means there is no array to walk.
  if (core::GcRelocateField(t.values) < core::kGcPlainNumberLimit) return;
  const uint32_t count = StoredCount(t, "GcMarkShaderKeyTable");
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t record = core::GcRelocateField(Value(t, i));
    // Entries without a shader hold 0, fall below the limit and are passed over.
    if (record >= core::kGcPlainNumberLimit) core::GcVisitObject(record);
  }
}

}  // namespace tarn::render
