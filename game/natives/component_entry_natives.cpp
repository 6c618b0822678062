/*
 * Lets scripts enable, disable, inspect and change the entries of the current object's component
 * set. An entry index is checked against the set's entry count, and its bit is then looked up in
 * the in-use and enabled masks. Turning off or restarting the entry that the VM is executing also
 * raises the VM's abort flag, so that its loop leaves the entry. Without a VM or a set, reads
 * answer 0 and writes do nothing.
 */
#include "game/natives/component_entry_natives.h"

#include <bit>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/natives/current_object.h"
#include "game/objects/game_object.h"
#include "game/script/component_set.h"
#include "game/script/script_vm.h"

namespace tarn::natives {

namespace {

using script::ComponentEntry;
using script::ComponentSet;
using script::ScriptVm;

inline constexpr uint8_t kMaxLevel = 7;
inline constexpr uint8_t kMarkerBits = 0xF0;
inline constexpr uint8_t kClassMask = 0x0F;
inline constexpr uint8_t kLargestClass = 7;
inline constexpr uint8_t kContextFlagShift = 7;

ScriptVm& Vm() { return core::GuestRef<ScriptVm>(*script::kGameSingleton); }
ComponentSet& Set(uint32_t set) { return core::GuestRef<ComponentSet>(set); }

// Entry n of the set, or nullptr past its entry count.
ComponentEntry* EntryOf(uint32_t set, uint32_t n) {
  // A null set is refused before its count is read, so callers can pass CurrentComponentSet's
  // answer straight in.
  if (set == 0 || n >= Set(set).entry_count) return nullptr;
  return &core::GuestRef<ComponentEntry>(set + script::ComponentSetBytes(n));
}

void ChangeBit(orvix::be<uint16_t>& mask, uint32_t bit, bool on) {
  mask = uint16_t(on ? (mask | bit) : (mask & ~bit));
}

// The VM's execution loop leaves the entry it runs when the watched set is set and its entry n.
void StopIfWatched(uint32_t set, uint32_t n) {
  ScriptVm& vm = Vm();
  // Both set and entry must match, or changing one entry would stop a different one that is
  // running.
  if (vm.run_set == set && vm.run_thread == n) vm.abort_flag = 1;
}

// Entries from first to the last, skipping skip, that are in use get on.
void SetEnabledInUse(uint32_t first, uint32_t skip, bool on) {
  const uint32_t set = CurrentComponentSet();
  if (set == 0) return;
  ComponentSet& s = Set(set);
  for (uint32_t i = first; i < s.entry_count; ++i) {
    if (i == skip) continue;
    const uint32_t b = EntryBit(i);
    // Entries not in use are skipped, so the enabled mask gains no bit for an empty place.
    if (s.entry_mask & b) ChangeBit(s.active_mask, b, on);
  }
}

uint32_t CountBits(uint16_t mask, uint32_t entries) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < entries; ++i) n += (mask & EntryBit(i)) != 0 ? 1 : 0;
  return n;
}

}  // namespace

uint32_t CurrentComponentSet() {
  if (*script::kGameSingleton == 0) return 0;
  return objects::GameObjectComponentSet(CurrentObject());
}

uint32_t EntryBit(uint32_t n) {
  // The remainder keeps the shift below 32, where it is defined: 5 gives 0x20, 40 gives 0 and 64
  // gives 1 again.
  const uint32_t shift = n % 64;
  return shift < 32 ? 1u << shift : 0u;
}

void NativeEntrySetEnabled(uint8_t n, uint8_t on) {
  const uint32_t set = CurrentComponentSet();
  if (EntryOf(set, n) == nullptr) return;
  ComponentSet& s = Set(set);
  const uint32_t b = EntryBit(n);
  if ((s.entry_mask & b) == 0) return;
  ChangeBit(s.active_mask, b, on != 0);
  // Enabling needs nothing more. Disabling stops execution when n is the VM's current entry and
  // also the one its loop is running.
  if (on != 0) return;
  const ScriptVm& vm = Vm();
  if (vm.self_set == set && vm.thread_index == n) StopIfWatched(set, n);
}
TARN_GUEST_FUNCTION(NativeEntrySetEnabled);

