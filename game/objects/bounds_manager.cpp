#include "game/objects/bounds_manager.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/objects/game_object.h"
#include "game/objects/object_links.h"
#include "orvix/console/memory_routines.h"

namespace tarn::objects {

bridge::PlacedGuestGlobal<be<uint32_t>> g_bounds_manager{"objects.bounds_manager"};

namespace {

using core::GuestRef;

BoundsManager& M(uint32_t manager) { return GuestRef<BoundsManager>(manager); }
BoundsEndpoint* Endpoints(uint32_t axis_array) { return &GuestRef<BoundsEndpoint>(axis_array); }
be<uint32_t>* Slots(const BoundsManager& m) { return &GuestRef<be<uint32_t>>(m.objects); }
uint8_t* SlotMarks(const BoundsManager& m) { return &GuestRef<uint8_t>(m.object_bytes); }
uint8_t* PairBytes(const BoundsManager& m) { return &GuestRef<uint8_t>(m.pair_bits); }

uint32_t SlotOf(uint32_t handle) { return handle >> 1; }
bool IsMaximum(uint32_t handle) { return (handle & kBoundsMaximumBit) != 0; }

// The coordinate of an endpoint from the object's world box.
float EndpointCoordinate(uint32_t object, uint32_t axis, bool maximum) {
  const ObjectBounds& b = GuestRef<ObjectBounds>(GuestRef<GameObject>(object).bounds);
  const math::Vec3& v = maximum ? b.world.max : b.world.min;
  return axis == 0 ? float(v.x) : axis == 1 ? float(v.y) : float(v.z);
}

// A box that is not finite comes back frame after frame: the first read is reported, then each
// doubling of the count.
void ReportNotFinite(const char* routine, uint32_t object, uint32_t axis) {
  static std::atomic<uint64_t> reads{0};
  const uint64_t n = reads.fetch_add(1, std::memory_order_relaxed) + 1;
  if ((n & (n - 1)) != 0) return;
  ORVIX_LOG_REPEATED_WARN(core::CoreLog(),
                          "{}: the box of object {:08X} is not finite on axis {}; its endpoints keep "
                          "finite coordinates ({} such reads so far)",
                          routine, object, axis, n);
}

// The three bits at bit k, read as the 16-bit little-endian value at byte k / 8: the matrix has
// one byte more than its size, so the second byte of the last group is inside it.
uint32_t PairGroup(const uint8_t* bits, uint32_t k) {
  const uint8_t* p = bits + k / 8;
  return ((uint32_t(p[0]) | uint32_t(p[1]) << 8) >> (k % 8)) & kBoundsFullPair;
}
void PairGroupStore(uint8_t* bits, uint32_t k, uint32_t group) {
  uint8_t* p = bits + k / 8;
  uint32_t word = uint32_t(p[0]) | uint32_t(p[1]) << 8;
  word = (word & ~(kBoundsFullPair << (k % 8))) | (group & kBoundsFullPair) << (k % 8);
  p[0] = uint8_t(word);
  p[1] = uint8_t(word >> 8);
}

bool HasLinks(uint32_t object) { return object != 0 && (GuestRef<GameObject>(object).type & kObjectLinksBit) != 0; }

// The links of a pair that became (or stopped being) fully set: the higher slot's object first.
void PairLinksChange(const BoundsManager& m, uint32_t a, uint32_t b, bool linked) {
  const uint32_t hi = Slots(m)[std::max(a, b)];
  const uint32_t lo = Slots(m)[std::min(a, b)];
  void (*change)(uint32_t, uint32_t) = linked ? ObjectLinkAdd : ObjectLinkRemove;
  if (HasLinks(hi)) change(hi, lo);
  if (HasLinks(lo)) change(lo, hi);
}

// The capacity that growing from capacity by the factor gives, saturated at the 16-bit limit;
// round_to_nearest for the endpoint lists, else truncation.
uint32_t GrownCapacity(uint32_t capacity, float factor, bool round_to_nearest) {
  if (capacity == 0) return kBoundsFirstCapacity;
  const double grown = double(capacity) * double(factor);
  if (!(grown >= 0.0)) return 0;  // NaN or negative: no growth
  const double whole = round_to_nearest ? std::nearbyint(grown) : std::trunc(grown);
  return uint32_t(std::min<double>(whole, kBoundsCapacityLimit));
}

uint32_t PowerOfTwoAtLeast(uint32_t n) {
  uint32_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

// Makes room in the three axis arrays for two more endpoints; false (logged) when it cannot.
bool EndpointListsReserve(uint32_t manager) {
  BoundsManager& m = M(manager);
  const uint32_t needed = uint32_t(m.endpoint_count) + 2;
  if (needed < m.list_capacity) return true;
  const uint32_t capacity = GrownCapacity(m.list_capacity, m.growth_factor, true);
  if (capacity < needed) {
    ORVIX_LOG_ERROR(core::CoreLog(), "BoundsManagerInsert: the endpoint lists hold {} of at most {}",
                    uint32_t(m.endpoint_count), capacity);
    return false;
  }
  for (uint32_t axis = 0; axis < kBoundsAxisCount; ++axis) {
    const uint32_t grown = core::HeapReallocLocked(M(manager).axes[axis], capacity * uint32_t(sizeof(BoundsEndpoint)));
    if (grown == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "BoundsManagerInsert: no room for {} endpoints", capacity);
      return false;  // the arrays grown so far keep their entries and their old capacity
    }
    M(manager).axes[axis] = grown;
  }
  M(manager).list_capacity = uint16_t(capacity);
  return true;
}

// Moves the pair bits of the surviving slots to their new numbers in place (new positions never
// pass old ones, so ascending order reads every source before it is written).
void PairBitsRenumber(const BoundsManager& m, const be<uint32_t>* old_slots, const uint16_t* remap,
                      uint32_t old_count) {
  uint8_t* bits = PairBytes(m);
  for (uint32_t a = 1; a < old_count; ++a) {
    if (old_slots[a] == 0) continue;
    for (uint32_t b = 0; b < a; ++b) {
      if (old_slots[b] == 0) continue;
      PairGroupStore(bits, BoundsPairBit(remap[a], remap[b]), PairGroup(bits, BoundsPairBit(a, b)));
    }
  }
}

void ClearBits(uint8_t* bits, uint32_t from_bit, uint32_t end_byte) {
  for (uint32_t k = from_bit; k < end_byte * 8;) {
    if (k % 8 == 0) {
      std::fill(bits + k / 8, bits + end_byte, uint8_t(0));
      return;
    }
    bits[k / 8] &= uint8_t(~(1u << (k % 8)));
    ++k;
  }
}

}  // namespace

uint32_t BoundsManagerCreate(float growth_factor) {
  const uint32_t manager = core::NewLockedZeroed(sizeof(BoundsManager));
  if (manager == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "BoundsManagerCreate: no room for the bounds manager");
    return 0;
  }
  BoundsManager& m = M(manager);
  m.lowest_free = kBoundsNoFreeSlot;
  m.epoch = kBoundsInitialEpoch;
  m.growth_factor = growth_factor;
  *g_bounds_manager = manager;
  return manager;
}

