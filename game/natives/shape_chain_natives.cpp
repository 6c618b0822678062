#include "game/natives/shape_chain_natives.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/shape_manager.h"
#include "game/natives/guest_range.h"
#include "game/natives/vec3_arithmetic_natives.h"
#include "game/objects/game_object.h"
#include "game/objects/object_model.h"
#include "game/physics/body_definitions.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_shape_record.h"
#include "game/physics/physics_shapes.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/render_object.h"
#include "game/render/marks/mark_place.h"
#include "game/render/marks/mark_pool.h"
#include "game/render/marks/mark_projection.h"

namespace tarn::natives {

using core::GuestRef;
using core::ShapeManager;
using core::ShapeNode;

namespace {

uint32_t Manager() { return *core::g_shape_manager_instance; }

// The marks' frame update walks and writes the manager's entries, nodes and quads on its own job,
// inside the device's critical section; a native that changes them (adds, lays, removes, resets)
// holds it for its whole change, so that a pool's growth never moves records under the walk.
class ManagerSection {
 public:
  ManagerSection() : record_(*render::g_device_record_pointer) { render::DeviceCriticalEnter(record_); }
  ~ManagerSection() { render::DeviceCriticalLeave(record_); }
  ManagerSection(const ManagerSection&) = delete;
  ManagerSection& operator=(const ManagerSection&) = delete;

