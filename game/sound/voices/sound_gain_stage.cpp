/*
 * Applies a separate gain to each output channel of a block pulled from an input stage. The class
 * table is the pan stage's with three slots replaced, and a new stage has no block buffer yet. A
 * read sizes that buffer, pulls into it, refreshes the gains from the voice gain and channel
 * levels, and writes scaled samples to the caller. An end reported by the input is kept in
 * hold_state, so the next read stops before pulling. For stereo output, vector helpers do the
 * frames that fill whole registers and a scalar loop does the rest.
 */
#include "game/sound/voices/sound_gain_stage.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/manager/sound_level_maths.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_data_source.h"

namespace tarn::sound {

using core::GuestRef;

bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_channel_gain_table{"sound.channel_gain_table"};

TARN_GUEST_FUNCTION(SoundChannelGainStageInitialise);
TARN_GUEST_FUNCTION(SoundChannelGainStageRead);
TARN_GUEST_FUNCTION(SoundChannelGainStageDestroy);

// The pan stage's slots go in first, so that filling them cannot replace the three set here.
void SoundChannelGainTableStaticInit() {
  SoundOutClassTable& t = *g_sound_channel_gain_table;
  SoundOutPanStageFillSlots(t);
  t.slots[kSoundOutSlotInit] = TARN_GUEST_ADDRESS(SoundChannelGainStageInitialise);
  t.slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(SoundChannelGainStageRead);
  t.slots[kSoundOutSlotDelete] = TARN_GUEST_ADDRESS(SoundChannelGainStageDestroy);
}
TARN_GUEST_FUNCTION(SoundChannelGainTableStaticInit);

namespace {

SoundChannelGainStage& Stage(uint32_t stage) { return GuestRef<SoundChannelGainStage>(stage); }

// The block buffer holds at least need bytes. A buffer that cannot grow stays as it was.
bool EnsureBuffer(SoundChannelGainStage& s, uint32_t need) {
  if (s.buffer_capacity >= need) return true;
  // The new block is taken before the old one is freed, so a refusal leaves both fields valid.
  // Nothing is copied, as each read fills the buffer afresh.
  const uint32_t fresh = SoundHeapAlloc(need);
  if (fresh == 0) return false;
  if (s.sub_request.destination != 0) SoundHeapFree(s.sub_request.destination);
  s.sub_request.destination = fresh;
  s.buffer_capacity = need;
  return true;
}

// Levels carry 16 fraction bits and gains 14, hence the shift by 2: a working level of 32768, one
// half, gives a gain of 8192.
void UpdateGains(SoundOutPanStage& p) {
  for (int c = 0; c < 2; ++c) {
    const int32_t level = p.channel_level[c];
    p.working_level[c] = p.voice_gain == kSoundOutUnitLevel ? level : FixedMul16(p.voice_gain, level);
    p.working_gain[c] = int32_t(p.working_level[c]) >> 2;
  }
}

// Eight samples at a time where both gains fit 16 bits: the products then fit 32 bits, and the
// shift and the saturating pack give SoundGainSample's values. The frames done; the caller walks
// the rest (and every frame of larger gains) one at a time.
bool GainsFit16(int32_t left, int32_t right) {
  // At 14 fraction bits this range is -2.0 up to just under 2.0; a gain of 2.0 is 32768 and goes
  // to the scalar loop.
  return left >= INT16_MIN && left <= INT16_MAX && right >= INT16_MIN && right <= INT16_MAX;
}
// Samples are big-endian in guest memory while the SSE2 lanes are little-endian, so each vector is
// swapped after loading and again before storing.
__m128i SwapBytes16(__m128i v) { return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)); }
// The low and high product halves are interleaved into 32-bit products, shifted by 14 and packed
// with saturation. A sample of 20000 at gain 24576 (1.5) gives 30000; a sample of 30000 would give
// 45000 and is held at 32767.
__m128i GainEight(__m128i samples, __m128i gains) {
  const __m128i low = _mm_mullo_epi16(samples, gains);
  const __m128i high = _mm_mulhi_epi16(samples, gains);
  return _mm_packs_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(low, high), 14),
                         _mm_srai_epi32(_mm_unpackhi_epi16(low, high), 14));
}
__m128i StereoGains(int32_t left, int32_t right) {
  return _mm_set_epi16(int16_t(right), int16_t(left), int16_t(right), int16_t(left), int16_t(right), int16_t(left),
                       int16_t(right), int16_t(left));
}

// Returns 0 for gains that are too wide, else a multiple of 4: of 10 frames it does 8, and the
// caller's loop starts at frame 8.
uint32_t GainStereo(const uint8_t* from, uint8_t* to, uint32_t frames, int32_t left, int32_t right) {
  if (!GainsFit16(left, right)) return 0;
  const __m128i gains = StereoGains(left, right);
  uint32_t j = 0;
  for (; j + 4 <= frames; j += 4) {
    const __m128i in = SwapBytes16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4 * j)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4 * j), SwapBytes16(GainEight(in, gains)));
  }
  return j;
}

// Unpacking a vector with itself doubles each sample into a left and right pair, so 8 mono samples
// (16 bytes) become 32 bytes. The output outgrows the input, so the two must be separate buffers.
uint32_t GainMonoToStereo(const uint8_t* from, uint8_t* to, uint32_t frames, int32_t left, int32_t right) {
  if (!GainsFit16(left, right)) return 0;
  const __m128i gains = StereoGains(left, right);
  uint32_t j = 0;
  for (; j + 8 <= frames; j += 8) {
    const __m128i in = SwapBytes16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2 * j)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4 * j),
                     SwapBytes16(GainEight(_mm_unpacklo_epi16(in, in), gains)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4 * j + 16),
                     SwapBytes16(GainEight(_mm_unpackhi_epi16(in, in), gains)));
  }
  return j;
}

}  // namespace

