// The all-pole filter stage: one channel of 16-bit PCM through an autoregressive filter whose
// feedback coefficients the output layer hands over as a plain list. Input and output histories
// carry across reads, so consecutive blocks form one signal; each new list restarts them at zero.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/output/sound_out_node.h"

namespace tarn::sound {

// Supplied by the output layer; not owned.
struct SoundCoefficientList {
  be<uint32_t> values;  // floats
  be<uint32_t> count;
};
static_assert(sizeof(SoundCoefficientList) == 8);

// Four arrays of count floats, all absent for a count of 0. Entry j of a history is the sample
// j + 1 frames before the current block.
struct SoundAllPoleCoefficients {
  be<uint32_t> count;
  be<uint32_t> feedback;       // the list's values; entry 0 unused
  be<uint32_t> feedforward;    // 1, then zeros
  be<uint32_t> input_history;
  be<uint32_t> output_history;
};
static_assert(offsetof(SoundAllPoleCoefficients, feedforward) == 8 && sizeof(SoundAllPoleCoefficients) == 20);

struct SoundAllPoleFilter {
  SoundOutNode base;
  be<uint32_t> input;
  SoundOutPullRequest sub_request;  // its buffer owned
  be<uint32_t> outputs;             // owned floats, one per frame of the current block
  be<uint32_t> input_capacity;      // bytes
  be<uint32_t> bytes_per_frame;
  be<uint32_t> coefficients;  // owned SoundAllPoleCoefficients, 0 until SetCoefficients
};
static_assert(offsetof(SoundAllPoleFilter, input) == 32 && offsetof(SoundAllPoleFilter, outputs) == 44);
static_assert(offsetof(SoundAllPoleFilter, coefficients) == 56 && sizeof(SoundAllPoleFilter) == 60);

// Longer lists are refused (the list is the output layer's; every frame costs two products per value).
inline constexpr uint32_t kSoundAllPoleMaxCoefficients = 1024;

extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_allpole_filter_table;
void SoundAllPoleFilterTableStaticInit();

// Made into the slot and initialised with the format at argument: 0, or -1 (slot untouched).
int32_t SoundAllPoleFilterCreate(uint32_t slot, uint32_t argument);
// Slot 0: -1 while connected or for a format other than one channel of 16-bit PCM.
int32_t SoundAllPoleFilterConnect(uint32_t stage, uint32_t input);
// The record is made anew from the list; when it cannot be had (or the list is refused) the
// stage has none, and reads give silence until a list is taken.
void SoundAllPoleFilterSetCoefficients(uint32_t stage, uint32_t list);
// Slot 14: -1 (nothing asked of the input) when the buffers cannot be grown.
int32_t SoundAllPoleFilterRead(uint32_t stage, uint32_t request, uint32_t frames_out, uint32_t caller);
void SoundAllPoleFilterProcessBlock(uint32_t stage, uint32_t input, uint32_t output, uint32_t count_word);
void SoundAllPoleFilterFilterBlock(uint32_t stage, uint32_t x, uint32_t y, uint32_t count_word);
uint32_t SoundAllPoleFilterDestroy(uint32_t stage, uint32_t flags);

// False (nothing left allocated, every array absent) when an array cannot be had.
bool SoundAllPoleCoefficientsInit(uint32_t record, uint32_t list);
void SoundAllPoleCoefficientsDestroy(uint32_t record, uint32_t flags);

}  // namespace tarn::sound
