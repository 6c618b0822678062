#include "game/scene/shadows/group_proxy.h"

#include <cstddef>

#include "game/core/guest_ref.h"
#include "game/render/scene_record.h"

namespace tarn::scene {

using core::GuestRef;
using render::ObjectGroup;
using render::ObjectGroupState;
using render::SceneObject;
using render::SceneObjectFlags;
using render::SceneObjectMarks;

uint32_t GroupProxyBegin(uint32_t group, uint32_t object) {
  ObjectGroup& g = GuestRef<ObjectGroup>(group);
  const uint8_t state = g.state;
  g.state = uint8_t(state | ObjectGroupState::kProxyActive);
  if ((state & ObjectGroupState::kNoProxy) != 0) return g.proxy;
  SceneObject& o = GuestRef<SceneObject>(object);
  g.proxy = object;
  g.saved_model = o.model;
  o.model = g.model;
  g.saved_transform = o.transform;
  const uint32_t matrix = group + offsetof(ObjectGroup, matrix);
  o.transform = (o.flags & SceneObjectFlags::kPositionOnly) != 0 ? matrix + offsetof(math::Matrix44, m[3][0]) : matrix;
  if ((o.flags & SceneObjectFlags::kParked) != 0) {
    o.flags = o.flags & ~SceneObjectFlags::kParked;
    o.marks = uint16_t(o.marks | SceneObjectMarks::kParkedMark);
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
  SceneObject& p = GuestRef<SceneObject>(g.proxy);
  if ((p.marks & SceneObjectMarks::kParkedMark) != 0) {
    p.marks = uint16_t(p.marks & ~SceneObjectMarks::kParkedMark);
    p.flags = p.flags | SceneObjectFlags::kParked;
  }
  p.model = g.saved_model;
  p.transform = g.saved_transform;
  p.bounds = g.saved_bounds;
}

}  // namespace tarn::scene
