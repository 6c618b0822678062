// The natives that walk the objects of the current object's list whose bounds overlap its own,
// one step per call, keeping the walk's position in an OverlapCursor word, and read the object and
// row values at the cursor. The overlap test and the translated box copies are shared with the
// overlap scan natives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/oriented_box.h"
#include "orvix/memory/byte_order.h"

namespace tarn::natives {

// OverlapCursor bits.
struct OverlapCursorBits {
  static constexpr uint32_t kIndex = 0x000000FF;
  static constexpr uint32_t kElementRowShift = 8;  // 6 bits: row of the element's row table
  static constexpr uint32_t kOwnRowShift = 14;     // 6 bits: row of the current object's row table
  static constexpr uint32_t kRowMask = 0x3F;
  static constexpr uint32_t kInclusive = 0x04000000;  // the next step examines the index itself
  static constexpr uint32_t kInitial = 0x08000000;
  static constexpr uint32_t kExhausted = 0x10000000;
};
inline constexpr uint32_t kOverlapCursorBegin = OverlapCursorBits::kInitial | OverlapCursorBits::kInclusive;
// The index field holds 8 bits: a walk ends at this list position, however long the list.
inline constexpr uint32_t kOverlapCursorPositions = 256;

// The row table that an ObjectScriptRecord names at +16 for the row-value native, and its rows.
struct OverlapRowTable {
  uint8_t bytes0[2];
  uint8_t row_count;
  uint8_t byte3;
  orvix::be<uint32_t> word4;
  orvix::be<uint32_t> rows;  // row_count row addresses
};
static_assert(offsetof(OverlapRowTable, row_count) == 2 && offsetof(OverlapRowTable, rows) == 8);
inline constexpr uint32_t kOverlapRowColumns = 8;
struct OverlapRow {
  orvix::be<uint16_t> head[8];
  orvix::be<uint16_t> columns[kOverlapRowColumns];
};
static_assert(offsetof(OverlapRow, columns) == 16 && sizeof(OverlapRow) == 32);

// The object's oriented box (bounds +48) copied into out, its centre moved by the object's position
// when move is set; false, with out untouched, when the object has no oriented bounds record.
bool TranslatedBoxCopy(uint32_t object, bool move, math::OrientedBox* out);
// Whether element overlaps x, whose oriented box (when x has one) is x_box: an element without an
// oriented box always overlaps an x without one. An object whose bounds record is missing
// overlaps nothing.
bool ElementOverlaps(uint32_t element, uint32_t x, const math::OrientedBox* x_box);
// The object's list (ObjectScriptRecord +20) and its count (+26), 0 without a record or a list.
uint32_t ObjectListAddress(uint32_t object);
uint32_t ObjectListCount(uint32_t object);
uint32_t ObjectListAt(uint32_t object, uint32_t position);

uint32_t NativeOverlapNext(uint32_t cursor);
uint32_t NativeOverlapNextAnyType(uint32_t cursor, uint32_t mask);
uint32_t NativeOverlapNextAllType(uint32_t cursor, uint32_t mask);
uint32_t NativeOverlapNextAnyState(uint32_t cursor, uint32_t mask);
uint32_t NativeOverlapNextSelfMask(uint32_t cursor, uint8_t mask);
uint32_t NativeOverlapNextKind(uint32_t cursor, uint8_t value);
uint32_t NativeOverlapCursorBegin();
uint32_t NativeOverlapCursorHold(uint32_t cursor);
uint32_t NativeOverlapCursorDone(uint32_t cursor);
// 0 for an exhausted cursor and for an index at or past the list's count.
uint32_t NativeOverlapCursorObject(uint32_t cursor);
// A u16 of the row that the cursor's row field names, in the element's row table (element_flag
// set) or the current object's own; column bytes of 7 and more read column 7. 0 when the cursor is
// exhausted or no such row exists.
uint32_t NativeOverlapCursorRowValue(uint32_t cursor, uint8_t element_flag, uint8_t column);

}  // namespace tarn::natives