void BoundsManagerRelease() {
  const uint32_t manager = *g_bounds_manager;
  if (manager == 0) return;
  BoundsManager& m = M(manager);
  for (be<uint32_t>& axis : m.axes) core::HeapFreeLocked(axis);
  for (const uint32_t block : {uint32_t(m.objects), uint32_t(m.object_bytes), uint32_t(m.pair_bits)}) {
    core::HeapFreeLocked(block);
  }
  core::HeapFreeLocked(manager);
  *g_bounds_manager = 0;
}

uint32_t BoundsPairState(uint32_t manager, uint32_t a, uint32_t b) {
  return PairGroup(PairBytes(M(manager)), BoundsPairBit(a, b));
}

namespace {

// The world boxes of the slots' objects, read once a tick before the three sorts: each sort then
// reads its coordinates from host memory by slot, in place of two guest links per endpoint, and
// every box is read once rather than six times. Per thread, as the tick may run on a worker.
struct SlotBox {
  float coordinate[2][kBoundsAxisCount];  // [maximum][axis]
};

std::vector<SlotBox>& SlotBoxes() {
  static thread_local std::vector<SlotBox> boxes;
  return boxes;
}

const SlotBox* SlotBoxesRead(const BoundsManager& m) {
  std::vector<SlotBox>& boxes = SlotBoxes();
  const uint32_t count = m.object_slots;
  if (boxes.size() < count) boxes.resize(count);
  const be<uint32_t>* slots = Slots(m);
  for (uint32_t slot = 0; slot < count; ++slot) {
    const uint32_t object = slots[slot];
    if (object == 0) continue;
    const math::Aabb& world = GuestRef<ObjectBounds>(GuestRef<GameObject>(object).bounds).world;
    boxes[slot] = {{{world.min.x, world.min.y, world.min.z}, {world.max.x, world.max.y, world.max.z}}};
  }
  return boxes.data();
}

float SlotBoxCoordinate(const SlotBox* boxes, uint32_t handle, uint32_t axis) {
  return boxes[SlotOf(handle)].coordinate[IsMaximum(handle) ? 1 : 0][axis];
}

void AxisSort(uint32_t manager, uint32_t axis_array, uint32_t axis, const SlotBox* boxes) {
  const BoundsManager& m = M(manager);
  BoundsEndpoint* a = Endpoints(axis_array);
  const be<uint32_t>* slots = Slots(m);
  const uint32_t count = m.endpoint_count;
  for (uint32_t u = 0; u < count; ++u) {
    const uint32_t handle = a[u].handle;
    if (handle == kBoundsHole) continue;
    // An endpoint that is not a number would stop every walk that meets it, and one at infinity
    // cannot be told from another: it stays at its last finite coordinate, which the array holds.
    float v = SlotBoxCoordinate(boxes, handle, axis);
    if (!std::isfinite(v)) {
      ReportNotFinite("BoundsAxisSort", slots[SlotOf(handle)], axis);
      v = a[u].coordinate;
    }
    a[u].coordinate = v;
    uint32_t p = u;
    for (uint32_t j = u; j-- > 0;) {
      if (a[j].handle == kBoundsHole) continue;  // the hole keeps its place
      if (!(float(a[j].coordinate) > v)) break;
      const BoundsEndpoint moving = a[p];
      a[p] = a[j];
      a[j] = moving;
      BoundsPairUpdate(manager, axis_array, j, p, axis);
      p = j;
    }
  }
}

}  // namespace

