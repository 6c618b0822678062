/*
 * Filters mono 16-bit PCM through parallel resonators and mixes their outputs into the caller's
 * buffer. SetBands stores a band list and has DesignBands turn it into coefficients, while the
 * histories in the same records carry the ringing from block to block. Read pulls the input into a
 * buffer the stage owns, decides whether anything is audible, and then either runs the bands or
 * reports silence. Connect has to come before Read, as it sets the frame size that the buffers are
 * measured by, and the design uses the rate in the stage's format.
 */
#include "game/sound/voices/sound_resonator_bank.h"

#include <algorithm>
#include <cmath>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/output/sound_out_effect_chain.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_codec_stage.h"
#include "game/sound/voices/sound_stage_buffers.h"
#include "game/sound/voices/sound_voice_least.h"
#include "orvix/console/crt_math.h"
#include "orvix/log.h"

namespace tarn::sound {

using core::GuestRef;

bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_resonator_bank_table{"sound.resonator_bank_table"};

TARN_GUEST_FUNCTION(SoundResonatorBankConnect);
TARN_GUEST_FUNCTION(SoundResonatorBankRead);
TARN_GUEST_FUNCTION(SoundResonatorBankIsIdle);
TARN_GUEST_FUNCTION(SoundResonatorBankNoOperation);
TARN_GUEST_FUNCTION(SoundResonatorBankDestroy);

namespace {

constexpr float kZero = 0.0f;
constexpr float kOne = 1.0f;

SoundResonatorBank& Bank(uint32_t stage) { return GuestRef<SoundResonatorBank>(stage); }
uint32_t Field(uint32_t stage, size_t offset) { return stage + uint32_t(offset); }
SoundResonatorState& Band(uint32_t states, uint32_t i) {
  return GuestRef<SoundResonatorState>(states + i * uint32_t(sizeof(SoundResonatorState)));
}

// Room for the request's frames and one spare frame of input, and one sum per frame.
bool EnsureBuffers(uint32_t stage, uint32_t frames) {
  SoundResonatorBank& s = Bank(stage);
  const uint32_t bytes_per_frame = s.bytes_per_frame;
  // bytes_per_frame is 0 until Connect has succeeded, so an unconnected stage stops here. The
  // second test keeps (frames + 1) * bytes_per_frame within 32 bits: frames + 1 is at most
  // UINT32_MAX / bytes_per_frame.
  if (bytes_per_frame == 0 || frames >= UINT32_MAX / bytes_per_frame) return false;
  if (!SoundStageGrowBlock(Field(stage, offsetof(SoundResonatorBank, sub_request.destination)),
                           Field(stage, offsetof(SoundResonatorBank, input_capacity)), (frames + 1) * bytes_per_frame)) {
    return false;
  }
  // Set once the input block has room, because sub_request is handed to the input as it stands and
  // its frame count must not exceed its buffer.
  s.sub_request.frames = frames;
  return SoundStageGrowBlock(Field(stage, offsetof(SoundResonatorBank, sums)),
                             Field(stage, offsetof(SoundResonatorBank, sum_capacity)), frames, sizeof(float));
}

}  // namespace

void SoundResonatorBankTableStaticInit() {
  SoundOutClassTable& t = *g_sound_resonator_bank_table;
  // Copied first, since the copy would wipe out overrides made before it.
  t = *g_sound_out_node_table;
  t.slots[kSoundOutSlotAddSource] = TARN_GUEST_ADDRESS(SoundResonatorBankConnect);
  t.slots[kSoundOutSlotSetFormat] = TARN_GUEST_ADDRESS(SoundOutObjAcceptFormat);
  t.slots[kSoundOutSlotIsFormatSupported] = TARN_GUEST_ADDRESS(SoundStageSupportsMonoPcm16);
  t.slots[kSoundOutSlotInit] = TARN_GUEST_ADDRESS(SoundStageInitialise);
  t.slots[kSoundOutSlotFinished] = TARN_GUEST_ADDRESS(SoundResonatorBankIsIdle);
  t.slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(SoundResonatorBankRead);
  t.slots[kSoundOutSlotReset] = TARN_GUEST_ADDRESS(SoundResonatorBankNoOperation);
  t.slots[kSoundOutSlotDelete] = TARN_GUEST_ADDRESS(SoundResonatorBankDestroy);
}
TARN_GUEST_FUNCTION(SoundResonatorBankTableStaticInit);

int32_t SoundResonatorBankCreate(uint32_t slot, uint32_t argument) {
  const uint32_t stage = SoundHeapAlloc(sizeof(SoundResonatorBank));
  if (stage == 0) return -1;
  SoundOutObjCtor(stage);
  SoundResonatorBank& s = Bank(stage);
  s.base.vtable = g_sound_resonator_bank_table.address();
  s.input = 0;
  s.band_capacity = 0;
  s.band_list = 0;
  s.band_states = 0;
  s.sub_request = SoundOutPullRequest{0, 0};
  s.sums = 0;
  s.sum_capacity = 0;
  s.input_capacity = 0;
  s.bytes_per_frame = 0;
  s.idle = 0;
  s.gain = kOne;
  return SoundOutNodeInitInto(slot, stage, argument);
}

int32_t SoundResonatorBankConnect(uint32_t stage, uint32_t input) {
  if (SoundStageConnectInput(stage, Field(stage, offsetof(SoundResonatorBank, input)), input) != 0) return -1;
  SoundResonatorBank& s = Bank(stage);
  s.bytes_per_frame = 2 * uint32_t(s.base.format.channels);
  return 0;
}

void SoundResonatorBankSetBands(uint32_t stage, uint32_t band_list, float gain) {
  SoundResonatorBank& s = Bank(stage);
  // Stored ahead of the comparison, so a gain change takes effect at the next scaling even when
  // the list is the same and no redesign follows.
  s.gain = gain;
  if (band_list == s.band_list) return;
  s.band_list = band_list;
  SoundResonatorBankDesignBands(stage);
}

void SoundResonatorBankDesignBands(uint32_t stage) {
  SoundResonatorBank& s = Bank(stage);
  // A list of 0 designs nothing and leaves band_capacity and the states alone, so the earlier
  // bands stay in use.
  if (s.band_list == 0) return;
  const SoundBandList list = GuestRef<SoundBandList>(s.band_list);
  const uint32_t n = list.count;
  const uint32_t bytes = n * uint32_t(sizeof(SoundResonatorBandParams));  // bounded by the band limit first
  // The order of the tests matters: n is held to the limit before bytes is relied on, as a huge
  // count could wrap the product. The last test keeps the end of the entries within the 32-bit
  // address range.
  if (n > kSoundResonatorMaxBands || (n != 0 && (list.entries == 0 || list.entries > UINT32_MAX - bytes))) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound resonator bank: a list of {} bands is refused", n);
    s.band_list = 0;  // so that the list is looked at again when it is handed over again
    return;
  }
  // band_capacity is the count in use and not the size of the block. Going from 8 bands to 4 and
  // then to 6 allocates again, although the first block had room for 8.
  if (n > s.band_capacity) {
    const uint32_t states = SoundHeapAlloc(n * uint32_t(sizeof(SoundResonatorState)));
    if (states == 0) {
      // The bands designed before keep playing.
      ORVIX_LOG_WARN(orvix::log::core(), "sound resonator bank: no room for {} bands; {} kept", n,
                     uint32_t(s.band_capacity));
      s.band_list = 0;
      return;
    }
    // The old block is given up after the new one is in hand, so a failed allocation leaves the
    // working bands intact.
    SoundHeapFree(s.band_states);
    s.band_states = states;
  }
  // Histories survive a redesign with the same count, so ringing carries on under the new
  // coefficients, matched by index. A newly allocated block always comes with a changed count, so
  // its histories are cleared here before use.
  if (n != s.band_capacity) {
    for (uint32_t i = 0; i < n; ++i) {
      Band(s.band_states, i).history1 = kZero;
      Band(s.band_states, i).history2 = kZero;
    }
  }
  s.band_capacity = n;
  const float rate = float(uint32_t(s.base.format.rate));
  const float scale = kOne / rate;
  const float limit = rate * kSoundResonatorHalf;
  for (uint32_t i = 0; i < n; ++i) {
    const SoundResonatorBandParams p =
        GuestRef<SoundResonatorBandParams>(list.entries + i * uint32_t(sizeof(SoundResonatorBandParams)));
    SoundResonatorState& b = Band(s.band_states, i);
    // The pole radius. With a width of -480 at 48000 Hz it is e^-0.01, about 0.990, and feedback2
    // is about 0.980. A width of 0 or more gives a radius of at least 1, and such a band does not
    // die away.
    const float t = float(std::exp(double(scale * float(p.width))));
    b.feedback2 = t * t;
    const float theta = kSoundResonatorAngle * (scale * float(p.frequency));
    b.feedback1 = kSoundResonatorFeedback * (t * float(orvix::console::GuestCos(theta)));
    // At 48000 Hz a 12000 Hz band has theta = pi / 2, so the sine is 1 and the input gain is t
    // times the band's gain. From 24000 Hz up the input gain is 0, but the feedback stays, so a
    // tail already in the histories still rings out.
    b.input_gain = float(p.frequency) < limit ? t * (float(orvix::console::GuestSin(theta)) * float(p.gain)) : kZero;
  }
}

