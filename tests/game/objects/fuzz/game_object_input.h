// Any bytes as a game object's record in an archive: byte 0 chooses the world controller's lists
// (bit 0: both list bytes set; bit 1: list byte B only; bit 2: the lists are full), byte 1 the
// number of little-endian ids in front of the payload (at most 64), then the ids and the payload.
// The archive also holds records 0x10 to 0x1F that the ids may name (as templates, owners,
// variants and bindings) and a second copy of the record under 0x101, loaded after the first.
// Every read stays inside its block, and the registry's work ends.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarn::test {

inline constexpr uint32_t kObjectSeedEntry = 0x100;
inline constexpr uint32_t kObjectSeedCopy = 0x101;
inline constexpr uint16_t kObjectSeedBoundType = 0x0C04;
inline constexpr uint32_t kObjectSeedFirstBound = 0x10;
inline constexpr uint32_t kObjectSeedBound = 16;
inline constexpr uint32_t kObjectSeedMaxIds = 64;
inline constexpr uint8_t kObjectSeedLists = 0x01;
inline constexpr uint8_t kObjectSeedListBOnly = 0x02;
inline constexpr uint8_t kObjectSeedListsFull = 0x04;
inline constexpr size_t kObjectSeedSizeLimit = 1u << 12;

void GameObjectInputRun(const uint8_t* data, size_t size);

}  // namespace tarn::test
