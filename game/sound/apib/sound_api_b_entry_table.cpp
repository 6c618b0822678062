/*
 * Publishes the API group's entries as a table of guest addresses for callers that reach them by
 * slot number. Each entry is first registered as a guest function; SoundApiBEntryTableFill then
 * writes the addresses to the placed global, and SoundApiBEntryAt reads them back. The fill
 * therefore has to run before the first look-up.
 */
#include "game/sound/apib/sound_api_b_entry_table.h"

#include "bridge/guest_function.h"
#include "game/sound/apib/sound_api_b_entries.h"
#include "game/sound/apib/sound_client_entries.h"
#include "game/sound/apib/sound_snapshots.h"

namespace tarn::sound {

// The table lives in guest memory under this name, and both functions below work on this one copy.
bridge::PlacedGuestGlobal<SoundApiBEntryTable> g_sound_api_b_entries{"sound.api_b_entries"};

// An entry needs its registration here as well as its place in the list below. The 35
// registrations serve 36 places, because one function is used twice.
TARN_GUEST_FUNCTION(SoundApiBFactorSet);
TARN_GUEST_FUNCTION(SoundApiBRateSet);
TARN_GUEST_FUNCTION(SoundApiBLoadGet);
TARN_GUEST_FUNCTION(SoundApiBProcessingDisable);
TARN_GUEST_FUNCTION(SoundApiBProcessingEnable);
TARN_GUEST_FUNCTION(SoundApiBListenerGet);
TARN_GUEST_FUNCTION(SoundApiBAxesGet);
TARN_GUEST_FUNCTION(SoundApiBSourceCount);
TARN_GUEST_FUNCTION(SoundApiBZero);
TARN_GUEST_FUNCTION(SoundApiBUpdate);
TARN_GUEST_FUNCTION(SoundApiBRouteTableRebuild);
TARN_GUEST_FUNCTION(SoundApiBRouteQuery);
TARN_GUEST_FUNCTION(SoundApiBGeometryImageSize);
TARN_GUEST_FUNCTION(SoundApiBGeometryWrite);
TARN_GUEST_FUNCTION(SoundApiBGeometryLoad);
TARN_GUEST_FUNCTION(SoundApiBLinkRename);
// This one, the snapshot entries and SoundApiBSourcePathPoints are not declared in
// sound_api_b_entries.h but come in through the other two headers.
TARN_GUEST_FUNCTION(SoundGeometryLinkValueSet);
TARN_GUEST_FUNCTION(SoundApiBGeometrySnapshot);
TARN_GUEST_FUNCTION(SoundApiBGeometrySnapshotFree);
TARN_GUEST_FUNCTION(SoundApiBPortalSnapshot);
TARN_GUEST_FUNCTION(SoundApiBSnapshotFree);
TARN_GUEST_FUNCTION(SoundApiBSourcePathPoints);
TARN_GUEST_FUNCTION(SoundApiBSourceStart);
TARN_GUEST_FUNCTION(SoundApiBSourceStartSimple);
TARN_GUEST_FUNCTION(SoundApiBSourceRemove);
TARN_GUEST_FUNCTION(SoundApiBSourcePause);
TARN_GUEST_FUNCTION(SoundApiBSourceResume);
TARN_GUEST_FUNCTION(SoundApiBSourceStop);
TARN_GUEST_FUNCTION(SoundApiBSourceRamp);
TARN_GUEST_FUNCTION(SoundApiBSourceLevelGet);
TARN_GUEST_FUNCTION(SoundApiBInstanceCheck);
TARN_GUEST_FUNCTION(SoundApiBInstanceStop);
TARN_GUEST_FUNCTION(SoundApiBSoundTimeGet);
TARN_GUEST_FUNCTION(SoundApiForwardC);
// Registered once, though its address fills the last two places, 34 and 35.
TARN_GUEST_FUNCTION(SoundApiBNoOp);

void SoundApiBEntryTableFill() {
  // The position in this list is the slot number a caller uses: SoundApiBFactorSet is 0,
  // SoundApiBSourceStart is 22 and SoundApiForwardC is 33. Inserting or moving a line shifts the
  // slots after it, so the order has to agree with SoundApiBEntryIndex. A list longer than
  // kSoundApiBEntryCount does not compile, but a shorter one does and leaves zeros at the end.
  const uint32_t entries[kSoundApiBEntryCount] = {
      TARN_GUEST_ADDRESS(SoundApiBFactorSet),
      TARN_GUEST_ADDRESS(SoundApiBRateSet),
      TARN_GUEST_ADDRESS(SoundApiBLoadGet),
      TARN_GUEST_ADDRESS(SoundApiBProcessingDisable),
      TARN_GUEST_ADDRESS(SoundApiBProcessingEnable),
      TARN_GUEST_ADDRESS(SoundApiBListenerGet),
      TARN_GUEST_ADDRESS(SoundApiBAxesGet),
      TARN_GUEST_ADDRESS(SoundApiBSourceCount),
      TARN_GUEST_ADDRESS(SoundApiBZero),
      TARN_GUEST_ADDRESS(SoundApiBUpdate),
      TARN_GUEST_ADDRESS(SoundApiBRouteTableRebuild),
      TARN_GUEST_ADDRESS(SoundApiBRouteQuery),
      TARN_GUEST_ADDRESS(SoundApiBGeometryImageSize),
      TARN_GUEST_ADDRESS(SoundApiBGeometryWrite),
      TARN_GUEST_ADDRESS(SoundApiBGeometryLoad),
      TARN_GUEST_ADDRESS(SoundApiBLinkRename),
      TARN_GUEST_ADDRESS(SoundGeometryLinkValueSet),
      TARN_GUEST_ADDRESS(SoundApiBGeometrySnapshot),
      TARN_GUEST_ADDRESS(SoundApiBGeometrySnapshotFree),
      TARN_GUEST_ADDRESS(SoundApiBPortalSnapshot),
      TARN_GUEST_ADDRESS(SoundApiBSnapshotFree),
      TARN_GUEST_ADDRESS(SoundApiBSourcePathPoints),
      TARN_GUEST_ADDRESS(SoundApiBSourceStart),
      TARN_GUEST_ADDRESS(SoundApiBSourceStartSimple),
      TARN_GUEST_ADDRESS(SoundApiBSourceRemove),
      TARN_GUEST_ADDRESS(SoundApiBSourcePause),
      TARN_GUEST_ADDRESS(SoundApiBSourceResume),
      TARN_GUEST_ADDRESS(SoundApiBSourceStop),
      TARN_GUEST_ADDRESS(SoundApiBSourceRamp),
      TARN_GUEST_ADDRESS(SoundApiBSourceLevelGet),
      TARN_GUEST_ADDRESS(SoundApiBInstanceCheck),
      TARN_GUEST_ADDRESS(SoundApiBInstanceStop),
      TARN_GUEST_ADDRESS(SoundApiBSoundTimeGet),
      TARN_GUEST_ADDRESS(SoundApiForwardC),
      TARN_GUEST_ADDRESS(SoundApiBNoOp),
      TARN_GUEST_ADDRESS(SoundApiBNoOp),
  };
  // Each fill overwrites every slot, so running it again restores the same addresses.
  for (uint32_t i = 0; i < kSoundApiBEntryCount; ++i) g_sound_api_b_entries->entries[i] = entries[i];
}

// Reads the live table and not the list above, so it answers whatever the slot holds at that
// moment.
uint32_t SoundApiBEntryAt(SoundApiBEntryIndex index) { return g_sound_api_b_entries->entries[index]; }

}  // namespace tarn::sound
