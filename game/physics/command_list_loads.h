// Load handlers of the physics command list's registry entries, registered by the engine start-up:
// least forms that record their call, log their first and build nothing (0).
#pragma once

#include <cstdint>

namespace tarn::physics {

inline constexpr uint16_t kCommandListKindA = 0x1DAC;
inline constexpr uint16_t kCommandListKindB = 0x1DB4;

uint32_t EntryLoad1DAC(uint32_t entry, uint32_t request_word);
uint32_t EntryLoad1DB4(uint32_t entry, uint32_t request_word);

}  // namespace tarn::physics
