#include "game/scene/shadows/group_proxy.h"

#include <cstddef>

#include "game/core/guest_ref.h"
#include "game/render/scene_record.h"

namespace tarn::scene {

using core::GuestRef;
using render::ObjectGroup;
using render::ObjectGroupState;
using render::RenderObject;
using render::CasterFlags;
using render::CasterMarks;

uint32_t GroupProxyBegin(uint32_t group, uint32_t object) {
  ObjectGroup& g = GuestRef<ObjectGroup>(group);
  const uint8_t state = g.state;
  g.state = uint8_t(state | ObjectGroupState::kProxyActive);
  if ((state & ObjectGroupState::kNoProxy) != 0) return g.proxy;
  RenderObject& o = GuestRef<RenderObject>(object);
  g.proxy = object;
  g.saved_model = o.mesh_set;
  o.mesh_set = g.model;
  g.saved_transform = o.transform;
  const uint32_t matrix = group + offsetof(ObjectGroup, matrix);
  o.transform = (o.flags & CasterFlags::kPositionOnly) != 0 ? matrix + offsetof(math::Matrix44, m[3][0]) : matrix;
  if ((o.flags & CasterFlags::kParked) != 0) {
    o.flags = o.flags & ~CasterFlags::kParked;
    o.flags2 = uint16_t(o.flags2 | CasterMarks::kParkedMark);
  }
  g.saved_bounds = o.bounds;
  o.bounds = group + offsetof(ObjectGroup, bounds);
  return g.proxy;
}

void GroupProxyEnd(uint32_t group) {
  ObjectGroup& g = GuestRef<ObjectGroup>(group);
  const uint8_t state = g.state;
  g.state = uint8_t(state & ~ObjectGroupState::kProxyActive);
  if ((state & ObjectGroupState::kNoProxy) != 0 || g.proxy == 0) return;
  RenderObject& p = GuestRef<RenderObject>(g.proxy);
  if ((p.flags2 & CasterMarks::kParkedMark) != 0) {
    p.flags2 = uint16_t(p.flags2 & ~CasterMarks::kParkedMark);
    p.flags = p.flags | CasterFlags::kParked;
  }
  p.mesh_set = g.saved_model;
  p.transform = g.saved_transform;
  p.bounds = g.saved_bounds;
}

}  // namespace tarn::scene
