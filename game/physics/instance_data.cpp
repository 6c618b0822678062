#include "game/physics/instance_data.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/least_form_calls.h"
#include "game/objects/game_object.h"
#include "game/objects/object_release.h"
#include "orvix/console/memory_routines.h"

namespace tarn::physics {

namespace {

using core::GuestRef;
using objects::ObjectChildTable;

uint32_t TableBytes(const ObjectChildTable& t) {
  return uint32_t(sizeof(ObjectChildTable)) + 4 * (uint32_t(t.count) + t.counted);
}

orvix::be<uint32_t>& Slot(uint32_t table, uint32_t i) {
  return GuestRef<orvix::be<uint32_t>>(objects::ObjectChildAddress(table, i));
}

}  // namespace

uint32_t InstanceDataCreate(uint32_t source, uint32_t owner, uint32_t mode) {
  if (mode != kInstanceDataShare) {
    core::LeastFormCallRecord("InstanceDataCreate", source, owner, mode);
    return 0;
  }
  if (source == 0) return 0;
  const ObjectChildTable& from = GuestRef<ObjectChildTable>(source);
  const uint32_t bytes = TableBytes(from);
  const uint32_t data = core::NewLocked(bytes);
  if (data == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "object {:08X}: no room for {} bytes of instance data", owner, bytes);
    return 0;
  }
  orvix::console::GuestMemcpy(data, source, bytes);
  // The counted records are shared too: a release of either table's owner with its records gives
  // one count back, so each table holds one.
  const ObjectChildTable& head = GuestRef<ObjectChildTable>(data);
  const uint32_t slots = uint32_t(head.count) + head.counted;
  for (uint32_t i = 0; i < slots; ++i) {
    if (const uint32_t shared = Slot(data, i); shared != 0) {
      auto& count = GuestRef<orvix::be<uint16_t>>(shared);  // the object's count, or the record's
      count = uint16_t(count + 1);
    }
  }
  return data;
}

void InstanceDataFree(uint32_t data) {
  if (data == 0) return;
  const uint32_t fixed = GuestRef<ObjectChildTable>(data).count;
  for (uint32_t i = 0; i < fixed; ++i) {
    const uint32_t child = Slot(data, i);
    if (child == 0) continue;
    Slot(data, i) = 0;
    objects::GameObjectRelease(child, 0);
  }
  core::HeapFreeLocked(data);
}

}  // namespace tarn::physics
