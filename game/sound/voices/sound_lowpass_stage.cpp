/*
 * Runs interleaved 16-bit PCM through a second-order recursive filter, pulling its input on
 * demand. Connect stores the input and the frame size, and SetCutoff turns a frequency into
 * coefficients. Read then grows the stage's own buffer, has the input fill it and filters the
 * result into the caller's destination. The filter history stays in the stage from one Read to the
 * next, so consecutive blocks join without a break. The class table has to be filled before a
 * stage is used through it.
 */
#include "game/sound/voices/sound_lowpass_stage.h"

#include <algorithm>
#include <cmath>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/output/sound_out_effect_chain.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_codec_stage.h"
#include "game/sound/voices/sound_stage_buffers.h"
#include "game/sound/voices/sound_voice_least.h"
#include "orvix/console/crt_math.h"

namespace tarn::sound {

using core::GuestRef;

bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_lowpass_stage_table{"sound.lowpass_stage_table"};

TARN_GUEST_FUNCTION(SoundLowPassStageConnect);
TARN_GUEST_FUNCTION(SoundLowPassStageGetTime);
TARN_GUEST_FUNCTION(SoundLowPassStageRead);
TARN_GUEST_FUNCTION(SoundLowPassStageDestroy);
TARN_GUEST_FUNCTION(SoundLowPassStageNoOperation);

namespace {

constexpr float kZero = 0.0f;
constexpr float kOne = 1.0f;
constexpr float kTwo = 2.0f;

SoundLowPassStage& Stage(uint32_t stage) { return GuestRef<SoundLowPassStage>(stage); }
uint32_t Field(uint32_t stage, size_t offset) { return stage + uint32_t(offset); }

}  // namespace

void SoundLowPassStageTableStaticInit() {
  SoundOutClassTable& t = *g_sound_lowpass_stage_table;
  // The whole base table is copied first, so slots not overridden below keep the node's entries;
  // that table must already be filled.
  t = *g_sound_out_node_table;
  t.slots[kSoundOutSlotAddSource] = TARN_GUEST_ADDRESS(SoundLowPassStageConnect);
  t.slots[kSoundOutSlotSetFormat] = TARN_GUEST_ADDRESS(SoundOutObjAcceptFormat);
  t.slots[kSoundOutSlotIsFormatSupported] = TARN_GUEST_ADDRESS(SoundOutNodeAcceptsPcm16);
  t.slots[kSoundOutSlotInit] = TARN_GUEST_ADDRESS(SoundStageInitialise);
  t.slots[kSoundOutSlotTime] = TARN_GUEST_ADDRESS(SoundLowPassStageGetTime);
  t.slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(SoundLowPassStageRead);
  t.slots[kSoundOutSlotReset] = TARN_GUEST_ADDRESS(SoundLowPassStageNoOperation);
  t.slots[kSoundOutSlotDelete] = TARN_GUEST_ADDRESS(SoundLowPassStageDestroy);
}
TARN_GUEST_FUNCTION(SoundLowPassStageTableStaticInit);

int32_t SoundLowPassStageCreate(uint32_t slot, uint32_t argument) {
  const uint32_t stage = SoundHeapAlloc(sizeof(SoundLowPassStage));
  if (stage == 0) return -1;
  SoundOutObjCtor(stage);
  SoundLowPassStage& s = Stage(stage);
  s.base.vtable = g_sound_lowpass_stage_table.address();
  s.source = 0;
  s.sub_request = SoundOutPullRequest{0, 0};
  s.buffer_capacity = 0;
  s.bytes_per_frame = 0;
  s.cutoff = kSoundUnsetMarker;
  s.history = SoundLowPassHistory{kZero, kZero, kZero, kZero};
  s.history_second = s.history;
  // With every coefficient zero the filter computes 0 for any input, until SetCutoff designs real
  // ones.
  s.coefficients = SoundLowPassCoefficients{kZero, kZero, kZero, kZero, kZero};
  return SoundOutNodeInitInto(slot, stage, argument);
}

int32_t SoundLowPassStageConnect(uint32_t stage, uint32_t input) {
  if (SoundStageConnectInput(stage, Field(stage, offsetof(SoundLowPassStage, source)), input) != 0) return -1;
  SoundLowPassStage& s = Stage(stage);
  // Two bytes a sample, so stereo gives 4. Read reports an error while this is still 0.
  s.bytes_per_frame = 2 * uint32_t(s.base.format.channels);
  return 0;
}

float SoundLowPassStageGetTime(uint32_t stage) {
  const uint32_t source = Stage(stage).source;
  return source == 0 ? kSoundUnsetMarker : SoundOutCallTime(source);
}

void SoundLowPassStageSetCutoff(uint32_t stage, float hertz) {
  SoundLowPassStage& s = Stage(stage);
  if (hertz == float(s.cutoff)) return;
  s.cutoff = hertz;
  SoundLowPassStageDesign(stage);
}

void SoundLowPassStageDesign(uint32_t stage) {
  SoundLowPassStage& s = Stage(stage);
  const float q = float(s.cutoff) / float(uint32_t(s.base.format.rate));
  // The tangent maps the cutoff onto the digital frequency scale. It grows without bound as the
  // cutoff nears half the rate, and the rate must already be in the format because q divides by
  // it.
  const float t = float(orvix::console::GuestTanChecked(kSoundLowPassAngleFactor * double(q)));
  const float c = float(orvix::console::GuestCos(kSoundLowPassDampingAngle));
  const float g = t * t;
  const float m = kTwo * t * c;
  const float den = kOne + m + g;
  const float p = kOne / den;
  const float b0 = g * p;
  // For a cutoff at a quarter of the rate, q is 0.25, t and g are 1, m is about 1.414 and p about
  // 0.293. That gives b0 and b2 0.293, b1 0.586, a1 0 and a2 0.172. The b terms add up to 1 + a1 +
  // a2, so a steady input keeps its level.
  s.coefficients = SoundLowPassCoefficients{b0, kTwo * g * p, b0, kTwo * (g - kOne) * p, (kOne - m + g) * p};
}

int32_t SoundLowPassStageRead(uint32_t stage, uint32_t request, uint32_t frames_out, uint32_t) {
  int32_t status = 0;
  if (SoundOutPullNotFlowing(stage, frames_out, status)) return status;
  SoundLowPassStage& s = Stage(stage);
  be<uint32_t>& produced = GuestRef<be<uint32_t>>(frames_out);
  // A copy, so the frame limit and destination used after the pull are the ones read here, even if
  // the request record changes meanwhile.
  const SoundOutPullRequest r = GuestRef<SoundOutPullRequest>(request);
  // The test below rejects 0 before dividing by it. At 4 bytes a frame, up to 1073741823 frames
  // still fit a word.
  const uint32_t bytes_per_frame = s.bytes_per_frame;
  // A stage without an input, or a request whose bytes do not fit a word, has nothing to ask for.
  if (s.source == 0 || bytes_per_frame == 0 || r.frames > UINT32_MAX / bytes_per_frame ||
      !SoundStageGrowBlock(Field(stage, offsetof(SoundLowPassStage, sub_request.destination)),
                           Field(stage, offsetof(SoundLowPassStage, buffer_capacity)), r.frames * bytes_per_frame)) {
    produced = 0;
    return kSoundOutPullError;
  }
  s.sub_request.frames = r.frames;
  status = SoundOutCallPull(s.source, Field(stage, offsetof(SoundLowPassStage, sub_request)), frames_out, stage);
  if (status == kSoundOutPullData) {
    // An input that claims more than it was asked for is held to the request.
    produced = std::min<uint32_t>(produced, r.frames);
    SoundLowPassStageFilter(stage, s.sub_request.destination, r.destination, frames_out);
    return status;
  }
  // Error and silence leave the count as the pull left it; any other status without data reports 0
  // frames.
  if (status != kSoundOutPullError && status != kSoundOutPullSilence) produced = 0;
  return status;
}

void SoundLowPassStageFilter(uint32_t stage, uint32_t in, uint32_t out, uint32_t count_word) {
  SoundLowPassStage& s = Stage(stage);
  const SoundLowPassCoefficients k = s.coefficients;
  const float b0 = k.b0, b1 = k.b1, b2 = k.b2, a1 = k.a1, a2 = k.a2;
  // Held to one or two because there are just two history records.
  const uint32_t channels = std::clamp<uint32_t>(s.bytes_per_frame / 2, 1, 2);
  SoundLowPassHistory* histories[2] = {&s.history, &s.history_second};
  for (uint32_t c = 0; c < channels; ++c) {
    float y1 = histories[c]->y1, y2 = histories[c]->y2, x1 = histories[c]->x1, x2 = histories[c]->x2;
    for (uint32_t i = 0; i < GuestRef<be<uint32_t>>(count_word); ++i) {
      // Channels interleave: frame 3 of the second stereo channel sits at byte 2 * (3 * 2 + 1) =
      // 14.
      const uint32_t at = 2 * (i * channels + c);
      // Read before the output at the same offset is written, which is what lets in and out
      // coincide.
      const float x = float(int16_t(GuestRef<be<int16_t>>(in + at)));
      float acc = b1 * x1;
      acc = std::fma(b0, x, acc);
      acc = std::fma(b2, x2, acc);
      const float y = acc - a1 * y1 - a2 * y2;
      y2 = y1;
      // The history keeps the float result, not the 16-bit sample stored below, so conversion
      // error is not fed back.
      y1 = y;
      x2 = x1;
      x1 = x;
      GuestRef<be<int16_t>>(out + at) = SoundStageSampleFromFloat(y);
    }
    *histories[c] = SoundLowPassHistory{y1, y2, x1, x2};
  }
}

uint32_t SoundLowPassStageDestroy(uint32_t stage, uint32_t flags) {
  SoundLowPassStage& s = Stage(stage);
  s.base.vtable = g_sound_lowpass_stage_table.address();
  // The buffer belongs to the stage; the source does not, so it is left alone.
  SoundHeapFree(s.sub_request.destination);
  s.sub_request.destination = 0;
  SoundOutObjInitVtable(stage);
  if ((flags & kSoundOutDeleteFree) != 0) SoundHeapFree(stage);
  return stage;
}

void SoundLowPassStageNoOperation(uint32_t) {}

}  // namespace tarn::sound
