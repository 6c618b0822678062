/*
 * Loads and unloads sound banks by name into two slots, one for the global bank and one for a
 * level bank; the directory entry's global flag picks the slot. A bank has a primary half and,
 * while the variant option is set, a secondary half from a second package, and both must succeed.
 * Loading brings in the halves, then the resident group, then marks the slot and attaches the
 * companion data; unloading drops the groups before the halves. The global bank has to be loaded
 * before a level bank and unloaded after it. SoundGlobalBankStart and SoundPackageBankRequest take
 * the lock; the other functions here do not.
 */
#include "game/sound/manager/sound_bank_by_name.h"

#include <cstddef>
#include <cstring>
#include <string_view>

#include "bridge/guest_global.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_banks.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_bank_sections.h"
#include "game/sound/manager/sound_companion_hooks.h"
#include "game/sound/manager/sound_group_data.h"
#include "game/sound/manager/sound_manager_settings.h"
#include "game/sound/manager/sound_manager_strings.h"
#include "game/sound/manager/sound_package_directory.h"
#include "game/sound/manager/sound_package_records.h"
#include "game/sound/manager/sound_settings_block.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

bridge::PlacedGuestGlobal<char[sizeof(kSoundFixedBankName)]> g_sound_fixed_bank_name{"sound.fixed_bank_name"};

SoundBankRegistry& R() { return SoundBankRegistryGet(); }

// Returns 0 so that a caller can refuse in one statement; callers that must also drop the
// directories ignore it and return LoadFailed.
uint32_t Refuse(const char* why) {
  ORVIX_LOG_WARN(orvix::log::core(), "sound banks by name: {}", why);
  SoundSlotFlagSettle(kSoundReportRequest);
  return 0;
}

bool Initialised() {
  if (R().initialised != 0) return true;
  Refuse("the bank system is not initialised");
  return false;
}

uint32_t EntryName(uint32_t entry) { return entry + uint32_t(offsetof(SoundBankDirEntry, name)); }
bool EntryGlobal(uint32_t entry) { return GuestRef<SoundBankDirEntry>(entry).global != 0; }

// The length is bounded by the field, so a name that fills it without a terminator is still read
// correctly. The view points into the slot and follows later changes to it.
std::string_view SlotName(const SoundBankSlot& slot) { return {slot.name, strnlen(slot.name, sizeof slot.name)}; }

// The compare and the directory search take guest addresses, so the constant is copied into guest
// memory, afresh on each call.
uint32_t FixedBankName() {
  for (size_t i = 0; i < sizeof(kSoundFixedBankName); ++i) (*g_sound_fixed_bank_name)[i] = kSoundFixedBankName[i];
  return g_sound_fixed_bank_name.address();
}

bool IsFixedBank(uint32_t name) { return SoundStrCmpNoCase(name, FixedBankName()) == 0; }

// A failed load reads the directories from the files again next time.
uint32_t LoadFailed(uint32_t secondary) {
  // Both directories go even when just one package caused the failure, so the pair is read again
  // together.
  SoundPackageDirUnload(kSoundPackagePrimary);
  if (secondary != 0) SoundPackageDirUnload(kSoundPackageSecondary);
  return 0;
}

void FirstArrayRelease(SoundBankHalf& h) {
  if (h.header == 0) return;
  SoundBankHeader& header = GuestRef<SoundBankHeader>(h.header);
  SoundHeapFree(header.first_nodes);
  // Cleared so that the header, which stays in use, does not point at freed storage.
  header.first_nodes = 0;
}

// The first node-record arrays serve only the load.
void FirstArraysRelease(uint32_t secondary) {
  for (SoundBankSlot* slot : {&R().level_slot, &R().global_slot}) {
    if (slot->loaded == 0) continue;
    FirstArrayRelease(slot->halves[0]);
    if (secondary != 0) FirstArrayRelease(slot->halves[1]);
  }
}

}  // namespace

// Any nonzero globalSlot picks the global slot. The address is built from guest offsets because
// the string routines work on guest memory.
uint32_t SoundBankSlotNameAddress(uint32_t globalSlot) {
  const uint32_t slot = globalSlot != 0 ? uint32_t(offsetof(SoundBankRegistry, global_slot))
                                        : uint32_t(offsetof(SoundBankRegistry, level_slot));
  return SoundBankRegistryAddress() + slot + uint32_t(offsetof(SoundBankSlot, name));
}

