/*
 * Creates, finds, runs and posts to component entries of the current object. Adding goes from
 * object to set to component to entry: the set is made if missing, the descriptor gets a component
 * in it, then a free entry is taken or the set grows by one. Growth may move the set, so its
 * address is kept in the object's extension, and references into it must be taken again
 * afterwards. Two 16-bit masks in the set record which entries are in use and which are enabled.
 */
#include "game/natives/component_entry_create_natives.h"

#include <algorithm>
#include <cstring>

#include "bridge/guest_function.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/natives/component_entry_natives.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/script/component_descriptor.h"
#include "game/objects/game_object.h"
#include "game/objects/object_services.h"
#include "game/script/component_set.h"
#include "game/script/script_runner.h"
#include "game/script/script_vm.h"
#include "orvix/log.h"
#include "orvix/memory/memory.h"

namespace tarn::natives {

namespace {

using objects::ObjectTypeBits;
using script::ComponentEntry;
using script::ComponentSet;

// Both bits are requested together because the set's address is stored in the object's extension
// record.
inline constexpr uint32_t kScriptRecordBits = ObjectTypeBits::kComponentSet | ObjectTypeBits::kExtension;
inline constexpr uint8_t kNewEntryFlags = 0xF0;

ComponentSet& Set(uint32_t set) { return core::GuestRef<ComponentSet>(set); }
// Entries follow the set's header, so the size of a set with n entries is also the offset of entry
// n.
uint32_t EntryAddress(uint32_t set, uint32_t n) { return set + script::ComponentSetBytes(n); }
ComponentEntry& Entry(uint32_t set, uint32_t n) { return core::GuestRef<ComponentEntry>(EntryAddress(set, n)); }
bool InUse(const ComponentSet& s, uint32_t n) { return (s.entry_mask & EntryBit(n)) != 0; }

objects::ObjectExtension& Extension(uint32_t object) {
  return core::GuestRef<objects::ObjectExtension>(Object(object).ext);
}

// The object's set, made with kNewSetEntries entries (and its script record) when it has none.
// A record left without a set by a failed creation gets one the next time.
uint32_t SetOrCreate(uint32_t object) {
  if (const uint32_t set = objects::GameObjectComponentSet(object); set != 0) return set;
  if (!(Object(object).type & ObjectTypeBits::kComponentSet)) {
    objects::GameObjectApplyTypeWord(object, Object(object).type | kScriptRecordBits);
  }
  // The type word is read again because applying it may have failed; without the extension there
  // is no place to store a set.
  if (!(Object(object).type & ObjectTypeBits::kComponentSet) || Object(object).ext == 0) return 0;
  const uint32_t set = script::ComponentSetCreate(kNewSetEntries);
  // A failed creation stores 0, and the caller sees the same 0 as its failure answer.
  Extension(object).component_set = set;
  return set;
}

// The first entry not in use from start upward, else from start - 1 downward; n when none.
uint32_t FreeEntry(const ComponentSet& s, uint32_t start) {
  const uint32_t n = s.entry_count;
  for (uint32_t i = start; i < n; ++i) {
    if (!InUse(s, i)) return i;
  }
  // With six entries, 2 to 5 in use and start 3, the upward pass finds nothing and this one tries
  // 2, then returns 1. The decrement inside the test lets entry 0 be tried without the index
  // wrapping.
  for (uint32_t i = start; i-- > 0;) {
    if (!InUse(s, i)) return i;
  }
  return n;
}

// The set with one more entry, moved when the heap must (the object's record follows); 0 when it
// cannot grow.
uint32_t GrowSet(uint32_t object, uint32_t set) {
  const uint32_t n = Set(set).entry_count;
  // The entry count is a byte, so a set of 255 entries cannot count one more.
  if (n >= UINT8_MAX) return 0;
  const uint32_t grown = core::HeapReallocLocked(set, script::ComponentSetBytes(n + 1));
  if (grown == 0) return 0;
  Set(grown).entry_count = uint8_t(n + 1);
  // The extension must follow the move, or the object would go on naming the old address. On the
  // failure paths above, nothing has been changed.
  Extension(object).component_set = grown;
  return grown;
}

// Bits at positions i and above move up by one.
uint16_t OpenBit(uint16_t mask, uint32_t i) {
  // For mask 1011 (binary) and i = 1, bit 0 stays and the bits above it shift, giving 10101 with
  // bit 1 left clear.
  const uint32_t below = EntryBit(i) - 1;
  return uint16_t((mask & below) | ((mask & ~below) << 1));
}

}  // namespace

uint32_t NativeEntryAdd(uint32_t descriptor, uint8_t preferred) {
  const uint32_t object = CurrentObject();
  if (object == 0) return kNoEntry;
  // The set keeps the descriptor and releases it with its last entry: only a loaded class will do.
  if (!script::ClassTableHolds(descriptor)) return RefuseScriptAddress("NativeEntryAdd", descriptor), kNoEntry;
  uint32_t set = SetOrCreate(object);
  if (set == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "NativeEntryAdd: object {:08X} gets no component set", object);
    return kNoEntry;
  }
  // The component is settled before an entry is sought, so a set full of other components is
  // refused with its entries untouched. The index returned here is what the entry stores.
  const uint8_t c = script::ComponentSetFindOrAdd(set, descriptor, 1);
  if (c == script::kNoComponent) {
    ORVIX_LOG_WARN(core::CoreLog(), "NativeEntryAdd: set {:08X} holds eight components, none {:08X}", set,
                   descriptor);
    return kNoEntry;
  }
  const uint32_t n = Set(set).entry_count;
  // A preference past the end is cut to n, where the upward pass has nothing to try: 20 in a set
  // of 14 searches down from 13.
  const uint32_t start = preferred == kNoEntryPreference ? 0 : std::min<uint32_t>(preferred, n);
  uint32_t i = FreeEntry(Set(set), start);
  // The answer n means no free entry, and after growth n is the index of the new last entry, so i
  // stays valid.
  if (i == n) {
    set = GrowSet(object, set);
    if (set == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "NativeEntryAdd: the set of object {:08X} cannot grow past {} entries", object,
                      n);
      return kNoEntry;
    }
  }
  // The reference is taken after the growth, since one taken before it could point into the old
  // block.
  ComponentSet& s = Set(set);
  if (InUse(s, i)) {
    const uint32_t count = s.entry_count;
    std::memmove(&Entry(set, i + 1), &Entry(set, i), (count - i - 1) * sizeof(ComponentEntry));
    s.entry_mask = OpenBit(s.entry_mask, i);
    s.active_mask = OpenBit(s.active_mask, i);
  }
  s.entry_mask = uint16_t(s.entry_mask | EntryBit(i));
  // A new entry is enabled from the start, in state 0 and not waiting.
  s.active_mask = uint16_t(s.active_mask | EntryBit(i));
  ComponentEntry& e = Entry(set, i);
  e.component = c;
  e.state = 0;
  e.initial_state = 0;
  e.entry_word = script::kEntryNotWaiting;
  // The low four bits are left 0, a capacity class that NativeEntryGetCapacityClass answers as 1.
  e.slot_byte = kNewEntryFlags;
  return i;
}
TARN_GUEST_FUNCTION(NativeEntryAdd);

