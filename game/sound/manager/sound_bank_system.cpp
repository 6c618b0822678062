/*
 * Reloads or shuts down the package banks as a whole. The reload records names, headers, section
 * sizes and current groups first, unloads the banks and directories, then loads the global bank
 * and the level bank by name into the kept memory. The shutdown unloads without keeping, then
 * drops the directories and the companion map. Both depend on the registry's initialised word and
 * take the level bank out before the global one.
 */
#include "game/sound/manager/sound_bank_system.h"

#include <cstddef>

#include "bridge/guest_global.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_banks.h"
#include "game/sound/manager/sound_bank_by_name.h"
#include "game/sound/manager/sound_companion_hooks.h"
#include "game/sound/manager/sound_group_data.h"
#include "game/sound/manager/sound_manager_settings.h"
#include "game/sound/manager/sound_manager_strings.h"
#include "game/sound/manager/sound_package_directory.h"
#include "game/sound/manager/sound_package_records.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

// The names of the banks to load again, kept apart from the slots that the unloads change.
struct SoundReloadNames {
  char global[kSoundBankSlotNameBytes];
  char level[kSoundBankSlotNameBytes];
};
// Placed in guest memory because the string copy, the directory lookup and the load by name take
// the name as an address word.
bridge::PlacedGuestGlobal<SoundReloadNames> g_sound_reload_names{"sound.reload_names"};

SoundBankRegistry& R() { return SoundBankRegistryGet(); }

// What the reload needs of a slot before anything changes.
struct KeptSlot {
  uint32_t loaded = 0;
  uint32_t headers[kSoundBankHalves] = {0, 0};
  // Section sizes from the directory as it was before the reload; 0 when the bank has no entry in
  // that package.
  uint32_t sizes[kSoundBankHalves] = {0, 0};
  int32_t current = kSoundNoBank;
};

// Must run before the unloads and before the directories are dropped, as it reads the slot's name
// and headers and looks up the old section sizes.
KeptSlot Keep(uint32_t globalSlot, uint32_t name) {
  const SoundBankSlot& slot = R().slot(globalSlot != 0 ? kSoundBankSlotGlobal : kSoundBankSlotLevel);
  KeptSlot k;
  k.loaded = slot.loaded;
  k.current = slot.halves[0].current_group;
  for (uint32_t half = 0; half < kSoundBankHalves; ++half) k.headers[half] = slot.halves[half].header;
  // An empty slot leaves the name buffer and sizes at zero, and Reload then does nothing for it.
  if (k.loaded == 0) return k;
  SoundStringCopyChecked(name, SoundBankSlotNameAddress(globalSlot), kSoundBankSlotNameBytes);
  for (uint32_t package = 0; package < kSoundBankHalves; ++package) {
    const uint32_t entry = SoundBankDirFind(name, package);
    k.sizes[package] = entry != 0 ? uint32_t(GuestRef<SoundBankDirEntry>(entry).section_size) : 0u;
  }
  return k;
}

// A bank that does not load again (gone from a package, or its section refused) leaves the headers
// that its keeping unload kept in the empty halves, and nothing else would free them.
void KeptHeadersRelease(uint32_t globalSlot) {
  SoundBankSlot& slot = R().slot(globalSlot != 0 ? kSoundBankSlotGlobal : kSoundBankSlotLevel);
  // In a loaded slot the headers are in use again and must stay.
  if (slot.loaded != 0) return;
  for (SoundBankHalf& h : slot.halves) {
    if (h.bank_id != kSoundNoBank || h.header == 0) continue;
    SoundBankHeader& header = GuestRef<SoundBankHeader>(h.header);
    for (be<uint32_t>* block : {&header.definitions, &header.first_nodes, &header.second_block, &header.group_block}) {
      if (*block != 0) SoundHeapFree(*block);
      *block = 0;
    }
    // The header is freed last, because the block words cleared above lie inside it.
    SoundHeapFree(h.header);
    h.header = 0;
  }
}

void Reload(const KeptSlot& k, uint32_t globalSlot, uint32_t name) {
  if (k.loaded == 0) return;
  SoundBankLoadByName(name, k.headers[0], k.sizes[0], k.headers[1], k.sizes[1]);
  KeptHeadersRelease(globalSlot);
}

// Runs at shutdown after the bank unloads have been tried, whether or not they succeeded.
void DirectoryDrop(uint32_t package) {
  SoundPackageDirectory& d = R().directory(package);
  R().directory_loaded(package) = 0;
  d.version = uint32_t(kSoundNoBank);
  SoundHeapFree(d.entries);
  d.entries = 0;
  d.count = 0;
}

}  // namespace

void SoundMode1Reload() {
  const uint32_t names = g_sound_reload_names.address();
  const uint32_t global_name = names + uint32_t(offsetof(SoundReloadNames, global));
  const uint32_t level_name = names + uint32_t(offsetof(SoundReloadNames, level));
  SoundMemFill(names, 0, sizeof(SoundReloadNames));
  if (R().initialised == 0) return;
  const KeptSlot global = Keep(1, global_name);
  const KeptSlot level = Keep(0, level_name);
  // The argument 1 asks for the memory to be kept, where the shutdown passes 0. The global bank is
  // taken out only when the level bank's unload returned 1.
  if (SoundLevelBankUnload(1) == 1) SoundGlobalBankUnload(1);
  SoundPackageDirUnload(kSoundPackagePrimary);
  if (SoundMgrBankVariantOption() != 0) SoundPackageDirUnload(kSoundPackageSecondary);
  // The global bank and its group are back before the level bank is loaded, the reverse of the
  // unload order. The groups come from the values Keep saved.
  Reload(global, 1, global_name);
  if (global.current != kSoundNoBank) SoundGroupSwitch(global.current);
  Reload(level, 0, level_name);
  if (level.current != kSoundNoBank) SoundGroupSwitch(level.current);
}

uint32_t SoundMode1Shutdown() {
  if (R().initialised == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound banks: shut down again");
    SoundSlotFlagSettle(kSoundReportRequest);
    return 0;
  }
  uint32_t result = 0;
  // The chain stops at the first step that does not return 1: if the level bank fails to unload,
  // neither the companion detach nor the global unload is tried, and the result stays 0.
  if (SoundLevelBankUnload(0) == 1 && SoundBankCompanionDetach(SoundBankSlotNameAddress(0)) == 1 &&
      SoundGlobalBankUnload(0) == 1) {
    result = 1;
  }
  DirectoryDrop(kSoundPackagePrimary);
  DirectoryDrop(kSoundPackageSecondary);
  SoundCompanionMapDrop();
  // From here on a second shutdown takes the warning path at the top and returns 0.
  R().initialised = 0;
  *g_sound_mode1_state = 0;
  return result;
}

}  // namespace tarn::sound