uint32_t SoundBankLoadByName(uint32_t name, uint32_t keptHeader0, uint32_t oldSize0, uint32_t keptHeader1,
                             uint32_t oldSize1) {
  if (!Initialised()) return 0;
  // Runs before the name is looked up, so it also happens when the bank turns out to be unknown or
  // already loaded.
  if (!IsFixedBank(name) && R().level_slot.loaded != 0) SoundBankStopAll(0);
  const uint32_t secondary = SoundMgrBankVariantOption();
  const uint32_t primary = SoundBankDirFind(name, kSoundPackagePrimary);
  const uint32_t second = secondary != 0 ? SoundBankDirFind(name, kSoundPackageSecondary) : 0;
  if (primary == 0 || (secondary != 0 && second == 0)) {
    Refuse("a package has no such bank");
    return LoadFailed(secondary);
  }
  // Held as exactly 0 or 1, since it also serves as the argument of the group and slot name calls
  // below.
  const uint32_t global = EntryGlobal(primary) ? 1 : 0;
  if (global != 0) {
    // Names are not compared here: a loaded global bank of whatever name counts as success. The
    // refusal on the next line keeps the directories, unlike the other failures.
    if (R().global_slot.loaded != 0) return 1;
    if (R().level_slot.loaded != 0) return Refuse("a global bank cannot load while a level bank is loaded");
  } else if (R().level_slot.loaded != 0) {
    // The same level bank again is a success without a reload; a different one must first leave
    // the slot, companion data included.
    if (SoundStrCmpNoCase(SoundBankSlotNameAddress(0), EntryName(primary)) == 0) return 1;
    if (SoundLevelBankRelease() == 0) {
      Refuse("the level bank loaded before does not unload");
      return LoadFailed(secondary);
    }
  }
  if (SoundBankHalfLoad(primary, kSoundPackagePrimary, keptHeader0, oldSize0) == 0) return LoadFailed(secondary);
  // From here on each failure undoes the steps before it: first the primary half alone, then, if
  // the resident group fails, both halves.
  if (secondary != 0 && SoundBankHalfLoad(second, kSoundPackageSecondary, keptHeader1, oldSize1) == 0) {
    SoundBankHalfUnload(primary, kSoundPackagePrimary, 0);
    return LoadFailed(secondary);
  }
  if (SoundGroupLoad(kSoundResidentGroup, global) == 0) {
    SoundBankHalfUnload(primary, kSoundPackagePrimary, 0);
    if (secondary != 0) SoundBankHalfUnload(second, kSoundPackageSecondary, 0);
    return LoadFailed(secondary);
  }
  SoundBankSlot& slot = R().slot(global != 0 ? kSoundBankSlotGlobal : kSoundBankSlotLevel);
  // Set once the halves and the group are in, so an earlier failure never leaves the slot marked
  // as loaded.
  slot.loaded = 1;
  // The stored name is what later loads compare with and what the unload functions pass back to
  // find the bank.
  SoundStringCopyChecked(SoundBankSlotNameAddress(global), EntryName(primary), kSoundBankSlotNameBytes);
  // The bank stays loaded without its companion data, but the load is not reported done.
  if (SoundBankCompanionAttach(name) == 0) return LoadFailed(secondary);
  SoundIdTableRelink();
  FirstArraysRelease(secondary);
  return 1;
}

// Leaves the slot's loaded flag alone; SoundLevelBankUnload and SoundGlobalBankUnload clear it.
uint32_t SoundBankUnloadByName(uint32_t name, uint32_t keep) {
  if (!Initialised()) return 0;
  const uint32_t secondary = SoundMgrBankVariantOption();
  const uint32_t primary = SoundBankDirFind(name, kSoundPackagePrimary);
  const uint32_t second = secondary != 0 ? SoundBankDirFind(name, kSoundPackageSecondary) : 0;
  if (primary == 0 || (secondary != 0 && second == 0)) {
    Refuse("a package has no such bank to unload");
    return LoadFailed(secondary);
  }
  const uint32_t global = EntryGlobal(primary) ? 1 : 0;
  // The primary half's record alone tells which group is current, also when a secondary half is
  // loaded.
  const int32_t current = R().slot(global != 0 ? kSoundBankSlotGlobal : kSoundBankSlotLevel).halves[0].current_group;
  uint32_t result = 0;
  // The current group, if there is one, goes before the resident group. If either stays, result
  // remains 0 and neither half is unloaded.
  if ((current == kSoundNoBank || SoundGroupUnload(current, global) != 0) &&
      SoundGroupUnload(kSoundResidentGroup, global) != 0) {
    result = SoundBankHalfUnload(primary, kSoundPackagePrimary, keep);
  }
  if (secondary == 0 || result == 0) return result;
  return SoundBankHalfUnload(second, kSoundPackageSecondary, keep) != 0 ? 1 : 0;
}