void NativeCurrentEntrySetEnabled(uint8_t on) {
  const uint32_t set = CurrentComponentSet();
  if (set == 0) return;
  // The index comes from the VM and not from the script, so the bit is changed without the range
  // and in-use checks of NativeEntrySetEnabled.
  const uint8_t n = Vm().thread_index;
  ChangeBit(Set(set).active_mask, EntryBit(n), on != 0);
  if (on == 0) StopIfWatched(set, n);
}
TARN_GUEST_FUNCTION(NativeCurrentEntrySetEnabled);

void NativeEntrySetAllEnabled(uint8_t on) {
  const uint32_t set = CurrentComponentSet();
  if (set == 0) return;
  ComponentSet& s = Set(set);
  // Enabling copies the in-use mask, so places without an entry stay off.
  s.active_mask = on != 0 ? uint16_t(s.entry_mask) : uint16_t(0);
  if (on != 0) return;
  ScriptVm& vm = Vm();
  // Every entry has just been disabled, so the sets alone are compared and the running entry's
  // index does not matter.
  if (vm.target_set == vm.run_set) vm.abort_flag = 1;
}
TARN_GUEST_FUNCTION(NativeEntrySetAllEnabled);

void NativeEntrySetEnabledAfterCurrent(uint8_t on) {
  if (*script::kGameSingleton == 0) return;
  // For current entry 3 the change begins at 4. UINT32_MAX lies beyond any byte-sized count, so
  // nothing is skipped, and the current entry is left alone, so no abort is needed.
  SetEnabledInUse(Vm().thread_index + 1u, UINT32_MAX, on != 0);
}
TARN_GUEST_FUNCTION(NativeEntrySetEnabledAfterCurrent);

void NativeEntrySetEnabledExceptCurrent(uint8_t on) {
  if (*script::kGameSingleton == 0) return;
  SetEnabledInUse(0, Vm().thread_index, on != 0);
}
TARN_GUEST_FUNCTION(NativeEntrySetEnabledExceptCurrent);

uint32_t NativeEntryIsEnabled(uint8_t n) {
  const uint32_t set = CurrentComponentSet();
  // The range test comes first because EntryBit repeats after 64 and would give a large n the bit
  // of a lower entry.
  return EntryOf(set, n) != nullptr && (Set(set).active_mask & EntryBit(n)) != 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeEntryIsEnabled);

uint32_t NativeEntryIsInUse(uint8_t n) {
  const uint32_t set = CurrentComponentSet();
  return EntryOf(set, n) != nullptr && (Set(set).entry_mask & EntryBit(n)) != 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeEntryIsInUse);

uint32_t NativeEntryCountInUse() {
  const uint32_t set = CurrentComponentSet();
  return set != 0 ? CountBits(Set(set).entry_mask, Set(set).entry_count) : 0;
}
TARN_GUEST_FUNCTION(NativeEntryCountInUse);

uint32_t NativeEntryCountEnabled() {
  const uint32_t set = CurrentComponentSet();
  return set != 0 ? CountBits(Set(set).active_mask, Set(set).entry_count) : 0;
}
TARN_GUEST_FUNCTION(NativeEntryCountEnabled);

void NativeEntrySetState(uint8_t n, uint8_t state) {
  const uint32_t set = CurrentComponentSet();
  ComponentEntry* e = EntryOf(set, n);
  if (e == nullptr) return;
  // A waiting entry is released from its wait first. Its marker bits are set again and the
  // capacity class in the low four bits is kept: 0x23 becomes 0xF3.
  if (e->entry_word != script::kEntryNotWaiting) {
    e->entry_word = script::kEntryNotWaiting;
    e->slot_byte = uint8_t(e->slot_byte | kMarkerBits);
  }
  // If this entry is running, its loop is told to leave it, so that the old state's code does not
  // simply carry on.
  StopIfWatched(set, n);
  e->state = state;
}
TARN_GUEST_FUNCTION(NativeEntrySetState);