void TripleListFrameTick() {
  const uint32_t manager = *g_bounds_manager;
  if (manager == 0) return;
  BoundsManager& m = M(manager);
  if (m.frame_counter == kBoundsMaintenanceTicks) {
    m.frame_counter = 0;
    if (m.removals >= kBoundsCompactRemovals) {
      BoundsEndpointsCompact(manager);
      M(manager).epoch = uint8_t(M(manager).epoch + 1);
      BoundsObjectsCompact(manager);
    }
  }
  M(manager).frame_counter = uint16_t(M(manager).frame_counter + 1);
  const SlotBox* boxes = SlotBoxesRead(M(manager));
  for (uint32_t axis = 0; axis < kBoundsAxisCount; ++axis) AxisSort(manager, M(manager).axes[axis], axis, boxes);
}

void BoundsAxisSort(uint32_t manager, uint32_t axis_array, uint32_t axis) {
  AxisSort(manager, axis_array, axis, SlotBoxesRead(M(manager)));
}

void BoundsPairUpdate(uint32_t manager, uint32_t axis_array, uint32_t j, uint32_t p, uint32_t axis) {
  const BoundsManager& m = M(manager);
  const BoundsEndpoint* a = Endpoints(axis_array);
  const uint32_t first = a[j].handle;
  const uint32_t second = a[p].handle;
  // A box whose minimum passed its own maximum names no pair.
  if (SlotOf(first) == SlotOf(second)) return;
  uint8_t* bits = PairBytes(m);
  const uint32_t k = BoundsPairBit(SlotOf(first), SlotOf(second));
  const uint32_t before = PairGroup(bits, k);
  const uint32_t bit = 1u << axis;
  // Two minima (or two maxima) side by side overlap on this axis; a minimum and a maximum that
  // cross change it.
  const uint32_t after = IsMaximum(first) == IsMaximum(second) ? before | bit : before ^ bit;
  PairGroupStore(bits, k, after);
  if ((before == kBoundsFullPair) != (after == kBoundsFullPair)) {
    PairLinksChange(m, SlotOf(first), SlotOf(second), after == kBoundsFullPair);
  }
}

