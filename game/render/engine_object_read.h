// The readers of a game object's engine-object block at the object directory's cursors. Least
// forms: the block is the data block of EngineObjectData (u32, u16, three u8) and one id.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::render {

// The fields EngineObjectDataRead stores at its destination.
struct EngineObjectData {
  orvix::be<uint32_t> word0;
  orvix::be<uint16_t> half4;
  uint8_t byte6;
  uint8_t byte7;
  uint8_t byte8;
  uint8_t unset9[3];
  orvix::be<uint32_t> references;  // not built by the least form
};
static_assert(offsetof(EngineObjectData, byte8) == 8 && offsetof(EngineObjectData, references) == 12);
static_assert(sizeof(EngineObjectData) == 16);
inline constexpr uint32_t kEngineObjectDataBytes = 9;  // at the byte cursor, before the id

// Reads the block into destination (consumes it only when destination is 0); the block's id.
uint32_t EngineObjectDataRead(uint32_t destination, uint32_t object, uint32_t creation_argument, uint32_t one);
// Reads the block of the engine object whose flags and transform the caller has set.
void EngineObjectRead(uint32_t engine_object, uint32_t creation_argument, uint32_t f, uint32_t m, uint32_t not_s,
                      uint32_t s);

}  // namespace tarn::render
