/*
 * Lends a group's mesh set, transform and bounds to one member object and later takes them back.
 * GroupProxyBegin saves the object's own references in the group, with ref_b naming the object,
 * and GroupProxyEnd restores from there. The group has room for one set, so a second begin without
 * an end between would save the lent references over the real ones.
 */
#include "game/scene/shadows/group_proxy.h"

#include <cstddef>

#include "game/core/guest_ref.h"
#include "game/render/scene_record.h"
#include "game/scene/meshgroups/mesh_group.h"

namespace tarn::scene {

using core::GuestRef;
using render::RenderObject;
using render::CasterFlags;
using render::CasterMarks;

uint32_t GroupProxyBegin(uint32_t group, uint32_t object) {
  MeshGroup& g = GuestRef<MeshGroup>(group);
  const uint8_t state = g.flags;
  g.flags = uint8_t(state | MeshGroupFlags::kProxyActive);
  if ((state & MeshGroupFlags::kNoProxy) != 0) return g.ref_b;
  RenderObject& o = GuestRef<RenderObject>(object);
  g.ref_b = object;
  g.mesh_set_b = o.mesh_set;
  o.mesh_set = g.mesh_set;
  g.ref_c = o.transform;
  const uint32_t matrix = group + offsetof(MeshGroup, transform);
  // A position-only object's transform refers to a bare position, so it gets the address of the
  // matrix's translation row instead of the matrix start.
  o.transform = (o.flags & CasterFlags::kPositionOnly) != 0 ? matrix + offsetof(math::Matrix44, m[3][0]) : matrix;
  // The parked flag is lifted while the object is the proxy and remembered as a mark, so that the
  // end parks again only an object that was parked before.
  if ((o.flags & CasterFlags::kParked) != 0) {
    o.flags = o.flags & ~CasterFlags::kParked;
    o.flags2 = uint16_t(o.flags2 | CasterMarks::kParkedMark);
  }
  g.ref_a = o.bounds;
  o.bounds = group + offsetof(MeshGroup, bounds);
  return g.ref_b;
}

void GroupProxyEnd(uint32_t group) {
  MeshGroup& g = GuestRef<MeshGroup>(group);
  const uint8_t state = g.flags;
  g.flags = uint8_t(state & ~MeshGroupFlags::kProxyActive);
  // The active flag is already cleared here, also for groups that take no proxy. ref_b is left set
  // afterwards and still names the last proxy.
  if ((state & MeshGroupFlags::kNoProxy) != 0 || g.ref_b == 0) return;
  RenderObject& p = GuestRef<RenderObject>(g.ref_b);
  if ((p.flags2 & CasterMarks::kParkedMark) != 0) {
    p.flags2 = uint16_t(p.flags2 & ~CasterMarks::kParkedMark);
    p.flags = p.flags | CasterFlags::kParked;
  }
  p.mesh_set = g.mesh_set_b;
  p.transform = g.ref_c;
  p.bounds = g.ref_a;
}

}  // namespace tarn::scene
