// Small routines of the manager that its other routines share: the condition test of a
// container entry, the straight line through two curve points, physical memory in 2048-byte
// alignment and the release of a tagged block. Any thread may call them; the caller holds what
// its records need.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/manager/sound_container_records.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

// 1 when the condition {bit, negate} holds on the state record's mask (SoundVariableBlock's
// last word): bit -1 and a null record always hold; the bit is taken modulo 64 and bits 32 to 63
// select nothing; a non-zero negate word inverts the answer.
uint32_t SoundMgrConditionTest(int32_t bit, uint32_t negate, uint32_t state);

// The value at x on the line through P and Q ({x, y} = {key, value}). Modes 0 and 1 work on the
// values as they stand, modes 2 and above shift them up by 16 and back (with sign). Points with
// equal x coordinates have no slope: the answer is P's value.
int32_t SoundMgrLerpPoints(const SoundModifierPoint& p, const SoundModifierPoint& q, int32_t x, uint32_t mode);

// Physical memory aligned to 2048 bytes (kSoundMemoryAlignment), counted in the output bytes; 0
// when none (or size 0).
uint32_t SoundMgrPhysAlloc2K(uint32_t size);

// A tagged engine heap block: the live tag while it is in use, the dead tag once it was freed.
struct SoundMgrTaggedBlock {
  be<uint32_t> tag;
  be<uint32_t> content;
};
static_assert(offsetof(SoundMgrTaggedBlock, content) == 4 && sizeof(SoundMgrTaggedBlock) == 8);
inline constexpr uint32_t kSoundMgrTagLive = 0x54414C56;  // "TALV"
inline constexpr uint32_t kSoundMgrTagDead = 0x54414444;  // "TADD"
// The states of a tagged block's content; 2 is the one that is not final.
inline constexpr uint32_t kSoundMgrTaggedBusy = 2;

// The state of a tagged block's content word: the content word is its state.
uint32_t SoundMgrTaggedState(uint32_t content);
// Releases a live block whose content has reached a final state (0, 1 or 3): tag dead, block
// freed. A busy block stays live and allocated. Answers the state; 0 (reported) for a null block
// or one that is not live.
uint32_t SoundMgrTaggedBlockRelease(uint32_t block);

}  // namespace tarn::sound
