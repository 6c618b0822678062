// Bank waves on the output device: the description of a bank wave entry in the manager's type-1
// node, its small queries, and the wave voices that play a resident wave straight from the bank's
// memory through one platform voice, without the output ring. Called with mutex B held.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/output/sound_wave_record.h"

namespace tarn::sound {

// The engine error a wave the device cannot play raises (at level 3).
inline constexpr uint32_t kSoundOutWaveReport = 30;

// The wave voices take these formats only.
inline constexpr uint32_t kSoundOutWaveMaxChannels = 6;
inline constexpr uint32_t kSoundOutWaveBits = 16;

// Fills desc from the bank wave entry. data_base and header_base are the bank's sample data and
// header, of data_bytes and header_bytes; a wave whose data, format description or stream
// reference leaves them raises error 30 and answers 0. Otherwise the data address (resident) or
// the streamed flag.
uint32_t SoundOutputDescribeWave(uint32_t device, uint32_t entry, uint32_t desc, uint32_t data_base,
                                 uint32_t header_base, uint32_t data_bytes, uint32_t header_bytes);
// The length in the engine's time units (16.16 seconds), saturated.
int32_t SoundOutWaveDuration(uint32_t info);
// out: {bits, channels, sample rate}.
void SoundOutWaveFormatGet(uint32_t info, uint32_t out);
uint32_t SoundOutWaveChannels(uint32_t info);
uint32_t SoundOutWaveFlag(uint32_t info);

// The voice holder: 8 engine heap bytes.
struct SoundOutVoiceHolder {
  be<uint32_t> voice;  // SoundOutPlatformVoice, 0 after release
  be<uint32_t> desc;   // SoundOutWaveDesc
};
static_assert(offsetof(SoundOutVoiceHolder, desc) == 4 && sizeof(SoundOutVoiceHolder) == 8);

inline constexpr uint32_t kSoundOutVoiceRefused = 0xFFFFFFFF;

// A platform voice for a resident wave, not started: 0 for a streamed wave, one without data or
// of a format the voices do not take.
uint32_t SoundOutWaveVoiceOpen(uint32_t info);
// A holder with a started voice, or kSoundOutVoiceRefused with nothing kept.
uint32_t SoundOutWaveVoiceCreate(uint32_t desc, uint32_t settings, uint32_t priority, uint32_t flag,
                                 uint32_t description);
// 0 also when the voice has ended: the holder is then freed.
uint32_t SoundOutWaveVoiceUpdate(uint32_t holder, uint32_t settings, uint32_t change);
// 1 while playing or held; 0 once ended, when the holder has been freed and must not be used again.
uint32_t SoundOutVoiceHolderPoll(uint32_t holder);
// A failed stop keeps the holder and its voice.
void SoundOutVoiceHolderStop(uint32_t holder);
uint32_t SoundOutVoiceHolderHold(uint32_t holder);
uint32_t SoundOutVoiceHolderUnhold(uint32_t holder);
// The unset marker when the voice cannot be asked.
float SoundOutVoiceHolderSeconds(uint32_t holder);
uint32_t SoundOutWaveIsStreamed(uint32_t desc);

}  // namespace tarn::sound
