// What the filter stages share: their working blocks, which grow but never shrink and are kept
// whole when a larger one cannot be had, and the one float-to-sample conversion of their outputs.
#pragma once

#include <cstdint>

namespace tarn::sound {

// The engine's sample bounds as floats: at or above the upper one is 32767, below the lower one
// -32768.
inline constexpr float kSoundPcmUpperBound = 32767.0f;
inline constexpr float kSoundPcmLowerBound = -32768.0f;

// Makes the block in block_word hold at least need units of unit_bytes, recording the new size
// (in units) in capacity_word. The old contents are not kept (the stages refill the block every
// read). False when the bytes do not fit a word or the heap has no room: the old block and
// capacity stay as they were.
bool SoundStageGrowBlock(uint32_t block_word, uint32_t capacity_word, uint32_t need, uint32_t unit_bytes = 1);

// Slot 4 of the filters that take one sample per frame: 16-bit PCM of one channel (1), else 0,
// so that no half of a stereo block goes unwritten.
uint32_t SoundStageSupportsMonoPcm16(uint32_t stage, uint32_t format);

// A filter output as a 16-bit sample: clamped to the bounds, NaN as 0, else truncated toward zero.
int16_t SoundStageSampleFromFloat(float v);

}  // namespace tarn::sound
