// The track item: the stage chain of one track of a sound node, from its decoding stage to the
// stage its owner reads:
//
//   ramp (output stage) <- level and pan <- pitch (rate converter) <- decoding stage <- data
//
// The decoding stage comes from the decoder factory by the item's setting word (the decoder
// kind); the item's input format is the PCM the decoder produces, its output format the node's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/output/sound_out_node.h"

namespace tarn::sound {

// What one track plays at: pitch (16.16 ratio), level (16.16 dB, 0 full), pan mode (0 by
// position, 2 by angle) and the position word (its first byte 0..128, 64 the centre).
struct SoundMixRecord {
  be<uint32_t> pitch;
  be<int32_t> level;
  be<uint32_t> pan_mode;
  uint8_t position[4];
};
static_assert(offsetof(SoundMixRecord, level) == 4 && offsetof(SoundMixRecord, pan_mode) == 8);
static_assert(offsetof(SoundMixRecord, position) == 12 && sizeof(SoundMixRecord) == 16);
inline constexpr uint32_t kSoundMixPanByPosition = 0;
inline constexpr uint32_t kSoundMixPanByAngle = 2;
inline constexpr uint8_t kSoundMixPanCentre = 64;

inline constexpr uint32_t kSoundTrackItemLinks = 3;

struct SoundTrackItem {
  SoundOutFormat input_format;   // PCM out of the decoding stage
  SoundOutFormat output_format;  // what the owner reads
  be<uint32_t> setting;          // decoder kind
  be<uint32_t> source_stage;     // the decoding stage
  be<uint32_t> pitch_stage;
  be<uint32_t> level_stage;
  be<uint32_t> ramp_stage;
  be<int32_t> links[kSoundTrackItemLinks];  // pitch <- source, level <- pitch, ramp <- level; -1 none
  be<float> start_time;
};
static_assert(offsetof(SoundTrackItem, output_format) == 16 && offsetof(SoundTrackItem, setting) == 32);
static_assert(offsetof(SoundTrackItem, source_stage) == 36 && offsetof(SoundTrackItem, ramp_stage) == 48);
static_assert(offsetof(SoundTrackItem, links) == 52 && offsetof(SoundTrackItem, start_time) == 64);
static_assert(sizeof(SoundTrackItem) == 68);

// A new item, configured, into the slot: 0; -1 with the item freed and the slot untouched.
int32_t SoundTrackItemCreate(uint32_t slot, uint32_t input_format, uint32_t output_format, uint32_t setting,
                             uint32_t description_slot);
// Both formats must be 16-bit PCM of one or two channels. Stores them and the setting, makes the
// stages that are missing and links those that are not linked: 1, or 0.
uint32_t SoundTrackItemConfigure(uint32_t item, uint32_t input_format, uint32_t output_format, uint32_t setting,
                                 uint32_t description_slot);
// Unlinks the chain and drops the stages that depend on the input (decoding and pitch stages, and
// for another output format the level and ramp stages too), so that a Configure rebuilds them for
// the new formats; with the same output format the owner keeps reading the same ramp stage.
// 1, or 0 for an unusable format.
uint32_t SoundTrackItemDetach(uint32_t item, uint32_t input_format, uint32_t output_format, uint32_t setting,
                              uint32_t description_slot);
// Every stage destroyed, the item freed, the slot cleared; an empty slot is left alone.
void SoundTrackItemRelease(uint32_t slot);

// The decoding stage connected to the input: its connection id (0 = connected), -1 without one.
// A sound-data input takes the item's layout (16 bits, its channels and rate) with it.
int32_t SoundTrackItemConnect(uint32_t item, uint32_t input);
// The decoding stage's disconnection result; 0 without a decoding stage.
uint32_t SoundTrackItemDisconnect(uint32_t item, int32_t connection);
uint32_t SoundTrackItemSourceStage(uint32_t item);
// The last present stage: ramp, else level, else the decoding stage.
uint32_t SoundTrackItemOutputStage(uint32_t item);

// The decoding stage's time less the item's start; the time sentinels as they come; the
// unset sentinel without a decoding stage.
float SoundTrackItemTime(uint32_t item);
// The decoding stage's forwarded operation (slot 9); 0 without one.
uint32_t SoundTrackItemInputForward(uint32_t item, uint32_t a, uint32_t b, uint32_t c);
// The level stage's two 16.16 channel levels; 0x10000 twice without one.
void SoundTrackItemChannelGains(uint32_t item, uint32_t first, uint32_t second);
void SoundTrackItemPause(uint32_t item);
void SoundTrackItemResume(uint32_t item);
// Level and pan to the level stage, pitch to the pitch stage; a null record does nothing.
void SoundTrackItemApplyMix(uint32_t item, uint32_t mix);
void SoundTrackItemRampStage(uint32_t item, int32_t duration, int32_t curve, int32_t target);
void SoundTrackItemSetStage(uint32_t item, int32_t value);
// Four ramp words out (zeros without a ramp stage) or in.
void SoundTrackItemGetRampState(uint32_t item, uint32_t state);
void SoundTrackItemSetRampState(uint32_t item, uint32_t state);

}  // namespace tarn::sound
