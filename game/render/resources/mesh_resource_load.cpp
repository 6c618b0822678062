/*
 * Turns a stored block of the object directory into a mesh record with its own buffers.
 * MeshResourceLoadFromStream fetches the block, MeshResourceReadStream takes the sub-mesh count
 * and allocates the record, and MeshResourceLoad reads the flag word, unpacks a packed payload and
 * hands over to ReadPayload. One LoadStream passes through these steps by reference, so the order
 * of the reads is the stored format. Buffers and auxiliary tables are hung on the mesh as soon as
 * they are made; a failure after the allocation goes through Refuse, which frees the mesh, and the
 * caller gets 0.
 */
#include "game/render/resources/mesh_resource_load.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/inflate.h"
#include "game/core/object_directory.h"
#include "game/render/gpu_buffer.h"
#include "game/render/resources/stream_vertex_readers.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "game/scene/meshgroups/mesh_resource_build.h"
#include "game/scene/meshgroups/mesh_resource_lifetime.h"
#include "game/types/vertex_stream_set.h"
#include "orvix/console/graphics.h"

namespace tarn::render {

using core::GuestRef;
using scene::MeshResource;
using Flags = scene::MeshResourceFlags;

// Written after a successful unpack and left alone by UnpackedFree, so it still names the last
// payload once that payload's buffer is gone.
bridge::PlacedGuestGlobal<LastUnpackedBlock> g_last_unpacked_block{"render.last_unpacked_block"};

namespace {

constexpr uint32_t kFlagExtraBytes = 2;
constexpr uint32_t kBoxExtraBytes = 28;
constexpr uint32_t kIndexBytes = 2;
constexpr uint32_t kIndexGroup = 4;  // indices copied four at a time, then one by one
// A stored sub-mesh is at least four u16, the primitive code, the object slot and the blob length.
constexpr uint32_t kStoredSubMeshMinBytes = 11;

using VertexReader = void (*)(core::LoadStream&, uint32_t);

struct VertexLayout {
  VertexReader reader;
  uint8_t size;
  bool tail_words;  // the 32-byte layouts: two more words after the reader's 24 bytes
};

// kQuantised picks the vertex size and whether tail words follow; kLayoutAlternate picks only the
// reader within that size. ReadPayload compares the size with the stored stride byte before a
// vertex is read.
VertexLayout LayoutOf(uint32_t flags) {
  const bool alternate = (flags & Flags::kLayoutAlternate) != 0;
  if ((flags & Flags::kQuantised) != 0) {
    return {alternate ? StreamReadShorts24 : StreamReadShorts24B, scene::kQuantisedVertexStride, true};
  }
  return {alternate ? StreamReadWords60 : StreamReadWords64, scene::kFloatVertexStride, false};
}

// The two words the loader converts after a 24-byte reader.
struct VertexTail {
  orvix::be<uint32_t> word24;
  orvix::be<uint32_t> word28;
};
static_assert(sizeof(VertexTail) == scene::kQuantisedVertexStride - kStreamVertexShortBytes);

MeshResource& Mesh(uint32_t mesh) { return GuestRef<MeshResource>(mesh); }

// Ends the load for a block that cannot be used. The mesh address is dead after this call, so
// callers return the 0 at once and touch no reference to the record.
uint32_t Refuse(uint32_t mesh, uint32_t handle, const char* why) {
  ORVIX_LOG_ERROR(core::CoreLog(), "MeshResourceLoad: the block of load handle {:#x} is refused: {}", handle, why);
  scene::MeshResourceDestroy(mesh);
  core::HeapFreeLocked(mesh);
  return 0;
}

// Unpacks the rest of the block into a heap block of the size it announces, which the stream then
// reads; 0 when it cannot be made or does not unpack to exactly that size.
uint32_t Unpack(core::LoadStream& s, uint32_t handle) {
  const uint32_t size = s.U32();
  if (!s.ok()) return 0;
  // Taken after the size word, so the packed data starts right behind it and runs to the end of
  // the block.
  const uint32_t packed = s.cursor(), packed_size = s.bytes_left();
  const uint32_t buffer = core::NewLocked(size);
  if (buffer == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "MeshResourceLoad: no room to unpack {} bytes (load handle {:#x})", size, handle);
    return 0;
  }
  int32_t status;
  uint32_t produced;
  {
    bridge::GuestStackFrame frame;
    auto length = frame.Local<orvix::be<uint32_t>>();
    *length = size;
    // The length local goes in as the room in the buffer and comes back as the bytes produced; it
    // is copied out before the frame that holds it closes.
    status = core::InflateBuffer(buffer, length.address(), packed, packed_size);
    produced = *length;
  }
  // An output shorter than announced is refused too, since the stream is then told that the buffer
  // holds size bytes and later counts are bounded by that.
  if (status != 0 || produced != size || !s.ContinueOver(buffer, size)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "MeshResourceLoad: the payload of load handle {:#x} unpacks to {} of {} bytes (status {})",
                    handle, status == 0 ? produced : 0, size, status);
    core::HeapFreeLocked(buffer);
    return 0;
  }
  const uint32_t dir = *core::g_object_directory;
  core::IdRegistry& d = GuestRef<core::IdRegistry>(dir);
  d.unpacked_block = buffer;
  d.unpacked_size = size;
  const core::IdRegistryEntry* entry = core::DirectoryEntry(dir, handle & kLoadHandleElementMask);
  *g_last_unpacked_block = {entry != nullptr ? uint32_t(entry->id) : 0u, handle};
  return buffer;
}

