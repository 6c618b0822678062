// A name with a 32-bit value, the element of the manager's keyed arrays; the record owns a heap
// copy of its name. Beside it, two small routines of the manager's start-up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

struct SoundNamedValue {
  be<uint32_t> name;  // zero-terminated engine heap copy, or 0
  be<uint32_t> value;
};
static_assert(offsetof(SoundNamedValue, value) == 4 && sizeof(SoundNamedValue) == 8);

// The report category of a name copy that could not be had.
inline constexpr uint32_t kSoundNameCopyReport = 0;

// Frees the record's name, then copies text (0 leaves none). 1, or 0 (reported, name 0) when the
// copy cannot be had.
uint32_t SoundNamedValueSetName(uint32_t record, uint32_t text);
uint32_t SoundNamedValueCopy(uint32_t destination, uint32_t source);
uint32_t SoundNamedValueInit(uint32_t destination, uint32_t value, uint32_t text);

// Seeds the runtime library's generator with the calendar time in seconds.
void SoundRandomSeed();
uint32_t SoundReturnSecond(uint32_t first, uint32_t second);

}  // namespace tarn::sound
