// The decoding stage of uncompressed sound data: 16-bit little-endian PCM, one or two channels.
// A Read is passed on to the input as a ReadBytes into the caller's own buffer, whose samples are
// then swapped to the engine's big-endian order in place; no buffer of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/voices/sound_codec_stage.h"
#include "game/sound/voices/sound_data_source.h"

namespace tarn::sound {

struct SoundPcm16LeStage {
  SoundCodecStage base;
  be<uint32_t> input;
  SoundByteRequest byte_request;  // what the input's ReadBytes is handed
  be<uint32_t> channel_shift;     // the input's channel count: frames << shift are bytes
};
static_assert(offsetof(SoundPcm16LeStage, input) == 36 && offsetof(SoundPcm16LeStage, byte_request) == 40);
static_assert(offsetof(SoundPcm16LeStage, channel_shift) == 48 && sizeof(SoundPcm16LeStage) == 52);

extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_pcm16le_stage_table;
// After the codec stage's table, which it starts from.
void SoundPcm16LeStageTableStaticInit();

// The stage made, its format taken from argument, into the slot: 0, or -1 (slot untouched).
int32_t SoundPcm16LeStageCreate(uint32_t slot, uint32_t argument, uint32_t description_slot);

int32_t SoundPcm16LeStageConnect(uint32_t stage, uint32_t input);
uint32_t SoundPcm16LeStageDisconnect(uint32_t stage, uint32_t flag);
uint32_t SoundPcm16LeStageAcceptsFormat(uint32_t stage, uint32_t format);
uint32_t SoundPcm16LeStageReconnect(uint32_t stage, uint32_t new_input, uint32_t flag);
// time is 16.16 seconds; the input is positioned at the byte of that frame.
void SoundPcm16LeStageSetPosition(uint32_t stage, uint32_t time);
float SoundPcm16LeStageGetTime(uint32_t stage);
int32_t SoundPcm16LeStageRead(uint32_t stage, uint32_t request, uint32_t frames_out, uint32_t caller);
uint32_t SoundPcm16LeStageDestroy(uint32_t stage, uint32_t flags);

}  // namespace tarn::sound