// Takes 0 for a block that was not packed. The directory's fields are cleared before the free, so
// that it does not keep the address of a freed block.
void UnpackedFree(uint32_t buffer) {
  if (buffer == 0) return;
  core::IdRegistry& d = GuestRef<core::IdRegistry>(*core::g_object_directory);
  d.unpacked_block = 0;
  d.unpacked_size = 0;
  core::HeapFreeLocked(buffer);
}

// Fills a new vertex buffer of count vertices from the stream and gives it to the mesh; false when
// the buffer cannot be made or locked.
bool VerticesRead(core::LoadStream& s, uint32_t mesh, const VertexLayout& layout, uint16_t count) {
  const uint32_t record = scene::MeshVertexBufferCreate(uint32_t(layout.size) * count);
  if (record == 0) return false;
  // Held by the mesh at once, so that a refusal from here on gives it back with the mesh.
  scene::MeshVertexBufferAssign(mesh, record, count);
  const uint32_t buffer = GuestRef<GpuBufferRecord>(record).resource;
  // A record without a buffer is accepted only for a mesh of no vertices, where there is nothing
  // to fill.
  if (buffer == 0) return count == 0;
  const uint32_t data = orvix::console::GpuVertexBufferLock(buffer, 0, 0, 0);
  if (data == 0) return false;
  for (uint32_t v = 0; v < count; ++v) {
    // With the 32-byte layout, vertex 3 starts at data + 96; its reader fills 24 bytes and the two
    // tail words land at data + 120 and data + 124.
    const uint32_t vertex = data + v * layout.size;
    layout.reader(s, vertex);
    if (!layout.tail_words) continue;
    VertexTail& tail = GuestRef<VertexTail>(vertex + kStreamVertexShortBytes);
    tail.word24 = s.U32();
    tail.word28 = s.U32();
  }
  orvix::console::GpuVertexBufferUnlock(buffer);
  return true;
}

// Needs a count above 0 whose bytes the caller has already checked with Holds. Unlike VerticesRead
// it takes a record without a buffer as a failure, because there are indices to store.
bool IndicesRead(core::LoadStream& s, uint32_t mesh, uint32_t count) {
  const uint32_t record = scene::MeshIndexBufferCreate(count);
  if (record == 0) return false;
  scene::MeshResourceSetIndexBuffer(mesh, record);
  const uint32_t buffer = GuestRef<GpuBufferRecord>(record).resource;
  if (buffer == 0) return false;
  const uint32_t data = orvix::console::GpuIndexBufferLock(buffer, 0, 0, 0);
  if (data == 0) return false;
  uint32_t i = 0;
  // For a count of 10 this loop copies indices 0 to 7 in two groups and the next one copies 8 and
  // 9.
  for (; i + kIndexGroup <= count; i += kIndexGroup) {
    for (uint32_t k = 0; k < kIndexGroup; ++k) GuestRef<orvix::be<uint16_t>>(data + kIndexBytes * (i + k)) = s.U16();
  }
  for (; i < count; ++i) GuestRef<orvix::be<uint16_t>>(data + kIndexBytes * i) = s.U16();
  orvix::console::GpuIndexBufferUnlock(buffer);
  return true;
}

