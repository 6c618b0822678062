// The values scripts hand to the sound objects' parameter callbacks: 32-bit values under byte keys
// in the manager's key-value list, and integer or boolean values under byte keys in its typed value
// list. Each routine reads the manager from its global (the first argument is not read) and holds
// the sound lock throughout; found, when not 0, is the guest address of a byte that is set to 1 when
// the entry exists and to 0 otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

struct SoundKeyValue {
  uint8_t key;
  uint8_t padding1[3];
  orvix::be<uint32_t> value;
};
static_assert(offsetof(SoundKeyValue, value) == 4 && sizeof(SoundKeyValue) == 8);

inline constexpr uint8_t kSoundTypedInt = 0;
inline constexpr uint8_t kSoundTypedBool = 1;

struct SoundTypedValue {
  uint8_t key;
  uint8_t padding1[3];
  orvix::be<uint32_t> value;
  uint8_t kind;  // kSoundTypedInt or kSoundTypedBool
  uint8_t padding9[3];
};
static_assert(offsetof(SoundTypedValue, value) == 4 && offsetof(SoundTypedValue, kind) == 8);
static_assert(sizeof(SoundTypedValue) == 12);

// The value of the first entry with key; 0 when there is none.
uint32_t SoundKeyValueGet(uint32_t ignored, uint32_t key, uint32_t found);
// Sets the value of the entry with key and kind, or appends one (logged when the list cannot grow).
void SoundTypedValueSet(uint32_t ignored, uint32_t key, uint32_t value, uint32_t kind);
// The value of the integer entry with key; 0 when there is none.
uint32_t SoundTypedValueGetInt(uint32_t ignored, uint32_t key, uint32_t found);
// 1 when the boolean entry with key exists and holds a value other than 0.
uint32_t SoundTypedValueGetBool(uint32_t ignored, uint32_t key, uint32_t found);

}  // namespace tarn::sound
