// Any bytes as the block of one of the character side's loaded records in an archive: byte 0
// chooses the loader (bits 0-1: variant set, mix preset, word table, sound event), byte 1 the
// number of little-endian ids in front of the payload (at most 16), then the ids and the payload.
// The archive also holds variant records under ids 0x10 to 0x1F, which the ids may name. The entry
// is loaded through the registry with one reference, and a variant set is released again. Every
// read stays inside its block, and all ends.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarn::test {

inline constexpr uint32_t kCharacterSeedEntry = 0x100;
inline constexpr uint16_t kCharacterSeedRecordKind = 0x7A11;
inline constexpr uint32_t kCharacterSeedFirstRecord = 0x10;
inline constexpr uint32_t kCharacterSeedRecords = 16;
inline constexpr uint32_t kCharacterSeedMaxIds = 16;
inline constexpr uint8_t kCharacterSeedLoaderMask = 3;
inline constexpr size_t kCharacterSeedSizeLimit = 1u << 15;

enum CharacterSeedLoader : uint8_t {
  kCharacterSeedVariantSet,
  kCharacterSeedMixPreset,
  kCharacterSeedWordTable,
  kCharacterSeedSoundEvent,
};

// A reset variant record per entry of the record kind.
uint32_t CharacterSeedRecordLoad(uint32_t element, uint32_t);

void CharacterRecordsInputRun(const uint8_t* data, size_t size);

}  // namespace tarn::test
