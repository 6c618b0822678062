// Whether a throttled character goes on this tick's character list: the farther it is from the
// world's views, the more ticks it waits. The steps it misses collect in its pending time.
#pragma once

#include <cstdint>

namespace tarn::characters {

// Adds step to the record's pending time; nonzero when the character is to be listed this tick.
// unused0 and unused1 are the caller's and not read.
uint8_t AnimThrottleCheck(uint32_t anim_record, uint32_t character, uint32_t unused0, uint32_t unused1,
                          uint8_t tick, float step);

}  // namespace tarn::characters
