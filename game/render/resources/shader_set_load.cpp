/*
 * Turns a stored shader set into a key table of built shader records. The handler opens the block,
 * the kind byte picks the build function, and one shared loader reads the count and then each
 * entry's code and key. The kind step and the table step each open a stream at the directory's
 * cursors, so the first must commit before the second begins. Entries that gave no record are
 * squeezed out last, which can change the order of the others.
 */
#include "game/render/resources/shader_set_load.h"

#include "bridge/guest_function.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/render/batches/shader_key_table.h"
#include "game/render/gpu_buffer.h"
#include "game/render/resources/resource_block.h"
#include "game/render/shader_records.h"

namespace tarn::render {
namespace {

using core::GuestRef;

constexpr uint32_t kCodeWordBytes = 4;
constexpr uint32_t kEntrySizeBytes = 4;  // the least an entry takes: its code size

using ShaderBuild = uint32_t (*)(uint32_t);

ShaderKey& KeyOf(const ShaderKeyTable& t, uint32_t i) { return GuestRef<ShaderKey>(ShaderKeyTableKey(t, i)); }
orvix::be<uint32_t>& ValueOf(const ShaderKeyTable& t, uint32_t i) {
  return GuestRef<orvix::be<uint32_t>>(ShaderKeyTableValue(t, i));
}

// The shader record of the next entry's code, or 0 when its code is empty or does not build; its
// key word goes to *key.
uint32_t EntryRead(core::LoadStream& s, ShaderBuild build, uint32_t* key) {
  *key = 0;
  uint32_t size = s.U32();
  // An entry with empty code is its size word alone: no key is read for it, and the next entry
  // follows at once.
  if (size == 0 || !s.ok()) return 0;
  // Tested before the allocation, so that a stored size larger than the block never reaches the
  // heap.
  if (size > s.bytes_left()) {
    ORVIX_LOG_ERROR(core::CoreLog(), "ShaderSetLoad: a code block of {} bytes passes the block ({} left)", size,
                    s.bytes_left());
    s.End("shader code");
    return 0;
  }
  const uint32_t words = size / kCodeWordBytes;
  uint32_t record = 0;
  if (const uint32_t code = core::NewLocked(words == 0 ? kCodeWordBytes : words * kCodeWordBytes); code != 0) {
    for (uint32_t w = 0; w < words; ++w) GuestRef<orvix::be<uint32_t>>(code + kCodeWordBytes * w) = s.U32();
    // Code is built only when all its words were read; a failed stream leaves the record at 0.
    if (s.ok()) record = build(code);
    // The table holds the record's one reference.
    if (record != 0) GuestRef<GpuBufferRecord>(record).ref_count = 1;
    core::HeapFreeLocked(code);
  } else {
    ORVIX_LOG_ERROR(core::CoreLog(), "ShaderSetLoad: no room for a code block of {} bytes", size);
    // Passing over the code keeps the stream in step, so that the key and the entries after it are
    // still read from their own places.
    s.Skip(words * kCodeWordBytes);
  }
  // A size that is not whole words leaves its last bytes in front of the key.
  *key = s.U32();
  return record;
}

// Moves the last entry into every empty one; the moved entry is looked at in its turn.
void EmptyEntriesRemove(ShaderKeyTable& t) {
  // The index moves on only past a filled entry. Values A, 0, B, 0 first drop to count 3 with
  // entry 1 still empty; then B moves into entry 1 and the count ends at 2.
  uint32_t i = 0;
  while (i < t.count) {
    if (ValueOf(t, i) != 0u) {
      ++i;
      continue;
    }
    const uint32_t last = t.count - 1u;
    ValueOf(t, i) = uint32_t(ValueOf(t, last));
    ValueOf(t, last) = 0u;
    // The keys change places along with the values, so that the moved record keeps its own key.
    const ShaderKey moved = KeyOf(t, last);
    KeyOf(t, last) = KeyOf(t, i);
    KeyOf(t, i) = moved;
    t.count = uint16_t(last);
  }
}

void SetLoad(uint32_t table, ShaderBuild build) {
  core::LoadStream s = core::LoadStream::Open();
  ShaderKeyTable& t = GuestRef<ShaderKeyTable>(table);
  uint32_t count = s.U16();
  // With 40 bytes left at most 10 entries can follow, so a larger count is lowered before the
  // table is sized by it.
  if (count > s.bytes_left() / kEntrySizeBytes) {
    ORVIX_LOG_ERROR(core::CoreLog(), "ShaderSetLoad: {} entries cannot fit in the {} bytes left", count, s.bytes_left());
    count = s.bytes_left() / kEntrySizeBytes;
  }
  t.count = uint16_t(count);
  // ShaderKeyTableGrow is called with the count set and capacity 0; the loop below relies on it
  // making room for all count entries.
  t.capacity = 0;
  if (count == 0 || !ShaderKeyTableGrow(table)) {
    t.count = 0;
    s.Commit();
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t key = 0;
    ValueOf(t, i) = EntryRead(s, build, &key);
    KeyOf(t, i).word0 = key;
    KeyOf(t, i).word1 = 0u;
  }
  s.Commit();
  EmptyEntriesRemove(t);
}

}  // namespace

void VertexShaderSetLoad(uint32_t table) { SetLoad(table, GpuBufferBuildCodeA); }
void PixelShaderSetLoad(uint32_t table) { SetLoad(table, GpuBufferBuildCodeB); }

uint32_t ShaderSetReadStream() {
  core::LoadStream s = core::LoadStream::Open();
  const uint8_t kind = s.U8();
  // Moves the directory's cursors past the kind byte, so that the stream opened by SetLoad starts
  // at the count.
  s.Commit();
  if (!s.ok()) return 0;
  if (kind != uint8_t(ShaderSetKind::kVertex) && kind != uint8_t(ShaderSetKind::kPixel)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "ShaderSetLoadFromStream: a set of kind {} is refused", kind);
    return 0;
  }
  const uint32_t table = RecordHeader20Create();
  if (table == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "ShaderSetLoadFromStream: the heap has no room for a table");
    return 0;
  }
  // A set that yields no shaders still returns its table, with count 0.
  kind == uint8_t(ShaderSetKind::kVertex) ? VertexShaderSetLoad(table) : PixelShaderSetLoad(table);
  return table;
}

uint32_t ShaderSetLoadFromStream(uint32_t handle, uint32_t) {
  if (ResourceBlockFetch(handle) == 0) return 0;
  return ShaderSetReadStream();
}
TARN_GUEST_FUNCTION(ShaderSetLoadFromStream);

void ShaderSetRelease(uint32_t table, ShaderSetKind kind) {
  kind == ShaderSetKind::kVertex ? VertexShaderTableRelease(table) : PixelShaderTableRelease(table);
}

}  // namespace tarn::render
