// The tone generator: a source node that, once its level is set above a threshold, synthesises a
// sine under a decaying envelope, sample by sample, and falls silent by itself when the envelope
// drops below a floor. One frequency value (the unit) selects a fixed 12-sample pulse instead.
// Mono big-endian 16-bit samples at its format's rate; a silent generator answers every pull
// with silence for the whole request.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/output/sound_out_node.h"

namespace tarn::sound {

// The level a generator must be given, strictly exceeded, to sound.
inline constexpr float kSoundToneThreshold = 0.0f;
// The second parameter to radians per second: a parameter of 1 is 1 kHz.
inline constexpr float kSoundToneFrequencyScale = float(2.0 * 3.14159265358979323846 * 1000.0);
// The unit of a fresh generator's amplitude, frequency and envelope rate; as the frequency it
// selects the pulse.
inline constexpr float kSoundToneUnit = 1.0f;
// The pulse's stand-in for the peak divisor (its amplitude is not used).
inline constexpr float kSoundTonePulseDivisor = 1.0f;
// The tangent of the phase at which a sine decaying at its own angular rate peaks.
inline constexpr double kSoundTonePeakTangent = 1.0;
// A level of 1 peaks at full scale.
inline constexpr float kSoundToneAmplitudeScale = 32767.0f;
// Below one step of the 16-bit output the tone is over.
inline constexpr float kSoundToneEnvelopeFloor = 1.0f;
// The pulse: 5 samples high, then 7 low, so that it carries no offset (5 x 14000 = 7 x 10000).
inline constexpr float kSoundTonePulseHigh = 14000.0f;
inline constexpr float kSoundTonePulseLow = -10000.0f;
inline constexpr uint32_t kSoundTonePulseHighSamples = 5;
inline constexpr uint32_t kSoundTonePulseSamples = 12;

struct SoundOutToneGen {
  SoundOutNode node;
  be<uint32_t> active;  // 1 while sound is made
  be<float> amplitude;
  be<float> frequency;      // radians per second
  be<float> envelope_rate;  // the negated frequency
  be<uint32_t> counter;     // samples since the last start
  be<float> level;          // the first parameter of the last set
};
static_assert(offsetof(SoundOutToneGen, active) == 32 && offsetof(SoundOutToneGen, amplitude) == 36);
static_assert(offsetof(SoundOutToneGen, frequency) == 40 && offsetof(SoundOutToneGen, envelope_rate) == 44);
static_assert(offsetof(SoundOutToneGen, counter) == 48 && offsetof(SoundOutToneGen, level) == 52);
static_assert(sizeof(SoundOutToneGen) == 56);

extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_out_tone_table;
// Fills the class table; a start-up initialiser.
void SoundOutToneGenTableStaticInit();

// Made silent and initialised through slot 5 with the parameter (its format, mono 16-bit PCM):
// 0 with the generator in the slot, or -1 with nothing kept.
int32_t SoundOutToneGenCreate(uint32_t slot, uint32_t parameter);
uint32_t SoundOutToneGenDestroy(uint32_t tone, uint32_t flags);
// Sounds from the start when level is above the threshold (frequency the second parameter);
// a level at or below it silences the generator and changes nothing else.
void SoundOutToneGenSetParams(uint32_t tone, float level, float frequency);
void SoundOutToneGenStop(uint32_t tone);
uint32_t SoundOutToneGenFinished(uint32_t tone);
// Seconds since the start while sounding; the first special time when silent.
float SoundOutToneGenTime(uint32_t tone);
int32_t SoundOutToneGenPull(uint32_t tone, uint32_t request, uint32_t produced, uint32_t requester);

}  // namespace tarn::sound
