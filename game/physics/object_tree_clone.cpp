#include "game/physics/object_tree_clone.h"

#include <algorithm>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/object_transform.h"
#include "game/math/types.h"
#include "game/objects/child_table_sync.h"
#include "game/objects/game_object.h"
#include "game/objects/object_alloc.h"
#include "game/objects/object_clone.h"
#include "game/objects/object_release.h"
#include "game/objects/object_services.h"
#include "orvix/console/memory_routines.h"

namespace tarn::physics {

namespace {

using objects::GameObject;
using Bits = objects::ObjectTypeBits;
using State = objects::ObjectStateBits;

GameObject& Object(uint32_t object) { return core::GuestRef<GameObject>(object); }

// The object's child table, or 0 when its type word names none.
uint32_t ChildTableOf(uint32_t object) {
  const GameObject& o = Object(object);
  if (!(o.type & Bits::kChildTable) || o.ext == 0) return 0;
  return core::GuestRef<objects::ObjectExtension>(o.ext).child_table;
}

orvix::be<uint32_t>& ChildSlot(uint32_t table, uint32_t i) {
  return core::GuestRef<orvix::be<uint32_t>>(objects::ObjectChildAddress(table, i));
}

uint32_t FixedSlots(uint32_t table) { return core::GuestRef<objects::ObjectChildTable>(table).count; }

void MarkCreated(uint32_t object) { objects::SetObjectFlags(object, Object(object).state | State::kCreated); }

bool MatrixForm(uint32_t object) {
  const GameObject& o = Object(object);
  return (o.type & Bits::kFullTransform) != 0 && o.transform != 0;
}

// A copy of the child in slot i of the source table, stored in the copy's table in its place.
void CloneChild(uint32_t table, uint32_t source_table, uint32_t i, uint32_t offset) {
  const uint32_t child = ChildSlot(source_table, i);
  if (child == 0) return;
  const uint32_t copy = objects::GameObjectRebuildComponents(child, 1);
  if (copy == 0) return;
  MarkCreated(copy);
  Object(copy).count = uint16_t(Object(copy).count + 1);
  if (const uint32_t held = ChildSlot(table, i); held != 0) objects::GameObjectRelease(held, 0);
  ChildSlot(table, i) = copy;
  if (MatrixForm(child) && MatrixForm(copy)) {
    orvix::console::GuestMemcpy(Object(copy).transform, Object(child).transform, objects::kTransformMatrixBytes);
  }
  if (offset != 0) {
    math::ObjectTranslate(copy, offset);
    objects::ObjectStoreTransform(copy);
  }
}

}  // namespace

uint32_t GameObjectCloneTree(uint32_t object, uint32_t position) {
  const uint32_t copy = objects::GameObjectRebuildComponents(object, 1);
  if (copy == 0) return 0;
  MarkCreated(copy);
  bridge::GuestStackFrame frame;
  auto offset = frame.Local<math::Vec3>();
  if (position != 0) {
    // Children move by the root's shift, so a tree keeps its shape wherever its root stood; an
    // object without a transform stands at the origin.
    const math::Vec3f from =
        Object(object).transform != 0 ? math::Load(core::GuestRef<math::Vec3>(math::ObjectPositionPtr(object)))
                                      : math::Vec3f{0.0f, 0.0f, 0.0f};
    const math::Vec3f to = math::Load(core::GuestRef<math::Vec3>(position));
    math::Store(*offset, {to.x - from.x, to.y - from.y, to.z - from.z});
  }
  const uint32_t table = ChildTableOf(copy);
  const uint32_t source_table = ChildTableOf(object);
  if (table != 0 && source_table != 0) {
    // The copy's table names the source's children; each is replaced by a copy of its own. A
    // source table shorter than the copy's has no more slots to read.
    const uint32_t fixed = std::min(FixedSlots(table), FixedSlots(source_table));
    for (uint32_t i = 0; i < fixed; ++i) CloneChild(table, source_table, i, position != 0 ? offset.address() : 0);
    objects::ChildTableSyncComponents(copy, source_table);
  }
  if (position != 0) {
    math::ObjectSetPosition(copy, position);
    objects::ObjectStoreTransform(copy);
  }
  return copy;
}

}  // namespace tarn::physics
