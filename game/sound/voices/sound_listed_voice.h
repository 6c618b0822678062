// The voice layer's listed voice: the record that the output layer's list of playing voices holds,
// with its instances. The operations keep the words their callers read (state, handle, id, keys,
// instances, usability); what a voice does with its engine handle beyond that is not asked of it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kSoundListedVoiceBytes = 92;
inline constexpr uint32_t kSoundVoiceInstanceBytes = 44;
inline constexpr uint32_t kSoundVoiceNoHandle = 0xFFFFFFFFu;
// The states in which an added instance is started; a stopped voice in the second may be replaced.
inline constexpr uint32_t kSoundVoiceStateNew = 1;
inline constexpr uint32_t kSoundVoiceStateStarted = 2;
inline constexpr uint32_t kSoundVoiceStateStopped = 6;

struct SoundListedVoice {
  be<uint32_t> state;
  be<uint32_t> handle;  // engine handle, kSoundVoiceNoHandle = none
  be<uint32_t> id;
  be<uint32_t> word12;
  be<uint32_t> key_a;  // the keys it answers to; 0 = none (and with +40, its activity)
  be<uint32_t> word20;
  be<uint32_t> key_b;
  be<uint32_t> word28;
  be<uint32_t> key_entries;  // further keys: SoundVoiceKeyEntry list
  be<uint32_t> word36;
  be<uint32_t> instances;  // first SoundVoiceInstance, 0 = none
  be<uint32_t> value;      // the last value a handle set took
  be<uint32_t> words48_72[7];
  be<uint32_t> usable;        // 0: may not be handed out
  be<uint32_t> stop_request;  // 1 once a stop was asked for
  be<uint32_t> words84_88[2];
};
static_assert(offsetof(SoundListedVoice, handle) == 4 && offsetof(SoundListedVoice, id) == 8);
static_assert(offsetof(SoundListedVoice, key_a) == 16 && offsetof(SoundListedVoice, key_b) == 24);
static_assert(offsetof(SoundListedVoice, key_entries) == 32 && offsetof(SoundListedVoice, instances) == 40);
static_assert(offsetof(SoundListedVoice, usable) == 76 && offsetof(SoundListedVoice, stop_request) == 80);
static_assert(sizeof(SoundListedVoice) == kSoundListedVoiceBytes);

struct SoundVoiceKeyEntry {
  be<uint32_t> next;
  be<uint32_t> word4;
  be<uint32_t> key;
};
static_assert(offsetof(SoundVoiceKeyEntry, key) == 8 && sizeof(SoundVoiceKeyEntry) == 12);

struct SoundVoiceInstance {
  be<uint32_t> next;  // the voice's next instance
  be<uint32_t> node;  // the sound node it plays
  be<uint32_t> key;   // the argument it was added with
  be<uint32_t> words12_40[8];
};
static_assert(offsetof(SoundVoiceInstance, key) == 8 && sizeof(SoundVoiceInstance) == kSoundVoiceInstanceBytes);

// The block made a new voice for the id (usable when flag is non-zero), or 0 for a block of 0.
uint32_t SoundVoiceCtor(uint32_t block, uint32_t id, uint32_t flag);
// Frees the voice's instances; the caller frees the voice's block.
void SoundVoiceDtor(uint32_t voice);
uint32_t SoundVoiceId(uint32_t voice);
uint32_t SoundVoiceState(uint32_t voice);
// 1 when neither key is set and no instance is held.
uint32_t SoundVoiceIsIdle(uint32_t voice);
// 1 when either key word or an entry of the key list holds the key.
uint32_t SoundVoiceMatchesKey(uint32_t voice, uint32_t key);

// The periodic update, the stop step (after its stop request word is set) and the release step:
// a caller may rely on them changing none of the voice's words.
void SoundVoiceUpdate(uint32_t voice);
void SoundVoiceStop(uint32_t voice);
void SoundVoiceRelease(uint32_t voice);

// No time has been played yet: 0.
float SoundVoiceQueryFloat(uint32_t voice, uint32_t key);
// The two operations on the engine handle: a caller may rely on nothing but their return.
void SoundVoiceHandleOpA(uint32_t voice);
void SoundVoiceHandleOpB(uint32_t voice);
// The value kept (1) when the voice has an engine handle, else 0.
uint32_t SoundVoiceHandleSet(uint32_t voice, uint32_t value);
// Each drops the key and the instances added with it; B answers its argument, C its first one.
void SoundVoiceKeyOpA(uint32_t voice, uint32_t key);
uint32_t SoundVoiceKeyOpB(uint32_t voice, uint32_t key, uint32_t argument);
uint32_t SoundVoiceKeyOpC(uint32_t voice, uint32_t key, uint32_t a, uint32_t b, uint32_t c);

// The block made an instance for the node, or 0 for a block of 0.
uint32_t SoundVoiceInstanceCtor(uint32_t block, uint32_t node);
// The instance held by the voice under the key, which the voice then answers to.
void SoundVoiceAddInstance(uint32_t voice, uint32_t instance, uint32_t key);
// The voice started with its handle (the first argument): any answer but -1; without a handle
// (kSoundVoiceNoHandle) it cannot start: -1.
int32_t SoundVoiceStartInstance(uint32_t voice, uint32_t a, uint32_t b, uint32_t c, uint32_t d);

}  // namespace tarn::sound
