/*
 * Allocates mesh resources, clones them and keeps the counts of what they hold. A clone gets its
 * own header and sub-mesh records but shares the source's buffer records, stream set and blobs,
 * each taken through a counted setter so that either resource can be destroyed first. Those
 * setters read the field's old value, so they need the block that AllocZeroedBlock hands out
 * already zeroed. Auxiliary tables are not carried over to a clone.
 */
#include "game/scene/meshgroups/mesh_resource_build.h"

#include <algorithm>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/resource_registry.h"
#include "game/render/gpu_buffer.h"
#include "game/render/resources/buffer_records.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "game/scene/meshgroups/mesh_resource_lifetime.h"

namespace tarn::scene {

using core::GuestRef;

namespace {

MeshResource& Resource(uint32_t resource) { return GuestRef<MeshResource>(resource); }
SubMesh& Sub(uint32_t resource, uint32_t i) { return GuestRef<SubMesh>(SubMeshAddress(resource, i)); }

void AddReference(uint32_t record) {
  if (record != 0) core::RefCounted16Add(record);
}

}  // namespace

uint32_t AllocZeroedBlock(uint8_t count) {
  const uint32_t resource = core::NewLockedZeroed(MeshResourceSize(count));
  if (resource == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "AllocZeroedBlock: no room for a mesh resource of {} sub-meshes", count);
    return 0;
  }
  MeshResource& r = Resource(resource);
  r.sub_mesh_count = count;
  r.aux_byte = kNoAuxByte;
  // Zero is not one of the PrimitiveType values, so the zeroed type byte has to be set.
  for (uint32_t i = 0; i < count; ++i) Sub(resource, i).primitive_type = PrimitiveType::kTriangleList;
  return resource;
}

uint32_t MeshResourceCloneSized(uint32_t source, uint8_t count) {
  const uint32_t clone = AllocZeroedBlock(count);
  if (clone == 0) return 0;
  const uint32_t copied = std::min(count, Resource(source).sub_mesh_count);
  for (uint32_t i = 0; i < copied; ++i) {
    const SubMesh& from = Sub(source, i);
    SubMesh& to = Sub(clone, i);
    to.first_vertex = uint16_t(from.first_vertex);
    to.first_index = uint16_t(from.first_index);
    to.vertex_count = uint16_t(from.vertex_count);
    to.primitive_count = uint16_t(from.primitive_count);
    to.primitive_type = from.primitive_type;
    to.object_slot = from.object_slot;
    // A plain copy of the address would leave the shared blob one reference short, and it would be
    // freed while one of the two still points at it.
    SubMeshBlobAssign(SubMeshAddress(clone, i), from.blob);
  }
  // A source without sub-meshes has no first type to give: the new ones stay triangle lists.
  if (Resource(source).sub_mesh_count != 0) {
    // With a source of 3 sub-meshes and count 5, entries 0 to 2 are copied and 3 and 4 get only
    // the type; their ranges and blobs stay 0.
    for (uint32_t i = copied; i < count; ++i) Sub(clone, i).primitive_type = Sub(source, 0).primitive_type;
  }
  const MeshResource& s = Resource(source);
  // For a source without a vertex buffer both records are 0, the setter returns early and the
  // clone's vertex count stays 0.
  MeshVertexBufferAssign(clone, s.vertex_buffer, s.vertex_count);
  MeshResourceSetIndexBuffer(clone, s.index_buffer);
  MeshResource& c = Resource(clone);
  c.low_x = float(s.low_x);
  c.low_y = float(s.low_y);
  c.low_z = float(s.low_z);
  c.high_x = float(s.high_x);
  c.high_y = float(s.high_y);
  c.high_z = float(s.high_z);
  c.extra_word = uint32_t(s.extra_word);
  c.vertex_stride = s.vertex_stride;
  c.vertex_format = s.vertex_format;
  c.flags = uint32_t(s.flags);
  MeshResourceSetTextureHolder(clone, s.stream_set);
  // Without the flag the clone keeps the kNoAuxByte it was created with.
  if ((c.flags & MeshResourceFlags::kStreamSet) != 0) c.aux_byte = s.aux_byte;
  return clone;
}

uint32_t MeshResourceClone(uint32_t source) { return MeshResourceCloneSized(source, Resource(source).sub_mesh_count); }

uint32_t MeshVertexBufferCreate(uint32_t byte_length) {
  return render::VertexBufferRecordCreate(byte_length, render::kGpuBufferFlagDynamic);
}

uint32_t MeshIndexBufferCreate(uint32_t index_count) {
  return render::IndexBufferRecordCreate(index_count, render::kGpuBufferFlagDynamic);
}

void MeshVertexBufferAssign(uint32_t resource, uint32_t record, uint16_t vertex_count) {
  MeshResource& r = Resource(resource);
  const uint32_t old = r.vertex_buffer;
  if (old == record) return;
  // The new one is counted first, so that a record shared with the old holder survives.
  AddReference(record);
  Resource(resource).vertex_buffer = record;
  Resource(resource).vertex_count = vertex_count;
  render::VertexBufferRecordRelease(old);
}

void SubMeshBlobRelease(uint32_t blob) {
  if (blob == 0) return;
  uint8_t& count = GuestRef<SubMeshBlob>(blob).ref_count;
  // Taking one from 0 would wrap the 8-bit count to 255 and keep the block alive with no holder.
  if (count == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "SubMeshBlobRelease: blob {:#010x} holds no reference", blob);
    return;
  }
  count = uint8_t(count - 1);
  if (count == 0) core::HeapFreeLocked(blob);
}

void SubMeshBlobAssign(uint32_t sub_mesh, uint32_t blob) {
  const uint32_t old = GuestRef<SubMesh>(sub_mesh).blob;
  if (old == blob) return;
  // Releasing first is possible because the equal case has already returned: the blob freed here
  // can't be the one about to be stored.
  SubMeshBlobRelease(old);
  GuestRef<SubMesh>(sub_mesh).blob = blob;
  if (blob == 0) return;
  uint8_t& count = GuestRef<SubMeshBlob>(blob).ref_count;
  count = uint8_t(count + 1);
}

// The strips' constant term stays at zero primitives: an empty line strip gives 1 and an empty
// triangle strip 2, while 4 strip triangles give 6.
uint32_t PrimitiveIndexCount(uint32_t sub_mesh) {
  const SubMesh& s = GuestRef<SubMesh>(sub_mesh);
  const uint32_t n = s.primitive_count;
  switch (s.primitive_type) {
    case PrimitiveType::kPointList:
      return n;
    case PrimitiveType::kLineList:
      return 2 * n;
    case PrimitiveType::kLineStrip:
      return n + 1;
    case PrimitiveType::kTriangleList:
      return 3 * n;
    case PrimitiveType::kTriangleStrip:
      return n + 2;
    default:  // fans and unknown types
      return 0;
  }
}

}  // namespace tarn::scene
