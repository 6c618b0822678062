// The load handler of kind 0x12B0, the last one the engine start-up registers.
#pragma once

#include <cstdint>

namespace tarn::core {

inline constexpr uint16_t kCoreEntryKind = 0x12B0;

// Least form until its reader lands: records the call and builds nothing (0).
uint32_t CoreEntryLoad(uint32_t entry, uint32_t request_word);

}  // namespace tarn::core
