/*
 * Merges the meshes of a group into one new mesh resource placed around the members' mean
 * position. MeshGeometryAssemble checks the members and sums their sizes, clones the first one as
 * a template, lets the vertex pass fill a new vertex buffer and then builds the indices. The two
 * passes share the slots table, which holds the merged first vertex of each source sub-mesh, so
 * both must visit the sources in the same order. A bucketed merge makes one sub-mesh per object of
 * the group, a plain one joins the sub-meshes of equal number.
 */
#include "game/scene/meshgroups/mesh_geometry.h"

#include <functional>
#include <vector>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/resource_registry.h"
#include "game/math/aabb.h"
#include "game/render/gpu_buffer.h"
#include "game/render/resources/buffer_records.h"
#include "game/scene/meshgroups/mesh_group.h"
#include "game/scene/meshgroups/mesh_positions_quantize.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "game/scene/meshgroups/mesh_resource_build.h"
#include "game/scene/meshgroups/mesh_resource_lifetime.h"
#include "game/scene/meshgroups/mesh_vertices_process.h"
#include "orvix/console/graphics.h"

namespace tarn::scene {

using core::GuestRef;

namespace {

constexpr uint32_t kIndexSize = 2;
constexpr float kOne = 1.0f;

MeshResource& Resource(uint32_t resource) { return GuestRef<MeshResource>(resource); }
SubMesh& Sub(uint32_t resource, uint32_t i) { return GuestRef<SubMesh>(SubMeshAddress(resource, i)); }
const MeshBuildItem& Item(uint32_t items, uint32_t i) {
  return GuestRef<MeshBuildItem>(items + i * uint32_t(sizeof(MeshBuildItem)));
}
uint32_t ItemAddress(uint32_t items, uint32_t i) { return items + i * uint32_t(sizeof(MeshBuildItem)); }
const render::GpuBufferRecord& Record(uint32_t record) { return GuestRef<render::GpuBufferRecord>(record); }

// Translates a sub-mesh's object slot into the group's object number through the member's byte
// table, and that number is the bucket it joins. With bytes {2, 0}, a sub-mesh of slot 1 goes into
// bucket 0.
uint8_t IndexByte(const MeshBuildItem& item, const SubMesh& e) {
  return GuestRef<uint8_t>(item.index_bytes + e.object_slot);
}

// The totals the merge is sized by.
struct Totals {
  // 64 bits wide, so that the sums of many members cannot wrap round before they are compared with
  // the merge limits.
  uint64_t vertices = 0, indices = 0;
  uint32_t sub_meshes = 0;
};

// A resource nothing holds yet: what it holds given up, its block freed.
void Discard(uint32_t resource) {
  MeshResourceDestroy(resource);
  core::HeapFreeLocked(resource);
}
// A buffer record nothing holds yet.
void DiscardVertexRecord(uint32_t record) {
  // The release gives back one reference, and a new record has none; adding one first lets the
  // release bring the count to zero and free the record.
  core::RefCounted16Add(record);
  render::VertexBufferRecordRelease(record);
}
void DiscardIndexRecord(uint32_t record) {
  core::RefCounted16Add(record);
  render::IndexBufferRecordRelease(record);
}

bool IndicesInRange(uint32_t source, uint32_t i) {
  const MeshResource& r = Resource(source);
  const uint32_t record = r.index_buffer;
  if (record == 0 || Record(record).resource == 0u) {
    ORVIX_LOG_ERROR(core::CoreLog(), "mesh merge: member mesh {:#010x} has no index buffer", source);
    return false;
  }
  const SubMesh& e = Sub(source, i);
  // Worked out in 64 bits and compared in bytes: 20 indices from index 30 on end at 50 × 2 = 100,
  // so the buffer must hold at least 100 bytes.
  const uint64_t end = (uint64_t(e.first_index) + PrimitiveIndexCount(SubMeshAddress(source, i))) * kIndexSize;
  if (end > Record(record).size) {
    ORVIX_LOG_ERROR(core::CoreLog(),
                    "mesh merge: sub-mesh {} of mesh {:#010x} (indices from {}) leaves its index buffer", i, source,
                    uint32_t(e.first_index));
    return false;
  }
  return true;
}

// Every member's ranges and layout checked against the first's, and the totals summed.
bool MembersUsable(uint32_t items, uint32_t n, bool plain, Totals& t) {
  const uint32_t r0 = Item(items, 0).resource;
  const MeshResource& first = Resource(r0);
  const MergeVertexLayout layout = MergeVertexLayoutOf(first.flags, first.vertex_format);
  const uint32_t stride = first.vertex_stride;
  // The vertex pass writes by the layout while the new buffer is sized by the stride, so the two
  // have to agree.
  if (MergeVertexLayoutSize(layout) != stride) {
    ORVIX_LOG_ERROR(core::CoreLog(), "mesh merge: mesh {:#010x} of format {} has {}-byte vertices, the merge writes {}",
                    r0, first.vertex_format, stride, MergeVertexLayoutSize(layout));
    return false;
  }
  // The first member decides for the whole group: if it has an index buffer, each member with
  // sub-meshes needs one too; if it has none, the members' index ranges are not checked.
  const bool indexed = first.index_buffer != 0u;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t source = Item(items, i).resource;
    const bool readable =
        source != 0 && MeshBuildItemVerticesInRange(ItemAddress(items, i), first.vertex_format, layout, stride);
    if (!readable) return false;
    const MeshResource& r = Resource(source);
    // A plain merge pairs sub-meshes by number, so a member with more or fewer of them has no
    // partner for some.
    if (plain && r.sub_mesh_count != first.sub_mesh_count) {
      ORVIX_LOG_ERROR(core::CoreLog(), "mesh merge: member mesh {:#010x} has {} sub-meshes, the first one {}", source,
                      r.sub_mesh_count, first.sub_mesh_count);
      return false;
    }
    for (uint32_t e = 0; e < r.sub_mesh_count; ++e) {
      if (indexed && !IndicesInRange(source, e)) return false;
      // Summed per sub-mesh, so a vertex range that two sub-meshes share counts twice.
      t.vertices += Sub(source, e).vertex_count;
      t.indices += PrimitiveIndexCount(SubMeshAddress(source, e));
      t.sub_meshes += 1;
    }
  }
  return true;
}

// The source sub-meshes of one merged sub-mesh, in slot order: calls take(item, sub-mesh, slot).
using SourceVisitor = std::function<void(uint32_t item, uint32_t sub_mesh, uint16_t slot)>;

// Fills sub-mesh s's first index and primitive count from its sources; with an index buffer their
// indices are copied, rebased, from the index cursor on.
struct IndexFill {
  uint32_t resource;
  uint32_t items;
  uint32_t out;  // locked new index buffer, 0 without one
  uint32_t cursor = 0;
  // The number of indices the new buffer was made for; a copy that would pass it is refused.
  uint32_t limit;
  // Stays set once a copy was refused. The remaining sources are still visited, and BuildIndices
  // gives up the buffer at the end.
  bool failed = false;

