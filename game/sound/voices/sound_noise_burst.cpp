/*
 * Generates noise in two steps: a trigger stores a level and a decay rate and restarts the frame
 * count, and each pull derives the amplitude from them and writes samples. The stored level is not
 * decayed in place; the fall is computed from the frame count, which advances by one per sample
 * written. The active flag decides between data and silence, and is cleared by a reset, by a
 * trigger whose level is not positive, or by a pull that finds the amplitude below one.
 */
#include "game/sound/voices/sound_noise_burst.h"

#include <cmath>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/sound_engine_globals.h"

namespace tarn::sound {

using core::GuestRef;

bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_modulation_seed{"sound.modulation_seed"};
bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_noise_burst_table{"sound.noise_burst_table"};

TARN_GUEST_FUNCTION(SoundNoiseBurstSupportsFormat);
TARN_GUEST_FUNCTION(SoundNoiseBurstInitialise);
TARN_GUEST_FUNCTION(SoundNoiseBurstGetTime);
TARN_GUEST_FUNCTION(SoundNoiseBurstFinished);
TARN_GUEST_FUNCTION(SoundNoiseBurstRead);
TARN_GUEST_FUNCTION(SoundNoiseBurstDestroy);

namespace {

constexpr float kZero = 0.0f;
constexpr float kOne = 1.0f;
constexpr float kTwo = 2.0f;

SoundNoiseBurst& Burst(uint32_t burst) { return GuestRef<SoundNoiseBurst>(burst); }

float Seconds(const SoundNoiseBurst& b) {
  return float(uint32_t(b.frames_since_trigger)) / float(uint32_t(b.node.format.rate));
}

// The level decayed over the time since the trigger: e^(rate x t) x level.
float Decayed(const SoundNoiseBurst& b) {
  const float x = float(b.decay_rate) * Seconds(b);
  const float e = float(std::exp(double(x)));
  return e * float(b.level);
}

// Maps u = 0 to +amp and u = 1 to -amp: with amp 1000, u = 0.25 gives 1000 x 0.5 = 500.
int16_t NoiseSample(float amp) {
  const uint32_t seed = SoundModulationSeedStep();
  const float u = float(seed) * kSoundRandomScale;
  const float s = (kOne - u * kTwo) * amp;
  return int16_t(uint16_t(uint32_t(math::TruncateToInt32Saturated(double(s)))));
}

}  // namespace

// The unsigned arithmetic wraps modulo 2^32, and the increment moves the sequence off zero: a seed
// of 0 gives 1013904223. Each call also shifts the sequence that the modulated voices draw from.
uint32_t SoundModulationSeedStep() {
  const uint32_t next = uint32_t(*g_sound_modulation_seed) * 1664525u + 1013904223u;
  *g_sound_modulation_seed = next;
  return next;
}

void SoundNoiseBurstTableStaticInit() {
  SoundOutClassTable& t = *g_sound_noise_burst_table;
  // The base node's table must already be filled, because its slots are copied here by value
  // before six of them are replaced.
  t = *g_sound_out_node_table;
  t.slots[kSoundOutSlotIsFormatSupported] = TARN_GUEST_ADDRESS(SoundNoiseBurstSupportsFormat);
  t.slots[kSoundOutSlotInit] = TARN_GUEST_ADDRESS(SoundNoiseBurstInitialise);
  t.slots[kSoundOutSlotTime] = TARN_GUEST_ADDRESS(SoundNoiseBurstGetTime);
  t.slots[kSoundOutSlotFinished] = TARN_GUEST_ADDRESS(SoundNoiseBurstFinished);
  t.slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(SoundNoiseBurstRead);
  t.slots[kSoundOutSlotDelete] = TARN_GUEST_ADDRESS(SoundNoiseBurstDestroy);
}
TARN_GUEST_FUNCTION(SoundNoiseBurstTableStaticInit);

int32_t SoundNoiseBurstCreate(uint32_t slot, uint32_t argument) {
  const uint32_t burst = SoundHeapAlloc(sizeof(SoundNoiseBurst));
  if (burst == 0) return -1;
  SoundOutObjCtor(burst);
  SoundNoiseBurst& b = Burst(burst);
  b.node.vtable = g_sound_noise_burst_table.address();
  b.active = 0;
  b.level = kZero;
  b.decay_rate = kZero;
  b.frames_since_trigger = 0;
  return SoundOutNodeInitInto(slot, burst, argument);
}

// Level and rate stay behind but go unused until a trigger overwrites them, as both Read and
// Trigger check active first.
void SoundNoiseBurstReset(uint32_t burst) {
  SoundNoiseBurst& b = Burst(burst);
  b.active = 0;
  b.frames_since_trigger = 0;
}

void SoundNoiseBurstTrigger(uint32_t burst, float add_level, float new_rate) {
  SoundNoiseBurst& b = Burst(burst);
  float v = add_level;
  if (b.active != 0) {
    // Uses the old rate and frame count, so it has to run before they are overwritten below. Level
    // 0.8 at rate -2 after 0.5 seconds leaves 0.8 x e^-1 = 0.294; adding 0.5 gives 0.794.
    const float e = float(std::exp(double(float(b.decay_rate) * Seconds(b))));
    v = std::fma(e, float(b.level), add_level);
    // The cap applies to this sum; an idle burst takes add_level as given. The negated test also
    // turns a NaN into 1.
    if (!(v < kOne)) v = kOne;
  }
  b.level = v;
  b.active = v > kZero ? 1 : 0;
  b.decay_rate = new_rate;
  b.frames_since_trigger = 0;
}

uint32_t SoundNoiseBurstSupportsFormat(uint32_t burst, uint32_t format) {
  const SoundOutFormat& own = Burst(burst).node.format;
  const SoundOutFormat& f = GuestRef<SoundOutFormat>(format);
  return f.code == own.code && f.bits == own.bits && f.rate == own.rate ? 1 : 0;
}

uint32_t SoundNoiseBurstInitialise(uint32_t burst, uint32_t format) {
  Burst(burst).node.format = GuestRef<SoundOutFormat>(format);
  return 1;
}

float SoundNoiseBurstGetTime(uint32_t burst) {
  const SoundNoiseBurst& b = Burst(burst);
  return b.active != 0 ? Seconds(b) : kSoundUnsetMarker;
}

uint32_t SoundNoiseBurstFinished(uint32_t burst) { return Burst(burst).active == 0 ? 1 : 0; }

int32_t SoundNoiseBurstRead(uint32_t burst, uint32_t request, uint32_t frames_out, uint32_t) {
  be<uint32_t>& out = GuestRef<be<uint32_t>>(frames_out);
  const uint32_t state = Burst(burst).node.hold_state;
  if (state != kSoundOutFlowing) {
    out = 0;
    return state == kSoundOutHeld || state == kSoundOutEnded ? int32_t(state) : -1;
  }
  const SoundOutPullRequest r = GuestRef<SoundOutPullRequest>(request);
  const uint32_t n = r.frames;
  if (Burst(burst).active == 0) {
    out = n;
    return kSoundOutPullSilence;
  }
  uint32_t p = r.destination;
  uint32_t produced = 0;
  SoundNoiseBurst& b = Burst(burst);
  if (float(b.decay_rate) < kZero) {
    while (produced < n && b.active != 0) {
      // The amplitude is worked out afresh for each sample. From level 1 at rate -10 it falls
      // below one after ln(32767) / 10, about 1.04 seconds.
      const float amp = Decayed(b) * kSoundNoiseFullScale;
      if (amp < kOne) {
        b.active = 0;
        break;
      }
      ++produced;
      GuestRef<be<int16_t>>(p) = NoiseSample(amp);
      p += 2;
      b.frames_since_trigger = b.frames_since_trigger + 1;
    }
  } else {
    const float amp = float(b.level) * kSoundNoiseFullScale;
    if (amp < kOne) {
      b.active = 0;
    } else {
      for (; produced < n; ++produced) {
        GuestRef<be<int16_t>>(p) = NoiseSample(amp);
        p += 2;
        b.frames_since_trigger = b.frames_since_trigger + 1;
      }
    }
  }
  // Clears the rest of the block after a stop. With one channel, 512 frames asked and 200
  // produced, 312 x 1 x 2 = 624 bytes are zeroed. This block still counts as data; the next pull
  // answers silence unless a trigger comes first.
  if (b.active == 0) {
    b.frames_since_trigger = 0;
    SoundMemFill(p, 0, (n - produced) * uint32_t(b.node.format.channels) * 2);
  }
  out = n;
  return kSoundOutPullData;
}

uint32_t SoundNoiseBurstDestroy(uint32_t burst, uint32_t flags) {
  SoundOutObjInitVtable(burst);
  if ((flags & kSoundOutDeleteFree) != 0) SoundHeapFree(burst);
  return burst;
}

}  // namespace tarn::sound
