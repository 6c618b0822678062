// The per-track stage chain that the multi-track nodes build: a decoding stage (the source
// stage, which reads the track's bytes), a rate converter (the pitch stage), a gain stage for
// level and pan, and an output stage whose level ramps (the ramp stage):
//
//   ramp stage <- gain stage <- pitch stage <- source stage <- (the node's demultiplexer)
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/output/sound_out_node.h"
#include "game/sound/voices/sound_description.h"

namespace tarn::sound {

struct SoundTrackItem {
  SoundOutFormat input;   // the track's: {1, bits, channels, rate}
  SoundOutFormat output;  // what the ramp stage delivers
  be<uint32_t> setting;   // the track entry's setting word: the decoder kind of the source stage
  be<uint32_t> source_stage;
  be<uint32_t> pitch_stage;
  be<uint32_t> gain_stage;
  be<uint32_t> ramp_stage;
  be<int32_t> connections[3];  // pitch <- source, gain <- pitch, ramp <- gain; -1 none
  be<float> start_time;
};
static_assert(offsetof(SoundTrackItem, output) == 16 && offsetof(SoundTrackItem, setting) == 32);
static_assert(offsetof(SoundTrackItem, source_stage) == 36 && offsetof(SoundTrackItem, ramp_stage) == 48);
static_assert(offsetof(SoundTrackItem, connections) == 52 && offsetof(SoundTrackItem, start_time) == 64);
static_assert(sizeof(SoundTrackItem) == 68);

// A new item, configured, into the slot: 0; -1 with the item freed and the slot untouched.
int32_t SoundTrackItemCreate(uint32_t slot, uint32_t input, uint32_t output, uint32_t setting, uint32_t description_slot);
// Both formats 16-bit PCM of one or two channels (else 0); the formats and setting stored and the
// missing stages made and linked: 1, or 0 when a stage cannot be had.
uint32_t SoundTrackItemConfigure(uint32_t item, uint32_t input, uint32_t output, uint32_t setting,
                                 uint32_t description_slot);
// The middle and ramp stages unlinked; the pitch stage dropped (and for another output format the
// gain and ramp stages too), so that Configure rebuilds them for the new formats; with the same
// output format the owner keeps reading the same ramp stage, which flows again if it had ended.
// The decoding stage stays. 1, or 0 when a link cannot be undone.
uint32_t SoundTrackItemDetach(uint32_t item, uint32_t input, uint32_t output, uint32_t setting,
                              uint32_t description_slot);
// Every stage destroyed, the item freed and the slot cleared; nothing for an empty slot.
void SoundTrackItemRelease(uint32_t slot);
// The source stage's connection to input (0 = connected); -1 without a source stage. A sound-data
// input takes the track's layout (bits, channels and rate) with it.
int32_t SoundTrackItemConnect(uint32_t item, uint32_t input);
// The source stage's disconnection; 0 without a source stage.
uint32_t SoundTrackItemDisconnect(uint32_t item, int32_t connection);
uint32_t SoundTrackItemSourceStage(uint32_t item);
// The last stage present: ramp, else gain, else source.
uint32_t SoundTrackItemOutputStage(uint32_t item);
// The source stage's time since the item was made; a time sentinel as it is; S1 without a
// source stage.
float SoundTrackItemTime(uint32_t item);
// The gain stage's two 16.16 working gains; 0x10000 twice without one.
void SoundTrackItemChannelGains(uint32_t item, uint32_t first, uint32_t second);
void SoundTrackItemPause(uint32_t item);
void SoundTrackItemResume(uint32_t item);
// A SoundMixRecord's level and pan to the gain stage, its pitch to the pitch stage; nothing for 0.
void SoundTrackItemApplyMix(uint32_t item, uint32_t record);
void SoundTrackItemRampStage(uint32_t item, int32_t duration, int32_t curve, int32_t target);
void SoundTrackItemSetStage(uint32_t item, int32_t value);
// The source stage's forwarded operation (slot 9); 0 without one.
uint32_t SoundTrackItemInputForward(uint32_t item, uint32_t a, uint32_t b, uint32_t c);
// Four ramp words out (zeros without a ramp stage) or in.
void SoundTrackItemGetRampState(uint32_t item, uint32_t state);
void SoundTrackItemSetRampState(uint32_t item, uint32_t state);

// A stage's hold: running -> paused, paused -> running; other states stay.
void SoundOutObjPause(uint32_t object);
void SoundOutObjResume(uint32_t object);

}  // namespace tarn::sound
