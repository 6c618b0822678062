/*
 * Keeps sets of game objects loaded according to which world sections are active. A set pairs each
 * object id with a section mask and a held word, which is 0 or the address of the object acquired.
 * Loading reads the counts, masks and ids and acquires what overlaps the active sections; a
 * refresh later acquires or releases as the sections change. Dropping the last reference releases
 * what is held and frees the set. Held words are reached through a count limited by the heap
 * block's real size.
 */
#include "game/characters/object_sets.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/app/world_controller.h"
#include "game/app/world_switch.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_block.h"
#include "game/core/heap_collector.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/core/ref_counted16.h"
#include "game/core/resource_registry.h"
#include "game/objects/object_marks.h"
#include "game/objects/object_release.h"

namespace tarn::characters {

namespace {

using core::GuestRef;

// GameObjectRelease's mode that also releases the counted records of the object's child table.
constexpr uint32_t kReleaseChildRecords = 1;

ObjectSet& Set(uint32_t set) { return GuestRef<ObjectSet>(set); }
orvix::be<uint32_t>& Held(uint32_t set, uint32_t i) { return GuestRef<orvix::be<uint32_t>>(ObjectSetHeldAddress(set, i)); }

// The held words the set's heap block has room for: a set made elsewhere (a test, an older
// loader) may be shorter than its count says.
uint32_t HeldRoom(uint32_t set) {
  const uint32_t size = core::Block(core::BlockOfPayload(set)).size();
  // The size of a set with no entries, heap header included. A block 42 bytes longer has room for
  // 10 held words; one no longer than this has none, and the test keeps the unsigned subtraction
  // from wrapping.
  const uint32_t head = core::kHeapPayloadOffset + ObjectSetBytes(0);
  return size > head ? (size - head) / 4 : 0;
}

// Returns the count unless it exceeds the room: a count of 12 with room for 8 is logged under the
// caller's name and becomes 8.
uint32_t HeldCount(uint32_t set, const char* who) {
  const uint32_t count = Set(set).entry_count;
  const uint32_t room = std::min(HeldRoom(set), kObjectSetCapacity);
  if (count <= room) return count;
  ORVIX_LOG_ERROR(core::CoreLog(), "{}: set {:#x} counts {} objects, room for {}", who, set, count, room);
  return room;
}

// The registry gets the held word's address, and its answer is not looked at. If the word stays 0,
// the next refresh asks again while the sections still overlap.
void Acquire(uint32_t set, uint32_t i) {
  core::RegistryAcquireById(*core::g_resource_registry, Set(set).ids[i], core::RequestState::kAddReference, 0,
                            ObjectSetHeldAddress(set, i));
}

// A held entry's array may name a record of any kind: only a game object the registry built is
// released as one.
bool IsRegisteredGameObject(uint32_t object) {
  // Without a directory nothing can be confirmed as a game object, so the held address is logged
  // and not released.
  const uint32_t dir = *core::g_object_directory;
  if (dir == 0) return false;
  const int32_t element = core::DirectoryFindObject(dir, object);
  const core::IdRegistryEntry* entry = element < 0 ? nullptr : core::DirectoryEntry(dir, uint32_t(element));
  return entry != nullptr && entry->type == objects::kGameObjectLoadKind;
}

void ReleaseHeld(uint32_t set, uint32_t i, uint32_t object) {
  if (IsRegisteredGameObject(object)) {
    objects::GameObjectRelease(object, kReleaseChildRecords);
  } else {
    ORVIX_LOG_ERROR(core::CoreLog(), "RefCounted16ReleaseKB: member {} of set {:#x} is no game object ({:#x})", i, set,
                    object);
  }
}

}  // namespace

SectionMask ActiveSections() {
  SectionMask mask{};
  // With no world controller the mask is zero and overlaps nothing: a load then acquires no
  // objects, and a refresh lets go of those held.
  if (*app::kWorldController == 0) return mask;
  bridge::GuestStackFrame frame;
  auto out = frame.Local<SectionMask>();
  app::WorldSlotMaskCompute(out.address(), 0);
  // Copied out by value, because the guest stack frame ends with this function.
  return *out;
}

// One common bit in either half is enough: 0x6 and 0x4 share a bit, 0x2 and 0x4 do not. An entry
// with a zero mask is never active.
bool SectionsOverlap(const SectionMask& entry, const SectionMask& active) {
  return (entry.low & active.low) != 0 || (entry.high & active.high) != 0;
}

uint32_t ObjectSetLoad(uint32_t element, uint32_t) {
  const uint32_t dir = *core::g_object_directory;
  {
    bridge::GuestStackFrame frame;
    auto length = frame.Local<orvix::be<uint32_t>>();
    // The fetch needs a guest address for the length, though the value is not used afterwards.
    if (core::RegistryBlockFetch(dir, element, length.address()) == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "ObjectSetLoad: element {} has no block", element);
      return 0;
    }
  }
  uint32_t count = 0;
  {
    core::LoadStream s = core::LoadStream::Open(dir);
    count = s.U16();
    if (!s.ok() || count > kObjectSetCapacity) {
      // A stream that has failed is not ended a second time; this is for a count that was read
      // well but is too large.
      if (s.ok()) s.End("an object set of too many entries");
      s.Commit();
      ORVIX_LOG_ERROR(core::CoreLog(), "ObjectSetLoad: element {} lists {} objects, room for {}: no set", element,
                      count, kObjectSetCapacity);
      return 0;
    }
    // Committed before ObjectSetRead opens its own stream, which goes on with the flags after the
    // count.
    s.Commit();
  }
  const uint32_t set = core::NewLocked(ObjectSetBytes(count));
  if (set == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "ObjectSetLoad: no room for a set of {} objects", count);
    return 0;
  }
  Set(set).ref_count = 0;
  Set(set).entry_count = uint16_t(count);
  // A failed read returns before it acquires any object, so freeing the block is all the clean-up
  // needed.
  if (!ObjectSetRead(set, count)) {
    core::HeapFreeLocked(set);
    ORVIX_LOG_ERROR(core::CoreLog(), "ObjectSetLoad: the data of element {} ends before its {} objects: no set",
                    element, count);
    return 0;
  }
  return set;
}
TARN_GUEST_FUNCTION(ObjectSetLoad);

