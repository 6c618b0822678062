// The curves' routines on compact arrays (core::ShortArray) of 4-, 8- and 12-byte elements: appends
// that grow by the shared rule, copies, and the key tables' reserve and free. An append that the
// array cannot take (the heap is out of memory, or the array holds 0xFFFF elements) is dropped,
// so nothing is ever stored past an array's storage.
#pragma once

#include <cstdint>

namespace tarn::math {

inline constexpr uint32_t kShortArray32ElementSize = 4;
inline constexpr uint32_t kShortArray64ElementSize = 8;

// Append the word, float or Vec3 at item (a guest address).
void ShortArrayAppend32(uint32_t array, uint32_t item);
void ShortArrayAppendFloat(uint32_t array, float item);
void ShortArrayAppend96(uint32_t array, uint32_t item);
// Appends one 12-byte element without writing it: its address, or 0 when it was dropped.
uint32_t ShortArrayEmplace96(uint32_t array);
// Makes room for n 12-byte elements.
void ShortArrayEnsure96(uint32_t array, uint16_t n);
void ShortArrayEnsure64(uint32_t array, uint16_t n);

// dst becomes a copy of src (storage sized to src's capacity); a src without capacity empties
// dst and frees its storage. Returns dst.
uint32_t ShortArrayCopy32(uint32_t dst, uint32_t src);
uint32_t ShortArrayCopy64(uint32_t dst, uint32_t src);
uint32_t ShortArrayCopy96(uint32_t dst, uint32_t src);

// Frees the storage under the heap lock and zeroes the array; an array without storage is left
// as it is.
void ShortArrayFree(uint32_t array);
// Initialises the array (its old storage is not freed) with room for n 8-byte elements.
void ShortArrayReserve64(uint32_t array, uint16_t n);

// The address of element i of element_size bytes, or 0 when i is not below the count.
uint32_t ShortArrayElement(uint32_t array, uint32_t i, uint32_t element_size);

}  // namespace tarn::math
