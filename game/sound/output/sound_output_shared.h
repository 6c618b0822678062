// The output layer's shared record as the processing worker uses it: the processor number and the
// running word of the two kinds of sound thread (0 the output thread, 1 the processing thread).
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

inline constexpr uint32_t kSoundOutputThreadKind = 0;
inline constexpr uint32_t kSoundProcThreadKind = 1;
inline constexpr uint32_t kSoundThreadDefaultProcessor = 4;

struct SoundOutputShared {
  orvix::be<uint32_t> processor[2];
  orvix::be<uint32_t> running[2];
  orvix::be<uint32_t> built;  // not 0 once the record has been made
};
static_assert(offsetof(SoundOutputShared, running) == 8 && sizeof(SoundOutputShared) == 20);

extern bridge::PlacedGuestGlobal<SoundOutputShared> g_sound_output_shared;

// The record, made on first use with processor 4 for both kinds and neither running.
uint32_t SoundOutputSharedGet();
// The processor kept for kind 0 or 1; 4 for any other kind.
uint32_t SoundOutputThreadProcessor(uint32_t shared, uint32_t kind);
// The running word of kind 0 or 1 becomes 1 (0); other kinds are ignored.
void SoundOutputThreadMarkRunning(uint32_t shared, uint32_t kind);
void SoundOutputThreadMarkStopped(uint32_t shared, uint32_t kind);

}  // namespace tarn::sound
