// The value range record the manager's marker delivery tests values against: two single-precision
// bounds and a kind that says which bounds are open.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

// Open at both ends, open below, open above; any other kind is the closed range.
inline constexpr uint32_t kSoundOutRangeOpen = 2;
inline constexpr uint32_t kSoundOutRangeOpenLow = 3;
inline constexpr uint32_t kSoundOutRangeOpenHigh = 4;

struct SoundOutRangeRecord {
  be<float> low;
  be<float> high;
  be<uint32_t> kind;
};
static_assert(offsetof(SoundOutRangeRecord, high) == 4 && offsetof(SoundOutRangeRecord, kind) == 8);
static_assert(sizeof(SoundOutRangeRecord) == 12);

// 1 when v passes the test of the record's kind, compared in double precision; else 0.
uint32_t SoundOutRangeContains(uint32_t range, double v);
// Both bounds stored as given (rounded to single precision), the kind copied; the valid word is 1
// when low <= high, else 0.
void SoundOutRangeSet(uint32_t range, double low, double high, uint32_t kind_address, uint32_t valid_address);

// A stream source when the description's first word (its streamed word) is non-zero, else a
// memory source, made into the slot: the creator's answer, 0 or -1.
int32_t SoundOutSourceNodeCreate(uint32_t slot, uint32_t description, uint32_t description_slot);
inline constexpr uint32_t kSoundOutVoiceSlot8 = 8;
// The object's class slot 8 called with the arguments as given; its answer.
uint32_t SoundOutVoiceCallSlot8(uint32_t object, uint32_t a, uint32_t b, uint32_t c);
// 1 when the voice layer took its start-up settings, else 0.
uint32_t SoundOutApplyPlatformSettings();
// Every file slot of the platform layer closed.
void SoundOutCloseAllFiles();

}  // namespace tarn::sound