  void Take(uint32_t merged_sub, uint32_t item, uint32_t e, uint16_t slot) {
    const uint32_t source = Item(items, item).resource;
    const SubMesh& from = Sub(source, e);
    SubMesh& to = Sub(resource, merged_sub);
    // Added before the test for an index buffer, because a merge without indices needs the
    // primitive counts too.
    to.primitive_count = uint16_t(to.primitive_count + from.primitive_count);
    if (out == 0) return;
    const uint32_t count = PrimitiveIndexCount(SubMeshAddress(source, e));
    if (count == 0) return;
    if (cursor + count > limit) {
      failed = true;
      return;
    }
    const uint32_t buffer = Record(Resource(source).index_buffer).resource;
    // Locked for this one copy and unlocked before the next source, so members that share an index
    // buffer never lock it twice at once.
    const uint32_t in = orvix::console::GpuIndexBufferLock(buffer, 0, 0, 0);
    if (in == 0) {
      failed = true;
      return;
    }
    // Moves indices from the source's first vertex to the merged one, in 16-bit arithmetic that
    // may wrap. From first vertex 100 to slot 250 the rebase is 150, and index 103 becomes 253. To
    // slot 20 it is 65456, and 103 + 65456 wraps to 23.
    const uint16_t rebase = uint16_t(slot - uint16_t(from.first_vertex));
    for (uint32_t j = 0; j < count; ++j) {
      const uint16_t index = GuestRef<orvix::be<uint16_t>>(in + (uint32_t(from.first_index) + j) * kIndexSize);
      GuestRef<orvix::be<uint16_t>>(out + (cursor + j) * kIndexSize) = uint16_t(index + rebase);
    }
    orvix::console::GpuIndexBufferUnlock(buffer);
    cursor += count;
  }
};

bool BuildIndices(uint32_t resource, uint32_t items, uint32_t index_count, uint32_t merged_count,
                  const std::function<void(uint32_t merged_sub, const SourceVisitor&)>& sources) {
  // At this point index_buffer is still what the clone took from the first member; it tells
  // whether the merge is indexed and is replaced only on success.
  const bool indexed = Resource(resource).index_buffer != 0u;
  uint32_t record = 0, buffer = 0, out = 0;
  if (indexed) {
    record = MeshIndexBufferCreate(index_count);
    buffer = record != 0 ? uint32_t(Record(record).resource) : 0u;
    out = buffer != 0 ? orvix::console::GpuIndexBufferLock(buffer, 0, 0, 0) : 0u;
    if (out == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "mesh merge: no index buffer of {} indices", index_count);
      if (record != 0) DiscardIndexRecord(record);
      return false;
    }
  }
  IndexFill fill{resource, items, out, 0, index_count};
  for (uint32_t s = 0; s < merged_count; ++s) {
    SubMesh& to = Sub(resource, s);
    // The cursor stands behind the indices of the earlier sub-meshes, so each merged sub-mesh gets
    // one unbroken run.
    to.first_index = uint16_t(indexed ? fill.cursor : 0u);
    to.primitive_count = 0;
    sources(s, [&](uint32_t item, uint32_t e, uint16_t slot) { fill.Take(s, item, e, slot); });
  }
  if (!indexed) return true;
  // Unlocked before the failure test, so that the buffer is not locked any more when its record is
  // discarded.
  orvix::console::GpuIndexBufferUnlock(buffer);
  if (fill.failed) {
    ORVIX_LOG_ERROR(core::CoreLog(), "mesh merge: the members' indices could not be copied into {:#010x}", resource);
    DiscardIndexRecord(record);
    return false;
  }
  // From here on the record goes with the resource; until then each failing path has to discard it
  // itself.
  MeshResourceSetIndexBuffer(resource, record);
  return true;
}

