// The low-pass stage: a channel's 16-bit PCM through one second-order low-pass section whose
// cutoff the output layer sets at run time. Each channel of a stereo input keeps its own history.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/output/sound_out_node.h"

namespace tarn::sound {

// The history of one channel: the last two outputs, then the last two inputs.
struct SoundLowPassHistory {
  be<float> y1, y2, x1, x2;
};
static_assert(sizeof(SoundLowPassHistory) == 16);

struct SoundLowPassCoefficients {
  be<float> b0, b1, b2, a1, a2;
};
static_assert(sizeof(SoundLowPassCoefficients) == 20);

struct SoundLowPassStage {
  SoundOutNode base;
  be<uint32_t> source;              // the input stage, not owned
  SoundOutPullRequest sub_request;  // what the input is asked for; its buffer is owned
  be<float> cutoff;                 // hertz; the unset marker until the first SetCutoff
  SoundLowPassHistory history;      // the first channel's
  SoundLowPassCoefficients coefficients;
  be<uint32_t> buffer_capacity;     // bytes
  be<uint32_t> bytes_per_frame;     // 2 x the input's channels
  SoundLowPassHistory history_second;  // the second channel's
};
static_assert(offsetof(SoundLowPassStage, source) == 32 && offsetof(SoundLowPassStage, sub_request) == 36);
static_assert(offsetof(SoundLowPassStage, cutoff) == 44 && offsetof(SoundLowPassStage, history) == 48);
static_assert(offsetof(SoundLowPassStage, coefficients) == 64 && offsetof(SoundLowPassStage, buffer_capacity) == 84);
static_assert(offsetof(SoundLowPassStage, bytes_per_frame) == 88 && offsetof(SoundLowPassStage, history_second) == 92);
static_assert(sizeof(SoundLowPassStage) == 108);

// The design's constants: the tangent's argument is pi x cutoff / rate, and twice the cosine of
// the damping angle (sqrt 2) gives a maximally flat pass band.
inline constexpr double kSoundLowPassAngleFactor = 3.14159265358979323846;
inline constexpr double kSoundLowPassDampingAngle = 3.14159265358979323846 / 4.0;

extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_lowpass_stage_table;
// After the root's table; a start-up initialiser.
void SoundLowPassStageTableStaticInit();

// Made into the slot and initialised with argument (the format the stage starts with): 0, or -1
// with the slot untouched.
int32_t SoundLowPassStageCreate(uint32_t slot, uint32_t argument);

// Slot 0: -1 while connected or for a format the stage refuses.
int32_t SoundLowPassStageConnect(uint32_t stage, uint32_t input);
// Slot 10: the input's time, or the unset marker without an input.
float SoundLowPassStageGetTime(uint32_t stage);
// A cutoff equal to the current one changes nothing; any other is designed at once.
void SoundLowPassStageSetCutoff(uint32_t stage, float hertz);
// The coefficients from the cutoff and the stage's sample rate.
void SoundLowPassStageDesign(uint32_t stage);
// Slot 14: the input's block filtered into the caller's request; -1 (nothing asked of the input)
// when the stage's buffer cannot be grown.
int32_t SoundLowPassStageRead(uint32_t stage, uint32_t request, uint32_t frames_out, uint32_t caller);
// Filters the count (read through count_word) of frames from in to out; in and out may coincide.
void SoundLowPassStageFilter(uint32_t stage, uint32_t in, uint32_t out, uint32_t count_word);
uint32_t SoundLowPassStageDestroy(uint32_t stage, uint32_t flags);
// Slot 15.
void SoundLowPassStageNoOperation(uint32_t stage);

}  // namespace tarn::sound
