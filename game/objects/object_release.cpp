#include "game/objects/object_release.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"
#include "game/core/object_directory.h"
#include "game/objects/game_object.h"
#include "orvix/memory/byte_order.h"

namespace tarn::objects {

namespace {

// One counted record's release: true when this was its last reference.
bool DropReference(uint32_t object) {
  be<uint16_t>& count = core::GuestRef<be<uint16_t>>(object);
  const uint16_t old = count;
  count = uint16_t(old - 1);
  return old == 1;
}

void EndRecord(uint32_t object) {
  core::RegistryReleaseById(*core::g_object_directory, object);
  core::HeapLockScope lock;
  core::HeapFree(object);
}

void ReleaseCounted(uint32_t object) {
  if (DropReference(object)) EndRecord(object);
}

}  // namespace

uint32_t GameObjectComponentSet(uint32_t object) {
  if (object == 0) return 0;
  const uint32_t ext = core::GuestRef<GameObject>(object).ext;
  return ext != 0 ? uint32_t(core::GuestRef<ObjectExtension>(ext).component_set) : 0;
}

void GameObjectRelease(uint32_t object, uint32_t) {
  if (!DropReference(object)) return;
  // The transform record that GameObjectApplyTypeWord built goes with the object.
  const GameObject& o = core::GuestRef<GameObject>(object);
  if ((o.type & (ObjectTypeBits::kPlaced | ObjectTypeBits::kFullTransform)) && o.transform != 0) {
    core::HeapFreeLocked(o.transform);
  }
  EndRecord(object);
}

void RefCounted16ReleaseB(uint32_t object) { ReleaseCounted(object); }
void RefCounted16ReleaseC(uint32_t object) { ReleaseCounted(object); }
void RefCounted16ReleaseD(uint32_t object) { ReleaseCounted(object); }
void RefCounted16ReleaseE(uint32_t object) { ReleaseCounted(object); }

void GcMarkObjectKind19633(uint32_t object) { core::GcVisitObject(object); }
void GcMarkObjectKind19915(uint32_t object) { core::GcVisitObject(object); }
void GcMarkObjectKind20179(uint32_t object) { core::GcVisitObject(object); }
void GcMarkObjectKind23609(uint32_t object) { core::GcVisitObject(object); }

void GcMarkChildren(uint32_t object) {
  core::LeastFormCallRecord("GcMarkChildren", object);
  core::GcVisitObject(object);
}

}  // namespace tarn::objects
