/*
 * Takes mesh resources apart, fills their sub-meshes and auxiliary tables from a load stream and
 * leads the collector through what they hold. Buffers, stream sets and blobs are shared by count,
 * so giving one up frees it only at its last reference; the auxiliary tables have no count and go
 * with their resource. The setters test for the held record first, then release, then store and
 * count. The readers take fields in stream order and report failure by returning false, with the
 * tables' real counts written only once the tables exist.
 */
#include "game/scene/meshgroups/mesh_resource_lifetime.h"

#include <cstddef>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/render/render_texture.h"
#include "game/render/resources/buffer_records.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "game/scene/meshgroups/mesh_resource_build.h"
#include "game/types/vertex_stream_set.h"

namespace tarn::scene {

using core::GuestRef;

namespace {

// Bytes of one entry of each auxiliary table in the stream.
inline constexpr uint32_t kShortEntryStreamBytes = 5;
inline constexpr uint32_t kPairEntryStreamBytes = 8;
// Smaller than the records in memory: four u16 and one u32 make 4 × 2 + 4 = 12 bytes, while
// MeshLongEntry takes 20.
inline constexpr uint32_t kLongEntryStreamBytes = 12;
inline constexpr uint8_t kNoObjectSlot = 0xFF;  // a part's objects end at slot 254

MeshResource& Resource(uint32_t resource) { return GuestRef<MeshResource>(resource); }

// A 16-bit count that is already 0 is refused (logged) rather than wrapped. True at the last one.
bool DropReference16(const char* what, uint32_t record) {
  // The count is read at the record's own address, so this fits only records that start with a
  // 16-bit count, as MeshResource does.
  orvix::be<uint16_t>& count = GuestRef<orvix::be<uint16_t>>(record);
  if (count == 0u) {
    ORVIX_LOG_ERROR(core::CoreLog(), "{} {:#010x} holds no reference", what, record);
    return false;
  }
  count = uint16_t(count - 1);
  return count == 0u;
}

void TextureHolderDrop(uint32_t holder) {
  if (holder != 0 && DropReference16("MeshResource: stream set", holder)) types::TextureHolderDestroy(holder);
}

// Codes 1 to 4 pass unchanged; any other but 5, 0 and 6 included, becomes a triangle list.
uint8_t PrimitiveTypeOfCode(uint8_t code) {
  switch (code) {
    case PrimitiveType::kPointList:
    case PrimitiveType::kLineList:
    case PrimitiveType::kLineStrip:
    case PrimitiveType::kTriangleList:
      return code;
    case PrimitiveType::kTriangleFan:  // stored fans are drawn as strips
      return PrimitiveType::kTriangleStrip;
    default:
      return PrimitiveType::kTriangleList;
  }
}

// A zeroed table of count entries of size bytes; 0 for count 0 (so that the free agrees) and
// for a heap without room.
uint32_t TableNew(uint32_t count, uint32_t size, bool* ok) {
  if (count == 0) return 0;
  const uint32_t table = core::NewLockedZeroed(count * size);
  // The flag is only ever cleared, so one flag shared by several calls still shows an earlier
  // failure.
  if (table == 0) *ok = false;
  return table;
}

void TablesFree(MeshAuxTables& t) {
  for (orvix::be<uint32_t>* table : {&t.short_entries, &t.pair_entries, &t.long_entries}) {
    // A pointer of 0 is a table that was empty or found no room; clearing each one after its free
    // keeps a second call from freeing it again.
    if (*table != 0u) core::HeapFreeLocked(*table);
    *table = 0;
  }
}

}  // namespace

void MeshResourceRelease(uint32_t resource) {
  // Scripts release resources by address.
  if (!core::GuestWritable(resource, sizeof(MeshResource))) {
    ORVIX_LOG_ERROR(core::CoreLog(), "MeshResourceRelease: {:#010x} is no resource; not released", resource);
    return;
  }
  // Only the last reference goes on. The destroy step still reads the block's fields, so the block
  // itself is freed last.
  if (!DropReference16("MeshResourceRelease: resource", resource)) return;
  MeshResourceDestroy(resource);
  core::RegistryReleaseById(*core::g_object_directory, resource);
  core::HeapFreeLocked(resource);
}

void MeshResourceDestroy(uint32_t resource) {
  // sub_mesh_count is left as it is, so a second destroy walks the same entries and finds their
  // blobs 0.
  for (uint32_t i = Resource(resource).sub_mesh_count; i-- > 0;) {
    const uint32_t address = SubMeshAddress(resource, i);
    SubMeshBlobRelease(GuestRef<SubMesh>(address).blob);
    SubMesh& s = GuestRef<SubMesh>(address);
    s.blob = 0;
    s.first_vertex = 0;
    s.vertex_count = 0;
    s.first_index = 0;
  }
  // Each field is cleared once given up, so that a second destroy (the merge destroys a replaced
  // resource that is released later) finds nothing to give up twice.
  const uint32_t vertices = Resource(resource).vertex_buffer;
  Resource(resource).vertex_buffer = 0;
  render::VertexBufferRecordRelease(vertices);
  const uint32_t indices = Resource(resource).index_buffer;
  Resource(resource).index_buffer = 0;
  render::IndexBufferRecordRelease(indices);
  const uint32_t holder = Resource(resource).stream_set;
  Resource(resource).stream_set = 0;
  TextureHolderDrop(holder);
  const uint32_t tables = Resource(resource).aux_tables;
  Resource(resource).aux_tables = 0;
  if (tables != 0) MeshAuxTablesFree(tables);
}

void MeshResourceSetIndexBuffer(uint32_t resource, uint32_t record) {
  const uint32_t old = Resource(resource).index_buffer;
  // This test must stay ahead of the release: with the record at count 1, releasing and counting
  // it again would use a block already freed.
  if (old == record) return;
  render::IndexBufferRecordRelease(old);
  Resource(resource).index_buffer = record;
  if (record != 0) core::RefCounted16Add(record);
}

void MeshResourceSetTextureHolder(uint32_t resource, uint32_t holder) {
  const uint32_t old = Resource(resource).stream_set;
  if (old == holder) return;
  TextureHolderDrop(old);
  Resource(resource).stream_set = holder;
  if (holder != 0) core::RefCounted16Add(holder);
}

bool MeshSubMeshRead(core::LoadStream& stream, uint32_t sub_mesh) {
  // Each declarator is evaluated in full before the next, so the reads follow stream order; as
  // arguments of one call their order would not be fixed.
  const uint16_t first_vertex = stream.U16(), vertex_count = stream.U16();
  const uint16_t first_index = stream.U16(), primitive_count = stream.U16();
  const uint8_t code = stream.U8(), slot = stream.U8(), length = stream.U8();
  SubMesh& s = GuestRef<SubMesh>(sub_mesh);
  s.first_vertex = first_vertex;
  s.vertex_count = vertex_count;
  s.first_index = first_index;
  s.primitive_count = primitive_count;
  s.primitive_type = PrimitiveTypeOfCode(code);
  s.object_slot = slot;
  if (!stream.ok()) return false;
  if (slot == kNoObjectSlot) {
    ORVIX_LOG_ERROR(core::CoreLog(), "MeshSubMeshRead: object slot {} is past a part's objects", slot);
    stream.End("mesh sub-mesh");
    return false;
  }
  if (length == 0) {
    SubMeshBlobAssign(sub_mesh, 0);
    return true;
  }
  // length is a single byte, so the block below takes at most 2 + 255 = 257 bytes.
  if (!stream.Holds(length, 1, "mesh sub-mesh blob")) return false;
  const uint32_t blob = core::NewLocked(kSubMeshBlobHeaderSize + length);
  if (blob == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "MeshSubMeshRead: no room for a blob of {} bytes", length);
    stream.Skip(length);
    SubMeshBlobAssign(sub_mesh, 0);
    return false;
  }
  // The count starts at 0 because SubMeshBlobAssign adds the sub-mesh's reference; starting at 1
  // would leave one that nobody drops.
  GuestRef<SubMeshBlob>(blob).ref_count = 0;
  GuestRef<SubMeshBlob>(blob).length = length;
  stream.CopyBytes(blob + kSubMeshBlobHeaderSize, length);
  SubMeshBlobAssign(sub_mesh, blob);
  return true;
}

