// The load handler of kind 0x12B0, the last one the engine start-up registers.
#pragma once

#include <cstdint>

namespace tarn::core {

inline constexpr uint16_t kCoreEntryKind = 0x12B0;

// Its reader is not part of the program: a caller may rely on 0 (nothing built, nothing read).
uint32_t CoreEntryLoad(uint32_t entry, uint32_t request_word);

}  // namespace tarn::core