 private:
  uint32_t record_;
};

// The slot record of a body's current variant's shape slots that the mark placement reads, readable
// with everything on the way there.
bool BodyShapeSlotReadable(uint32_t body, uint8_t slot) {
  const auto* b = core::GuestRecordOrNull<const physics::PhysicsBody>(body);
  if (b == nullptr) return false;
  if (b->definition == 0 || b->shape_slots == 0) return true;
  const auto* d = core::GuestRecordOrNull<const physics::BodyDefinition>(b->definition);
  if (d == nullptr) return false;
  if (d->variants == 0 || b->variant >= d->variant_count) return true;
  const auto* v = core::GuestRecordOrNull<const physics::BodyVariant>(
      d->variants + uint32_t(b->variant) * uint32_t(sizeof(physics::BodyVariant)));
  if (v == nullptr) return false;
  if (slot >= v->shape_count) return true;
  if (!GuestReadable(b->shape_slots, 4u * v->shape_count)) return false;
  const uint32_t record = GuestRef<orvix::be<uint32_t>>(b->shape_slots + 4u * slot);
  return record == 0 || GuestReadable(record, sizeof(physics::PhysicsShapeRecord));
}

// What the mark placement reads of a hit's object, readable: the object, its owner render object
// with the transforms the placement turns the hit by, the mesh part a mesh hit names with its
// collision record, and for an object with a physics body its shape slot. A hit without an object
// is the placement's own refusal.
bool MarkHitReadable(uint32_t hit_address) {
  using Bits = objects::ObjectTypeBits;
  const auto* hit = core::GuestRecordOrNull<const render::MarkHit>(hit_address);
  if (hit == nullptr) return false;
  if (hit->object == 0) return true;
  const auto* o = core::GuestRecordOrNull<const objects::GameObject>(hit->object);
  if (o == nullptr) return false;
  if ((o->type & Bits::kRenderObject) == 0 || o->render == 0) return true;
  const uint32_t form = (o->type & Bits::kFullTransform) != 0 ? sizeof(math::Matrix44) : sizeof(math::Vec3);
  if (!GuestReadable(o->transform, form)) return false;
  const auto* r = core::GuestRecordOrNull<const render::RenderObject>(o->render);
  if (r == nullptr) return false;
  const uint32_t owner_form =
      (r->flags & render::RenderObjectFlags::kPositionOnly) != 0 ? sizeof(math::Vec3) : sizeof(math::Matrix44);
  if (r->transform != 0 && !GuestReadable(r->transform, owner_form)) return false;
  if ((hit->flags & render::MarkHitFlags::kShapePrimitive) == 0 && o->owner != 0) {
    const auto* model = core::GuestRecordOrNull<const objects::ObjectModelRecord>(o->owner);
    if (model == nullptr) return false;
    if (model->parts != 0 && hit->part < model->part_count) {
      if (!GuestReadable(model->parts + 4u * hit->part, 4)) return false;
      const uint32_t part = GuestRef<orvix::be<uint32_t>>(model->parts + 4u * hit->part);
      const auto* p = part != 0 ? core::GuestRecordOrNull<const objects::ModelMeshPart>(part) : nullptr;
      if (part != 0 && p == nullptr) return false;
      if (p != nullptr && p->collision != 0 && !GuestReadable(p->collision, sizeof(physics::CollisionRecord))) {
        return false;
      }
    }
  }
  if ((o->type & Bits::kPhysicsRep) != 0 && o->physics != 0) return BodyShapeSlotReadable(o->physics, hit->slot);
  return true;
}

// Calls remove(i) for each pool index whose node passes take, the pool's count read once.
template <typename Take>
void RemoveWhere(Take take) {
  const uint32_t manager = Manager();
  if (manager == 0) return;
  const ManagerSection section;
  const ShapeManager& m = GuestRef<ShapeManager>(manager);
  const int32_t count = int32_t(uint32_t(m.nodes.count));
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t nodes = GuestRef<ShapeManager>(manager).nodes.data;
    if (take(GuestRef<ShapeNode>(nodes + uint32_t(i) * uint32_t(sizeof(ShapeNode))))) render::ChainNodeRemove(manager, i);
  }
}

ShapeNode* NodeAt(uint32_t manager, int32_t index) {
  const ShapeManager& m = GuestRef<ShapeManager>(manager);
  if (index < 0 || uint32_t(index) >= m.nodes.count) return nullptr;
  return &GuestRef<ShapeNode>(m.nodes.data + uint32_t(index) * uint32_t(sizeof(ShapeNode)));
}

// The first mark of the chain that the game object's render object stands for: the chain of the
// owner of the render object's first mark, in the chain set in force; -1 for none.
int32_t ObjectChainHead(uint32_t manager, uint32_t object) {
  if (!GuestReadable(object, sizeof(objects::GameObject))) return -1;
  const uint32_t render_object = GuestRef<objects::GameObject>(object).render;
  if (!GuestReadable(render_object, sizeof(render::RenderObject))) return -1;
  const ShapeNode* first = NodeAt(manager, GuestRef<render::RenderObject>(render_object).shape_chain);
  if (first == nullptr || first->object == 0u) return -1;
  if (GuestRef<ShapeManager>(manager).chain_selector >= core::kShapeChainSelectorCount) return -1;
  return GuestRef<orvix::be<int32_t>>(core::ShapeChainHeadAddress(manager, first->object));
}

// Walks the object's chain, each next link read before visit(index, node) runs; visit answers
// whether to go on. At most as many steps as the pool has nodes.
template <typename Visit>
void WalkObjectChain(uint32_t object, Visit visit) {
  const uint32_t manager = Manager();
  if (manager == 0) return;
  const ManagerSection section;
  int32_t index = ObjectChainHead(manager, object);
  for (uint32_t steps = 0; steps < GuestRef<ShapeManager>(manager).nodes.count; ++steps) {
    const ShapeNode* node = NodeAt(manager, index);
    if (node == nullptr) return;
    const int32_t next = node->next;
    if (!visit(manager, index, *node)) return;
    index = next;
  }
}

}  // namespace

uint32_t NativeDrawShapeRecord(uint32_t item, float p1, float p2, float p3, float p4) {
  const uint32_t manager = Manager();
  if (manager == 0 || !GuestReadable(item, sizeof(core::ShapeDrawItem))) return core::kShapeEntryNotAdded;
  // The entry resolves the material's texture slots in place.
  if (!GuestWritable(GuestRef<core::ShapeDrawItem>(item).material, sizeof(core::ShapeMaterial))) {
    return core::kShapeEntryNotAdded;
  }
  const ManagerSection section;
  return core::ShapeDrawEntryAdd(manager, item, p1, p2, p3, p4);
}
TARN_GUEST_FUNCTION(NativeDrawShapeRecord);