uint32_t NativeEntryGetState(uint8_t n) {
  const ComponentEntry* e = EntryOf(CurrentComponentSet(), n);
  return e != nullptr ? e->state : 0;
}
TARN_GUEST_FUNCTION(NativeEntryGetState);

uint32_t NativeEntryGetInitialState(uint8_t n) {
  const ComponentEntry* e = EntryOf(CurrentComponentSet(), n);
  return e != nullptr ? e->initial_state : 0;
}
TARN_GUEST_FUNCTION(NativeEntryGetInitialState);

void NativeEntrySetCapacityClass(uint8_t n, uint8_t count) {
  ComponentEntry* e = EntryOf(CurrentComponentSet(), n);
  if (e == nullptr) return;
  // The class is the power of two that holds count: 5 gives bit_width(4) = 3, read back as 8, and
  // 8 itself also gives 3. Counts 0 and 1 give class 0; those above 128 give 8, which the getter
  // answers with 0.
  const uint8_t k = count < 2 ? 0 : uint8_t(std::bit_width(uint32_t(count) - 1));
  // The marker bits share this byte and must survive the change.
  e->slot_byte = uint8_t((e->slot_byte & kMarkerBits) | k);
}
TARN_GUEST_FUNCTION(NativeEntrySetCapacityClass);

uint32_t NativeEntryGetCapacityClass(uint8_t n) {
  const ComponentEntry* e = EntryOf(CurrentComponentSet(), n);
  if (e == nullptr) return 0;
  const uint32_t k = e->slot_byte & kClassMask;
  // Classes 0 to 7 answer 1 to 128; larger values of the four bits answer 0.
  return k <= kLargestClass ? 1u << k : 0u;
}
TARN_GUEST_FUNCTION(NativeEntryGetCapacityClass);

// The answer 0 can mean entry 0 or no VM.
uint32_t NativeCurrentEntryIndex() { return *script::kGameSingleton != 0 ? Vm().thread_index : 0; }
TARN_GUEST_FUNCTION(NativeCurrentEntryIndex);

void NativeComponentSetSetLevel(uint8_t level) {
  const uint32_t set = CurrentComponentSet();
  // A level above 7 is ignored rather than cut to 7, so the old one stays.
  if (set != 0 && level <= kMaxLevel) Set(set).group = level;
}
TARN_GUEST_FUNCTION(NativeComponentSetSetLevel);

uint32_t NativeComponentSetGetLevel() {
  const uint32_t set = CurrentComponentSet();
  return set != 0 ? Set(set).group : 0;
}
TARN_GUEST_FUNCTION(NativeComponentSetGetLevel);

uint32_t NativeComponentCount() {
  const uint32_t set = CurrentComponentSet();
  return set != 0 ? Set(set).component_count : 0;
}
TARN_GUEST_FUNCTION(NativeComponentCount);

void NativeComponentSetResetCurrent(uint8_t header_only, uint8_t keep_data) {
  const uint32_t set = CurrentComponentSet();
  if (set == 0) return;
  // A header-only reset takes no account of keep_data.
  if (header_only != 0) {
    script::ComponentSetResetHeader(set);
  } else {
    script::ComponentSetReset(set, keep_data);
  }
}
TARN_GUEST_FUNCTION(NativeComponentSetResetCurrent);

uint32_t NativeScriptContextFlag() {
  // Bit 7 of the hook flags is moved down, so the answer is 0 or 1.
  return *script::kGameSingleton != 0 ? (Vm().hook_flags >> kContextFlagShift) & 1u : 0u;
}
TARN_GUEST_FUNCTION(NativeScriptContextFlag);

}  // namespace tarn::natives
