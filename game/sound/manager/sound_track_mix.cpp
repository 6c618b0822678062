/*
 * Answers how many channels a description has, choosing the record layout by its type word, and
 * answers each word-table lookup with 0.
 */
#include "game/sound/manager/sound_track_mix.h"

#include "game/core/guest_ref.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/output/sound_track_item.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_description.h"

namespace tarn::sound {

using core::GuestRecordOrNull;
using core::GuestRef;

namespace {

inline constexpr uint32_t kSoundMgrNodeFurtherKind = 9;

}  // namespace

uint32_t SoundDescriptionChannels(uint32_t description) {
  const SoundMgrNodeType1* d = GuestRecordOrNull<SoundMgrNodeType1>(description);
  if (d == nullptr) return 0;
  if (d->h.type == kSoundMgrNodeSegmentType1 || d->h.type == kSoundMgrNodeFurtherKind) return d->channels;
  // The entries may be read only after this shape check has passed; a description that fails it
  // answers 0.
  if (!SoundDescMultiTrackShapeOk(description)) return 0;
  const SoundDescription& m = GuestRef<SoundDescription>(description);
  uint32_t channels = 0;
  // Takes the maximum, not the sum: entries with 1, 2 and 6 channels give 6, and no entries give
  // 0.
  for (uint32_t i = 0; i < m.entry_count; ++i) {
    const uint32_t c = GuestRef<SoundTrackEntry>(m.entries + i * uint32_t(sizeof(SoundTrackEntry))).channels;
    if (c > channels) channels = c;
  }
  return channels;
}

uint32_t SoundIdTableFind(uint32_t) { return 0; }

}  // namespace tarn::sound
