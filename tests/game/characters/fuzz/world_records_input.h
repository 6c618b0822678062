// Any bytes as one of the world's records: byte 0 chooses (bit 0 clear: an object set entry in an
// archive, loaded through the registry, acquired again and released twice; bit 0 set: a world
// snapshot applied to a world of two objects), bit 1 leaves no world loaded (no active section);
// byte 1 the number of little-endian ids in front of the payload (at most 16), then the ids and
// the payload (the entry's bytes, or the snapshot). The archive holds game objects under ids 0x10
// to 0x1F and a class under 0x20, which ids may name. Every read stays inside its block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarn::test {

inline constexpr uint32_t kWorldRecordSeedEntry = 0x100;
inline constexpr uint32_t kWorldRecordSeedFirstObject = 0x10;
inline constexpr uint32_t kWorldRecordSeedObjects = 16;
inline constexpr uint32_t kWorldRecordSeedClass = 0x20;
inline constexpr uint16_t kWorldRecordSeedClassKind = 0x7A21;
inline constexpr uint32_t kWorldRecordSeedMaxIds = 16;
inline constexpr uint8_t kWorldRecordSeedSnapshot = 0x01;
inline constexpr uint8_t kWorldRecordSeedNoWorld = 0x02;
inline constexpr size_t kWorldRecordSeedSizeLimit = 1u << 15;

uint32_t WorldRecordSeedObjectLoad(uint32_t element, uint32_t);
uint32_t WorldRecordSeedClassLoad(uint32_t element, uint32_t);

void WorldRecordsInputRun(const uint8_t* data, size_t size);

}  // namespace tarn::test
