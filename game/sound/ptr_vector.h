// The sound front end's byte list push: a list {u32 data, u8 capacity, u8 count} of bytes.
#pragma once

#include <cstdint>

namespace tarn::sound {

// Appends the byte at byte_address, doubling the capacity when the list is full (255 at most).
// False, with the list unchanged, when it holds 255 bytes or the heap cannot grow it (logged).
bool PtrVectorPush(uint32_t list, uint32_t byte_address);

}  // namespace tarn::sound
