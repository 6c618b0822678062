// The resonator bank: a bank of parallel two-pole resonators, one per band of a list that the
// output layer supplies, over one channel of 16-bit PCM. The band outputs are summed and scaled
// by a gain; while the input and every resonator are quiet the stage reports a silent block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/output/sound_out_node.h"

namespace tarn::sound {

struct SoundResonatorBandParams {
  be<float> frequency;  // hertz
  be<float> gain;
  be<float> width;  // the pole radius is e^(width / rate): negative, -pi x the bandwidth in hertz
};
static_assert(offsetof(SoundResonatorBandParams, width) == 8 && sizeof(SoundResonatorBandParams) == 12);

// Supplied by the output layer; not owned.
struct SoundBandList {
  be<uint32_t> entries;  // SoundResonatorBandParams
  be<uint32_t> count;
};
static_assert(sizeof(SoundBandList) == 8);

struct SoundResonatorState {
  be<float> feedback2;
  be<float> feedback1;
  be<float> history1;
  be<float> history2;
  be<float> input_gain;
};
static_assert(offsetof(SoundResonatorState, history1) == 8 && sizeof(SoundResonatorState) == 20);

struct SoundResonatorBank {
  SoundOutNode base;
  be<uint32_t> input;
  be<uint32_t> band_capacity;  // bands designed last, and processed
  be<uint32_t> band_list;      // SoundBandList, not owned
  be<uint32_t> band_states;    // owned SoundResonatorState records
  SoundOutPullRequest sub_request;  // its buffer owned
  be<uint32_t> sums;                // owned floats
  be<uint32_t> sum_capacity;        // floats
  be<uint32_t> input_capacity;      // bytes
  be<uint32_t> bytes_per_frame;
  be<uint32_t> idle;  // 1 when the last read found input and bands silent
  be<float> gain;
};
static_assert(offsetof(SoundResonatorBank, input) == 32 && offsetof(SoundResonatorBank, band_states) == 44);
static_assert(offsetof(SoundResonatorBank, sub_request) == 48 && offsetof(SoundResonatorBank, sums) == 56);
static_assert(offsetof(SoundResonatorBank, input_capacity) == 64 && offsetof(SoundResonatorBank, idle) == 72);
static_assert(sizeof(SoundResonatorBank) == 80);

// Bands at or above this share of the rate get no input; a sample or history below the silence
// threshold counts as quiet.
inline constexpr float kSoundResonatorHalf = 0.5f;
inline constexpr float kSoundResonatorAngle = 6.28318530717958647692f;
inline constexpr float kSoundResonatorFeedback = 2.0f;
inline constexpr float kSoundResonatorSilence = 1.0f;
// More bands than this are refused (the list is the output layer's).
inline constexpr uint32_t kSoundResonatorMaxBands = 1024;

extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_resonator_bank_table;
void SoundResonatorBankTableStaticInit();

// Made into the slot and initialised with the format at argument: 0, or -1 (slot untouched).
int32_t SoundResonatorBankCreate(uint32_t slot, uint32_t argument);
// Slot 0: -1 while connected or for a format other than one channel of 16-bit PCM.
int32_t SoundResonatorBankConnect(uint32_t stage, uint32_t input);
// The gain is kept; a list other than the stored one is stored and designed (the same list
// again is not, whatever its entries now hold).
void SoundResonatorBankSetBands(uint32_t stage, uint32_t band_list, float gain);
void SoundResonatorBankDesignBands(uint32_t stage);
// Slot 14: -1 (nothing asked of the input) when the buffers cannot be grown.
int32_t SoundResonatorBankRead(uint32_t stage, uint32_t request, uint32_t frames_out, uint32_t caller);
uint32_t SoundResonatorBankInputActive(uint32_t samples, uint32_t count_word);
uint32_t SoundResonatorBankBandsRinging(uint32_t stage);
void SoundResonatorBankProcessBands(uint32_t stage, uint32_t input, uint32_t output, uint32_t count_word);
void SoundResonatorBankScaleToPcm16(uint32_t stage, uint32_t output, uint32_t count_word);
// Slot 12.
uint32_t SoundResonatorBankIsIdle(uint32_t stage);
// Slot 15.
void SoundResonatorBankNoOperation(uint32_t stage);
uint32_t SoundResonatorBankDestroy(uint32_t stage, uint32_t flags);
void SoundResonatorBankFreeBuffers(uint32_t stage);

}  // namespace tarn::sound
