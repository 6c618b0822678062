#include "game/sound/output/sound_voice_list.h"

#include "game/core/guest_ref.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/voices/sound_listed_voice.h"

namespace tarn::sound {

using core::GuestRef;

namespace {

// Calls step(voice) for every node from the head until it answers true; the next link is read
// before the step, which may unlink the node. The voice it stopped at, or 0.
template <typename Step>
uint32_t WalkVoices(uint32_t list, Step step) {
  for (uint32_t node = GuestRef<SoundOutVoiceList>(list).head; node != 0;) {
    const SoundListNode& n = GuestRef<SoundListNode>(node);
    const uint32_t next = n.next, voice = n.payload;
    if (step(voice)) return voice;
    node = next;
  }
  return 0;
}

}  // namespace

uint32_t SoundOutVoiceListFind(uint32_t list, uint32_t key) {
  const SoundLockBScope lock;
  if (!lock) return 0;
  return WalkVoices(list, [key](uint32_t voice) { return SoundVoiceMatchesKey(voice, key) != 0; });
}

uint32_t SoundOutVoiceListFindUsable(uint32_t list, uint32_t id, uint32_t refuse) {
  const SoundLockBScope lock;
  if (!lock || id == kSoundOutVoiceNoId) return 0;
  const uint32_t voice = WalkVoices(list, [id](uint32_t v) { return SoundVoiceId(v) == id; });
  if (voice == 0) return 0;
  return refuse != 0 || GuestRef<SoundListedVoice>(voice).usable == 0 ? kSoundOutVoiceUnusable : voice;
}

void SoundOutVoiceListUpdateAll(uint32_t list) {
  const SoundLockBScope lock;
  if (!lock) return;
  WalkVoices(list, [](uint32_t voice) {
    SoundVoiceUpdate(voice);
    return false;
  });
}

void SoundOutVoiceListStop(uint32_t voice) {
  const SoundLockBScope lock;
  if (!lock || voice == 0) return;
  GuestRef<SoundListedVoice>(voice).stop_request = 1;
  SoundVoiceStop(voice);
}

void SoundOutVoiceListRelease(uint32_t voice) {
  const SoundLockBScope lock;
  if (!lock || voice == 0) return;
  SoundVoiceRelease(voice);
}

}  // namespace tarn::sound
