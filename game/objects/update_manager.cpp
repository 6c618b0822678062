#include "game/objects/update_manager.h"

#include <algorithm>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"

namespace tarn::objects {

bridge::PlacedGuestGlobal<UpdateManager> g_update_manager{"objects.update_manager"};

namespace {

constexpr uint32_t kFirstCapacity = 16;
constexpr uint32_t kMaxObjects = 0xFFFF;

orvix::be<uint32_t>& Slot(const UpdateManager& m, uint32_t i) { return core::GuestRef<orvix::be<uint32_t>>(m.data + 4 * i); }

// Room for one more object; false when the array is full for good or the heap has no room.
bool Grow(UpdateManager& m) {
  if (m.count < m.capacity && m.data != 0) return true;
  if (m.capacity >= kMaxObjects) return false;
  const uint32_t capacity = m.capacity == 0 ? kFirstCapacity : std::min<uint32_t>(2u * m.capacity, kMaxObjects);
  const uint32_t data = m.data == 0 ? core::NewLocked(4 * capacity) : core::HeapReallocLocked(m.data, 4 * capacity);
  if (data == 0) return false;
  m.data = data;
  m.capacity = uint16_t(capacity);
  return true;
}

}  // namespace

void UpdateManagerAdd(uint32_t manager, uint32_t object, uint32_t) {
  UpdateManager& m = core::GuestRef<UpdateManager>(manager);
  if (!Grow(m)) {
    ORVIX_LOG_WARN(core::CoreLog(), "update manager: no room for object {:#010x}", object);
    return;
  }
  Slot(m, m.count) = object;
  m.count = uint16_t(m.count + 1);
}

void UpdateManagerRemove(uint32_t manager, uint32_t object, uint16_t) {
  UpdateManager& m = core::GuestRef<UpdateManager>(manager);
  if (m.data == 0) return;
  const uint32_t count = std::min<uint32_t>(m.count, m.capacity);
  for (uint32_t i = 0; i < count; ++i) {
    if (Slot(m, i) != object) continue;
    // The rest keep their order: objects are updated in the order they were added.
    for (uint32_t j = i + 1; j < count; ++j) Slot(m, j - 1) = uint32_t(Slot(m, j));
    m.count = uint16_t(count - 1);
    return;
  }
}

void GcRelocateUpdateManager() {
  UpdateManager& m = *g_update_manager;
  if (m.data < core::kGcPlainNumberLimit || !core::GcVisitObject(core::GcRelocateField(m.data))) return;
  const uint32_t count = std::min<uint32_t>(m.count, m.capacity);
  for (uint32_t i = 0; i < count; ++i) core::GcRelocateField(Slot(m, i));
}

// What detaching does to an object's parts is not known: the object is left as it is.
void ObjectPartsDetach(uint32_t) {}
// The parts record's cache fields are not declared yet: the object is left as it is.
void PartsCacheFree(uint32_t) {}

}  // namespace tarn::objects