uint32_t BoundsEndpointInsert(uint32_t manager, uint32_t slot, uint32_t axis_array, uint32_t start, uint32_t end,
                              uint32_t, uint32_t axis, float coordinate) {
  const BoundsManager& m = M(manager);
  BoundsEndpoint* a = Endpoints(axis_array);
  // The first place whose live endpoint is greater; a hole reads as the nearest live endpoint
  // below it, and as not greater when there is none, so the live entries stay in order.
  uint32_t low = start, high = end;
  while (low < high) {
    const uint32_t mid = low + (high - low) / 2;
    uint32_t probe = mid;
    while (probe > start && a[probe].handle == kBoundsHole) --probe;
    const bool greater = a[probe].handle != kBoundsHole && float(a[probe].coordinate) > coordinate;
    if (greater) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  const uint32_t position = low;
  for (uint32_t i = end; i > position; --i) a[i] = a[i - 1];
  const bool maximum = start != 0;
  a[position].handle = slot << 1 | (maximum ? kBoundsMaximumBit : 0);
  a[position].coordinate = coordinate;

  // Marked: the objects whose interval holds the new endpoint (a minimum), or that have an
  // endpoint between the new minimum and maximum.
  uint8_t* marks = SlotMarks(m);
  for (uint32_t k = start; k < position; ++k) {
    const uint32_t handle = a[k].handle;
    if (handle == kBoundsHole) continue;
    marks[SlotOf(handle)] = !IsMaximum(handle) || maximum ? 1 : 0;
  }
  uint8_t* bits = PairBytes(m);
  const uint32_t bit = 1u << axis;
  for (uint32_t k = start; k < position; ++k) {
    const uint32_t handle = a[k].handle;
    if (handle == kBoundsHole || marks[SlotOf(handle)] == 0) continue;
    const uint32_t pair = BoundsPairBit(slot, SlotOf(handle));
    const uint32_t before = PairGroup(bits, pair);
    if (before & bit) continue;
    PairGroupStore(bits, pair, before | bit);
    if ((before | bit) == kBoundsFullPair) PairLinksChange(m, slot, SlotOf(handle), true);
  }
  return position;
}

void BoundsEndpointsInsert(uint32_t manager, uint32_t slot, uint32_t axis_array, uint32_t axis) {
  const uint32_t object = Slots(M(manager))[slot];
  float low = EndpointCoordinate(object, axis, false);
  float high = EndpointCoordinate(object, axis, true);
  // Without a last finite coordinate, one that is not finite takes the other end's, or the lowest
  // float when neither is finite: the sort moves it from there once the box is finite.
  if (!std::isfinite(low) || !std::isfinite(high)) {
    ReportNotFinite("BoundsEndpointsInsert", object, axis);
    if (!std::isfinite(low)) low = std::isfinite(high) ? high : std::numeric_limits<float>::lowest();
    if (!std::isfinite(high)) high = low;
  }
  const uint32_t count = M(manager).endpoint_count;
  const uint32_t position = BoundsEndpointInsert(manager, slot, axis_array, 0, count, axis_array, axis, low);
  BoundsEndpointInsert(manager, slot, axis_array, position + 1, count + 1, axis_array, axis, high);
}

bool BoundsManagerGrow(uint32_t manager) {
  BoundsManager& m = M(manager);
  if (m.object_slots < m.object_capacity) return true;
  const uint32_t capacity =
      std::min<uint32_t>(GrownCapacity(m.object_capacity, m.growth_factor, false), kBoundsMaxSlots);
  if (capacity <= m.object_slots) {
    ORVIX_LOG_ERROR(core::CoreLog(), "BoundsManagerGrow: the object table is full at {} slots",
                    uint32_t(m.object_slots));
    return false;
  }
  const uint32_t pair_size = uint32_t(BoundsPairBitsSize(BoundsPairBytes(capacity)));
  const uint32_t table = core::HeapReallocLocked(m.objects, capacity * 4);
  if (table == 0) return false;
  M(manager).objects = table;
  const uint32_t marks = core::HeapReallocLocked(M(manager).object_bytes, capacity);
  if (marks == 0) return false;
  M(manager).object_bytes = marks;
  const uint32_t old_size = M(manager).pair_bits_size;
  if (pair_size != old_size) {
    const uint32_t bits = core::HeapReallocLocked(M(manager).pair_bits, pair_size + 1);
    if (bits == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "BoundsManagerGrow: no room for a pair matrix of {} bytes", pair_size);
      return false;
    }
    const uint32_t cleared_from = M(manager).pair_bits == 0 ? 0 : old_size;
    M(manager).pair_bits = bits;
    if (pair_size + 1 > cleared_from) orvix::console::GuestMemset(bits + cleared_from, 0, pair_size + 1 - cleared_from);
    M(manager).pair_bits_size = pair_size;
  }
  M(manager).object_capacity = uint16_t(capacity);
  return true;
}

