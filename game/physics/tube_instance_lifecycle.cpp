// A tube instance's arrays and mesh: made from counts, taken away, and relocated by the collector.
#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/physics/physics_log.h"
#include "game/physics/slot_table.h"
#include "game/physics/tube_instance.h"
#include "game/render/mesh_set.h"
#include "game/render/render_object.h"
#include "game/scene/meshgroups/mesh_resource_lifetime.h"

namespace tarn::physics {

using core::GuestRef;

namespace {

constexpr uint8_t kResetSources = 2;
constexpr uint8_t kResetLinksPerPoint = 2;

// The point count of the counts, or 0 when it does not fit the record's byte or is empty.
uint32_t PointCountOf(uint32_t instance, uint8_t strand_count, uint8_t points_per_strand) {
  const uint32_t n = uint32_t(strand_count) * points_per_strand;
  if (n != 0 && n <= kTubeMaxPoints) return n;
  ORVIX_LOG_WARN(PhysicsLog(), "tube instance {:08X}: {} strands of {} points is no point count; nothing built",
                 instance, strand_count, points_per_strand);
  return 0;
}

uint32_t NewCleared(uint32_t bytes) { return core::NewLockedZeroed(bytes); }

// Ids not yet handed out read as none, so that every walk of the list can skip them.
uint32_t NewIdList(uint8_t id_count) {
  if (id_count == 0) return 0;
  const uint32_t list = core::NewLocked(id_count * uint32_t(sizeof(be<uint16_t>)));
  if (list == 0) return 0;
  be<uint16_t>* ids = &GuestRef<be<uint16_t>>(list);
  std::fill(ids, ids + id_count, be<uint16_t>(kTubeNoChain));
  return list;
}

// The arrays for the counts the instance records, cleared, and the period's timing; then the mesh.
void AllocateArrays(uint32_t instance, uint32_t render_object, uint32_t n, uint8_t sources, uint8_t links) {
  TubeInstance& t = GuestRef<TubeInstance>(instance);
  t.point_count = uint8_t(n);
  t.points = NewCleared(n * uint32_t(sizeof(TubePoint)));
  t.force_sources = NewCleared(sources * uint32_t(sizeof(TubeForceSource)));
  t.point_flags = NewCleared(n);
  t.links = NewCleared(n * links * uint32_t(sizeof(TubeLink)));
  t.chain_ids = NewIdList(t.id_count);
  t.time_accumulator = kTubeRestValue;
  t.period = kTubePeriodStart;
  TubeMeshBuild(instance, render_object);
}

uint8_t BufferFlagsWith(uint8_t old, uint8_t links_per_point) {
  return uint8_t(((links_per_point & TubeBufferFlags::kLinkMask) << TubeBufferFlags::kLinkShift) |
                 (old & TubeBufferFlags::kKeptMask));
}

}  // namespace

void TubeInstanceCreate(uint32_t instance, uint32_t render_object, uint8_t strand_count, uint8_t points_per_strand,
                        uint8_t force_source_count, uint8_t links_per_point, uint8_t id_count) {
  TubeInstance& t = GuestRef<TubeInstance>(instance);
  const uint32_t n = PointCountOf(instance, strand_count, points_per_strand);
  if (n == 0) return;
  t.strand_count = strand_count;
  t.points_per_strand = points_per_strand;
  t.velocity_retention = kTubeUnitValue;
  t.id_count = id_count;
  t.solver_setup = uint8_t(TubeSolverSetup::kOnePass | (force_source_count & TubeSolverSetup::kSourceMask));
  t.buffer_flags = BufferFlagsWith(t.buffer_flags, links_per_point);
  AllocateArrays(instance, render_object, n, force_source_count, links_per_point);
}

void TubeInstanceReset(uint32_t instance, uint8_t id_count) {
  InstanceDataRelease(instance);
  TubeInstance& t = GuestRef<TubeInstance>(instance);
  const uint32_t n = PointCountOf(instance, t.strand_count, t.points_per_strand);
  if (n == 0) return;
  t.id_count = id_count;
  t.velocity_retention = kTubeUnitValue;
  t.solver_setup = uint8_t(TubeSolverSetup::kOnePass | kResetSources);
  t.buffer_flags = BufferFlagsWith(t.buffer_flags, kResetLinksPerPoint);
  t.state = 0;
  AllocateArrays(instance, t.render_object, n, kResetSources, kResetLinksPerPoint);
}

void InstanceDataRelease(uint32_t instance) {
  TubeInstance& t = GuestRef<TubeInstance>(instance);
  if (t.point_count == 0) return;
  core::HeapFreeLocked(t.point_flags);
  core::HeapFreeLocked(t.points);
  core::HeapFreeLocked(t.force_sources);
  core::HeapFreeLocked(t.links);
  if (const uint32_t table = *g_slot_table; table != 0 && t.chain_ids != 0) {
    // The count is read again after each chain: a release may reach back into the instance.
    for (uint32_t i = 0; i < t.id_count; ++i) {
      const uint16_t id = GuestRef<be<uint16_t>>(t.chain_ids + i * uint32_t(sizeof(be<uint16_t>)));
      if (id >= kBodyChainCount) continue;
      TubeBodyChainRelease(BodyChainAddress(table, id));
    }
  }
  if (t.chain_ids != 0) core::HeapFreeLocked(t.chain_ids);
  // The driver walks the ids of every used slot: a released one must list none.
  t.chain_ids = 0;
  t.id_count = 0;
  if (t.mesh_resource != 0) scene::MeshResourceRelease(t.mesh_resource);
  if (t.mesh_set != 0) render::MeshSetRelease(t.mesh_set);
  if (t.render_object != 0) {
    render::RenderObject& r = GuestRef<render::RenderObject>(t.render_object);
    r.mesh_set = uint32_t(r.assigned_mesh_set);
  }
  t.point_count = 0;
}

void TubeInstanceRelocate(uint32_t instance) {
  TubeInstance& t = GuestRef<TubeInstance>(instance);
  for (be<uint32_t>* field : {&t.force_sources, &t.links, &t.point_flags, &t.points, &t.chain_ids, &t.owner,
                              &t.render_object, &t.mesh_set, &t.mesh_resource}) {
    core::GcRelocateField(*field);
  }
}

}  // namespace tarn::physics