bool MeshAuxTablesRead(core::LoadStream& stream, uint32_t tables) {
  stream.Skip(1);
  const uint32_t count6 = stream.U32();
  const uint8_t count8 = stream.U8(), count20 = stream.U8();
  MeshAuxTables& t = GuestRef<MeshAuxTables>(tables);
  // Counts of 0 come first, so that a return before they are set below leaves a record that
  // announces no entries.
  t.count6 = 0;
  t.count8 = 0;
  t.count20 = 0;
  if (!stream.ok()) return false;
  // Summed in 64 bits because count6 is a full 32-bit value from the stream: 900,000,000 short
  // entries need 4,500,000,000 bytes, which 32 bits would wrap to 205,032,704. Counts of 2, 1 and
  // 1 need 10 + 8 + 12 = 30.
  const uint64_t bytes = uint64_t(kShortEntryStreamBytes) * count6 + kPairEntryStreamBytes * count8 +
                         kLongEntryStreamBytes * count20;
  // What the block holds bounds count6, so that count6 × 6 cannot wrap the table's size.
  if (!stream.Holds(bytes, 1, "mesh auxiliary tables")) return false;
  bool ok = true;
  const uint32_t shorts = TableNew(count6, sizeof(MeshShortEntry), &ok);
  const uint32_t pairs = TableNew(count8, sizeof(MeshPairEntry), &ok);
  const uint32_t longs = TableNew(count20, sizeof(MeshLongEntry), &ok);
  MeshAuxTables& u = GuestRef<MeshAuxTables>(tables);
  // The addresses are stored before the failure test so that TablesFree can give back the tables
  // that did get room.
  u.short_entries = shorts;
  u.pair_entries = pairs;
  u.long_entries = longs;
  if (!ok) {
    ORVIX_LOG_ERROR(core::CoreLog(), "MeshAuxTablesRead: no room for tables of {}, {} and {} entries", count6, count8,
                    count20);
    TablesFree(u);
    stream.Skip(uint32_t(bytes));
    return false;
  }
  u.count6 = count6;
  u.count8 = count8;
  u.count20 = count20;
  for (uint32_t i = 0; i < count6; ++i) {
    MeshShortEntry& e = GuestRef<MeshShortEntry>(shorts + uint32_t(sizeof(MeshShortEntry)) * i);
    e.first = stream.U16();
    e.second = stream.U16();
    e.byte4 = stream.U8();
  }
  for (uint32_t i = 0; i < count8; ++i) {
    MeshPairEntry& e = GuestRef<MeshPairEntry>(pairs + uint32_t(sizeof(MeshPairEntry)) * i);
    e.first = stream.U32();
    e.second = stream.U32();
  }
  // Each pair of halves is stored exchanged.
  static constexpr uint32_t kStoredOrder[4] = {1, 0, 3, 2};
  for (uint32_t i = 0; i < count20; ++i) {
    MeshLongEntry& e = GuestRef<MeshLongEntry>(longs + uint32_t(sizeof(MeshLongEntry)) * i);
    // Stream values a, b, c, d land in shorts as b, a, d, c.
    for (const uint32_t k : kStoredOrder) e.shorts[k] = stream.U16();
    e.word8 = stream.U32();
    e.word12 = 0;
  }
  return stream.ok();
}

