#include "game/physics/fixed_pool.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/physics/physics_log.h"
#include "game/physics/physics_system.h"
#include "orvix/console/memory_routines.h"

namespace tarn::physics {

namespace {

FixedPool& Header(uint32_t pool) { return core::GuestRef<FixedPool>(pool); }
FixedPoolSlot& Slot(uint32_t pool, uint32_t slot_bytes, uint32_t index) {
  return core::GuestRef<FixedPoolSlot>(pool + sizeof(FixedPool) + slot_bytes * index);
}

// The head field at address, which must be one of the pool's two.
be<uint16_t>& Head(uint32_t head) { return core::GuestRef<be<uint16_t>>(head); }
uint32_t FreeHead(uint32_t pool) { return pool + uint32_t(offsetof(FixedPool, free_head)); }
uint32_t UsedHead(uint32_t pool) { return pool + uint32_t(offsetof(FixedPool, used_head)); }

// Slot index, found in use, back on the free list.
void ReturnUsedSlot(uint32_t pool, uint32_t slot_bytes, uint16_t index) {
  FixedPoolListMove(pool, slot_bytes, index, UsedHead(pool), FreeHead(pool));
  FixedPool& h = Header(pool);
  h.free_count = uint16_t(h.free_count + 1);
}

}  // namespace

uint32_t FixedPoolCreate(uint32_t slots, uint32_t slot_bytes) {
  if (slots >= kPoolNoSlot) {
    ORVIX_LOG_ERROR(PhysicsLog(), "a fixed pool of {} slots refused: indices end at {:#x}", slots, kPoolNoSlot);
    return 0;
  }
  const uint32_t bytes = FixedPoolBytes(slots, slot_bytes);
  uint32_t pool = 0;
  {
    core::HeapLockScope lock;
    pool = core::HeapNew(bytes);
  }
  if (pool == 0) return 0;
  orvix::console::GuestMemset(pool, 0, bytes);
  FixedPool& h = Header(pool);
  h.slot_count = uint16_t(slots);
  h.free_count = uint16_t(slots);
  h.free_head = slots != 0 ? 0 : kPoolNoSlot;
  h.used_head = kPoolNoSlot;
  for (uint32_t i = 0; i < slots; ++i) {
    FixedPoolSlot& s = Slot(pool, slot_bytes, i);
    s.next = i + 1 < slots ? uint16_t(i + 1) : kPoolNoSlot;
    s.prev = uint16_t(i - 1);  // slot 0's is kPoolNoSlot
  }
  return pool;
}

uint16_t FixedPoolListMove(uint32_t pool, uint32_t slot_bytes, uint16_t index, uint32_t from_head, uint32_t to_head) {
  FixedPoolSlot& s = Slot(pool, slot_bytes, index);
  const uint16_t next = s.next;
  const uint16_t prev = s.prev;
  if (prev == kPoolNoSlot) {
    Head(from_head) = next;
  } else {
    Slot(pool, slot_bytes, prev).next = next;
  }
  if (next != kPoolNoSlot) Slot(pool, slot_bytes, next).prev = prev;
  const uint16_t head = Head(to_head);
  if (head != kPoolNoSlot) Slot(pool, slot_bytes, head).prev = index;
  s.prev = kPoolNoSlot;
  s.next = head;
  Head(to_head) = index;
  return head;
}

uint32_t FixedPoolTake(uint32_t pool, uint32_t slot_bytes) {
  FixedPool& h = Header(pool);
  const uint16_t index = h.free_head;
  if (index == kPoolNoSlot) return 0;
  FixedPoolListMove(pool, slot_bytes, index, FreeHead(pool), UsedHead(pool));
  h.free_count = uint16_t(h.free_count - 1);
  return FixedPoolElement(pool, slot_bytes, index);
}

namespace {

// The slot is in use when its list, walked back to the front through prev_of, starts at the used
// head. The walk is bounded by the slot count, so a damaged list cannot hold it.
template <typename PrevOf>
bool WalksBackToUsedHead(const FixedPool& h, uint16_t index, PrevOf prev_of) {
  const uint32_t count = h.slot_count;
  uint16_t front = index;
  for (uint32_t steps = 0; steps < count; ++steps) {
    const uint16_t prev = prev_of(front);
    if (prev == kPoolNoSlot) break;
    if (prev >= count) return false;
    front = prev;
  }
  return front == h.used_head && prev_of(front) == kPoolNoSlot;
}

}  // namespace

bool FixedPoolSlotInUse(uint32_t pool, uint32_t slot_bytes, uint32_t index) {
  const FixedPool& h = Header(pool);
  if (index >= h.slot_count) return false;
  // Slots all on one side of the high view's seam are one host span: each step of the walk is then
  // one load, not a translation of its own.
  const uint64_t first = uint64_t(pool) + sizeof(FixedPool);
  const uint64_t bytes = uint64_t(slot_bytes) * h.slot_count;
  if (first + bytes <= 0x100000000ull && !orvix::memory::CrossesHighViewStart(first, bytes)) {
    const uint8_t* slots = &core::GuestRef<uint8_t>(uint32_t(first));
    return WalksBackToUsedHead(h, uint16_t(index), [&](uint16_t i) -> uint16_t {
      return reinterpret_cast<const FixedPoolSlot*>(slots + size_t(slot_bytes) * i)->prev;
    });
  }
  return WalksBackToUsedHead(h, uint16_t(index), [&](uint16_t i) -> uint16_t { return Slot(pool, slot_bytes, i).prev; });
}

uint16_t FixedPoolUsedSlot(uint32_t pool, uint32_t slot_bytes, uint32_t element) {
  const FixedPool& h = Header(pool);
  const uint32_t first = FixedPoolElement(pool, slot_bytes, 0);
  const uint32_t offset = element - first;  // wraps far past the pool for an address before it
  if (element < first || offset % slot_bytes != 0 || offset / slot_bytes >= h.slot_count) {
    ORVIX_LOG_ERROR(PhysicsLog(), "fixed pool {:#x}: {:#x} is no element of its {}-byte slots", pool, element, slot_bytes);
    return kPoolNoSlot;
  }
  const uint16_t index = uint16_t(offset / slot_bytes);
  if (!FixedPoolSlotInUse(pool, slot_bytes, index)) {
    ORVIX_LOG_ERROR(PhysicsLog(), "fixed pool {:#x}: slot {} is not in use; not returned", pool, index);
    return kPoolNoSlot;
  }
  return index;
}

bool FixedPoolReturn(uint32_t pool, uint32_t slot_bytes, uint32_t element) {
  const uint16_t index = FixedPoolUsedSlot(pool, slot_bytes, element);
  if (index == kPoolNoSlot) return false;
  ReturnUsedSlot(pool, slot_bytes, index);
  return true;
}

uint32_t FixedPoolCreate6(uint32_t, uint32_t, uint32_t) { return FixedPoolCreate(kSmallPoolSlots, kSmallPoolSlotBytes); }
uint32_t FixedPoolCreate24(uint32_t, uint32_t, uint32_t) { return FixedPoolCreate(kActorPoolSlots, kActorPoolSlotBytes); }
uint32_t FixedPoolCreate84(uint32_t, uint32_t, uint32_t) {
  return FixedPoolCreate(kElementPoolSlots, kElementPoolSlotBytes);
}
uint32_t FixedPoolCreate108(uint32_t, uint32_t, uint32_t) { return FixedPoolCreate(kShapePoolSlots, kShapePoolSlotBytes); }

uint32_t PoolAlloc24(uint32_t pool) { return FixedPoolTake(pool, kActorPoolSlotBytes); }
uint32_t PoolAlloc108(uint32_t pool) { return FixedPoolTake(pool, kShapePoolSlotBytes); }

uint16_t PoolListMove24(uint32_t pool, uint16_t index, uint32_t from_head, uint32_t to_head) {
  return FixedPoolListMove(pool, kActorPoolSlotBytes, index, from_head, to_head);
}
uint16_t PoolListMove108(uint32_t pool, uint16_t index, uint32_t from_head, uint32_t to_head) {
  return FixedPoolListMove(pool, kShapePoolSlotBytes, index, from_head, to_head);
}

namespace {

// The words of a shape record that a return clears: its kit shape and its mesh holder.
struct ReturnedShapeWords {
  be<uint32_t> kit_shape;
  be<uint32_t> words4_11[2];
  be<uint32_t> mesh_holder;
};
static_assert(offsetof(ReturnedShapeWords, mesh_holder) == 12);

}  // namespace

void PoolFree108(uint32_t element) {
  if (element == 0) return;
  const uint32_t system = *g_physics_system;
  const uint32_t pool = system != 0 ? uint32_t(core::GuestRef<PhysicsSystem>(system).shape_pool) : 0;
  if (pool == 0) {
    ORVIX_LOG_ERROR(PhysicsLog(), "shape record {:#x} returned without a shape pool", element);
    return;
  }
  // Checked before the clearing: an address that is not a used slot of the pool is not written.
  const uint16_t index = FixedPoolUsedSlot(pool, kShapePoolSlotBytes, element);
  if (index == kPoolNoSlot) return;
  ReturnedShapeWords& words = core::GuestRef<ReturnedShapeWords>(element);
  words.kit_shape = 0;
  words.mesh_holder = 0;
  ReturnUsedSlot(pool, kShapePoolSlotBytes, index);
}

void PoolFree6(uint32_t pool, uint32_t element) { FixedPoolReturn(pool, kSmallPoolSlotBytes, element); }

}  // namespace tarn::physics