int32_t SoundResonatorBankRead(uint32_t stage, uint32_t request, uint32_t frames_out, uint32_t) {
  int32_t status = 0;
  if (SoundOutPullNotFlowing(stage, frames_out, status)) return status;
  SoundResonatorBank& s = Bank(stage);
  be<uint32_t>& produced = GuestRef<be<uint32_t>>(frames_out);
  const SoundOutPullRequest r = GuestRef<SoundOutPullRequest>(request);
  if (s.input == 0 || !EnsureBuffers(stage, r.frames)) {
    produced = 0;
    return kSoundOutPullError;
  }
  // The input writes into the stage's own buffer but reports its count straight into the caller's
  // word, which the helpers below then read as the block length.
  status = SoundOutCallPull(s.input, Field(stage, offsetof(SoundResonatorBank, sub_request)), frames_out, stage);
  if (status == kSoundOutPullError) return status;
  if (status != kSoundOutPullData && status != kSoundOutPullSilence) {
    produced = 0;
    return status;
  }
  // An input that claims more than it was asked for is held to the request.
  produced = std::min<uint32_t>(produced, r.frames);
  uint32_t active = 0;
  if (status == kSoundOutPullData) {
    // The bands are consulted when the samples are quiet, because a tail can outlast the input.
    active = SoundResonatorBankInputActive(s.sub_request.destination, frames_out);
    if (active == 0) active = SoundResonatorBankBandsRinging(stage);
  } else {
    // A silent status is not relied on to have filled the buffer, so zeros are written for the
    // bands to ring out over.
    SoundMemFill(s.sub_request.destination, 0, uint32_t(produced) * 2);
    active = SoundResonatorBankBandsRinging(stage);
  }
  s.idle = active == 0 ? 1 : 0;
  // The caller's buffer is not written on this path, and the histories stay as they are, below the
  // threshold, without being stepped.
  if (active == 0) return kSoundOutPullSilence;
  SoundResonatorBankProcessBands(stage, s.sub_request.destination, r.destination, frames_out);
  return kSoundOutPullData;
}

