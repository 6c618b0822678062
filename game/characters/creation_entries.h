// The loaders that the physics world's set-up registers.
#pragma once

#include <cstdint>

namespace tarn::characters {

// The loaders of the entry arrays (kind 0x4113) and the typed parameter records (kind 0x40C5), least
// forms: each records its call and builds nothing (0).
inline constexpr uint16_t kEntryArrayKind = 0x4113;
inline constexpr uint16_t kParamRecordKind = 0x40C5;
uint32_t EntryArrayLoad(uint32_t entry, uint32_t request_word);
uint32_t ParamRecordLoad(uint32_t entry, uint32_t request_word);

}  // namespace tarn::characters
