// The natives that give a run of the string cell pool back, sort raw guest arrays and script
// arrays by typed 32-bit keys, return the shared constant item's address and do nothing; and the
// eighteen key routines that the sorts call once per element and pass.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::natives {

// The general element types (s8, u8, s16, u16, s32, u32, f32, f32 at +4, f32 at +8) and the vector
// types (f32 at +0, +4, +8 of 12-byte vectors), each in two orders: 0 ascending, 1 descending.
inline constexpr uint32_t kSortTypeCount = 9;
inline constexpr uint32_t kVectorSortTypeCount = 3;
inline constexpr uint32_t kSortOrderCount = 2;

// The fixed item whose address NativeSharedConstantAddress gives.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_shared_constant_item;

// Element sizes: general types by type, vector types by type.
uint32_t SortElementSize(uint32_t type);
uint32_t VectorSortElementSize(uint32_t type);
// The guest address of the key routine of (order, type), 0 past the tables.
uint32_t SortKey(uint32_t order, uint32_t type);
uint32_t VectorSortKey(uint32_t order, uint32_t type);

uint32_t SortKeyS8Ascending(uint32_t element);
uint32_t SortKeyU8Ascending(uint32_t element);
uint32_t SortKeyS16Ascending(uint32_t element);
uint32_t SortKeyU16Ascending(uint32_t element);
uint32_t SortKeyS32Ascending(uint32_t element);
uint32_t SortKeyU32Ascending(uint32_t element);
uint32_t SortKeyS8Descending(uint32_t element);
uint32_t SortKeyU8Descending(uint32_t element);
uint32_t SortKeyS16Descending(uint32_t element);
uint32_t SortKeyU16Descending(uint32_t element);
uint32_t SortKeyS32Descending(uint32_t element);
uint32_t SortKeyU32Descending(uint32_t element);
uint32_t SortKeyF32Ascending(uint32_t element);
uint32_t SortKeyF32At4Ascending(uint32_t element);
uint32_t SortKeyF32At8Ascending(uint32_t element);
uint32_t SortKeyF32Descending(uint32_t element);
uint32_t SortKeyF32At4Descending(uint32_t element);
uint32_t SortKeyF32At8Descending(uint32_t element);

uint32_t NativeHandleSlotRelease(uint32_t address);
void NativeHandleSlotReleaseQuiet(uint32_t address);
void NativeHandleSlotReleaseSecond(uint32_t unused, uint32_t address);
// A type or order past the tables is refused (logged); so is an array outside writable guest
// memory, by the sort itself, and a count past kRawSortRecordLimit of records at an address (a
// counted line). A script array is sorted with its own element size; a handle that names no array
// is refused.
inline constexpr uint32_t kRawSortRecordLimit = 0x10000;
void NativeArraySortByType(uint32_t array, uint8_t type, uint32_t count, uint8_t order);
void NativeArraySortVectors(uint32_t array, uint8_t type, uint32_t count, uint8_t order);
void NativeScriptArraySortByType(uint32_t handle, uint8_t type, uint8_t order);
void NativeScriptArraySortVectors(uint32_t handle, uint8_t type, uint8_t order);
uint32_t NativeSharedConstantAddress();
void NativeNoOp();

}  // namespace tarn::natives
