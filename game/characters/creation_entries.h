// The load handler of the four creation-entry kinds that the engine start-up registers.
#pragma once

#include <cstdint>

namespace tarn::characters {

inline constexpr uint16_t kCreationEntryKinds[] = {0x5C39, 0x5CAC, 0x69EE, 0x6832};

// Least form until the creation entries land: records the call and builds nothing (0).
uint32_t CreationEntryLoad(uint32_t entry, uint32_t request_word);

}  // namespace tarn::characters
