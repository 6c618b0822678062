/*
 * Turns slot records into settings blocks of the same struct by clearing the block and copying a
 * chosen set of fields, so per-slot overrides and unshared flags do not carry over. The run
 * variant applies this to each record and hands the caller one contiguous heap array.
 */
#include "game/sound/manager/sound_settings_convert.h"

#include <cstring>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_play_params.h"
#include "game/sound/output/sound_segment_records.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kSharedFlags = kSoundPlayDirect | kSoundPlayNoDoppler | kSoundPlayOwnModel;
// The flags are copied without translation, so the build must stop if the two sides' bits ever
// differ.
static_assert(kSoundPlayDirect == kSoundOutSettingsAtListener && kSoundPlayOwnModel == kSoundOutSettingsOwnAttenuation);

}  // namespace

void SoundSettingsFromPlayParams(uint32_t block, uint32_t params) {
  const SoundPlayParams& p = GuestRef<SoundPlayParams>(params);
  SoundPlayParams& b = GuestRef<SoundPlayParams>(block);
  // The block must not be the slot record itself, which this would wipe before it is read.
  std::memset(&b, 0, sizeof(b));
  // Both are 16.16 with 0x10000 the sound's own rate.
  b.pitch = p.pitch;
  b.level = p.level;
  b.pan = p.pan;
  for (uint32_t i = 0; i < 3; ++i) {
    b.position[i] = p.position[i];
    b.velocity[i] = p.velocity[i];
  }
  b.flags = p.flags & kSharedFlags;
  // The cleared 0 is not the value for none, so it has to be set explicitly.
  b.sequence_start = kSoundSequenceStartNone;
  b.mix = p.mix;
  b.distance = p.distance;
}

uint32_t SoundSettingsFromPlayParamsRun(uint32_t params, uint32_t count) {
  if (count == 0 || count > UINT32_MAX / sizeof(SoundPlayParams)) return 0;
  const uint32_t blocks = SoundHeapAlloc(count * uint32_t(sizeof(SoundPlayParams)));
  if (blocks == 0) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    SoundSettingsFromPlayParams(blocks + i * uint32_t(sizeof(SoundPlayParams)),
                                params + i * uint32_t(sizeof(SoundPlayParams)));
  }
  return blocks;
}

}  // namespace tarn::sound
