// Load handlers of creation entries that the engine start-up registers before their builders
// exist: least forms that record their call, log their first and build nothing (0).
#pragma once

#include <cstdint>

namespace tarn::objects {

inline constexpr uint16_t kObjectStreamKind = 0x1C2F;  // game objects created from the stream

uint32_t GameObjectCreateFromStream(uint32_t entry, uint32_t request_word);

}  // namespace tarn::objects