uint32_t NativeBuildChainShapeA(float, uint32_t hit, float, uint32_t class_index, uint32_t tag) {
  const uint32_t manager = Manager();
  if (manager == 0) return 0;
  if (!MarkHitReadable(hit)) return RefuseScriptAddress("NativeBuildChainShapeA", hit), 0u;
  const ManagerSection section;
  return render::MarkPlace(manager, hit, class_index, uint8_t(tag));
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeBuildChainShapeA);  // the integers sit in positions 1, 3 and 4

uint32_t NativeBuildChainShapeB(uint32_t, uint32_t hit_point, uint32_t other_point, uint32_t class_index, uint32_t tag,
                                uint32_t) {
  const uint32_t manager = Manager();
  if (manager == 0 || !Vec3Readable(hit_point) || !Vec3Readable(other_point)) return 0;
  const ManagerSection section;
  return render::MarkProjectOnMeshes(manager, hit_point, other_point, class_index, uint8_t(tag));
}
TARN_GUEST_FUNCTION(NativeBuildChainShapeB);

void NativeResetChainTextures() {
  const uint32_t manager = Manager();
  if (manager == 0) return;
  const ManagerSection section;
  core::ShapeManagerResetFrame(manager);
}
TARN_GUEST_FUNCTION(NativeResetChainTextures);

void NativeSetShapePassEnabled(uint32_t, uint32_t enabled) {
  if (const uint32_t manager = Manager(); manager != 0) {
    // The marks' frame update reads the switch on its own job, beside the script job: one whole store.
    orvix::store_shared<uint8_t>(&GuestRef<ShapeManager>(manager).disabled, uint8_t(enabled) == 0 ? 1 : 0);
  }
}
TARN_GUEST_FUNCTION(NativeSetShapePassEnabled);

void NativeRemoveNodesByKey(uint32_t, uint32_t key) {
  RemoveWhere([key](const ShapeNode& node) { return node.serial == key; });
}
TARN_GUEST_FUNCTION(NativeRemoveNodesByKey);

void NativeRemoveAllNodes() {
  RemoveWhere([](const ShapeNode&) { return true; });
}
TARN_GUEST_FUNCTION(NativeRemoveAllNodes);

void NativeClearObjectChain(uint32_t, uint32_t object) {
  const uint32_t manager = Manager();
  if (manager == 0 || !GuestReadable(object, sizeof(objects::GameObject))) return;
  const uint32_t render_object = GuestRef<objects::GameObject>(object).render;
  if (!GuestReadable(render_object, sizeof(render::RenderObject))) return;
  const ManagerSection section;
  render::ChainClear(manager, GuestRef<render::RenderObject>(render_object).shape_chain);
}
TARN_GUEST_FUNCTION(NativeClearObjectChain);

void NativeRemoveChainNodesByKind(uint32_t, uint32_t object, uint32_t kind) {
  WalkObjectChain(object, [kind](uint32_t manager, int32_t index, const ShapeNode& node) {
    if (node.tag == uint8_t(kind)) render::ChainNodeRemove(manager, index);
    return true;
  });
}
TARN_GUEST_FUNCTION(NativeRemoveChainNodesByKind);

void NativeRemoveChainNodeByKey(uint32_t, uint32_t key, uint32_t object) {
  WalkObjectChain(object, [key](uint32_t manager, int32_t index, const ShapeNode& node) {
    if (node.serial != key) return true;
    render::ChainNodeRemove(manager, index);
    return false;
  });
}
TARN_GUEST_FUNCTION(NativeRemoveChainNodeByKey);

void NativeRemoveChainNodeByKeyAndKind(uint32_t, uint32_t key, uint32_t object, uint32_t kind) {
  WalkObjectChain(object, [key, kind](uint32_t manager, int32_t index, const ShapeNode& node) {
    if (node.serial != key) return true;
    if (node.tag == uint8_t(kind)) render::ChainNodeRemove(manager, index);
    return false;
  });
}
TARN_GUEST_FUNCTION(NativeRemoveChainNodeByKeyAndKind);

}  // namespace tarn::natives
