// Stem fades at sequence switches: chosen tracks of a multi-track entry fade out before a switch
// in step, and every track comes back once the voice has crossed into the next sequence.
#include "game/core/guest_ref.h"
#include "game/sound/manager/sound_play_records.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/voices/sound_sequence.h"
#include "game/sound/voices/sound_sequence_entry.h"
#include "game/sound/voices/sound_sequence_player.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr int32_t kTimeNoEnd = -0x10000;
constexpr int32_t kTimeEnded = -0x20000;
constexpr int32_t kStemOff = -0x10000;
constexpr int32_t kStemFull = 0;
constexpr uint32_t kMaskBits = 32;

struct Stems {
  const SoundDescription* entry;  // d: the entry queued last
  const SoundSequenceDescription* sequence;     // s: the current sequence's description
};

// Both descriptions, or nothing when the player has no entry or no current sequence.
bool Read(const SoundSequencePlayer& p, Stems* out) {
  const uint32_t d = SequenceEntryDescription(p.last_entry);
  if (d == 0 || p.current == 0) return false;
  out->entry = core::GuestRecordOrNull<SoundDescription>(d);
  out->sequence = core::GuestRecordOrNull<SoundSequenceDescription>(GuestRef<SoundSequence>(p.current).description);
  return out->entry != nullptr && out->sequence != nullptr;
}

bool MultiTrack(const Stems& st) { return st.entry->h.type == kSoundDescTypeMultiTrack; }

bool Chosen(const Stems& st, uint32_t track) {
  return track < kMaskBits && (uint32_t(st.sequence->stem_mask) & (1u << track)) != 0;
}

// Time left of the entry being heard, in engine time; 0 when either time has no measure. A
// player without a play record has no playing time.
int32_t Remaining(const SoundSequencePlayer& p) {
  const int32_t te = SoundTimeToInt(SoundNodeTypeDispatchB(SequenceEntryDescription(p.last_entry)));
  const uint32_t record = p.play_record;
  const int32_t tp = record == kSoundNoPlayRecord ? kTimeNoEnd : SoundTimeToInt(SoundPlayRecordTime(record));
  if (tp == kTimeNoEnd || tp == kTimeEnded || te == kTimeNoEnd) return 0;
  return int32_t(uint32_t(te) - uint32_t(tp));
}

// Fades every chosen track out over duration; 1 when one was sent.
bool FadeOut(const Stems& st, int32_t duration) {
  bool sent = false;
  const uint32_t n = st.entry->track_count;
  for (uint32_t i = 0; i < n && i < kMaskBits; ++i) {
    if (!Chosen(st, i)) continue;
    SoundStemBroadcast(kStemOff, duration, st.sequence->curve, i, st.entry->mix_table_id);
    sent = true;
  }
  return sent;
}

}  // namespace

void SequenceStemsOnSwitch(uint32_t player) {
  SoundSequencePlayer& p = GuestRef<SoundSequencePlayer>(player);
  Stems st{};
  if (!Read(p, &st) || !MultiTrack(st)) return;
  if (st.sequence->stem_immediate != 0) {
    if (FadeOut(st, st.sequence->lead)) p.stems_faded = 1;
    return;
  }
  const int32_t remaining = Remaining(p);
  if (remaining > st.sequence->lead) {
    p.stem_fade_waiting = 1;
    return;
  }
  if (p.start_log.count != 0) {
    p.stem_fade_waiting = 1;
    p.stem_fade_held = 1;
    return;
  }
  if (FadeOut(st, remaining)) p.stems_faded = 1;
}

void SequenceStemsTick(uint32_t player) {
  SoundSequencePlayer& p = GuestRef<SoundSequencePlayer>(player);
  if (p.stem_fade_waiting != 1 || p.stem_fade_held != 0) return;
  Stems st{};
  if (!Read(p, &st)) return;
  const int32_t remaining = Remaining(p);
  if (remaining > st.sequence->lead) return;
  FadeOut(st, remaining);
  p.stems_faded = 1;
  p.stem_fade_waiting = 0;
}

void SequenceStemsRestore(uint32_t player) {
  SoundSequencePlayer& p = GuestRef<SoundSequencePlayer>(player);
  Stems st{};
  if (!Read(p, &st) || !MultiTrack(st)) return;
  const uint32_t n = st.entry->track_count;
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t duration = Chosen(st, i) ? int32_t(st.sequence->fade_in) : 0;
    SoundStemBroadcast(kStemFull, duration, st.sequence->curve, i, st.entry->mix_table_id);
  }
  p.stems_faded = 0;
}

}  // namespace tarn::sound
