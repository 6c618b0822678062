// The render core's growth of ByteArrays (its layer stacks, the input queues).
#pragma once

#include <cstdint>

#include "game/core/byte_array.h"

namespace tarn::render {

// The capacity a ByteArray of capacity elements grows to so that it holds n: exactly n from 0,
// else doubling modulo 256, where a doubling that reaches 256 or more gives 255. So any n past
// 128 ends at 255.
uint8_t ByteArrayGrownCapacity(uint8_t capacity, uint8_t n);

// Makes room for n elements of element_size bytes: when the capacity is below n the storage is
// reallocated to the grown capacity (contents kept) and the count lowered to it. False when the
// heap cannot supply the storage; the array then keeps its block, capacity and count.
bool ByteArrayEnsure(uint32_t array, uint8_t n, uint32_t element_size = core::kByteArrayElementSize);

}  // namespace tarn::render
