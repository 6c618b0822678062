// The script thread that a native runs for, its typed arguments and the result lists.
//
// A thread started with arguments is a message of the script message board being delivered: the
// board's current message. Its parameters are the thread's arguments, kept in the board's pool
// words from param_start for the message's life, in the order integers, floats, objects, then
// points of three words. Natives that find several things hand them back in the board's four
// result lists (words, floats, objects, points), each counted by its byte of gate_counts.
//
// Outside a delivery there is no thread: every argument is missing and there is no acting object.
#pragma once

#include <cstdint>

#include "game/math/types.h"
#include "game/script/message_board.h"

namespace tarn::natives {

// What a missing argument reads as: an integer -1, a float the board's absent-float marker, an
// object 0 and a point (0, 0, 0).
inline constexpr int32_t kMissingIntArg = -1;
inline constexpr float kMissingFloatArg = script::kMessageAbsentFloat;

// The message being delivered, or 0 outside a delivery (also without a board, or when the board's
// current pointer does not name the record at its current index).
uint32_t CurrentThread();

int32_t ThreadIntArg(uint32_t k);
float ThreadFloatArg(uint32_t k);
uint32_t ThreadObjectArg(uint32_t k);
math::Vec3f ThreadPointArg();
// Object argument 0 when the thread has one that is not 0, else the thread's owner (the message's
// recipient); 0 outside a delivery.
uint32_t ActingObject();
// The thread's owner (the message's recipient) and how many integer and object arguments it has;
// 0 outside a delivery.
uint32_t ThreadOwner();
uint32_t ThreadIntCount();
uint32_t ThreadObjectCount();

// Pool word slot of the board: true with the word in out when slot lies in the pool.
bool ThreadSlotRead(uint32_t slot, uint32_t& out);
bool ThreadSlotWrite(uint32_t slot, uint32_t word);

// Result lists 0 to 2; list 3, of points, is written by ResultPointStore.
enum class ResultList : uint8_t { kWords = 0, kFloats = 1, kObjects = 2 };
// Stores element index of a result list and sets the list's count to
// index + 1, so that a list filled one element at a time is counted after every element; the other
// lists are left as they are. False, with nothing stored, past the list's capacity or without a
// board.
bool ResultListStore(ResultList list, uint32_t index, uint32_t word);
bool ResultPointStore(uint32_t index, const math::Vec3f& point);

}  // namespace tarn::natives