// The vertex pass over every merged sub-mesh; false when a source sub-mesh was left out.
bool ProcessVertices(uint32_t resource, uint32_t items, uint32_t n, uint32_t merged_count, bool bucketed,
                     const math::Vec3f& centre, std::vector<uint16_t>& slots, VertexCursor& cursor,
                     uint32_t expected_slots) {
  for (uint32_t s = 0; s < merged_count; ++s) {
    SubMesh& to = Sub(resource, s);
    // In a bucketed merge, sub-mesh s draws with object s of the group. In a plain merge the slot
    // copied from the first member stays.
    if (bucketed) to.object_slot = uint8_t(s);
    to.first_vertex = cursor.vertex_base;
    to.vertex_count = 0;
    // All members are visited for one merged sub-mesh before the next begins, which keeps its
    // vertices together in a single range.
    for (uint32_t i = 0; i < n; ++i) {
      VertexJob job{resource, ItemAddress(items, i), centre, slots};
      MeshVerticesProcess(job, cursor, uint8_t(s), bucketed ? 1 : 0);
      Sub(resource, s).vertex_count = uint16_t(Sub(resource, s).vertex_count + cursor.written);
    }
  }
  // A source that was left out would shift the later entries of the slots table, and the index
  // pass would rebase with the wrong ones.
  if (cursor.slot_count != expected_slots) {
    ORVIX_LOG_ERROR(core::CoreLog(), "mesh merge: {} of {} sub-meshes placed in {:#010x}", cursor.slot_count,
                    expected_slots, resource);
    return false;
  }
  return true;
}

}  // namespace

