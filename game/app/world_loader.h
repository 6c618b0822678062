// The load handler of the world kind: a world entry of the archive becomes a world record.
#pragma once

#include <cstdint>

namespace tarn::app {

// The request word that asks for a world without a map.
inline constexpr uint32_t kWorldLoadNoMap = 0xFFFFFFFF;

// Called by the resource registry with the entry and its request word; the new world record.
uint32_t WorldKindLoad(uint32_t entry, uint32_t request_word);

}  // namespace tarn::app