bool ObjectSetRead(uint32_t set, uint32_t count) {
  core::LoadStream s = core::LoadStream::Open();
  Set(set).flags = s.U16();
  // The space for all masks and ids is checked before the first is read, so the loop cannot stop
  // halfway with some held words unset. For 3 objects, three masks and three ids must be left.
  if (!s.ok() || !s.Holds(count, uint32_t(sizeof(SectionMask)), "an object set's masks") || s.ids_left() < count) {
    if (s.ok()) s.End("an object set without its ids");
    s.Commit();
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    ObjectSet& o = Set(set);
    o.masks[i].low = s.U32();
    o.masks[i].high = s.U32();
    o.ids[i] = s.Id();
    // The block was not zeroed on allocation, and both refresh and release treat a nonzero word as
    // an object they hold.
    Held(set, i) = 0;
  }
  s.Commit();
  // Acquired after the reads: a load started here moves the directory's cursors.
  const SectionMask active = ActiveSections();
  for (uint32_t i = 0; i < count; ++i) {
    if (SectionsOverlap(Set(set).masks[i], active) && Set(set).ids[i] != kNoObjectId) Acquire(set, i);
  }
  return true;
}

void ObjectSetRefresh(uint32_t set, uint32_t) {
  const SectionMask active = ActiveSections();
  const uint32_t n = HeldCount(set, "ObjectSetRefresh");
  for (uint32_t i = 0; i < n; ++i) {
    // Two of the four cases need work: overlapping with nothing held acquires, and held without
    // overlap releases. The others are left alone, so repeating a refresh with unchanged sections
    // does not acquire a held object twice.
    const bool overlaps = SectionsOverlap(Set(set).masks[i], active);
    const uint32_t held = Held(set, i);
    if (overlaps && held == 0 && Set(set).ids[i] != kNoObjectId) {
      Acquire(set, i);
    } else if (!overlaps && held != 0) {
      // Cleared before the release, so anything that looks at the set during it no longer finds
      // the object.
      Held(set, i) = 0;
      ReleaseHeld(set, i, held);
    }
  }
}
TARN_GUEST_FUNCTION(ObjectSetRefresh);

void RefCounted16ReleaseKB(uint32_t set) {
  // While other references remain the set lives on, and the call serves as a refresh instead.
  if (!core::RefCounted16Drop(set)) {
    ObjectSetRefresh(set, 0);
    return;
  }
  // A set the directory knows is taken out before its block is freed, or the directory would go on
  // naming freed memory. A set it does not know skips this.
  if (const uint32_t dir = *core::g_object_directory; dir != 0 && core::DirectoryFindObject(dir, set) >= 0) {
    core::RegistryReleaseById(dir, set);
  }
  const uint32_t n = HeldCount(set, "RefCounted16ReleaseKB");
  for (uint32_t i = 0; i < n; ++i) {
    if (const uint32_t object = Held(set, i); object != 0) ReleaseHeld(set, i, object);
  }
  core::HeapFreeLocked(set);
}
TARN_GUEST_FUNCTION(RefCounted16ReleaseKB);

void GcMarkObjectSet(uint32_t set) {
  if (!core::GcVisitObject(set)) return;
  // The same limit as HeldCount, but without its log line.
  const uint32_t n = std::min<uint32_t>(Set(set).entry_count, std::min(HeldRoom(set), kObjectSetCapacity));
  for (uint32_t i = 0; i < n; ++i) {
    orvix::be<uint32_t>& held = Held(set, i);
    if (held < core::kGcPlainNumberLimit) continue;
    // The held word itself is passed for relocation, and marking goes on from the address
    // returned.
    objects::GcMarkChildren(core::GcRelocateField(held));
  }
}

}  // namespace tarn::characters
