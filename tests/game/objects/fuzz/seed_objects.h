// The objects that the ids of a record fuzz input may name, registered by each input under a type
// of its own.
#pragma once

#include <cstdint>

namespace tarn::test {

// 16 zero bytes, loaded from a one-byte entry.
uint32_t SeedObjectLoad(uint32_t element, uint32_t);

}  // namespace tarn::test