uint32_t SoundResonatorBankInputActive(uint32_t samples, uint32_t count_word) {
  for (uint32_t j = 0; j < GuestRef<be<uint32_t>>(count_word); ++j) {
    // Samples are whole numbers and the threshold is 1, so a single sample of 1 or -1 makes the
    // block active.
    if (std::fabs(float(int16_t(GuestRef<be<int16_t>>(samples + 2 * j)))) >= kSoundResonatorSilence) return 1;
  }
  return 0;
}

uint32_t SoundResonatorBankBandsRinging(uint32_t stage) {
  const SoundResonatorBank& s = Bank(stage);
  for (uint32_t b = 0; b < s.band_capacity; ++b) {
    const SoundResonatorState& band = Band(s.band_states, b);
    // Both histories are tested because an oscillation can pass through zero: one may be near 0
    // while the other is still large.
    if (std::fabs(float(band.history1)) >= kSoundResonatorSilence ||
        std::fabs(float(band.history2)) >= kSoundResonatorSilence) {
      return 1;
    }
  }
  return 0;
}

void SoundResonatorBankProcessBands(uint32_t stage, uint32_t input, uint32_t output, uint32_t count_word) {
  const SoundResonatorBank& s = Bank(stage);
  // The bands add into the sums, so the sums must start from zero in each block.
  for (uint32_t j = 0; j < s.sum_capacity; ++j) GuestRef<be<float>>(s.sums + 4 * j) = kZero;
  for (uint32_t b = 0; b < s.band_capacity; ++b) {
    SoundResonatorState& band = Band(s.band_states, b);
    const float feedback1 = band.feedback1, feedback2 = band.feedback2, input_gain = band.input_gain;
    float history1 = band.history1, history2 = band.history2;
    for (uint32_t j = 0; j < GuestRef<be<uint32_t>>(count_word); ++j) {
      const float x = float(int16_t(GuestRef<be<int16_t>>(input + 2 * j)));
      // Two-pole recurrence: output = feedback1 * last - feedback2 * the one before + input_gain *
      // x. With feedback1 0, feedback2 0.98 and input_gain 1, the input 100, 0, 0 gives 100, 0,
      // -98. history2 has to take the old history1 before history1 is replaced.
      const float u = std::fma(history1, feedback1, -(history2 * feedback2));
      history2 = history1;
      history1 = std::fma(x, input_gain, u);
      be<float>& sum = GuestRef<be<float>>(s.sums + 4 * j);
      sum = float(sum) + history1;
    }
    // Written back so that the next block continues the recurrence without a break.
    band.history1 = history1;
    band.history2 = history2;
  }
  SoundResonatorBankScaleToPcm16(stage, output, count_word);
}