bool AuxTablesRead(core::LoadStream& s, uint32_t mesh) {
  const uint32_t tables = core::NewLockedZeroed(sizeof(scene::MeshAuxTables));
  if (tables == 0) return false;
  GuestRef<scene::MeshAuxTables>(tables).value = kMeshAuxDefaultValue;
  MeshResource& m = Mesh(mesh);
  // The tables belong to the mesh before they are read, so a failed read leaves them to be
  // released with it; tables it already held are freed first.
  if (const uint32_t old = m.aux_tables; old != tables) {
    if (old != 0) scene::MeshAuxTablesFree(old);
    m.aux_tables = tables;
  }
  return scene::MeshAuxTablesRead(s, tables);
}

// Whether every sub-mesh of an indexed mesh draws inside its index buffer: as many indices as its
// primitives take (fans are not counted). A sub-mesh of no primitives is not drawn.
bool SubMeshesFit(uint32_t mesh, uint32_t n, uint32_t index_count) {
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t sub_mesh = scene::SubMeshAddress(mesh, i);
    const scene::SubMesh& sub = GuestRef<scene::SubMesh>(sub_mesh);
    if (sub.primitive_count == 0) continue;
    const uint32_t drawn = scene::PrimitiveIndexCount(sub_mesh);
    // The sum is made in 64 bits: a first index of 0xFFFFFFFE with 6 indices would wrap to 4 in 32
    // bits and pass.
    if (uint64_t(sub.first_index) + drawn > index_count) {
      ORVIX_LOG_ERROR(core::CoreLog(), "MeshResourceLoad: sub-mesh {} draws {} indices from {}, past the {} there are", i,
                      drawn, uint32_t(sub.first_index), index_count);
      return false;
    }
  }
  return true;
}

// The payload after the flag word (unpacked already): sub-meshes, vertices, indices, box, tables,
// stream set and the mesh byte. The mesh, or 0 when it is refused.
uint32_t ReadPayload(core::LoadStream& s, uint32_t mesh, uint32_t handle, uint32_t flags) {
  MeshResource& m = Mesh(mesh);
  const bool vertices = (flags & Flags::kNoVertexData) == 0;
  const uint8_t n = m.sub_mesh_count;
  // Three sub-meshes need at least 33 bytes here. This is only a lower bound, so each sub-mesh
  // read below can still fail on its own.
  if (!s.Holds(n, kStoredSubMeshMinBytes, "the sub-meshes")) return Refuse(mesh, handle, "its sub-meshes are cut");
  for (uint32_t i = 0; i < n; ++i) {
    if (!scene::MeshSubMeshRead(s, scene::SubMeshAddress(mesh, i))) return Refuse(mesh, handle, "a sub-mesh is not read");
  }
  const VertexLayout layout = LayoutOf(flags);
  uint16_t vertex_count = 0;
  if (vertices) {
    m.vertex_stride = s.U8();
    vertex_count = s.U16();
    // Vertices are read by the layout the flags choose, not by this byte; if the two disagreed,
    // everything after the vertices would be read from the wrong place.
    if (m.vertex_stride != layout.size) return Refuse(mesh, handle, "its stride byte is not its layout's vertex size");
  }
  const uint32_t index_count = s.U32();
  if (!s.ok()) return Refuse(mesh, handle, "it is cut short");
  if (vertices) {
    if (!s.Holds(vertex_count, layout.size, "the vertices")) return Refuse(mesh, handle, "its vertices are cut");
    if (!VerticesRead(s, mesh, layout, vertex_count)) return Refuse(mesh, handle, "no vertex buffer");
  }
  if (index_count != 0) {
    if (!s.Holds(index_count, kIndexBytes, "the indices")) return Refuse(mesh, handle, "its indices are cut");
    // kExtended has two meanings: with vertex data the stored indices are passed over and no index
    // buffer is made; without it, auxiliary tables follow the box.
    if ((flags & Flags::kExtended) != 0 && vertices) {
      s.Skip(kIndexBytes * index_count);
    } else if (!IndicesRead(s, mesh, index_count)) {
      return Refuse(mesh, handle, "no index buffer");
    }
  }
  // A mesh without an index buffer, because it has no indices or they were skipped above, has
  // nothing to measure its sub-meshes against.
  if (Mesh(mesh).index_buffer != 0u && !SubMeshesFit(mesh, n, index_count)) {
    return Refuse(mesh, handle, "a sub-mesh draws past its buffers");
  }
  m.low_x = s.F32();
  m.low_y = s.F32();
  m.low_z = s.F32();
  m.high_x = s.F32();
  m.high_y = s.F32();
  m.high_z = s.F32();
  if ((flags & Flags::kExtended) != 0 && !vertices && !AuxTablesRead(s, mesh)) {
    return Refuse(mesh, handle, "its auxiliary tables are not read");
  }
  if ((flags & Flags::kBoxExtra) != 0) s.Skip(kBoxExtraBytes);
  if ((flags & Flags::kStreamSet) != 0 && vertices) {
    m.stream_set = types::VertexStreamSetRead(s);
    if (m.stream_set == 0u) return Refuse(mesh, handle, "its vertex stream set is not read");
  }
  m.aux_byte = s.U8();
  m.vertex_format = scene::VertexFormatOfFlags(flags);
  // Also gives a stride to a mesh without vertex data, for which no stride byte was read.
  m.vertex_stride = scene::VertexStrideOfFlags(flags);
  // The box, the skipped bytes and the mesh byte are not checked one by one; a block that ends
  // within them is caught here.
  if (!s.ok()) return Refuse(mesh, handle, "it is cut short");
  return mesh;
}

}  // namespace

