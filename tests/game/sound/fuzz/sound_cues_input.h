// One input of the sound cue fuzz target: byte 0 selects the reader (its low two bits: script cue,
// object sound cue, cue set; 3 reads as a set) and gives in its high six bits the number of ids in
// front of the payload; the rest is the entry's stored data. The record is created with its
// defaults, read, checked and released: a set keeps at most ten members, an object sound cue reads
// as kind 5 at version 2, and every read stays inside the block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tarn::test {

inline constexpr size_t kSoundCuesInputMaxBytes = 1 << 12;

enum class SoundCueReader : uint8_t { kScript = 0, kObject = 1, kSet = 2 };

// Reads a record of reader's kind from a directory block of ids and bytes in the current guest
// program (an archive environment's); the record, or 0 when the heap had no room.
uint32_t SoundCueReadFromBlock(SoundCueReader reader, std::span<const uint32_t> ids, std::span<const uint8_t> bytes);
// Gives a record read above its one reference back: it and what it holds are released.
void SoundCueReleaseRead(SoundCueReader reader, uint32_t record);

// "" when the read behaved; otherwise what went wrong.
std::string SoundCuesInputRun(const uint8_t* data, size_t size);

}  // namespace tarn::test
