/*
 * Low-passes the 16-bit samples pulled from one source, in place in the reader's buffer. The last
 * output of each channel is carried from one pull to the next, so the filter runs on across block
 * borders. Setting the cutoff only stores it; the next pull turns it into a coefficient using the
 * node's rate.
 */
#include "game/sound/voices/sound_voice_filter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/output/sound_out_effect_chain.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_voice_least.h"

namespace tarn::sound {

using core::GuestRef;

bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_voice_filter_table{"sound.voice_filter_table"};

TARN_GUEST_FUNCTION(SoundVoiceFilterPull);

namespace {

SoundVoiceFilter& Filter(uint32_t filter) { return GuestRef<SoundVoiceFilter>(filter); }

}  // namespace

void SoundVoiceFilterTableStaticInit() {
  SoundOutClassTable& t = *g_sound_voice_filter_table;
  t.slots[kSoundOutSlotAddSource] = TARN_GUEST_ADDRESS(SoundSendNodeAddSource);
  t.slots[kSoundOutSlotRemoveSource] = TARN_GUEST_ADDRESS(SoundSendNodeRemoveSource);
  // The pull treats the buffer as 16-bit samples, so this slot must let through only such formats.
  t.slots[kSoundOutSlotIsFormatSupported] = TARN_GUEST_ADDRESS(SoundOutNodeAcceptsPcm16);
  t.slots[kSoundOutSlotInit] = TARN_GUEST_ADDRESS(SoundOutObjAcceptFormat);
  t.slots[kSoundOutSlotFinished] = TARN_GUEST_ADDRESS(SoundSendNodeFinished);
  t.slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(SoundVoiceFilterPull);
  t.slots[kSoundOutSlotDelete] = TARN_GUEST_ADDRESS(SoundOutNodeDelete);
}
TARN_GUEST_FUNCTION(SoundVoiceFilterTableStaticInit);

int32_t SoundVoiceFilterCreate(uint32_t slot, uint32_t parameter) {
  const uint32_t filter = SoundHeapAlloc(sizeof(SoundVoiceFilter));
  if (filter == 0) return -1;
  SoundOutObjCtor(filter);
  SoundVoiceFilter& f = Filter(filter);
  f.base.node.vtable = g_sound_voice_filter_table.address();
  f.base.source = 0;
  f.cutoff = std::numeric_limits<float>::infinity();
  for (be<float>& s : f.state) s = 0.0f;
  // A refused format deletes the node here, as no slot holds it yet.
  if (SoundOutCallInit(filter, parameter) == 0) {
    SoundOutCallDelete(filter, kSoundOutDeleteFree);
    return -1;
  }
  GuestRef<be<uint32_t>>(slot) = filter;
  return 0;
}

void SoundVoiceFilterSetCutoff(uint32_t filter, float cutoff) { Filter(filter).cutoff = cutoff; }

float SoundVoiceFilterCoefficient(float cutoff, uint32_t rate) {
  if (std::isnan(cutoff) || rate == 0) return 1.0f;
  if (!(cutoff > 0.0f)) return 0.0f;
  // For 1000 Hz at 48000 the exponent is about -0.131 and the result 0.123; an infinite cutoff
  // makes the exponential 0 and the result 1.
  const double a = 1.0 - std::exp(-2.0 * std::numbers::pi * double(cutoff) / double(rate));
  return float(std::clamp(a, 0.0, 1.0));
}

int32_t SoundVoiceFilterPull(uint32_t filter, uint32_t request, uint32_t produced, uint32_t) {
  int32_t status = 0;
  if (SoundOutPullNotFlowing(filter, produced, status)) return status;
  status = SoundSendNodePullSource(filter, request, produced);
  // Without data the carried state stays untouched.
  if (!SoundSendNodeCarriesData(status)) return status;
  SoundVoiceFilter& f = Filter(filter);
  // A count of 0 would divide by zero in the modulo below, and one above 2 would index past the
  // state.
  const uint32_t channels = std::clamp<uint32_t>(f.base.node.format.channels, 1, kSoundVoiceFilterMaxChannels);
  const float a = SoundVoiceFilterCoefficient(f.cutoff, f.base.node.format.rate);
  const SoundOutPullRequest& r = GuestRef<SoundOutPullRequest>(request);
  // Held to the request, so the loop stays within the frames the reader asked for.
  const uint32_t frames = std::min<uint32_t>(GuestRef<be<uint32_t>>(produced), r.frames);
  float state[kSoundVoiceFilterMaxChannels] = {f.state[0], f.state[1]};
  for (uint32_t i = 0; i < frames * channels; ++i) {
    be<int16_t>& sample = GuestRef<be<int16_t>>(r.destination + 2 * i);
    float& y = state[i % channels];
    // With a = 0.25 and y = 0, two inputs of 1000 give 250 and 437.5. The sample is stored as 438,
    // but y keeps the fraction.
    y += a * (float(int16_t(sample)) - y);
    sample = int16_t(std::clamp(std::lround(y), -32768L, 32767L));
  }
  for (uint32_t c = 0; c < kSoundVoiceFilterMaxChannels; ++c) f.state[c] = state[c];
  return status;
}

}  // namespace tarn::sound
