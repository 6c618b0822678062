/*
 * Keeps a list with two arrays: counted references to parameter definitions, and plain words
 * called values. The values are shared between threads, so outside the collector's marking they
 * are read and changed under the object lock, which must be initialized before the first use; the
 * definitions are handled without it. A list is created zeroed or cloned, gets its definitions
 * from the load stream, can be reset against an object, and gives up both arrays on release. The
 * collector's marking follows both arrays and their words.
 */
#include "game/objects/locked_vector.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/physics/entry_handle_table.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/load_stream.h"
#include "game/core/resource_registry.h"
#include "game/core/static_locks.h"
#include "game/objects/param_def.h"
#include "game/objects/param_entry.h"
#include "game/render/render_layer_table.h"

namespace tarn::objects {

// One lock serves the values of all lists, not one lock per list.
bridge::PlacedGuestGlobal<orvix::console::GuestCriticalSection> g_object_lock{"objects.object_lock"};

namespace {

// RegistryAcquireById's flag: the acquired definition takes a reference.
constexpr uint32_t kAcquireAddReference = core::RequestState::kAddReference;

LockedVector& List(uint32_t list) { return core::GuestRef<LockedVector>(list); }
be<uint32_t>& Word(uint32_t address) { return core::GuestRef<be<uint32_t>>(address); }

uint32_t Values(uint32_t list) { return list + uint32_t(offsetof(LockedVector, values)); }

// Under the object lock: frees the values' array and empties it.
void ValuesFree(uint32_t list) {
  ObjectLockScope lock;
  core::ShortArray& values = List(list).values;
  // Data, count and capacity change under one hold of the lock, so a reader that takes it sees
  // either the old array or an empty one. Clearing an empty list does nothing.
  if (values.data != 0) core::HeapFreeLocked(values.data);
  values.data = 0;
  values.count = 0;
  values.capacity = 0;
}

}  // namespace

void ObjectLockStaticInit() {
  orvix::console::RtlInitializeCriticalSection(g_object_lock.address());
  core::RegisterLockExitRoutine();
}
TARN_GUEST_FUNCTION(ObjectLockStaticInit);

uint16_t LockedVectorCount(uint32_t list) {
  ObjectLockScope lock;
  return List(list).values.count;
}
TARN_GUEST_FUNCTION(LockedVectorCount);

uint32_t LockedVectorItem(uint32_t list, uint32_t i) {
  ObjectLockScope lock;
  const core::ShortArray& v = List(list).values;
  // The index is tested under the same hold of the lock that reads the word, so the array cannot
  // shrink in between. With 3 values, index 3 answers 0, which a caller cannot tell from a stored
  // 0.
  if (i >= v.count || v.data == 0) return 0;
  return Word(v.data + 4 * i);
}

void LockedVectorClear(uint32_t list) { ValuesFree(list); }
TARN_GUEST_FUNCTION(LockedVectorClear);

uint8_t LockedVectorIsIdle(uint32_t list) {
  // Idle means that definitions, values and pending are all zero; a single definition settles the
  // answer without taking the lock.
  if (List(list).defs.count != 0) return 0;
  {
    ObjectLockScope lock;
    if (List(list).values.count != 0) return 0;
  }
  ObjectLockScope lock;
  return List(list).pending == 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(LockedVectorIsIdle);

uint32_t LockedVectorCreate() { return core::NewLockedZeroed(sizeof(LockedVector)); }

// Makes a new list with the source's definitions, each with a reference of its own, and its
// values, copied as plain words. Pending is not copied and stays 0. The answer is 0 only when the
// list itself cannot be allocated.
uint32_t LockedVectorClone(uint32_t src) {
  const uint32_t n = LockedVectorCreate();
  if (n == 0) return 0;
  const uint32_t defs = n + uint32_t(offsetof(LockedVector, defs));
  const uint8_t k = List(src).defs.count;
  if (k != 0) {
    // Reserves room for all definitions at once. A failure here is not final, because the loop
    // asks for room again before each append.
    const uint32_t data = core::HeapReallocLocked(0, 4 * uint32_t(k));
    if (data != 0) {
      List(n).defs.data = data;
      List(n).defs.capacity = k;
    }
  }
  for (uint32_t i = 0; i < k; ++i) {
    const uint32_t d = Word(List(src).defs.data + 4 * i);
    // The new count cannot wrap: k is at most 255, so the largest size asked for is 254 + 1. When
    // room is refused the clone keeps the definitions it has so far, and since the reference is
    // added only afterwards, none is left without a holder.
    if (!render::ByteArrayEnsure(defs, uint8_t(List(n).defs.count + 1))) break;
    if (d != 0) RefCounted16AddRefLocked(d);
    core::ByteArray& a = List(n).defs;
    Word(a.data + 4 * uint32_t(a.count)) = d;
    a.count = uint8_t(a.count + 1);
  }
  uint16_t m;
  {
    ObjectLockScope lock;
    // The count is a snapshot that bounds the copy: values added to the source later are not taken
    // over.
    m = List(src).values.count;
  }
  if (m != 0) {
    const uint32_t data = core::HeapReallocLocked(0, 4 * uint32_t(m));
    if (data != 0) {
      List(n).values.data = data;
      List(n).values.capacity = m;
    }
  }
  for (uint32_t i = 0; i < m; ++i) {
    uint32_t value;
    {
      // Another thread may shorten the source between two values.
      ObjectLockScope lock;
      const core::ShortArray& s = List(src).values;
      // If the count was 5 and the source has since been cut to 3, the copy ends at i = 3.
      if (i >= s.count) break;
      value = Word(s.data + 4 * i);
    }
    ObjectLockScope lock;
    core::ShortArrayPushWord(Values(n), value);
  }
  return n;
}

void LockedVectorLoadRefs(uint32_t list) {
  core::LoadStream s = core::LoadStream::Open();
  const uint8_t k = s.U8();
  uint32_t data = 0;
  if (k != 0) {
    // Grows or shrinks the list's existing array. When this fails, the old array, count and
    // capacity stay as they were; a stream count of 0 also leaves them alone.
    data = core::HeapReallocLocked(List(list).defs.data, 4 * uint32_t(k));
    if (data != 0) {
      core::ByteArray& defs = List(list).defs;
      defs.data = data;
      defs.capacity = k;
      defs.count = k;
    }
  }
  for (uint32_t i = 0; i < k; ++i) {
    const uint32_t id = s.Id();
    if (data == 0) continue;  // the ids are read all the same, to stay in step
    // The slot is the definition's own word in the array, at byte 8 for i = 2.
    core::RegistryAcquireByIdOfKind(id, kParamDefKind, kAcquireAddReference, 0, data + 4 * i);
  }
  s.Commit();
}

// Gives back the references first, because the array is where they are recorded, and then frees
// both arrays. The list record itself is not freed.
void ObjectRecord44Release(uint32_t list) {
  core::ByteArray& defs = List(list).defs;
  const uint8_t k = defs.count;
  for (uint32_t i = 0; i < k; ++i) {
    const uint32_t d = Word(defs.data + 4 * i);
    if (d != 0) RefCounted16ReleaseC(d);
  }
  if (defs.data != 0) {
    core::HeapFreeLocked(defs.data);
    // Zeroed together, so a second release finds no definitions and drops no reference twice.
    defs.data = 0;
    defs.count = 0;
    defs.capacity = 0;
  }
  ValuesFree(list);
}

// Adds an entry to the handle table for each definition paired with the object, marks it handed
// off, and then drops the list's values. The definitions stay in the list.
void ObjectRecord44Reset(uint32_t list, uint32_t object) {
  const uint32_t table = *physics::g_entry_handle_table;
  const uint8_t k = List(list).defs.count;
  for (uint32_t i = 0; i < k; ++i) {
    const uint32_t def = Word(List(list).defs.data + 4 * i);
    const uint32_t handle = physics::EntryHandleTableAdd(table, object, def);
    // A definition that gets no handle, index or entry is passed over, and the remaining ones
    // still get their turn.
    if (handle == physics::kNoEntryHandle) continue;
    const uint16_t index = physics::EntryHandleTableFind(table, handle);
    if (index == physics::kNoEntryIndex) continue;
    uint32_t entry;
    {
      orvix::console::RtlEnterCriticalSection(physics::EntryHandleTableLock());
      // The pair array's address is read under the table's lock together with the pair, not kept
      // from an earlier pass.
      const uint32_t pairs = core::GuestRef<physics::EntryHandleTable>(table).pairs.data;
      entry = core::GuestRef<physics::EntryHandlePair>(pairs + uint32_t(sizeof(physics::EntryHandlePair)) * index).entry;
      orvix::console::RtlLeaveCriticalSection(physics::EntryHandleTableLock());
    }
    if (entry == 0) continue;
    core::GuestRef<ParamEntry>(entry).handed_off = 1;
    ParamEntrySetA(entry, 0);
  }
  ValuesFree(list);
}

// Runs for the collector: when the visit answers false, nothing below the list is touched.
void GcMarkRecord44(uint32_t list) {
  if (!core::GcVisitObject(list)) return;
  LockedVector& v = List(list);
  const uint32_t defs = core::GcRelocateField(v.defs.data);
  // The elements are reached through the address the relocation returned. Anything below the
  // limit, 0 included, is not followed as an array.
  if (defs >= core::kGcPlainNumberLimit) {
    for (uint32_t i = 0; i < v.defs.count; ++i) core::GcRelocateField(Word(defs + 4 * i));
  }
  const uint32_t values = core::GcRelocateField(v.values.data);
  if (values >= core::kGcPlainNumberLimit) {
    // The values get the same treatment as the definitions, although the list holds no counted
    // reference to them.
    for (uint32_t i = 0; i < v.values.count; ++i) core::GcRelocateField(Word(values + 4 * i));
  }
}

}  // namespace tarn::objects
