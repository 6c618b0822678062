/*
 * Creates the companion map on demand and keeps it in step with the banks being attached and
 * detached. Both bank hooks check the setting, build the file's path and pass it with the bank's
 * name to the map's attach or detach. The map's address lives in one guest word: the first attach
 * fills it, and a detach that leaves the tree empty tears the map down, so a later attach starts
 * with a new one.
 */
#include "game/sound/manager/sound_companion_hooks.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/core/sound_data_file.h"
#include "game/sound/core/sound_file_paths.h"
#include "game/sound/manager/sound_companion_file.h"
#include "game/sound/manager/sound_companion_map.h"
#include "game/sound/manager/sound_manager_strings.h"
#include "game/sound/manager/sound_settings_block.h"
#include "game/sound/sound_engine_globals.h"

namespace tarn::sound {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_sound_companion_map{"sound.companion_map"};

namespace {

using core::GuestRef;

// The engine's companion-file setting: the master word, set with the start configuration.
uint32_t CompanionFileSetting() { return SoundSettingsGetValidB(); }

// The companion file's full path into path (kSoundPathBytes bytes).
void CompanionPath(bridge::GuestStackFrame& frame, uint32_t path) {
  const uint32_t name = frame.Allocate(kSoundCompanionFileNameBytes);
  SoundCompanionPathBuild(name);
  SoundBuildFilePath(name, path, kSoundPathBytes);
}

}  // namespace

void SoundCompanionPathBuild(uint32_t buffer) {
  SoundStringCopyChecked(buffer, SoundEngineLabelAddress(), kSoundCompanionFileNameBytes);
  bridge::GuestStackFrame frame;
  // The append takes a guest address, so the host constant is copied into the frame first; sizeof
  // counts its terminator, 13 bytes in all.
  const uint32_t suffix = frame.Allocate(sizeof kSoundCompanionSuffix);
  for (uint32_t i = 0; i < sizeof kSoundCompanionSuffix; ++i) GuestRef<char>(suffix + i) = kSoundCompanionSuffix[i];
  SoundStringAppendChecked(buffer, suffix, kSoundCompanionFileNameBytes);
  const uint32_t platform = frame.Allocate(2);
  SoundPlatformDigit(platform);
  SoundStringAppendChecked(buffer, platform, kSoundCompanionFileNameBytes);
}

uint32_t SoundBankCompanionAttach(uint32_t name) {
  if (CompanionFileSetting() == 0) return 1;
  bridge::GuestStackFrame frame;
  const uint32_t path = frame.Allocate(kSoundPathBytes);
  CompanionPath(frame, path);
  if (*g_sound_companion_map == 0) {
    const uint32_t map = SoundHeapAlloc(sizeof(SoundCompanionMap));
    if (map == 0) return 0;
    SoundCompanionMapInit(map);
    // A map without its sentinel could hold nothing.
    if (GuestRef<SoundCompanionMap>(map).sentinel == 0) {
      // Only the object needs freeing here, and the global word is still 0, so the next attach
      // tries again.
      SoundHeapFree(map);
      return 0;
    }
    *g_sound_companion_map = map;
  }
  // The map is already published, so it stays in place, possibly empty, even when this returns 0.
  return SoundCompanionMapAttach(*g_sound_companion_map, name, path);
}

uint32_t SoundBankCompanionDetach(uint32_t name) {
  if (CompanionFileSetting() == 0) return 1;
  bridge::GuestStackFrame frame;
  const uint32_t path = frame.Allocate(kSoundPathBytes);
  CompanionPath(frame, path);
  const uint32_t map = *g_sound_companion_map;
  // Without a map there are no keys to remove, so this succeeds without opening the file.
  if (map == 0) return 1;
  const uint32_t result = SoundCompanionMapDetach(map, name, path);
  // Emptiness is tested whatever the result, so a failed detach also drops a map that holds
  // nothing.
  if (GuestRef<SoundCompanionMap>(map).root == GuestRef<SoundCompanionMap>(map).sentinel) SoundCompanionMapDrop();
  return result;
}

void SoundCompanionMapDrop() {
  const uint32_t map = *g_sound_companion_map;
  if (map == 0) return;
  // Nodes and sentinel are reached through the map object, so the object is freed last.
  SoundCompanionMapClear(map);
  SoundCompanionMapDestroy(map);
  SoundHeapFree(map);
  *g_sound_companion_map = 0;
}

uint32_t SoundCompanionMapClear(uint32_t map) {
  SoundCompanionMapEraseAll(map);
  return 1;
}

void SoundCompanionMapDestroy(uint32_t map) {
  // The erase leaves the root at the sentinel, so only the sentinel is left to free.
  SoundCompanionMapEraseAll(map);
  SoundCompanionMap& m = GuestRef<SoundCompanionMap>(map);
  if (m.sentinel != 0) {
    GuestRef<SoundCompanionNode>(m.sentinel).class_table = g_sound_base_data_class.address();
    SoundHeapFree(m.sentinel);
  }
  // With both words 0, a repeated destroy finds nothing to free.
  m.root = 0;
  m.sentinel = 0;
}

}  // namespace tarn::sound
