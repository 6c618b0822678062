/*
 * Moves a float parameter entry to a new value and runs the ports that the move concerns. A setter
 * or the ramp step borrows a slot from the shared pool, ParamEntryEvaluate copies the entry's
 * state into it, the sweep walks the sorted breakpoints to find crossed ports and new active bits,
 * and ParamSlotFinish evaluates the listed ports. The outcome is then written back to the entry
 * and the slot is released. The locks must be initialized before a slot is taken, and without a
 * pool a requested change is dropped.
 */
#include "game/objects/param_entry.h"

#include <algorithm>
#include <cmath>

#include "bridge/guest_function.h"
#include "game/physics/entry_handle_table.h"
#include "game/physics/ref_lists.h"
#include "game/characters/param_elements.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/static_locks.h"
#include "game/objects/compact_vectors.h"
#include "game/objects/game_object.h"
#include "game/objects/param_def.h"
#include "orvix/console/memory_routines.h"

namespace tarn::objects {

using core::GuestRef;

bridge::PlacedGuestGlobal<be<uint32_t>> g_param_slot_pool{"objects.param_slot_pool"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_object_id_table{"objects.object_id_table"};
bridge::PlacedGuestGlobal<orvix::console::GuestCriticalSection> g_param_slot_pool_lock{"objects.param_slot_pool_lock"};

namespace {

// A user object with this flag is leaving the world; the id table also drops objects with the
// second one.
constexpr uint8_t kUserLeaving = ObjectFlagBits::kMarked;
constexpr uint8_t kIdTableLeaving = ObjectFlagBits::kMarked | ObjectFlagBits::kMarkedToo;

ParamEntry& Entry(uint32_t entry) { return GuestRef<ParamEntry>(entry); }
ParamSlot& Slot(uint32_t slot) { return GuestRef<ParamSlot>(slot); }
uint32_t Word(uint32_t address) { return GuestRef<be<uint32_t>>(address); }

// Holds the pool lock for a scope, so the return from inside ParamSlotAcquire's loop releases it
// too. Copying is barred because a copy would leave the section a second time.
class PoolLockScope {
 public:
  PoolLockScope() { orvix::console::RtlEnterCriticalSection(g_param_slot_pool_lock.address()); }
  ~PoolLockScope() { orvix::console::RtlLeaveCriticalSection(g_param_slot_pool_lock.address()); }
  PoolLockScope(const PoolLockScope&) = delete;
  PoolLockScope& operator=(const PoolLockScope&) = delete;
};

// The word is stored in guest byte order, so both values are swapped before the exchange works on
// the raw bytes: an expected 0x00000001 is compared as 0x01000000.
bool CompareAndSwap(be<uint32_t>& word, uint32_t expected, uint32_t desired) {
  uint32_t raw_expected = orvix::byte_swap(expected);
  return __atomic_compare_exchange_n(reinterpret_cast<uint32_t*>(word.raw()), &raw_expected,
                                     orvix::byte_swap(desired), false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

// The object a group's reference word names: the owner, an object of the id table, or itself.
uint32_t ResolveGroupReference(uint32_t reference, uint32_t owner) {
  // Zero has to be tested before the tag, since 0 has no tag bit and would otherwise be returned
  // as an object address. A tagged 0x00070001 looks up id 7; a missing table, an unknown id or a
  // pair without an object falls back to the owner.
  if (reference == ParamGroupReference::kOwner) return owner;
  if ((reference & ParamGroupReference::kIdTag) == 0) return reference;
  const uint16_t id = uint16_t(reference >> ParamGroupReference::kIdShift);
  const uint32_t table = *g_object_id_table;
  if (table == 0) return owner;
  const core::PairVector16& t = GuestRef<core::PairVector16>(table);
  for (uint32_t i = 0; i < t.count; ++i) {
    const ObjectIdPair& pair = GuestRef<ObjectIdPair>(t.data + 8 * i);
    if (pair.id != id) continue;
    const uint32_t object = pair.object;
    return object != 0 ? object : owner;
  }
  return owner;
}

void EvaluateInPoolSlot(uint32_t entry, uint8_t mode, float value) {
  const uint32_t pool = *g_param_slot_pool;
  const uint32_t slot = ParamSlotAcquire(pool);
  if (slot == 0) return;  // all taken: the entry keeps its value
  ParamEntryEvaluate(slot, entry, 0, mode, value);
  ParamSlotRelease(pool, slot);
}

// The sweep's view of one slot and its definition.
class Sweep {
 public:
  // The slot must already carry its definition and both values. The initializers run in the order
  // the members are declared, and d_ needs s_ while the counts need d_, so that order matters.
  explicit Sweep(uint32_t slot)
      : slot_(slot),
        s_(Slot(slot)),
        d_(GuestRef<ParamDef>(s_.def)),
        n_(d_.ports.count),
        m_(d_.breakpoints.count),
        old_(s_.old_value),
        new_(s_.new_value) {}

  void Run() {
    // Preparation comes before the equality test, so an unchanged value still leaves the active
    // ports in the run list and they are evaluated again.
    Prepare();
    const ParamEntry& e = Entry(s_.entry);
    s_.cursor_a = e.cursor_a;
    s_.cursor_b = e.cursor_b;
    if (new_ == old_) return;
    if (n_ == 0) {
      s_.old_value = new_;
      return;
    }
    if (m_ == 0) return;  // nothing to walk; the cursors are not used
    // There is at least one breakpoint from here on, which Clamped relies on: with none, its last
    // index would wrap to 65535. A NaN passes neither comparison, so no walk runs.
    if (new_ > old_) Rise();
    if (new_ < old_) Fall();
  }

 private:
  uint32_t NewActive() const { return slot_ + uint32_t(offsetof(ParamSlot, new_active)); }
  uint32_t Listed() const { return slot_ + uint32_t(offsetof(ParamSlot, listed)); }
  uint32_t RunList() const { return slot_ + uint32_t(offsetof(ParamSlot, run_list)); }
  const ParamBreakpoint& Mark(uint32_t k) const { return GuestRef<ParamBreakpoint>(d_.breakpoints.data + 8 * k); }
  // The walks start from a cursor: one the breakpoint list does not hold starts at its last.
  uint16_t Clamped(uint16_t cursor) const { return std::min<uint16_t>(cursor, uint16_t(m_ - 1)); }

  void Prepare() {
    // Slots are reused by different definitions, so the storage only grows here; a smaller
    // definition uses the front of it.
    if (s_.listed.count < n_) {
      math::BitSetResize(NewActive(), n_);
      math::BitSetResize(Listed(), n_);
      if (n_ != 0) {
        const uint32_t data = core::HeapReallocLocked(s_.run_list.data, uint32_t(n_) * sizeof(uint16_t));
        if (data != 0) {
          s_.run_list.data = data;
          s_.run_list.capacity = n_;
          if (s_.run_list.count > n_) s_.run_list.count = n_;
        }
      }
    }
    const uint32_t active = s_.entry + uint32_t(offsetof(ParamEntry, active));
    // Both sets start from the entry's active bits: a port that was active before the move is run
    // even when this move turns it off.
    BitSetCopy(NewActive(), active);
    BitSetCopy(Listed(), active);
    s_.run_list.count = 0;
    // The loop stops at this definition's port count because a reused set may be longer and hold
    // old bits past it.
    for (uint32_t i = 0; i < n_; ++i) {
      if (math::BitSetTest(Listed(), i)) U16ArrayPush(RunList(), uint16_t(i));
    }
  }

  // A mark of item i seen by a walk: listed when crossed, its active bit recomputed.
  void Visit(uint16_t i, bool crossed) {
    if (i >= n_) return;  // the loader refuses such marks; a built list never has them
    // The listed bit keeps a port to one place in the run list, although a move past both of its
    // bounds meets it twice.
    if (crossed && !math::BitSetTest(Listed(), i)) {
      math::BitSetAssign(Listed(), i, true);
      U16ArrayPush(RunList(), i);
    }
    const ParamPort& r = GuestRef<ParamPort>(GuestRef<ParamListPair>(d_.ports.data + 8 * uint32_t(i)).record);
    const float lower = r.lower, upper = r.upper;
    // Both bounds belong to the range: with 0.2 to 0.6, a new value of 0.6 is active and 0.61 is
    // not.
    math::BitSetAssign(NewActive(), i, new_ >= lower && upper >= new_);
  }

  // With keys 0.2, 0.4, 0.6, 0.8 and cursor_a at 1, a move from 0.3 to 0.5 crosses 0.4 and stops
  // at 0.6. That leaves cursor_a at 2, the first key above the value, and cursor_b at 1, where a
  // later fall starts.
  void Rise() {
    uint16_t a = Clamped(s_.cursor_a);
    const uint16_t start = a;
    float maximum = Mark(a).key;
    for (uint32_t k = start; k < m_; ++k) {
      const float p = Mark(k).key;
      Visit(Mark(k).port, old_ <= p && p <= new_);
      if (maximum < p) {
        maximum = p;
        a = uint16_t(k);
      }
      // The test follows the visit, so the first key above the new value is still seen and becomes
      // cursor_a.
      if (new_ < p) break;
    }
    s_.cursor_a = a;
    if (new_ != maximum) {
      // When the value stays below the first breakpoint, a is 0 and a - 1 would wrap to 65535, so
      // cursor_b is held at 0.
      s_.cursor_b = int16_t(a) < 1 ? uint16_t(0) : uint16_t(a - 1);
      return;
    }
    // Several ports may share the final key; cursor_b goes to the last of them so that a later
    // fall visits them all.
    for (uint32_t k = a; k < m_ && Mark(k).key == maximum; ++k) s_.cursor_b = uint16_t(k);
  }

  // Mirrors Rise from cursor_b downwards. With the same four keys and cursor_b at 1, a move from
  // 0.5 to 0.3 crosses 0.4 and stops at 0.2, leaving cursor_b at 0 and cursor_a at 1.
  void Fall() {
    if (int16_t(uint16_t(s_.cursor_b)) < 0) return;
    uint16_t b = Clamped(s_.cursor_b);
    const uint16_t start = b;
    float minimum = Mark(b).key;
    bool past_first = true;
    // The index is signed so that the loop can pass 0 and end; an unsigned one would wrap.
    for (int32_t k = start; k >= 0; --k) {
      const float p = Mark(uint32_t(k)).key;
      Visit(Mark(uint32_t(k)).port, p >= new_ && old_ >= p);
      if (p < minimum) {
        minimum = p;
        b = uint16_t(k);
      }
      if (new_ > p) {
        past_first = false;
        break;
      }
    }
    s_.cursor_b = b;
    if (new_ == minimum) {
      // Among equal keys cursor_a goes to the first, so a later rise visits the whole run.
      for (int32_t k = b; k >= 0 && Mark(uint32_t(k)).key == minimum; --k) s_.cursor_a = uint16_t(k);
    } else if (b < m_ - 1) {
      // When the walk ran off the front, the new value lies below every key it saw and the next
      // rise has to begin at 0, not at b + 1.
      s_.cursor_a = past_first ? uint16_t(0) : uint16_t(b + 1);
    } else {
      // Here b is already the last breakpoint, so b + 1 would lie outside the list.
      s_.cursor_a = uint16_t(m_ - 1);
    }
  }

  uint32_t slot_;
  ParamSlot& s_;
  const ParamDef& d_;
  uint16_t n_;  // items (ports)
  uint16_t m_;  // marks (breakpoints)
  float old_, new_;
};

}  // namespace

// Must run before the first slot is acquired or the first locked reference is added, since both
// enter these sections.
void ParamLocksStaticInit() {
  orvix::console::RtlInitializeCriticalSection(g_param_slot_pool_lock.address());
  orvix::console::RtlInitializeCriticalSection(g_add_ref_lock.address());
  core::RegisterLockExitRoutine();
}
TARN_GUEST_FUNCTION(ParamLocksStaticInit);

bool ParamSlotPoolCreate() {
  if (*g_param_slot_pool != 0u) return true;
  // Zeroed memory is the pool's starting state: an in_use word of 0 means a free slot, and the
  // slots begin without arrays. A failed allocation leaves the global at 0, so a later call tries
  // again.
  const uint32_t pool = core::NewLockedZeroed(sizeof(ParamSlotPool));
  *g_param_slot_pool = pool;
  return pool != 0;
}

bool ObjectIdTableCreate() {
  if (*g_object_id_table != 0u) return true;
  const uint32_t table = core::NewLockedZeroed(sizeof(core::PairVector16));
  *g_object_id_table = table;
  return table != 0;
}

// Frees the pool block and the id table, but not the objects the table names. The arrays inside
// the slots are ParamSlotClear's to free, which needs the pool still allocated. Clearing the
// globals lets the create functions build both again.
void ParamSlotPoolRelease() {
  core::HeapFreeLocked(*g_param_slot_pool);
  *g_param_slot_pool = 0;
  if (const uint32_t table = *g_object_id_table; table != 0) {
    core::HeapFreeLocked(GuestRef<core::PairVector16>(table).data);
    core::HeapFreeLocked(table);
  }
  *g_object_id_table = 0;
}

// Fills an entry the caller has allocated. It takes no reference to the definition itself, yet
// ParamEntryDestroy releases one, so the caller must already hold it for the entry.
bool ParamEntryInit(uint32_t entry, uint32_t owner, uint32_t def) {
  const ParamDef& d = GuestRef<ParamDef>(def);
  ParamEntry& e = Entry(entry);
  e.def = def;
  e.owner = owner;
  e.duration = d.duration;
  e.cursor_a = 0;
  e.cursor_b = 0;
  e.value = kParamMinimum;
  e.ramping = 0;
  e.direction = 0;
  e.handed_off = 0;
  e.finished = 0;
  const uint32_t block_size = d.block_size;
  e.block_size = block_size;
  e.block = block_size != 0 ? core::NewLocked(block_size) : 0;
  // These fields are emptied before the first return, so a failed entry has no stray pointers for
  // ParamEntryDestroy to free.
  e.active = {0, 0};
  e.groups.data = 0;
  e.groups.capacity = 0;
  e.groups.count = 0;
  // Items write their state at block + offset: without the block there is no entry.
  if (block_size != 0 && e.block == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "ParamEntryInit: no block of {} bytes for definition {:#010x}", block_size, def);
    return false;
  }
  math::BitSetInit(entry + uint32_t(offsetof(ParamEntry, active)), d.ports.count);
  const uint32_t groups = entry + uint32_t(offsetof(ParamEntry, groups));
  core::ByteArrayInit(groups, d.groups.count);
  for (uint32_t s = 0; s < d.groups.count; ++s) {
    const uint32_t group = Word(d.groups.data + 4 * s);
    // A null group still gets a place, filled with the owner, because the entry's list is indexed
    // by the group number stored in the elements.
    const uint32_t reference = group != 0 ? uint32_t(GuestRef<ParamGroup>(group).reference) : 0;
    physics::SmallVectorPush8(groups, ResolveGroupReference(reference, owner));
  }
  return true;
}

// Frees what the entry holds, gives up its definition reference and then frees the entry itself,
// so the address is dead afterwards.
void ParamEntryDestroy(uint32_t entry) {
  ParamEntry& e = Entry(entry);
  if (e.groups.data != 0) {
    core::HeapFreeLocked(e.groups.data);
    e.groups.data = 0;
    e.groups.count = 0;
    e.groups.capacity = 0;
  }
  if (e.active.bytes != 0) core::HeapFreeLocked(e.active.bytes);
  e.active = {0, 0};
  if (e.block != 0) {
    core::HeapFreeLocked(e.block);
    e.block = 0;
  }
  if (const uint32_t def = e.def; def != 0) {
    RefCounted16ReleaseC(def);
    e.def = 0;
  }
  core::HeapFreeLocked(entry);
}

void ParamEntrySetA(uint32_t entry, uint8_t direction) {
  ParamEntry& e = Entry(entry);
  const float v = e.value;
  e.direction = direction;
  e.finished = 0;
  // A ramp already under way only changes direction and goes on from its current value. A NaN
  // value does not count as under way and is evaluated again.
  if (!std::isnan(v) && e.ramping != 0) return;
  e.ramping = 1;
  EvaluateInPoolSlot(entry, 0, v);
}

void ParamEntrySetB(uint32_t entry, float value) {
  // A value exactly at the minimum is replaced as well, while one exactly at the maximum is kept.
  if (kParamMinimum - value >= 0.0f) value = kParamLowStored;
  if (kParamMaximum - value < 0.0f) value = kParamHighStored;
  EvaluateInPoolSlot(entry, 1, value);
}

void ParamEntrySetC(uint32_t entry, float value) {
  // Written as a negation so that a NaN also becomes the minimum.
  if (!(value > kParamMinimum)) value = kParamMinimum;
  if (value > kParamMaximum) value = kParamMaximum;
  EvaluateInPoolSlot(entry, 0, value);
}

void ParamEntryStep(uint32_t entry, float dt) {
  ParamEntry& e = Entry(entry);
  float v = e.value;
  bool done = false;
  if (e.ramping != 0) {
    // With a duration of 2 and dt of 0.5, the value moves by 0.25 per call. Direction 0 adds the
    // step; any other direction subtracts it.
    const float step = dt / float(e.duration);
    if (e.direction == 0) {
      v = v + step;
      if (v >= kParamMaximum) {
        v = kParamMaximum;
        done = true;
      }
    } else {
      v = v - step;
      if (v <= kParamMinimum) {
        v = kParamMinimum;
        done = true;
      }
    }
  }
  // This runs without a ramp too: the value is then unchanged, no breakpoints are walked and only
  // the active ports are evaluated.
  EvaluateInPoolSlot(entry, 0, v);
  // The flags change after the end value has been evaluated, so ports in that last evaluation
  // still see a ramping entry.
  if (done) {
    e.ramping = 0;
    e.finished = 1;
  }
}

void ParamEntryEvaluate(uint32_t slot, uint32_t entry, uint32_t, uint8_t mode, float value) {
  if (entry == 0) return;
  ParamEntry& e = Entry(entry);
  ParamSlot& s = Slot(slot);
  s.entry = entry;
  s.def = e.def;
  s.owner = e.owner;
  s.old_value = e.value;
  s.mode = mode;
  s.new_value = value;
  const uint32_t def = e.def;
  // The smaller count bounds the loop, since the definition's group list and the entry's are
  // separate arrays.
  const uint32_t groups = std::min<uint32_t>(GuestRef<ParamDef>(def).groups.count, e.groups.count);
  for (uint32_t i = 0; i < groups; ++i) {
    be<uint32_t>& user = GuestRef<be<uint32_t>>(e.groups.data + 4 * i);
    // The pointer is cleared in the entry itself, so that group's ports stay skipped in later
    // evaluations as well.
    if (user != 0 && (GuestRef<GameObject>(user).flags8 & kUserLeaving) != 0) user = 0;
  }
  ParamSlotEvaluate(slot);
  ParamSlotFinish(slot);
  // Until this copy the entry keeps its earlier active bits, with the new ones only in the slot.
  // The value is likewise taken from the slot, not from the argument.
  BitSetCopy(entry + uint32_t(offsetof(ParamEntry, active)), slot + uint32_t(offsetof(ParamSlot, new_active)));
  e.value = float(s.new_value);
  e.cursor_b = uint16_t(s.cursor_b);
  e.cursor_a = uint16_t(s.cursor_a);
}

// Ignores its argument and uses the global pool. A taken slot has its own address in in_use, and
// the lowest free index wins; 0 means no pool or no free slot.
uint32_t ParamSlotAcquire(uint32_t) {
  const uint32_t pool = *g_param_slot_pool;
  if (pool == 0) return 0;
  PoolLockScope lock;
  ParamSlotPool& p = GuestRef<ParamSlotPool>(pool);
  for (uint32_t i = 0; i < kParamSlotCount; ++i) {
    const uint32_t slot = pool + uint32_t(offsetof(ParamSlotPool, slots)) + uint32_t(sizeof(ParamSlot)) * i;
    if (CompareAndSwap(p.in_use[i], 0, slot)) return slot;
  }
  return 0;
}

void ParamSlotRelease(uint32_t, uint32_t slot) {
  const uint32_t pool = *g_param_slot_pool;
  const uint32_t first = pool + uint32_t(offsetof(ParamSlotPool, slots));
  const uint32_t i = (slot - first) / uint32_t(sizeof(ParamSlot));
  // An address below the first slot makes the subtraction wrap, so the index is used only after
  // this test.
  if (pool == 0 || slot < first || i >= kParamSlotCount) {
    ORVIX_LOG_ERROR(core::CoreLog(), "ParamSlotRelease: {:#010x} is no slot of the pool {:#010x}", slot, pool);
    return;
  }
  PoolLockScope lock;
  // The exchange expects the slot's own address, so a second release, or an address in the middle
  // of a slot, changes nothing.
  CompareAndSwap(GuestRef<ParamSlotPool>(pool).in_use[i], slot, 0);
}

// Frees the arrays but leaves the slot in the pool. With the listed count back at 0, the next
// sweep over a definition with ports sizes them anew.
void ParamSlotClear(uint32_t slot) {
  ParamSlot& s = Slot(slot);
  if (s.run_list.data != 0) {
    core::HeapFreeLocked(s.run_list.data);
    s.run_list = {0, 0, 0};
  }
  if (s.listed.bytes != 0) core::HeapFreeLocked(s.listed.bytes);
  s.listed = {0, 0};
  if (s.new_active.bytes != 0) core::HeapFreeLocked(s.new_active.bytes);
  s.new_active = {0, 0};
}

void ParamSlotRelocate(uint32_t slot) {
  ParamSlot& s = Slot(slot);
  core::GcRelocateField(s.new_active.bytes);
  core::GcRelocateField(s.listed.bytes);
  core::GcRelocateField(s.run_list.data);
}

void ParamSlotEvaluate(uint32_t slot) { Sweep(slot).Run(); }

void ParamSlotFinish(uint32_t slot) {
  ParamSlot& s = Slot(slot);
  const ParamDef& d = GuestRef<ParamDef>(s.def);
  const ParamEntry& e = Entry(s.entry);
  const uint32_t block = e.block;
  // Ports that were already active come first, in index order, followed by newly crossed ones in
  // the order the walk met them.
  for (uint32_t k = 0; k < s.run_list.count; ++k) {
    const uint16_t i = GuestRef<be<uint16_t>>(s.run_list.data + 2 * k);
    if (i >= d.ports.count) continue;
    s.item_index = i;
    const ParamListPair& item = GuestRef<ParamListPair>(d.ports.data + 8 * uint32_t(i));
    const uint32_t port = item.record;
    const uint16_t b = GuestRef<ParamPort>(port).element;
    s.binding_index = b;
    if (b >= d.elements.count) continue;
    const ParamListPair& binding = GuestRef<ParamListPair>(d.elements.data + 8 * uint32_t(b));
    const uint32_t element = binding.record;
    // The chain runs from port to element to group; the group number then picks the record in the
    // definition and the object in the entry, two lists kept in step by index.
    const uint8_t g = GuestRef<ParamElement>(element).group;
    s.slot_index = g;
    s.slot_record = g < d.groups.count ? Word(d.groups.data + 4 * uint32_t(g)) : 0;
    s.binding = element;
    s.item = port;
    // Offsets come from the definition's layout and the block from the entry, so entries sharing a
    // definition keep separate state.
    s.binding_area = block + uint32_t(binding.offset);
    s.item_area = block + uint32_t(item.offset);
    const uint32_t user = g < e.groups.count ? Word(e.groups.data + 4 * uint32_t(g)) : 0;
    s.user = user;
    if (user != 0) BindingWindowEvaluate(port, slot);
  }
}

// Copies no more than the shorter set holds and resizes neither; bytes of dst past that length
// keep their old bits.
void BitSetCopy(uint32_t dst, uint32_t src) {
  const math::BitSet& d = GuestRef<math::BitSet>(dst);
  const math::BitSet& s = GuestRef<math::BitSet>(src);
  const uint32_t n = std::min(math::BitSetBytes(d.count), math::BitSetBytes(s.count));
  if (n == 0 || d.bytes == 0 || s.bytes == 0) return;
  orvix::console::GuestMemcpy(d.bytes, s.bytes, n);
}

void ObjectIdTablePrune() {
  const uint32_t table = *g_object_id_table;
  if (table == 0) return;
  core::PairVector16& t = GuestRef<core::PairVector16>(table);
  for (uint32_t i = 0; i < t.count;) {
    ObjectIdPair& pair = GuestRef<ObjectIdPair>(t.data + 8 * i);
    const uint32_t object = pair.object;
    // A pair without an object is kept; looking up its id yields the owner.
    if (object == 0 || (GuestRef<GameObject>(object).flags8 & kIdTableLeaving) == 0) {
      ++i;
      continue;
    }
    const uint16_t last = uint16_t(t.count - 1);
    // The last pair fills the gap, so order is not preserved, and i stays put to test the pair
    // just moved in. With four pairs where 1 and 3 are leaving, slot 1 first takes pair 3, then
    // pair 2, and the count ends at 2.
    pair = GuestRef<ObjectIdPair>(t.data + 8 * uint32_t(last));
    t.count = last;
  }
}

}  // namespace tarn::objects
