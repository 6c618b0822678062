#include "game/sound/voices/sound_description.h"

#include "game/core/guest_ref.h"
#include "orvix/console/guest_range.h"

namespace tarn::sound {

using core::GuestRef;

bool SoundDescMultiTrackShapeOk(uint32_t description) {
  if (description == 0) return false;
  const SoundDescription& d = GuestRef<SoundDescription>(description);
  const uint32_t tracks = d.track_count;
  if (d.h.type != kSoundDescTypeMultiTrack || tracks < kSoundMinTracks || tracks > kSoundMaxTracks) return false;
  // Some loops run over the entries and others over the tracks: both must size the same arrays.
  if (d.entry_count != tracks) return false;
  return orvix::console::GuestRangeInMemory("SoundDescMultiTrackShapeOk", d.entries, uint64_t{tracks} * sizeof(SoundTrackEntry));
}

}  // namespace tarn::sound