void SoundResonatorBankScaleToPcm16(uint32_t stage, uint32_t output, uint32_t count_word) {
  const SoundResonatorBank& s = Bank(stage);
  const float gain = s.gain;
  for (uint32_t j = 0; j < GuestRef<be<uint32_t>>(count_word); ++j) {
    const float v = gain * float(GuestRef<be<float>>(s.sums + 4 * j));
    GuestRef<be<int16_t>>(output + 2 * j) = SoundStageSampleFromFloat(v);
  }
}

// Reports what the last Read that got as far as the activity test found; a read that stops earlier
// leaves the answer as it was, and it is 0 before the first.
uint32_t SoundResonatorBankIsIdle(uint32_t stage) { return Bank(stage).idle; }

// Sits in the reset slot, so a reset through the table leaves the histories and their tail alone.
void SoundResonatorBankNoOperation(uint32_t) {}

void SoundResonatorBankFreeBuffers(uint32_t stage) {
  SoundResonatorBank& s = Bank(stage);
  SoundHeapFree(s.sub_request.destination);
  s.sub_request.destination = 0;
  SoundHeapFree(s.sums);
  s.sums = 0;
  SoundHeapFree(s.band_states);
  s.band_states = 0;
}

uint32_t SoundResonatorBankDestroy(uint32_t stage, uint32_t flags) {
  Bank(stage).base.vtable = g_sound_resonator_bank_table.address();
  // The buffers go before the stage, whose fields hold their addresses.
  SoundResonatorBankFreeBuffers(stage);
  SoundOutObjInitVtable(stage);
  if ((flags & kSoundOutDeleteFree) != 0) SoundHeapFree(stage);
  return stage;
}

}  // namespace tarn::sound