// Returns 0 when the group cannot be merged, and otherwise a resource that nothing holds yet, for
// the caller to take. The descriptor's centre is written before the members are checked, so it may
// change even when 0 is returned; result_size is set on success only. Scratch memory is required
// when the first member is quantised.
uint32_t MeshGeometryAssemble(uint32_t desc, uint32_t items, uint32_t scratch) {
  MeshBuildDesc& d = GuestRef<MeshBuildDesc>(desc);
  const uint32_t n = d.member_count;
  if (n == 0) return 0;
  const uint32_t r0 = Item(items, 0).resource;
  if (r0 == 0) return 0;
  const MeshResource& first = Resource(r0);
  if (first.stream_set != 0u || first.vertex_buffer == 0u) return 0;
  const bool bucketed = (d.indexed & 1) != 0;
  const uint32_t buckets = bucketed ? d.object_count : first.sub_mesh_count;
  if (bucketed && buckets == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "mesh merge: a group of {} members names no object", n);
    return 0;
  }

  // The translation is row 3 of each member's transform. Members at x 10, 20 and 60 sum to 90, and
  // multiplying by 1/3 gives a centre at about x 30.
  math::Vec3f centre{0.0f, 0.0f, 0.0f};
  for (uint32_t i = 0; i < n; ++i) {
    const math::Matrix44& m = Item(items, i).transform;
    centre = {centre.x + m.m[3][0], centre.y + m.m[3][1], centre.z + m.m[3][2]};
  }
  const float mean = kOne / float(n);
  centre = {centre.x * mean, centre.y * mean, centre.z * mean};
  math::Store(d.centre, centre);

  Totals t;
  if (!MembersUsable(items, n, !bucketed, t)) return 0;
  const bool indexed = first.index_buffer != 0u;
  // Tested on the 64-bit sums, before they are narrowed below. A group whose first member has an
  // index buffer but whose sub-meshes name no indices is refused as well.
  if (t.vertices == 0 || t.vertices > kMergedVertexLimit || t.indices > kMergedIndexLimit ||
      (t.indices == 0 && indexed)) {
    ORVIX_LOG_INFO(core::CoreLog(), "mesh merge: {} vertices and {} indices cannot be merged", t.vertices, t.indices);
    return 0;
  }
  const uint32_t vertices = uint32_t(t.vertices), indices = uint32_t(t.indices);
  const bool quantised = (first.flags & MeshResourceFlags::kQuantised) != 0;
  if (quantised && scratch == 0) return 0;

  // The clone supplies the layout, flags and sub-mesh records. The bucketed one is sized to the
  // number of objects, which may differ from the first member's sub-mesh count.
  const uint32_t merged = bucketed ? MeshResourceCloneSized(r0, uint8_t(buckets)) : MeshResourceClone(r0);
  if (merged == 0) return 0;
  // The clone brings the box of the first member along, which must not count towards the box of
  // the merged mesh.
  math::AabbSetEmpty(&GuestRef<math::Aabb>(merged + offsetof(MeshResource, low_x)));
  const uint32_t stride = Resource(merged).vertex_stride;
  const uint32_t record = MeshVertexBufferCreate(vertices * stride);
  const uint32_t buffer = record != 0 ? uint32_t(Record(record).resource) : 0u;
  const uint32_t locked = buffer != 0 ? orvix::console::GpuVertexBufferLock(buffer, 0, 0, 0) : 0u;
  if (locked == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "mesh merge: no vertex buffer of {} bytes", vertices * stride);
    if (record != 0) DiscardVertexRecord(record);
    Discard(merged);
    return 0;
  }

  std::vector<uint16_t> slots(t.sub_meshes);
  // Quantised positions go to the scratch memory first; without quantisation the cursor gets 0
  // there.
  VertexCursor cursor{quantised ? scratch : 0u, locked, 0, 0, 0};
  // In a plain merge the members have equal sub-mesh counts, so this is the size of the slots
  // table as well: 3 members of 2 sub-meshes give 6.
  const uint32_t expected_slots = bucketed ? t.sub_meshes : buckets * n;
  const bool placed = ProcessVertices(merged, items, n, buckets, bucketed, centre, slots, cursor, expected_slots);
  // Runs after all members are placed and while the vertex buffer is still locked, since it writes
  // through that lock.
  if (placed && quantised) MeshPositionsQuantize(merged, scratch, cursor.scratch, locked, stride);
  orvix::console::GpuVertexBufferUnlock(buffer);
  // Assigned even when the pass failed, so that the record goes with the resource.
  MeshVertexBufferAssign(merged, record, uint16_t(vertices));
  // The index pass reads the slots table, so it is skipped when the vertex pass failed.
  const bool built = placed && (bucketed ? MeshIndicesBuildBucketed(merged, items, slots, indices, n, buckets)
                                         : MeshIndicesBuildPlain(merged, items, slots, indices, n));
  if (!built) {
    Discard(merged);
    return 0;
  }
  // 1000 vertices of 32 bytes with 3000 indices come to 32000 + 6000 = 38000 bytes.
  d.result_size = vertices * stride + (Resource(merged).index_buffer != 0u ? indices * kIndexSize : 0u);
  return merged;
}

