#include "game/objects/object_alloc.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/types.h"
#include "game/objects/game_object.h"
#include "orvix/console/memory_routines.h"

namespace tarn::objects {

bridge::PlacedGuestGlobal<uint8_t> g_object_serial{"objects.object_serial"};

uint32_t AllocObjectRecord() {
  uint32_t object = 0;
  {
    core::HeapLockScope lock;
    object = core::HeapNew(uint32_t(sizeof(GameObject)));
  }
  if (object == 0) return 0;
  orvix::console::GuestMemset(object, 0, uint32_t(sizeof(GameObject)));
  GameObject& o = core::GuestRef<GameObject>(object);
  o.state = kFreshState;
  o.byte9 = kFreshDetailByte;
  o.arena_handle = kNoArenaHandle;
  uint8_t& serial = *g_object_serial;
  o.serial = serial;
  serial = uint8_t(serial + 1);
  o.activity_index = kNoIndex;
  o.view_index = kNoIndex;
  o.box_written = kBoxWritten;
  return object;
}

void ObjectStoreTransform(uint32_t object) {
  const GameObject& o = core::GuestRef<GameObject>(object);
  if (!(o.type & ObjectTypeBits::kSavedTransform) || o.transform == 0) return;
  if (o.type & ObjectTypeBits::kFullTransform) {
    auto* m = &core::GuestRef<math::Matrix44>(o.transform);
    m[1] = m[0];
    return;
  }
  auto* v = &core::GuestRef<math::Vec3>(o.transform);
  v[1] = v[0];
}

}  // namespace tarn::objects
