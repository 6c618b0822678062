// The load handler of the four creation-entry kinds that the engine start-up registers.
#pragma once

#include <cstdint>

namespace tarn::characters {

inline constexpr uint16_t kCreationEntryKinds[] = {0x5C39, 0x5CAC, 0x69EE, 0x6832};

// Least form until the creation entries land: records the call and builds nothing (0).
uint32_t CreationEntryLoad(uint32_t entry, uint32_t request_word);

// The loaders of the entry arrays (kind 0x4113) and the typed parameter records (kind 0x40C5), least
// forms like CreationEntryLoad.
inline constexpr uint16_t kEntryArrayKind = 0x4113;
inline constexpr uint16_t kParamRecordKind = 0x40C5;
uint32_t EntryArrayLoad(uint32_t entry, uint32_t request_word);
uint32_t ParamRecordLoad(uint32_t entry, uint32_t request_word);

}  // namespace tarn::characters