void BoundsManagerInsert(uint32_t manager, uint32_t object, uint32_t) {
  const GameObject& o = GuestRef<GameObject>(object);
  if ((o.type & ObjectTypeBits::kBoundsBox) == 0 || (o.state & ObjectStateBits::kUnbounded) != 0) return;
  if (o.type & kObjectLinksBit) ObjectLinksClear(object);
  // All room first, so that a refused object leaves nothing behind.
  const bool reuse = M(manager).lowest_free < M(manager).object_slots;
  if (!EndpointListsReserve(manager) || (!reuse && !BoundsManagerGrow(manager))) {
    ORVIX_LOG_ERROR(core::CoreLog(), "BoundsManagerInsert: object {:08X} refused", object);
    return;
  }
  BoundsManager& m = M(manager);
  const uint32_t slot = reuse ? uint32_t(m.lowest_free) : uint32_t(m.object_slots);
  Slots(m)[slot] = object;
  for (uint32_t axis = 0; axis < kBoundsAxisCount; ++axis) BoundsEndpointsInsert(manager, slot, M(manager).axes[axis], axis);
  BoundsManager& after = M(manager);
  if (reuse) {
    uint32_t next = slot + 1;
    while (next < after.object_slots && Slots(after)[next] != 0) ++next;
    after.lowest_free = next < after.object_slots ? uint16_t(next) : kBoundsNoFreeSlot;
  } else {
    after.object_slots = uint16_t(slot + 1);
  }
  after.endpoint_count = uint16_t(after.endpoint_count + 2);
}

uint32_t BoundsManagerRemove(uint32_t manager, uint32_t object, uint16_t) {
  if (GuestRef<GameObject>(object).state & ObjectStateBits::kUnbounded) return 0;
  BoundsManager& m = M(manager);
  uint32_t slot = 0;
  while (slot < m.object_slots && Slots(m)[slot] != object) ++slot;
  if (slot == m.object_slots) return 0;
  m.removals = m.removals + 1;
  Slots(m)[slot] = 0;
  if (slot < m.lowest_free) m.lowest_free = uint16_t(slot);
  for (uint32_t j = 0; j < M(manager).object_slots; ++j) {
    if (j == slot) continue;
    const BoundsManager& now = M(manager);
    const uint32_t k = BoundsPairBit(j, slot);
    const uint32_t other = Slots(now)[j];
    if (PairGroup(PairBytes(now), k) == kBoundsFullPair && HasLinks(other)) ObjectLinkRemove(other, object);
    PairGroupStore(PairBytes(M(manager)), k, 0);
  }
  if (HasLinks(object)) ObjectLinksClear(object);
  for (uint32_t k = 0; k < M(manager).endpoint_count; ++k) {
    for (uint32_t axis = 0; axis < kBoundsAxisCount; ++axis) {
      BoundsEndpoint& e = Endpoints(M(manager).axes[axis])[k];
      if (e.handle != kBoundsHole && SlotOf(e.handle) == slot) e.handle = kBoundsHole;
    }
  }
  return 1;
}

void BoundsEndpointsCompact(uint32_t manager) {
  BoundsManager& m = M(manager);
  uint32_t kept = 0;
  for (uint32_t axis = 0; axis < kBoundsAxisCount; ++axis) {
    BoundsEndpoint* a = Endpoints(m.axes[axis]);
    kept = 0;
    for (uint32_t k = 0; k < m.endpoint_count; ++k) {
      if (a[k].handle != kBoundsHole) a[kept++] = a[k];
    }
  }
  m.endpoint_count = uint16_t(kept);
  m.removals = 0;
}