int32_t SoundChannelGainStageCreate(uint32_t slot) {
  const uint32_t stage = SoundHeapAlloc(sizeof(SoundChannelGainStage));
  if (stage == 0) return -1;
  SoundOutPanStageCtor(stage);
  SoundChannelGainStage& s = Stage(stage);
  s.base.node.vtable = g_sound_channel_gain_table.address();
  s.sub_request = SoundOutPullRequest{0, 0};
  s.buffer_capacity = 0;
  GuestRef<be<uint32_t>>(slot) = stage;
  return 0;
}

uint32_t SoundChannelGainStageInitialise(uint32_t, uint32_t) { return 1; }

int32_t SoundChannelGainStageRead(uint32_t stage, uint32_t request, uint32_t frames_out, uint32_t) {
  SoundChannelGainStage& s = Stage(stage);
  SoundOutPanStage& p = s.base;
  be<uint32_t>& out = GuestRef<be<uint32_t>>(frames_out);
  const uint32_t state = p.node.hold_state;
  if (state == kSoundOutEnded || state == kSoundOutHeld) {
    out = 0;
    return state == kSoundOutEnded ? kSoundOutPullEnded : kSoundOutPullHeld;
  }
  const SoundOutPullRequest r = GuestRef<SoundOutPullRequest>(request);
  // Without an input the whole request counts as silence and the caller's samples are not written.
  if (p.source == 0) {
    out = r.frames;
    return kSoundOutPullSilence;
  }
  const uint32_t in_channels = p.source_channels;
  const uint32_t out_channels = p.node.format.channels;
  // This size divides the limit in the test below, so 0 is ruled out first. At 4 bytes a frame,
  // 0x40000000 frames would wrap to a size of 0 and are refused instead.
  const uint32_t frame_bytes = p.source_frame_bytes;
  // A stereo input has no mono form here: its frames would overrun a mono caller's buffer.
  if ((in_channels != 1 && out_channels != 2) || frame_bytes == 0 || r.frames > UINT32_MAX / frame_bytes ||
      !EnsureBuffer(s, r.frames * frame_bytes)) {
    out = 0;
    return kSoundOutPullError;
  }
  s.sub_request.frames = r.frames;
  bridge::GuestStackFrame frame;
  auto got = frame.Local<be<uint32_t>>();
  *got = 0;
  const int32_t status =
      SoundOutCallPull(p.source, stage + uint32_t(offsetof(SoundChannelGainStage, sub_request)), got.address(), stage);
  if (status == kSoundOutPullSilence) {
    out = r.frames;
    return status;
  }
  // Set before the frames are written: this read still delivers what came with the end, and the
  // next one returns at the state check above.
  if (status == kSoundOutPullEnded || status == kSoundSourceEndOfData) p.node.hold_state = kSoundOutEnded;
  // An input that claims more than it was asked for is held to the request.
  const uint32_t frames = std::min<uint32_t>(*got, r.frames);
  if (frames == 0) {
    out = 0;
    return status;
  }
  UpdateGains(p);
  const uint32_t buffer = s.sub_request.destination;
  if (in_channels == 1 && out_channels == 1) {
    SoundMonoGainCopy(stage, buffer, r.destination, frames);
  } else {
    const int32_t left = p.working_gain[0], right = p.working_gain[1];
    const uint32_t step = in_channels == 1 ? 1 : 2;  // a mono sample feeds both sides
    const uint8_t* from = SoundOutSampleBytes("SoundChannelGainStageRead", buffer, uint64_t(2) * step * frames);
    uint8_t* to = SoundOutSampleBytes("SoundChannelGainStageRead", r.destination, uint64_t(4) * frames);
    if (from == nullptr || to == nullptr) {
      out = 0;
      return kSoundOutPullError;
    }
    for (uint32_t j = step == 1 ? GainMonoToStereo(from, to, frames, left, right)
                                 : GainStereo(from, to, frames, left, right);
         j < frames; ++j) {
      const uint8_t* at = from + 2 * step * j;
      const int16_t a = orvix::load_be<int16_t>(at);
      const int16_t b = orvix::load_be<int16_t>(at + 2 * (step - 1));
      orvix::store_be<int16_t>(to + 4 * j, SoundGainSample(a, left));
      orvix::store_be<int16_t>(to + 4 * j + 2, SoundGainSample(b, right));
    }
  }
  out = frames;
  return status;
}

// The storage goes last because the base destructor still works on it. The return value is the
// stage's address even when the storage has been freed, so it must not be dereferenced then.
uint32_t SoundChannelGainStageDestroy(uint32_t stage, uint32_t flags) {
  SoundChannelGainStage& s = Stage(stage);
  s.base.node.vtable = g_sound_channel_gain_table.address();
  if (s.sub_request.destination != 0) {
    SoundHeapFree(s.sub_request.destination);
    s.sub_request.destination = 0;
    s.buffer_capacity = 0;
  }
  SoundOutPanStageDtor(stage);
  if ((flags & kSoundOutDeleteFree) != 0) SoundHeapFree(stage);
  return stage;
}

}  // namespace tarn::sound