void MeshAuxTablesFree(uint32_t tables) {
  TablesFree(GuestRef<MeshAuxTables>(tables));
  core::HeapFreeLocked(tables);
}

void GcMarkMeshAuxTables(uint32_t tables) {
  if (tables < core::kGcPlainNumberLimit || !core::GcVisitObject(tables)) return;
  MeshAuxTables& t = GuestRef<MeshAuxTables>(tables);
  for (orvix::be<uint32_t>* field : {&t.short_entries, &t.pair_entries, &t.long_entries}) core::GcRelocateField(*field);
}

void GcMarkMeshResource(uint32_t resource) {
  if (resource < core::kGcPlainNumberLimit || !core::GcVisitObject(resource)) return;
  render::GcRelocateMarkField(resource + uint32_t(offsetof(MeshResource, vertex_buffer)));
  render::GcRelocateMarkField(resource + uint32_t(offsetof(MeshResource, index_buffer)));
  // From here on the relocated address is used, as the value read from the field before may be out
  // of date.
  const uint32_t holder = core::GcRelocateField(Resource(resource).stream_set);
  if (holder >= core::kGcPlainNumberLimit && core::GcVisitObject(holder)) {
    render::GcRelocateMarkField(holder + uint32_t(offsetof(types::VertexStreamSet, buffer)));
  }
  GcMarkMeshAuxTables(core::GcRelocateField(Resource(resource).aux_tables));
  for (uint32_t i = 0; i < Resource(resource).sub_mesh_count; ++i) {
    core::GcRelocateField(GuestRef<SubMesh>(SubMeshAddress(resource, i)).blob);
  }
}

}  // namespace tarn::scene