void BoundsObjectsCompact(uint32_t manager) {
  BoundsManager& m = M(manager);
  if (m.endpoint_count == 0) {
    // The storage and its recorded sizes stay together, so a later growth clears only new bytes.
    m.object_slots = 0;
    m.lowest_free = kBoundsNoFreeSlot;
    if (m.pair_bits != 0) orvix::console::GuestMemset(m.pair_bits, 0, m.pair_bits_size + 1);
    return;
  }
  const uint32_t live = m.endpoint_count / 2u;
  const uint32_t capacity = std::min<uint32_t>(PowerOfTwoAtLeast(live), kBoundsMaxSlots);
  const uint32_t old_count = m.object_slots;
  if (capacity == m.object_capacity && (old_count - live) * kBoundsRebuildShare <= capacity) {
    m.epoch = 0;
    return;
  }
  const uint32_t pair_size = uint32_t(BoundsPairBitsSize(BoundsPairBytes(capacity)));
  // Growing blocks first: a refusal leaves the manager as it was.
  if (capacity > m.object_capacity) {
    const uint32_t marks = core::HeapReallocLocked(m.object_bytes, capacity);
    if (marks == 0) return;
    M(manager).object_bytes = marks;
  }
  if (pair_size > M(manager).pair_bits_size) {
    const uint32_t bits = core::HeapReallocLocked(M(manager).pair_bits, pair_size + 1);
    if (bits == 0) return;
    const uint32_t old_size = M(manager).pair_bits_size;
    orvix::console::GuestMemset(bits + old_size + 1, 0, pair_size - old_size);
    M(manager).pair_bits = bits;
    M(manager).pair_bits_size = pair_size;
  }
  const uint32_t table = core::NewLocked(capacity * 4);
  if (table == 0) return;
  BoundsManager& r = M(manager);
  const be<uint32_t>* old_slots = Slots(r);
  be<uint32_t>* new_slots = &GuestRef<be<uint32_t>>(table);
  std::vector<uint16_t> remapped(old_count);
  uint32_t n = 0;
  for (uint32_t i = 0; i < old_count; ++i) {
    remapped[i] = old_slots[i] != 0 ? uint16_t(n) : kBoundsNoFreeSlot;
    if (old_slots[i] != 0) new_slots[n++] = old_slots[i];
  }
  for (uint32_t i = n; i < capacity; ++i) new_slots[i] = 0;
  for (uint32_t axis = 0; axis < kBoundsAxisCount; ++axis) {
    BoundsEndpoint* a = Endpoints(r.axes[axis]);
    for (uint32_t k = 0; k < r.endpoint_count; ++k) {
      const uint32_t handle = a[k].handle;
      a[k].handle = uint32_t(remapped[SlotOf(handle)]) << 1 | (handle & kBoundsMaximumBit);
    }
  }
  PairBitsRenumber(r, old_slots, remapped.data(), old_count);
  ClearBits(PairBytes(r), n < 2 ? 0 : BoundsPairBit(n - 1, n - 2) + 3, r.pair_bits_size + 1);
  core::HeapFreeLocked(r.objects);
  const uint32_t list_capacity = std::min<uint32_t>(PowerOfTwoAtLeast(M(manager).endpoint_count), kBoundsCapacityLimit);
  if (list_capacity != M(manager).list_capacity) {
    bool all = true;
    for (uint32_t axis = 0; axis < kBoundsAxisCount; ++axis) {
      const uint32_t moved = core::HeapReallocLocked(M(manager).axes[axis], list_capacity * uint32_t(sizeof(BoundsEndpoint)));
      if (moved == 0) {
        all = false;
        continue;
      }
      M(manager).axes[axis] = moved;
    }
    if (all || list_capacity > M(manager).list_capacity) M(manager).list_capacity = uint16_t(list_capacity);
  }
  if (pair_size < M(manager).pair_bits_size) {
    const uint32_t bits = core::HeapReallocLocked(M(manager).pair_bits, pair_size + 1);
    if (bits != 0) {
      M(manager).pair_bits = bits;
      M(manager).pair_bits_size = pair_size;
    }
  }
  BoundsManager& done = M(manager);
  done.objects = table;
  done.object_capacity = uint16_t(capacity);
  done.object_slots = uint16_t(n);
  done.lowest_free = kBoundsNoFreeSlot;
  done.epoch = 0;
}

void GcMarkBoundsManager(uint32_t manager) {
  if (!core::GcVisitObject(manager)) return;
  BoundsManager& m = M(manager);
  for (be<uint32_t>& axis : m.axes) core::GcRelocateField(axis);
  const uint32_t table = core::GcRelocateField(m.objects);
  if (table >= core::kGcPlainNumberLimit) {
    be<uint32_t>* slots = Slots(m);
    for (uint32_t i = 0; i < m.object_slots; ++i) core::GcRelocateField(slots[i]);
  }
  core::GcRelocateField(m.block24);
  core::GcRelocateField(m.pair_bits);
  core::GcRelocateField(m.object_bytes);
}

void GcRelocateBoundsManagerRoot() {
  if (*g_bounds_manager < core::kGcPlainNumberLimit) return;
  GcMarkBoundsManager(core::GcRelocateField(*g_bounds_manager));
}

}  // namespace tarn::objects
