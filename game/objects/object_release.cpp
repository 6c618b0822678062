#include "game/objects/object_release.h"

#include "game/app/world_controller.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"
#include "game/core/object_directory.h"
#include "game/core/ref_counted16.h"
#include "game/objects/game_object.h"
#include "game/render/effects/effect_spawn.h"
#include "orvix/memory/byte_order.h"

namespace tarn::objects {

using core::RefCounted16Release;

uint32_t GameObjectComponentSet(uint32_t object) {
  if (object == 0) return 0;
  const uint32_t ext = core::GuestRef<GameObject>(object).ext;
  return ext != 0 ? uint32_t(core::GuestRef<ObjectExtension>(ext).component_set) : 0;
}

void GameObjectRelease(uint32_t object, uint32_t) {
  if (!core::RefCounted16Drop(object)) return;
  // Its queued effect requests die with it, before its record is freed.
  render::EffectSpawnQueueCancel(object);
  // The transform record that GameObjectApplyTypeWord built goes with the object.
  const GameObject& o = core::GuestRef<GameObject>(object);
  if ((o.type & (ObjectTypeBits::kPlaced | ObjectTypeBits::kFullTransform)) && o.transform != 0) {
    core::HeapFreeLocked(o.transform);
  }
  core::RefCounted16End(object);
}

void GcMarkChildren(uint32_t object) {
  core::LeastFormCallRecord("GcMarkChildren", object);
  core::GcVisitObject(object);
}


void GcMarkControllerBlock(uint32_t block) { core::GcVisitObject(block); }

void GcVisitAliasEntry(uint32_t entry) {
  app::ControllerAliasEntry& e = core::GuestRef<app::ControllerAliasEntry>(entry);
  for (auto* key : {&e.alias_key, &e.target_key}) {
    const uint32_t object = core::GcRelocateField(*key);
    if (object >= core::kGcPlainNumberLimit) GcMarkChildren(object);
  }
}

void GcVisitKeyedEntry(uint32_t entry) {
  app::ControllerKeyedEntry& e = core::GuestRef<app::ControllerKeyedEntry>(entry);
  const uint32_t key = core::GcRelocateField(e.key);
  if (key >= core::kGcPlainNumberLimit) GcMarkChildren(key);
  for (auto* array : {&e.shared_records, &e.mesh_sets}) {
    const uint32_t block = core::GcRelocateField(*array);
    if (block >= core::kGcPlainNumberLimit) core::GcVisitObject(block);
  }
}

}  // namespace tarn::objects