bool MeshIndicesBuildBucketed(uint32_t resource, uint32_t items, std::span<const uint16_t> slots, uint32_t index_count,
                              uint32_t item_count, uint32_t bucket_count) {
  // Runs on across the merged sub-meshes: if bucket 0 takes two sources, bucket 1 begins with
  // slots[2]. The order by bucket, member and sub-mesh has to match that of the vertex pass.
  uint32_t next = 0;
  return BuildIndices(resource, items, index_count, bucket_count, [&](uint32_t s, const SourceVisitor& take) {
    for (uint32_t i = 0; i < item_count; ++i) {
      const MeshBuildItem& item = Item(items, i);
      const uint32_t source = item.resource;
      for (uint32_t e = 0; e < Resource(source).sub_mesh_count; ++e) {
        // The entry is used up only by a sub-mesh of this bucket; the second test keeps the read
        // inside the table.
        if (IndexByte(item, Sub(source, e)) != s || next >= slots.size()) continue;
        take(i, e, slots[next++]);
      }
    }
  });
}

bool MeshIndicesBuildPlain(uint32_t resource, uint32_t items, std::span<const uint16_t> slots, uint32_t index_count,
                           uint32_t item_count) {
  return BuildIndices(resource, items, index_count, Resource(resource).sub_mesh_count,
                      [&](uint32_t t, const SourceVisitor& take) {
                        for (uint32_t i = 0; i < item_count; ++i) {
                          // The table holds one row per merged sub-mesh and one column per member:
                          // with 3 members, sub-mesh 1 of member 2 is at 1 × 3 + 2 = 5.
                          const uint32_t slot = t * item_count + i;
                          const bool has = t < Resource(Item(items, i).resource).sub_mesh_count;
                          if (has && slot < slots.size()) take(i, t, slots[slot]);
                        }
                      });
}

}  // namespace tarn::scene