uint32_t MeshResourceLoadFromStream(uint32_t handle, uint32_t) {
  const uint32_t dir = *core::g_object_directory;
  if (dir == 0) return 0;
  uint32_t size = 0;
  {
    bridge::GuestStackFrame frame;
    // Set to 0 beforehand, so a fetch that writes no length counts as an empty block.
    auto length = frame.Local<orvix::be<uint32_t>>();
    *length = 0;
    core::RegistryBlockFetch(dir, handle & kLoadHandleElementMask, length.address());
    size = *length;
  }
  if (size == 0) return 0;
  return MeshResourceReadStream(handle);
}
TARN_GUEST_FUNCTION(MeshResourceLoadFromStream);

uint32_t MeshResourceReadStream(uint32_t handle) {
  core::LoadStream s = core::LoadStream::Open();
  const uint8_t n = s.U8();
  if (!s.ok()) {
    s.Commit();
    return 0;
  }
  // The record is sized by its sub-mesh count, which is why that byte is read here, ahead of
  // MeshResourceLoad.
  const uint32_t mesh = scene::AllocZeroedBlock(n);
  if (mesh == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "MeshResourceLoadFromStream: no room for a mesh of {} sub-meshes", n);
    s.Commit();
    return 0;
  }
  // On failure the mesh has already been freed by the callee, so only the stream is left to
  // finish. Commit runs on every way out of this function.
  const uint32_t loaded = MeshResourceLoad(s, mesh, handle);
  s.Commit();
  return loaded;
}

uint32_t MeshResourceLoad(core::LoadStream& s, uint32_t mesh, uint32_t handle) {
  MeshResource& m = Mesh(mesh);
  m.extra_word = s.U32();
  uint32_t flags = s.U32();
  // The two extra bytes sit between the flag word and the payload, outside the packed part, so
  // they are skipped before Unpack. The bit is cleared because it describes the stored form only.
  if ((flags & Flags::kFlagExtra) != 0) {
    s.Skip(kFlagExtraBytes);
    flags &= ~Flags::kFlagExtra;
  }
  m.flags = flags;
  uint32_t unpacked = 0;
  if ((flags & Flags::kPacked) != 0) {
    unpacked = Unpack(s, handle);
    if (unpacked == 0) return Refuse(mesh, handle, "its payload does not unpack");
    m.flags = flags & ~Flags::kPacked;
  }
  const uint32_t result = ReadPayload(s, mesh, handle, flags);
  // Reached whether the payload was accepted or refused, so the temporary block does not outlive
  // the load.
  UnpackedFree(unpacked);
  return result;
}

}  // namespace tarn::render
