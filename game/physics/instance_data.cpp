/*
 * Allocates, loads, copies, compacts, marks and frees heap blocks made of a head and a run of
 * reference words. Only the head's two counts tell where the objects end and the records begin, so
 * counts and slot order have to change together. A loaded block is sized from the counts in its
 * stream, has its slots handed to the registry to fill, and is closed up later by a posted call. A
 * copy either raises the counts of what its source refers to, or builds new objects first and then
 * records mapped onto them.
 */
#include "game/physics/instance_data.h"

#include "bridge/guest_function.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/objects/counted_record40.h"
#include "game/objects/game_object.h"
#include "game/objects/object_clone.h"
#include "game/objects/object_marks.h"
#include "game/objects/object_release.h"
#include "orvix/console/memory_routines.h"

namespace tarn::physics {

namespace {

using core::GuestRef;
using orvix::be;

InstanceData& Head(uint32_t data) { return GuestRef<InstanceData>(data); }

// Record k sits behind the objects: with 3 objects, record 0 is reference 3, at data + 8 + 12.
be<uint32_t>& Slot(uint32_t data, uint32_t i) { return GuestRef<be<uint32_t>>(InstanceDataSlot(data, i)); }

// The sum is kept in 32 bits, since the largest counts, 65535 and 255, give 65790, more than a
// 16-bit value holds.
uint32_t References(const InstanceData& d) { return uint32_t(d.object_count) + d.record_count; }

uint32_t BlockBytes(uint32_t references) { return uint32_t(sizeof(InstanceData)) + 4 * references; }

// One count more on a shared object or counted record (both begin with their 16-bit count).
void CountUp(uint32_t counted) {
  auto& count = GuestRef<be<uint16_t>>(counted);
  count = uint16_t(count + 1);
}

// Gives 0 alike for a zero id, no directory, an id that is not found (a negative index) and a null
// entry, so callers cannot tell these apart.
uint32_t DirectoryDataWord(uint32_t id) {
  const uint32_t dir = *core::g_object_directory;
  if (id == 0 || dir == 0) return 0;
  const int32_t index = core::DirectoryFindId(dir, id);
  if (index < 0) return 0;
  const core::IdRegistryEntry* entry = core::DirectoryEntry(dir, uint32_t(index));
  return entry != nullptr ? uint32_t(entry->location) : 0;
}

uint32_t ShareCopy(uint32_t source, uint32_t data, uint32_t references) {
  // The head is copied too, so a sharing copy keeps its source's flags and data word; the id is
  // not looked up.
  orvix::console::GuestMemcpy(data, source, BlockBytes(references));
  // The records are counted too: a release of either owner with its records gives one count back.
  for (uint32_t i = 0; i < references; ++i) {
    if (const uint32_t shared = Slot(data, i); shared != 0) CountUp(shared);
  }
  return data;
}

uint32_t DeepCopy(uint32_t source, uint32_t data, uint32_t id) {
  const InstanceData& from = Head(source);
  Head(data).flags = from.flags;
  Head(data).record_count = from.record_count;
  Head(data).object_count = from.object_count;
  Head(data).data_word = DirectoryDataWord(id);
  // The block arrives uncleared. Zero slots keep the release below from acting on leftover bytes,
  // and stand for records that are skipped.
  for (uint32_t i = 0; i < References(from); ++i) Slot(data, i) = 0;
  for (uint32_t i = 0; i < Head(source).object_count; ++i) {
    const uint32_t original = Slot(source, i);
    const uint32_t copy = original != 0 ? objects::GameObjectRebuildComponents(original, 0) : 0;
    // The copy holds the one reference its release gives back.
    if (copy != 0) CountUp(copy);
    // Zeroed above, the slot holds something here only if it was filled while the object was being
    // rebuilt; that reference is given back before it is overwritten.
    if (const uint32_t held = Slot(data, i); held != 0) objects::GameObjectRelease(held, 0);
    Slot(data, i) = copy;
  }
  const uint32_t objects = Head(data).object_count;
  // The two object runs are parallel: source object i corresponds to new object i. This is why all
  // objects are built before the first record is cloned.
  const uint32_t keys = InstanceDataSlot(source, 0);
  const uint32_t values = InstanceDataSlot(data, 0);
  for (uint32_t i = 0; i < Head(source).record_count; ++i) {
    const uint32_t original = Slot(source, Head(source).object_count + i);
    if (original == 0) continue;
    const uint32_t record = objects::CountedRecord40Create();
    // The copy's record count is not lowered, so a record that could not be created leaves a 0 in
    // its slot.
    if (record == 0) continue;
    objects::CountedRecord40CloneFrom(record, original, keys, values, objects);
    Slot(data, objects + i) = record;
  }
  return data;
}

}  // namespace

uint32_t InstanceDataAlloc(uint16_t object_count, uint8_t record_count) {
  const uint32_t references = uint32_t(object_count) + record_count;
  const uint32_t data = core::NewLockedZeroed(BlockBytes(references));
  if (data == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "no room for instance data of {} references", references);
    return 0;
  }
  Head(data).object_count = object_count;
  Head(data).record_count = record_count;
  return data;
}

