#include "game/sound/manager/sound_track_mix.h"

#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "game/sound/voices/sound_description.h"

namespace tarn::sound {

using core::GuestRef;

void SoundTrackMixCompute(uint32_t params, uint32_t mix_out, uint32_t mode, uint32_t) {
  const SoundTrackParams& p = GuestRef<SoundTrackParams>(params);
  SoundMixRecord& m = GuestRef<SoundMixRecord>(mix_out);
  m.pitch = uint32_t(p.pitch);
  m.level = int32_t(p.level);
  m.pan_mode = mode == kSoundPanModeAngle && (p.flags & 1u) != 0 ? kSoundPanModePosition : mode;
  m.position = uint32_t(p.pan) << 24;
}

uint32_t SoundIdTableFind(uint32_t id) {
  core::LeastFormCallRecord("SoundIdTableFind", id);
  return 0;
}

uint32_t SoundDescriptionChannels(uint32_t description) {
  if (!SoundDescMultiTrackShapeOk(description)) return 0;
  const SoundDescription& d = GuestRef<SoundDescription>(description);
  uint32_t channels = 0;
  for (uint32_t i = 0; i < d.entry_count; ++i) {
    const uint32_t c = GuestRef<SoundTrackEntry>(d.entries + i * uint32_t(sizeof(SoundTrackEntry))).channels;
    if (c > channels) channels = c;
  }
  return channels;
}

uint32_t SoundDescHasSeparateTracks(uint32_t description) {
  if (!SoundDescMultiTrackShapeOk(description)) return 0;
  const SoundDescription& d = GuestRef<SoundDescription>(description);
  for (uint32_t i = 0; i < d.entry_count; ++i)
    if (GuestRef<SoundTrackEntry>(d.entries + i * uint32_t(sizeof(SoundTrackEntry))).separate_output != 0) return 1;
  return 0;
}

}  // namespace tarn::sound
