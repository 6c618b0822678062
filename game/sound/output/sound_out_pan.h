// The pan stage node: a voice's level and its two channel levels applied to the samples of its
// single source (id 0). The chains create the voice layer's subclass, which computes the working
// gains every block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/output/sound_out_node.h"

namespace tarn::sound {

inline constexpr uint32_t kSoundOutSlotSetVolume = 6;   // (engine level)
inline constexpr uint32_t kSoundOutSlotSetLevels = 17;  // (first, second)
inline constexpr uint32_t kSoundOutSlotGetLevels = 19;  // (first*, second*)

inline constexpr int32_t kSoundOutUnitLevel = 0x10000;  // 1.0 in 16.16
inline constexpr int32_t kSoundOutUnitGain = 0x4000;    // 1.0 in 2.14

struct SoundOutPanStage {
  SoundOutNode node;
  be<uint32_t> source;
  be<uint32_t> source_frame_bytes;
  be<uint32_t> own_frame_bytes;
  be<uint32_t> source_channels;
  be<int32_t> voice_gain;  // linear, 16.16
  be<int32_t> working_level[2];
  be<int32_t> working_gain[2];  // 2.14
  be<int32_t> channel_level[2];
};
static_assert(offsetof(SoundOutPanStage, source) == 32 && offsetof(SoundOutPanStage, source_channels) == 44);
static_assert(offsetof(SoundOutPanStage, voice_gain) == 48 && offsetof(SoundOutPanStage, working_level) == 52);
static_assert(offsetof(SoundOutPanStage, working_gain) == 60 && offsetof(SoundOutPanStage, channel_level) == 68);
static_assert(sizeof(SoundOutPanStage) == 76);

extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_out_pan_table;
// Fills the class's slots into a table (the voice layer's subclass starts from them).
void SoundOutPanStageFillSlots(SoundOutClassTable& table);
// Fills the class table; a start-up initialiser.
void SoundOutPanTableStaticInit();

// Made with SoundChannelGainStageCreate and initialised through slot 5: 0, or -1 with nothing kept.
int32_t SoundOutPanStageCreate(uint32_t slot, uint32_t parameter);
void SoundOutPanStageCtor(uint32_t stage);
void SoundOutPanStageDtor(uint32_t stage);
uint32_t SoundOutPanStageDestroy(uint32_t stage, uint32_t flags);
uint32_t SoundOutPanStageSetFormat(uint32_t stage, uint32_t format);
int32_t SoundOutPanStageAddSource(uint32_t stage, uint32_t source);
uint32_t SoundOutPanStageRemoveSource(uint32_t stage, uint32_t id);
uint32_t SoundOutPanStageReplaceSource(uint32_t stage, uint32_t source, uint32_t id);
void SoundOutPanStageSetVolume(uint32_t stage, int32_t level);
void SoundOutPanStageSetLevels(uint32_t stage, int32_t first, int32_t second);
void SoundOutPanStageGetLevels(uint32_t stage, uint32_t first, uint32_t second);
void SoundOutPanStageGetWorking(uint32_t stage, uint32_t first, uint32_t second);
uint32_t SoundOutPanStageForward(uint32_t stage, uint32_t a, uint32_t b, uint32_t c);
// One sample at a 2.14 gain; a product past 16 bits is held at the limit rather than wrapped into
// a click.
inline int16_t SoundGainSample(int32_t sample, int32_t gain) {
  const int64_t v = (int64_t(sample) * gain) >> 14;
  return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// frames mono frames from source to destination at the first 2.14 gain, saturated to 16 bits;
// unity gains copy the bytes.
void SoundMonoGainCopy(uint32_t stage, uint32_t source, uint32_t destination, uint32_t frames);

}  // namespace tarn::sound
