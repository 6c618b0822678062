/*
 * Synthesises a short decaying tone or a fixed pulse on demand. SetParams works out the amplitude
 * and rewinds the sample counter, and each pull continues from that counter, so the sound does not
 * depend on how requests are cut into blocks. The active flag links the methods: SetParams raises
 * it, Stop or the end of the sound clears it, and Time, Finished and Pull all answer by it.
 */
#include "game/sound/output/sound_tone_generator.h"

#include <cmath>
#include <cstring>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/output/sound_out_effect_chain.h"
#include "game/sound/voices/sound_voice_least.h"
#include "orvix/console/guest_range.h"

namespace tarn::sound {

using core::GuestRef;

bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_out_tone_table{"sound.out_tone_table"};

TARN_GUEST_FUNCTION(SoundOutToneGenDestroy);
TARN_GUEST_FUNCTION(SoundOutToneGenFinished);
TARN_GUEST_FUNCTION(SoundOutToneGenTime);
TARN_GUEST_FUNCTION(SoundOutToneGenPull);

namespace {

SoundOutToneGen& Tone(uint32_t tone) { return GuestRef<SoundOutToneGen>(tone); }

// An exact comparison on the stored angular frequency, after scaling. The parameter that selects
// the pulse is therefore about 0.000159 (1 / 6283.185), not 1.
bool PulseMode(const SoundOutToneGen& g) { return float(g.frequency) == kSoundToneUnit; }

// The envelope decays at the tone's own angular rate, so that env x sin peaks at the phase whose
// tangent is kSoundTonePeakTangent.
float Envelope(float rate, float t) { return float(std::exp(double(rate * t))); }
float Sine(float x) { return float(std::sin(double(x))); }

// A sample value past 16 bits is held at the limit: wrapped it would be a click of the other sign.
int16_t ToSample(float v) {
  if (std::isnan(v)) return 0;
  // The fraction is cut toward zero and the result clamped: 40000.0 becomes 32767 and -0.9 becomes
  // 0.
  return math::SaturateToInt16(math::TruncateToInt32Saturated(double(v)));
}

}  // namespace

void SoundOutToneGenTableStaticInit() {
  SoundOutClassTable& t = *g_sound_out_tone_table;
  t.slots[kSoundOutSlotIsFormatSupported] = TARN_GUEST_ADDRESS(SoundOutFormatIsMono16);
  t.slots[kSoundOutSlotInit] = TARN_GUEST_ADDRESS(SoundOutObjAcceptFormat);
  t.slots[kSoundOutSlotTime] = TARN_GUEST_ADDRESS(SoundOutToneGenTime);
  t.slots[kSoundOutSlotFinished] = TARN_GUEST_ADDRESS(SoundOutToneGenFinished);
  t.slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(SoundOutToneGenPull);
  t.slots[kSoundOutSlotDelete] = TARN_GUEST_ADDRESS(SoundOutToneGenDestroy);
}
TARN_GUEST_FUNCTION(SoundOutToneGenTableStaticInit);

int32_t SoundOutToneGenCreate(uint32_t slot, uint32_t parameter) {
  const uint32_t tone = SoundHeapAlloc(sizeof(SoundOutToneGen));
  if (tone == 0) return -1;
  SoundOutObjCtor(tone);
  SoundOutToneGen& g = Tone(tone);
  g.node.vtable = g_sound_out_tone_table.address();
  g.active = 0;
  g.counter = 0;
  g.amplitude = kSoundToneUnit;
  g.frequency = kSoundToneUnit;
  g.envelope_rate = kSoundToneUnit;
  g.level = 0.0f;
  // The fields are set beforehand, so the generator is silent from the moment it is initialised.
  // On failure it is deleted through its own table and the slot stays unwritten.
  if (SoundOutCallInit(tone, parameter) == 0) {
    SoundOutCallDelete(tone, kSoundOutDeleteFree);
    return -1;
  }
  GuestRef<be<uint32_t>>(slot) = tone;
  return 0;
}

uint32_t SoundOutToneGenDestroy(uint32_t tone, uint32_t flags) {
  Tone(tone).node.vtable = g_sound_out_tone_table.address();
  return SoundOutNodeDelete(tone, flags);
}

void SoundOutToneGenSetParams(uint32_t tone, float level, float frequency) {
  SoundOutToneGen& g = Tone(tone);
  // A NaN level fails this comparison and silences the generator like a level of 0.
  g.active = kSoundToneThreshold < level ? 1 : 0;
  if (g.active == 0) return;
  const float w = float(double(frequency) * double(kSoundToneFrequencyScale));
  const float e = -w;
  g.frequency = w;
  g.envelope_rate = e;
  float peak = kSoundTonePulseDivisor;
  if (w != kSoundToneUnit) {
    // The envelope times the sine at the phase where the product peaks.
    const float a = float(std::atan(kSoundTonePeakTangent));
    // The time of the peak in seconds. The frequency cancels out of the product, so for any
    // positive one peak is exp(-pi/4) x sin(pi/4), about 0.322.
    const float q = a / w;
    peak = Envelope(e, q) * Sine(q * w);
  }
  g.level = level;
  g.counter = 0;
  // Dividing by the peak makes the loudest point, not the start of the envelope, reach the level.
  // A level of 1 gives an amplitude of about 101,600, which the envelope and sine bring down to
  // 32767 at the peak.
  g.amplitude = float(float(level / peak) * kSoundToneAmplitudeScale);
}

void SoundOutToneGenStop(uint32_t tone) {
  SoundOutToneGen& g = Tone(tone);
  g.active = 0;
  g.counter = 0;
}

uint32_t SoundOutToneGenFinished(uint32_t tone) { return Tone(tone).active == 0 ? 1 : 0; }

float SoundOutToneGenTime(uint32_t tone) {
  const SoundOutToneGen& g = Tone(tone);
  if (g.active == 0) return SoundTimeToFloat(kSoundFirstSpecialTime);
  // For example, a counter of 24000 at a rate of 48000 gives 0.5 seconds.
  return float(uint32_t(g.counter)) / float(uint32_t(g.node.format.rate));
}

int32_t SoundOutToneGenPull(uint32_t tone, uint32_t request, uint32_t produced, uint32_t) {
  int32_t status = 0;
  if (SoundOutPullNotFlowing(tone, produced, status)) return status;
  SoundOutToneGen& g = Tone(tone);
  const SoundOutPullRequest& r = GuestRef<SoundOutPullRequest>(request);
  be<uint32_t>& out = GuestRef<be<uint32_t>>(produced);
  const uint32_t frames = r.frames;
  if (g.active == 0) {
    // The whole request counts as produced although the destination is not written; the silence
    // status tells the puller so.
    out = frames;
    return kSoundOutPullSilence;
  }
  const uint32_t frame_bytes = 2 * uint32_t(g.node.format.channels);
  const uint32_t destination = r.destination;
  // The byte count is formed in 64 bits, so a huge frame count cannot wrap to a small range that
  // passes the check.
  if (!orvix::console::GuestRangeInMemory("SoundOutToneGenPull", destination, uint64_t(frames) * frame_bytes,
                                          orvix::memory::kProtectReadWrite)) {
    out = 0;
    return kSoundOutPullError;
  }
  const float rate = float(uint32_t(g.node.format.rate));
  uint32_t n = 0;
  while (n < frames && g.active != 0) {
    // The pulse runs on the generator's own count, so that blocks shorter than the pulse carry it
    // on instead of starting it again.
    const uint32_t at = g.counter;
    float v = 0.0f;
    if (PulseMode(g)) {
      v = float(g.level) * (at < kSoundTonePulseHighSamples ? kSoundTonePulseHigh : kSoundTonePulseLow);
      // The flag drops on the twelfth sample (at = 11), which is still written below. With a level
      // of 0.5 the pulse is five samples of 7000, then seven of -5000.
      if (at >= kSoundTonePulseSamples - 1) g.active = 0;
    } else {
      const float t = float(at) / rate;
      const float env = float(Envelope(g.envelope_rate, t) * float(g.amplitude));
      // Not at or above the floor: a NaN envelope ends the tone too rather than playing on.
      if (!(env >= kSoundToneEnvelopeFloor)) {
        // The sample that falls below the floor is not written, and n stays on it so that the fill
        // below starts there. At level 1 and 1 kHz this comes after about 1.8 ms.
        g.active = 0;
        break;
      }
      v = env * Sine(float(g.frequency) * t);
    }
    GuestRef<be<int16_t>>(destination + n * frame_bytes) = ToSample(v);
    ++n;
    g.counter = at + 1;
  }
  if (g.active == 0) {
    g.counter = 0;
    // Clears the rest of the block after the sound ends. A pulse started in a 256-frame request
    // fills 12 frames and leaves 244 to zero. The request still returns as data, since its
    // beginning holds sound.
    SoundMemFill(destination + n * frame_bytes, 0, (frames - n) * frame_bytes);
  }
  out = frames;
  return kSoundOutPullData;
}

}  // namespace tarn::sound
