// The table of routine addresses through which the front end and the game reach the API group's
// entries (the few it calls by name are not in it). The front end's start-up fills it.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

enum SoundApiBEntryIndex : uint32_t {
  kSoundApiBFactorSetEntry,
  kSoundApiBRateSetEntry,
  kSoundApiBLoadGetEntry,
  kSoundApiBProcessingDisableEntry,
  kSoundApiBProcessingEnableEntry,
  kSoundApiBListenerGetEntry,
  kSoundApiBAxesGetEntry,
  kSoundApiBSourceCountEntry,
  kSoundApiBZeroEntry,
  kSoundApiBUpdateEntry,
  kSoundApiBRouteTableRebuildEntry,
  kSoundApiBRouteQueryEntry,
  kSoundApiBGeometryImageSizeEntry,
  kSoundApiBGeometryWriteEntry,
  kSoundApiBGeometryLoadEntry,
  kSoundApiBLinkRenameEntry,
  kSoundApiBLinkValueSetEntry,
  kSoundApiBGeometrySnapshotEntry,
  kSoundApiBGeometrySnapshotFreeEntry,
  kSoundApiBPortalSnapshotEntry,
  kSoundApiBSnapshotFreeEntry,
  kSoundApiBSourcePathPointsEntry,
  kSoundApiBSourceStartEntry,
  kSoundApiBSourceStartSimpleEntry,
  kSoundApiBSourceRemoveEntry,
  kSoundApiBSourcePauseEntry,
  kSoundApiBSourceResumeEntry,
  kSoundApiBSourceStopEntry,
  kSoundApiBSourceRampEntry,
  kSoundApiBSourceLevelGetEntry,
  kSoundApiBInstanceCheckEntry,
  kSoundApiBInstanceStopEntry,
  kSoundApiBSoundTimeGetEntry,
  kSoundApiForwardCEntry,
  kSoundApiBNoOpEntry,
  kSoundApiBNoOpSecondEntry,
  kSoundApiBEntryCount,
};

struct SoundApiBEntryTable {
  orvix::be<uint32_t> entries[kSoundApiBEntryCount];
};
static_assert(sizeof(SoundApiBEntryTable) == 4 * kSoundApiBEntryCount);

extern bridge::PlacedGuestGlobal<SoundApiBEntryTable> g_sound_api_b_entries;

// Writes every entry's guest address into the table.
void SoundApiBEntryTableFill();
// The address in the table's entry; 0 before the fill.
uint32_t SoundApiBEntryAt(SoundApiBEntryIndex index);

}  // namespace tarn::sound
