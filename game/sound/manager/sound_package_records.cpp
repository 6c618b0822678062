/*
 * Owns the single bank registry in guest memory, puts it into its empty state and builds the
 * package file names.
 */
#include "game/sound/manager/sound_package_records.h"

#include "bridge/guest_global.h"
#include "game/core/guest_ref.h"
#include "game/sound/core/sound_data_file.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

bridge::PlacedGuestGlobal<SoundBankRegistry> g_sound_bank_registry{"sound.bank_registry"};

// Only overwrites the fields and frees nothing. The ids need -2 after the zeroing because -1
// already means the resident group.
void HalfReset(SoundBankHalf& h) {
  h = SoundBankHalf{};
  h.bank_id = kSoundNoBank;
  h.current_group = kSoundNoBank;
}

void SlotReset(SoundBankSlot& slot) {
  for (SoundBankHalf& h : slot.halves) HalfReset(h);
  slot.loaded = 0;
  for (char& c : slot.name) c = 0;
  // Both bounds leave room for the terminator, which the zeroing above has written; "none" copies
  // four characters.
  for (uint32_t i = 0; i + 1 < sizeof(kSoundBankDefaultSlotName) && i + 1 < kSoundBankSlotNameBytes; ++i) {
    slot.name[i] = kSoundBankDefaultSlotName[i];
  }
}

void DirectoryReset(SoundPackageDirectory& d) {
  d.version = uint32_t(kSoundNoBank);
  d.entries = 0;
  d.count = 0;
}

}  // namespace

SoundBankRegistry& SoundBankRegistryGet() { return *g_sound_bank_registry; }

uint32_t SoundBankRegistryAddress() { return g_sound_bank_registry.address(); }

// Heap blocks that the registry still refers to must be released first, since their addresses are
// lost here.
void SoundBankRegistryInit() {
  SoundBankRegistry& r = SoundBankRegistryGet();
  SlotReset(r.global_slot);
  SlotReset(r.level_slot);
  DirectoryReset(r.primary_directory);
  DirectoryReset(r.secondary_directory);
  r.primary_directory_loaded = 0;
  r.secondary_directory_loaded = 0;
  r.initialised = 1;
}

uint32_t SoundPackageNameBuild(uint32_t buffer, uint32_t package) {
  uint32_t at = buffer;
  for (const char* c = kSoundPackageBaseName; *c != 0; ++c) GuestRef<char>(at++) = *c;
  GuestRef<char>(at++) = '.';
  GuestRef<char>(at++) = package == kSoundPackagePrimary ? 'S' : 'L';
  GuestRef<char>(at++) = 'M';
  // The name takes eight characters and a terminator, 9 of the 16 bytes. On failure no terminator
  // is written, so the buffer must not be used as text.
  if (SoundPlatformDigit(at++) == 0) return 0;
  GuestRef<char>(at) = 0;
  return 1;
}

}  // namespace tarn::sound
