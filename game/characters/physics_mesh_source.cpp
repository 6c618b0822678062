/*
 * Shrinks a mesh source's triangle table in place of the field, from 8 bytes to 2 per triangle.
 */
#include "game/characters/physics_mesh_source.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"

namespace tarn::characters {

using core::GuestRef;

// Call once per source: afterwards the field points at 2-byte items, which a second call would
// read as 8-byte entries.
void MeshSourceReduceTriangles(uint32_t source) {
  PhysicsMeshSource& s = GuestRef<PhysicsMeshSource>(source);
  const uint32_t entries = s.triangles;
  if (entries == 0) return;
  const uint32_t n = s.triangle_count;
  const uint32_t table = core::NewLocked(n != 0 ? 2 * n : 2);
  if (table == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "MeshSourceReduceTriangles: no room for {} surface indices", n);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) {
    GuestRef<orvix::be<uint16_t>>(table + 2 * i) = GuestRef<MeshTriangleEntry>(entries + 8 * i).surface;
  }
  core::HeapFreeLocked(entries);
  GuestRef<PhysicsMeshSource>(source).triangles = table;
}

}  // namespace tarn::characters
