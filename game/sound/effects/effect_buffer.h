// The block of samples that the sound engine hands an effect's processing routine, and the check
// that every kernel makes before it touches the samples.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"
#include "orvix/memory/memory.h"

namespace tarn::sound {

using orvix::be;

// The result of a block that a kernel refuses (a negative s32); the samples are left as they are.
inline constexpr uint32_t kEffectBlockRefused = 0x80004005;

struct SoundEffectBuffer {
  uint8_t byte0;
  uint8_t channels;
  uint8_t unused2[2];
  be<uint32_t> sample_rate;  // frames per second
  be<uint32_t> frames;
  be<uint32_t> samples;      // planar f32: channel c's frames start at float c × frames
};
static_assert(offsetof(SoundEffectBuffer, channels) == 1 && offsetof(SoundEffectBuffer, sample_rate) == 4);
static_assert(offsetof(SoundEffectBuffer, frames) == 8 && offsetof(SoundEffectBuffer, samples) == 12);
static_assert(sizeof(SoundEffectBuffer) == 16);

// Logs under who a block that runs past guest memory.
void LogEffectSamplesPastMemory(uint32_t channels, uint32_t frames, uint32_t samples, const char* who);

// True when channels × frames floats from samples lie inside guest memory (nothing to reach for an
// empty block); false, logged under who, otherwise. Inline: every block of every kernel asks.
inline bool EffectSamplesFit(uint32_t channels, uint32_t frames, uint32_t samples, const char* who) {
  const uint64_t bytes = uint64_t(channels) * frames * sizeof(float);
  if (bytes == 0 || (samples != 0 && bytes <= (uint64_t(1) << 32) - samples)) return true;
  LogEffectSamplesPastMemory(channels, frames, samples, who);
  return false;
}

// The address of float index of the planar block at samples.
inline uint32_t EffectSampleAddress(uint32_t samples, uint32_t index) {
  return samples + index * uint32_t(sizeof(float));
}

// How many of the count floats from address lie in one host span: all of them, or those below the
// high view's seam when the run crosses it (the rest continue one page further on the host), so that
// a kernel can walk a plane through host pointers piece by piece.
inline uint32_t EffectSamplesInOneSpan(uint32_t address, uint32_t count) {
  if (!orvix::memory::CrossesHighViewStart(address, uint64_t(count) * sizeof(float))) return count;
  return (orvix::memory::kHighViewStart - address + uint32_t(sizeof(float)) - 1) / uint32_t(sizeof(float));
}

}  // namespace tarn::sound