// Tests without changing anything whether the current object could take an entry. It must be
// created and not be the VM's own running object; one that has no set yet passes, as
// NativeEntryAdd makes the set.
uint32_t NativeEntryCanAdd(uint32_t descriptor) {
  const uint32_t object = CurrentObject();
  if (object == 0) return 0;
  const objects::GameObject& o = Object(object);
  if (!(o.state & objects::ObjectStateBits::kCreated)) return 0;
  if (core::GuestRef<script::ScriptVm>(*script::kGameSingleton).self_object == object) return 0;
  if (!(o.type & ObjectTypeBits::kComponentSet)) return 1;
  const uint32_t set = objects::GameObjectComponentSet(object);
  if (set == 0) return 1;
  const ComponentSet& s = Set(set);
  const uint32_t components = std::min<uint32_t>(s.component_count, script::kMaxComponents);
  // A full component list still accepts a descriptor it already holds, since that needs no new
  // place.
  if (components == script::kMaxComponents &&
      std::none_of(s.descriptors, s.descriptors + components, [&](uint32_t d) { return d == descriptor; })) {
    return 0;
  }
  // The check for free entries applies to sets of the starting size, 14; a set with another entry
  // count skips it.
  if (s.entry_count == kNewSetEntries) {
    uint32_t used = 0;
    for (uint32_t i = 0; i < kNewSetEntries; ++i) used += InUse(s, i) ? 1 : 0;
    if (used == kNewSetEntries) return 0;
  }
  const uint8_t k = script::ByteListIndexOf(set, descriptor);
  // A lookup that finds nothing passes, but one that lands on a component with a different
  // descriptor answers 0.
  return k == script::kNoComponent || s.descriptors[k] == descriptor ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeEntryCanAdd);

uint32_t NativeEntryFindNext(uint32_t descriptor, uint8_t start) {
  const uint32_t object = CurrentObject();
  if (object == 0 || !(Object(object).type & ObjectTypeBits::kComponentSet)) return kNoEntry;
  const uint32_t set = objects::GameObjectComponentSet(object);
  if (set == 0) return kNoEntry;
  const uint8_t k = script::ByteListIndexOf(set, descriptor);
  if (k == script::kNoComponent) return kNoEntry;
  const ComponentSet& s = Set(set);
  const uint32_t wanted = s.descriptors[k];
  const uint32_t components = std::min<uint32_t>(s.component_count, script::kMaxComponents);
  // The search begins one past start, so passing back the last index found continues from there: 3
  // goes on at 4. The answer 255 must end such a loop, as passing it back begins again at 0.
  for (int32_t i = int32_t(int8_t(start)) + 1; i < int32_t(s.entry_count); ++i) {
    const uint8_t c = Entry(set, uint32_t(i)).component;
    // Descriptors are compared rather than component indices, so two components with the same
    // descriptor both match. The bound on c keeps a bad component index out of the descriptor
    // array.
    if (InUse(s, uint32_t(i)) && c < components && s.descriptors[c] == wanted) return uint32_t(i);
  }
  return kNoEntry;
}
TARN_GUEST_FUNCTION(NativeEntryFindNext);

void NativeEntryRunNow(uint32_t word, uint8_t index) {
  const uint32_t object = CurrentObject();
  const uint32_t set = CurrentComponentSet();
  if (set == 0) return;
  script::ScriptCallState(*script::kGameSingleton, object, set, index, uint8_t(word));
}
TARN_GUEST_FUNCTION(NativeEntryRunNow);

void NativeEntryPost(uint8_t value) {
  const uint32_t set = CurrentComponentSet();
  if (set == 0) return;
  // The value goes to the entry the VM is running. The VM can be read here because
  // CurrentComponentSet answers 0 when there is none.
  script::EntryPostByte(set, value, core::GuestRef<script::ScriptVm>(*script::kGameSingleton).thread_index);
}
TARN_GUEST_FUNCTION(NativeEntryPost);

}  // namespace tarn::natives
