/*
 * Keeps a listed voice's words in guest memory, together with the chain of instances it owns.
 * Adding an instance links it at the head and notes its key in one of two key words; the key
 * operations and the destructor undo this through one shared helper. Starting a voice stores its
 * handle, and until then a handle set is refused. The update, stop, release and two handle steps
 * have empty bodies, so calling them changes nothing.
 */
#include "game/sound/voices/sound_listed_voice.h"


#include "game/core/guest_ref.h"
#include "game/sound/sound_engine_globals.h"

namespace tarn::sound {

using core::GuestRef;

namespace {

// Key lists and instance chains come from guest memory: a walk stops after this many links, so
// that a list that loops ends.
inline constexpr uint32_t kSoundVoiceWalkLimit = 4096;

SoundListedVoice& Voice(uint32_t voice) { return GuestRef<SoundListedVoice>(voice); }

// Frees the instances added under the key (every one for a key of 0 and all) and drops the key.
void DropInstances(uint32_t voice, uint32_t key, bool all) {
  SoundListedVoice& v = Voice(voice);
  // link points at the word that leads to the current instance, first the voice's head and later
  // some next field, so removing the head needs no special case.
  be<uint32_t>* link = &v.instances;
  for (uint32_t n = 0; *link != 0 && n < kSoundVoiceWalkLimit; ++n) {
    const uint32_t instance = *link;
    SoundVoiceInstance& i = GuestRef<SoundVoiceInstance>(instance);
    if (all || i.key == key) {
      *link = uint32_t(i.next);
      // next had to be read before this free. link stays where it is, so the successor just moved
      // into it is tested next.
      SoundHeapFree(instance);
    } else {
      link = &i.next;
    }
  }
  if (all || v.key_a == key) v.key_a = 0;
  if (all || v.key_b == key) v.key_b = 0;
}

}  // namespace

uint32_t SoundVoiceCtor(uint32_t block, uint32_t id, uint32_t flag) {
  if (block == 0) return 0;
  SoundListedVoice& v = Voice(block);
  v = SoundListedVoice{};
  v.state = kSoundVoiceStateNew;
  v.handle = kSoundVoiceNoHandle;
  v.id = id;
  v.usable = flag != 0 ? 1u : 0u;
  return block;
}

void SoundVoiceDtor(uint32_t voice) {
  DropInstances(voice, 0, true);
}

uint32_t SoundVoiceId(uint32_t voice) { return Voice(voice).id; }
uint32_t SoundVoiceState(uint32_t voice) { return Voice(voice).state; }

uint32_t SoundVoiceIsIdle(uint32_t voice) {
  const SoundListedVoice& v = Voice(voice);
  // An instance added under key 0 sets neither key word, so the chain has to be tested as well.
  return v.key_a == 0 && v.key_b == 0 && v.instances == 0 ? 1 : 0;
}

uint32_t SoundVoiceMatchesKey(uint32_t voice, uint32_t key) {
  const SoundListedVoice& v = Voice(voice);
  if (v.key_a == key || v.key_b == key) return 1;
  uint32_t entry = v.key_entries;
  // Entries past the 4096th are not looked at, so a looping list without the key answers 0 instead
  // of hanging.
  for (uint32_t n = 0; n < kSoundVoiceWalkLimit; ++n) {
    const SoundVoiceKeyEntry* e = core::GuestRecordOrNull<SoundVoiceKeyEntry>(entry);
    if (e == nullptr) return 0;
    if (e->key == key) return 1;
    entry = e->next;
  }
  return 0;
}

void SoundVoiceUpdate(uint32_t) {}
void SoundVoiceStop(uint32_t) {}
void SoundVoiceRelease(uint32_t) {}

float SoundVoiceQueryFloat(uint32_t, uint32_t) { return 0.0f; }

void SoundVoiceHandleOpA(uint32_t) {}
void SoundVoiceHandleOpB(uint32_t) {}

uint32_t SoundVoiceHandleSet(uint32_t voice, uint32_t value) {
  SoundListedVoice& v = Voice(voice);
  if (v.handle == kSoundVoiceNoHandle) return 0;
  v.value = value;
  return 1;
}

void SoundVoiceKeyOpA(uint32_t voice, uint32_t key) {
  DropInstances(voice, key, false);
}

uint32_t SoundVoiceKeyOpB(uint32_t voice, uint32_t key, uint32_t argument) {
  DropInstances(voice, key, false);
  return argument;
}

uint32_t SoundVoiceKeyOpC(uint32_t voice, uint32_t key, uint32_t a, uint32_t, uint32_t) {
  DropInstances(voice, key, false);
  return a;
}

uint32_t SoundVoiceInstanceCtor(uint32_t block, uint32_t node) {
  if (block == 0) return 0;
  SoundVoiceInstance& i = GuestRef<SoundVoiceInstance>(block);
  i = SoundVoiceInstance{};
  i.node = node;
  return block;
}

void SoundVoiceAddInstance(uint32_t voice, uint32_t instance, uint32_t key) {
  SoundListedVoice& v = Voice(voice);
  SoundVoiceInstance& i = GuestRef<SoundVoiceInstance>(instance);
  i.key = key;
  i.next = uint32_t(v.instances);
  v.instances = instance;
  // 0 marks a free key word, so key 0 is never entered, and a key already held is not entered
  // twice.
  if (key == 0 || v.key_a == key || v.key_b == key) return;
  if (v.key_a == 0) {
    v.key_a = key;
  } else if (v.key_b == 0) {
    v.key_b = key;
  }
}

int32_t SoundVoiceStartInstance(uint32_t voice, uint32_t a, uint32_t, uint32_t, uint32_t) {
  SoundListedVoice& v = Voice(voice);
  // A refused start leaves the state and handle as they were.
  if (a == kSoundVoiceNoHandle) return -1;
  v.state = kSoundVoiceStateStarted;
  v.handle = a;
  return 0;
}

}  // namespace tarn::sound
