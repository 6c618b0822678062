// One input of the sequence player's fuzz target: a sequence description (byte 0: bits 0-3 the
// item count, bits 4-5 the pass count, bit 6 switching in step, bit 7 a follow-up item; byte 1 the
// loop start and, in its high bits, how often the engine heap refuses a block; then three bytes
// per item: flags (bit 0 repeat, bit 1 group end, bit 2 not ready, bit 3 no end, bit 4
// multi-track, bits 5-7 the length), repeat count, stem mask), then a script of starts, voice
// requests, updates, commands, stops, ticks and voice changes. Every start, step and reap must
// stay inside its records, and once every player is stopped the heap and the play records must be
// back where they started.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn::test {

inline constexpr size_t kSoundSequenceInputMaxBytes = 4096;

// "" when the player behaved; otherwise what went wrong.
std::string SoundSequenceInputRun(const uint8_t* data, size_t size);

}  // namespace tarn::test
