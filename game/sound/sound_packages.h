// The sound manager's package table: sound data is loaded into the engine by package name,
// counted by reference, with one engine request in flight at a time; twelve switchable package
// groups and twelve base packages sit on top of the counts. SoundDataLoad
// (sound_package_loader.h) works through the waiting loads and unloads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/sound_front_end.h"

namespace tarn::sound {

// Package slot states (SoundManager::name_states).
inline constexpr uint8_t kSoundPackageFree = 0;
inline constexpr uint8_t kSoundPackageLoadPending = 1;
inline constexpr uint8_t kSoundPackageResident = 2;
inline constexpr uint8_t kSoundPackageUnloadPending = kSoundNameSlotUnloading;

inline constexpr uint32_t kSoundPackageGroupNameBytes = 12;
inline constexpr uint32_t kSoundBasePackageCount = 12;

// The name texts of the image: group g (1..12) at groups[g - 1], the default name, and the base
// packages in the order their references are taken.
struct SoundPackageNames {
  char groups[kSoundPackageGroupCount][kSoundPackageGroupNameBytes];
  char default_name[kSoundPackageGroupNameBytes];
  char base[kSoundBasePackageCount][kSoundNameLength];
};
static_assert(offsetof(SoundPackageNames, default_name) == 144 && offsetof(SoundPackageNames, base) == 156);
static_assert(sizeof(SoundPackageNames) == 540);

extern bridge::PlacedGuestGlobal<SoundPackageNames> g_sound_package_names;

// Static initialiser: writes the name texts.
void SoundPackageNamesStaticInit();

// One reference more on the package name (a guest text that must end inside a name slot, else
// it is refused, logged). A new name takes the first free slot and waits to load; its load starts
// at once when no request is in flight. A full table drops the name, logged; a count of 255
// takes no further reference, logged.
void SoundPackageAddRef(uint32_t manager, uint32_t name);
// One reference less; the last one makes the package wait to unload, at once started when no
// request is in flight. A name not in the table, or whose count is already 0, changes nothing
// (logged).
void SoundPackageRelease(uint32_t manager, uint32_t name);
// Guest address of group's name for 1..12, of the default name otherwise. Takes no lock.
uint32_t SoundPackageGroupName(uint8_t group);
// Stores on as group's state and takes (on non-zero) or drops (0) a reference on its package,
// when the manager is enabled and started, the group is 1..12 and on differs from the state.
void SoundPackageGroupSet(uint32_t ignored, uint8_t group, uint8_t on);
// The twelve base packages' references, taken once.
void SoundPackagesBaseLoad(uint32_t manager);

// Starts the engine request of slot, which waits to load or to unload, with the engine's flag:
// the request is in flight afterwards, or, refused, a load leaves the package resident and an
// unload frees the slot. True when a request is in flight. In the package banks mode the name's
// level bank is loaded or unloaded at once (SoundPackageBankRequest) and no request is in flight.
// Under the sound lock.
bool SoundPackageRequestStart(uint32_t manager, uint32_t slot, uint32_t flag);

}  // namespace tarn::sound