uint32_t SoundLevelBankUnload(uint32_t keep) {
  if (R().level_slot.loaded == 0) return 1;
  const uint32_t result = SoundBankUnloadByName(SoundBankSlotNameAddress(0), keep);
  // Cleared before the result is tested, so the slot counts as empty after a refusal too.
  R().level_slot.loaded = 0;
  if (result == 0) return Refuse("the level bank does not unload");
  return 1;
}

uint32_t SoundLevelBankRelease() {
  if (SoundLevelBankUnload(0) != 1) return 0;
  // The slot's name is still needed after the unload, so unloading must not wipe it.
  return SoundBankCompanionDetach(SoundBankSlotNameAddress(0));
}

uint32_t SoundGlobalBankUnload(uint32_t keep) {
  // The counterpart of the load rule: a global bank is not loaded or unloaded underneath a level
  // bank.
  if (R().level_slot.loaded != 0) return Refuse("the global bank stays while a level bank is loaded");
  if (R().global_slot.loaded == 0) return 1;
  const uint32_t unloaded = SoundBankUnloadByName(SoundBankSlotNameAddress(1), keep);
  // The companion data is detached only after a successful unload; either step failing makes the
  // whole call fail.
  const uint32_t detached = unloaded != 0 ? SoundBankCompanionDetach(SoundBankSlotNameAddress(1)) : 0;
  R().global_slot.loaded = 0;
  if (unloaded == 0 || detached == 0) return Refuse("the global bank does not unload");
  return 1;
}

uint32_t SoundGlobalBankStart() {
  // Held until return, across the directory read and the load; if the lock cannot be had, nothing
  // is touched.
  const SoundLockAScope lock;
  if (!lock || !Initialised()) return 0;
  // Both steps report their own failures; the start-up goes on without the global bank's sounds.
  if (SoundPackageDirLoad(kSoundPackagePrimary) == 0 || SoundBankLoadByName(FixedBankName(), 0, 0, 0, 0) == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound banks: no global bank {}", kSoundFixedBankName);
    return 0;
  }
  ORVIX_LOG_INFO(orvix::log::core(), "sound banks: the global bank {} loaded", SlotName(R().global_slot));
  return 1;
}

uint32_t SoundPackageBankRequest(uint32_t name, uint32_t unload) {
  const SoundLockAScope lock;
  if (!lock || !Initialised()) return 0;
  const uint32_t entry = SoundBankDirFind(name, kSoundPackagePrimary);
  // Only level banks can be requested here; a global bank's name is turned away like an unknown
  // one.
  if (entry == 0 || EntryGlobal(entry)) return 0;
  // Taken before the load, because SoundBankLoadByName returns 1 both for a fresh load and for a
  // bank already in the slot; the log line at the end needs the difference.
  const bool loaded =
      R().level_slot.loaded != 0 && SoundStrCmpNoCase(SoundBankSlotNameAddress(0), EntryName(entry)) == 0;
  if (unload != 0) {
    // Another level bank took the slot since: this one is gone already.
    if (!loaded) return 0;
    if (SoundLevelBankRelease() == 0) return 0;
    ORVIX_LOG_INFO(orvix::log::core(), "sound banks: the level bank {} unloaded", SlotName(R().level_slot));
    return 1;
  }
  if (SoundBankLoadByName(name, 0, 0, 0, 0) == 0) return 0;
  if (!loaded) ORVIX_LOG_INFO(orvix::log::core(), "sound banks: the level bank {} loaded", SlotName(R().level_slot));
  return 1;
}

}  // namespace tarn::sound
