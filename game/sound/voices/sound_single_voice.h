// The single-source voice: the node of a type-1 sound. It binds a data source made from the
// description's request, a track item that decodes, pitches, pans and ramps that data, and the
// connection between the two; it can take a new request while it plays and switch to it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/output/sound_out_bases.h"
#include "game/sound/voices/sound_data_source.h"

namespace tarn::sound {

struct SoundSingleVoice {
  SoundOutSegmentVoice node;  // base.sound_ref: the description; base.format: the output format
  SoundSourceRequest request;  // what the source was made from
  be<int32_t> connection;      // 0 while the item's input is connected to the source, else -1
  be<uint32_t> source;
  be<uint32_t> pending_source;  // made for a request of the other kind; taken by the next Switch
  be<uint32_t> item;
};
static_assert(offsetof(SoundSingleVoice, request) == 80 && offsetof(SoundSingleVoice, connection) == 104);
static_assert(offsetof(SoundSingleVoice, source) == 108 && offsetof(SoundSingleVoice, pending_source) == 112);
static_assert(offsetof(SoundSingleVoice, item) == 116 && sizeof(SoundSingleVoice) == 120);

// The pitch a streamed sound may not exceed (16.16), and the report channel of the limit.
inline constexpr uint32_t kSoundStreamedPitchLimit = 0x10000;
inline constexpr uint32_t kSoundSingleVoicePitchChannel = 29;

extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_single_voice_table;
// After the base tables; a start-up initialiser.
void SoundSingleVoiceTableStaticInit();

// For a description of type 1: the voice, built and given the params (a SoundPlayParams),
// into the slot: 0; -1 with the slot untouched.
int32_t SoundSingleVoiceCreate(uint32_t slot, uint32_t request, uint32_t format, uint32_t description_slot,
                               uint32_t params);
void SoundSingleVoiceCtor(uint32_t voice);
uint32_t SoundSingleVoiceDestroy(uint32_t voice, uint32_t flags);
// Source, item and connection made where missing: 1; 0 with source and item released.
uint32_t SoundSingleVoiceBuild(uint32_t voice);
// Rebinds to the request (taking the pending source when there is one) and rebuilds: 1; 0 with
// everything released. A voice without a source answers 0.
uint32_t SoundSingleVoiceSwitch(uint32_t voice, uint32_t request, uint32_t description_slot);
// 0 without a source; a request of the source's kind goes to its OpenRequest (its answer); one of
// the other kind makes the pending source (1, or 0).
int32_t SoundSingleVoiceQueueRequest(uint32_t voice, uint32_t request, uint32_t description_slot);
// The mix from the params; a streamed sound's pitch held to 1.0, reported.
void SoundSingleVoiceApplyParams(uint32_t voice, uint32_t params, uint32_t unused);

// Forwarded to the item (see the track item for what each does without one).
float SoundSingleVoiceGetTime(uint32_t voice);
uint32_t SoundSingleVoiceForwardToVoice(uint32_t voice, uint32_t a, uint32_t b, uint32_t c);
void SoundSingleVoiceGainPair(uint32_t voice, uint32_t first, uint32_t second);
void SoundSingleVoiceRampLevel(uint32_t voice, int32_t duration, int32_t curve, int32_t target);
void SoundSingleVoiceSetLevel(uint32_t voice, int32_t level);
uint32_t SoundSingleVoiceTrackOutput(uint32_t voice, uint32_t track);
void SoundSingleVoiceGetRampState(uint32_t voice, uint32_t state);
void SoundSingleVoiceSetRampState(uint32_t voice, uint32_t state);
void SoundSingleVoicePause(uint32_t voice);
void SoundSingleVoiceResume(uint32_t voice);

}  // namespace tarn::sound
