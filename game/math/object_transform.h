// The accessors through which every subsystem moves, scales, marks and inspects a game object: they
// know the two forms of its transform record (a position, or a Matrix44 whose row 3 is the position,
// by type bit 0x2), which type bits announce which records, and how a change becomes an update.
// None of them tests its object: callers pass a live GameObject.
#pragma once

#include <cstdint>

namespace tarn::math {

// Where the position and the saved position lie in a transform record of either form.
inline constexpr uint32_t kPositionOffset = 0;
inline constexpr uint32_t kSavedPositionOffset = 12;
inline constexpr uint32_t kMatrixPositionOffset = 48;
inline constexpr uint32_t kMatrixSavedPositionOffset = 112;
// The position's offset in the transform record of the one form or the other.
inline constexpr uint32_t PositionOffset(bool full_transform) {
  return full_transform ? kMatrixPositionOffset : kPositionOffset;
}

// The float that the update accessors hand to the update, which does not read it.
inline constexpr float kUpdateArgument = 0.5f;

// Second flag byte := (byte & ~mask) | bits; with type bit 0x10000000 the parts object's byte +3
// is cleared as well. The accessors follow a record that a type bit names only when the object has
// it: the object services store those bits before the records' own subsystems build them.
void ObjectSetFlagByteMasked(uint32_t object, uint8_t bits, uint8_t mask);
// With type bit 0x200: the six words of box (minimum, maximum) into the bounds record, copied as
// bit patterns, and the bounds word's change bit set. Otherwise, or without a bounds record, nothing.
void ObjectSetBounds(uint32_t object, uint32_t box);
// The object's update, when type bit 0x20000000 or state bit 0x10 asks for it.
void ObjectUpdateIfMarked(uint32_t object);
// The object's update with state bit 0x10 raised for its duration; the state word it had before
// comes back afterwards, whatever the update did to it.
void ObjectMarkAndUpdate(uint32_t object);
// Makes the object placed when it is not (applying its type word with bit 0x1), then copies the
// three words of position into its position. An object that the heap has no room to place keeps
// no position: nothing is written.
void ObjectSetPosition(uint32_t object, uint32_t position);
// Adds delta to the position, component by component; the placed bit is neither tested nor set,
// and an object without a transform record is left as it is.
void ObjectTranslate(uint32_t object, uint32_t delta);
uint32_t ObjectPositionPtr(uint32_t object);
uint32_t ObjectSavedPositionPtr(uint32_t object);
// The smallest length of the three axis rows; 1 for an object without them.
float ObjectMinScale(uint32_t object);
// The largest length of the three axis rows with type bit 0x2, else 1 (the transform is not read).
// Ties go to the later row; a NaN length loses to the one before it.
float ObjectMaxScaleB(uint32_t object);
// The sound front end's record (extension +8) when type bits 0x00800000 and 0x100 are both set,
// else 0.
uint32_t ObjectSoundRecord(uint32_t object);
// Stores fraction (clamped by the caller to [0, 1]) as a level 0 to 255, rounded to nearest, and
// the level times the base byte.
void PartRecordSetLevel(uint32_t level_record, float fraction);
// An entry of a routine table of the image's data that does nothing.
void ObjectEmptyRoutine();

}  // namespace tarn::math