uint32_t InstanceDataCreate(uint32_t source, uint32_t id, uint32_t mode) {
  if (source == 0) return 0;
  const uint32_t references = References(Head(source));
  // This block is not zeroed, unlike InstanceDataAlloc's; both copy paths must write the whole
  // head and every slot.
  const uint32_t data = core::NewLocked(BlockBytes(references));
  if (data == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "instance {:08X}: no room for {} bytes of instance data", id,
                    BlockBytes(references));
    return 0;
  }
  return mode == kInstanceDataShare ? ShareCopy(source, data, references) : DeepCopy(source, data, id);
}

void InstanceDataFree(uint32_t data) {
  if (data == 0) return;
  // An object's release may reach back into this block: each slot is emptied before its object
  // goes, and the count is read again for every slot.
  for (uint32_t i = 0; i < Head(data).object_count; ++i) {
    const uint32_t object = Slot(data, i);
    if (object == 0) continue;
    Slot(data, i) = 0;
    objects::GameObjectRelease(object, 0);
  }
  core::HeapFreeLocked(data);
}

uint32_t InstanceDataRead(core::LoadStream& s) {
  const uint16_t object_count = s.U16();
  const uint8_t record_count = s.U8();
  const uint8_t flags = s.U8();
  const uint32_t references = uint32_t(object_count) + record_count;
  if (!s.ok()) return 0;
  // The data word and one id per reference.
  if (s.ids_left() < 1 + references) {
    s.End("instance data whose ids are not all there");
    return 0;
  }
  const uint32_t data = InstanceDataAlloc(object_count, record_count);
  if (data == 0) {
    s.End("instance data the heap has no room for");
    return 0;
  }
  Head(data).flags = flags;
  Head(data).data_word = s.Id();
  // The slots are still 0 from the allocation, and one left unresolved stays 0, which is how the
  // compaction recognises it.
  if (references > 0) {
    core::DeferredCallPostFor(core::kNotARegistryRecord, TARN_GUEST_ADDRESS(InstanceDataCompact), references, data, 0, 0,
                              0);
  }
  const uint32_t registry = *core::g_resource_registry;
  for (uint32_t i = 0; i < references; ++i) {
    const uint32_t id = s.Id();
    const uint32_t acquire = i < object_count ? kInstanceObjectAcquire : kInstanceRecordAcquire;
    core::RegistryAcquireById(registry, id, acquire, 0, InstanceDataSlot(data, i));
  }
  return data;
}

void InstanceDataCompact(uint32_t data) {
  InstanceData& d = Head(data);
  // Taken once up front, because the loop lowers the counts this sum is made from.
  const uint32_t references = References(d);
  uint32_t kept = 0;
  for (uint32_t i = 0; i < references; ++i) {
    const uint32_t word = Slot(data, i);
    if (word != 0) {
      Slot(data, kept++) = word;
      continue;
    }
    d.flags = uint8_t(d.flags | InstanceDataFlags::kDropped);
    // While objects are being scanned, kept stays below the shrinking object count; once they are
    // done it has reached it. For slots A, 0, B, R with counts 3 and 1, the 0 is met with kept at
    // 1, so the object count drops to 2 and the slots become A, B, R.
    if (kept < d.object_count) {
      d.object_count = uint16_t(d.object_count - 1);
    } else {
      d.record_count = uint8_t(d.record_count - 1);
    }
  }
}
TARN_GUEST_FUNCTION(InstanceDataCompact);

void InstanceDataMark(uint32_t data) {
  if (!core::GcVisitObject(data)) return;
  const InstanceData& d = Head(data);
  for (uint32_t i = 0; i < References(d); ++i) {
    const uint32_t value = Slot(data, i);
    // Small values, empty slots among them, are not treated as addresses.
    if (value < core::kGcPlainNumberLimit) continue;
    // The relocation works on the slot itself, so marking goes on with the address it returns, not
    // with the value read before.
    const uint32_t moved = core::GcRelocateField(Slot(data, i));
    if (i < d.object_count) {
      objects::GcMarkChildren(moved);
    } else {
      objects::GcMarkObjectKind23609(moved);
    }
  }
}

}  // namespace tarn::physics
