// The bank operations' hooks into the companion map: while the companion-file setting is on,
// every loaded bank's section of the one companion file is in the map. The map exists from the
// first attach until a detach leaves it empty or the bank system shuts down.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

// The map object (a SoundCompanionMap on the engine heap), 0 when none.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_sound_companion_map;

// Put between the engine label and the platform character: "<label>companion.CM4".
inline constexpr char kSoundCompanionSuffix[] = "companion.CM";
inline constexpr uint32_t kSoundCompanionFileNameBytes = 64;

// The companion file's name into buffer (kSoundCompanionFileNameBytes bytes).
void SoundCompanionPathBuild(uint32_t buffer);
// 1 with the setting off; else the map's attach or detach of the bank's section (name).
uint32_t SoundBankCompanionAttach(uint32_t name);
uint32_t SoundBankCompanionDetach(uint32_t name);
// When a map exists: empties and destroys it, frees the map object and clears the pointer (the
// bank system's shutdown, and the detach that leaves the map empty).
void SoundCompanionMapDrop();
// Empties the map; 1.
uint32_t SoundCompanionMapClear(uint32_t map);
// Frees the map's nodes and its sentinel; the caller frees the map object.
void SoundCompanionMapDestroy(uint32_t map);

}  // namespace tarn::sound
