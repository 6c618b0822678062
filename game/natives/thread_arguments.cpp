/*
 * Finds the message being delivered and reads its arguments from the board's pool, or writes
 * results to the board. Each argument reader takes the message's counts, works out how many words
 * lie ahead of its own kind, and lets ArgSlot check the delivery and the index before
 * ThreadSlotRead checks the pool. No state is held here: the board and the current record are
 * looked up again on each call, so the readers may be called in any order.
 */
#include "game/natives/thread_arguments.h"

#include <bit>

#include "game/core/guest_ref.h"

namespace tarn::natives {

namespace {

using script::MessageBoard;
using script::MessageRecord;

uint32_t Board() { return *script::g_message_board; }

const MessageRecord& Thread(uint32_t thread) { return core::GuestRef<MessageRecord>(thread); }

// The pool slot of argument k of a kind whose arguments start first words after param_start and
// of which the thread has count; false for a missing argument.
bool ArgSlot(uint32_t first, uint32_t count, uint32_t k, uint32_t& slot) {
  const uint32_t thread = CurrentThread();
  if (thread == 0 || k >= count) return false;
  slot = uint32_t(Thread(thread).param_start) + first + k;
  return true;
}

bool ArgWord(uint32_t first, uint32_t count, uint32_t k, uint32_t& word) {
  uint32_t slot = 0;
  return ArgSlot(first, count, k, slot) && ThreadSlotRead(slot, word);
}

// All counts are 0 outside a delivery, so any k then fails the range test in ArgSlot and reads as
// missing.
script::MessageCounts Counts() {
  const uint32_t thread = CurrentThread();
  return thread != 0 ? Thread(thread).counts : script::MessageCounts{};
}

}  // namespace

uint32_t CurrentThread() {
  const uint32_t board = Board();
  if (board == 0) return 0;
  const MessageBoard& b = core::GuestRef<MessageBoard>(board);
  const int32_t index = b.current_message_index;
  // The index must lie below both the live count and the array's capacity, so a count that is too
  // large cannot lead past messages.
  if (index < 0 || uint32_t(index) >= b.message_count || uint32_t(index) >= script::kMessageCapacity) return 0;
  const uint32_t record = board + uint32_t(offsetof(MessageBoard, messages)) + uint32_t(index) * sizeof(MessageRecord);
  return uint32_t(b.current_message) == record ? record : 0;
}

bool ThreadSlotRead(uint32_t slot, uint32_t& out) {
  const uint32_t board = Board();
  if (board == 0 || slot >= script::kMessagePoolWords) return false;
  out = core::GuestRef<MessageBoard>(board).pool[slot];
  return true;
}

bool ThreadSlotWrite(uint32_t slot, uint32_t word) {
  const uint32_t board = Board();
  if (board == 0 || slot >= script::kMessagePoolWords) return false;
  core::GuestRef<MessageBoard>(board).pool[slot] = word;
  return true;
}

int32_t ThreadIntArg(uint32_t k) {
  uint32_t word = 0;
  // An argument that really is -1 looks the same as a missing one; compare k with ThreadIntCount
  // to tell them apart.
  return ArgWord(0, Counts().ints, k, word) ? int32_t(word) : kMissingIntArg;
}

float ThreadFloatArg(uint32_t k) {
  const script::MessageCounts c = Counts();
  uint32_t word = 0;
  return ArgWord(c.ints, c.floats, k, word) ? std::bit_cast<float>(word) : kMissingFloatArg;
}

uint32_t ThreadObjectArg(uint32_t k) {
  const script::MessageCounts c = Counts();
  uint32_t word = 0;
  // Objects follow the integers and floats. With param_start 10, 2 integers and 1 float, object 0
  // is read from slot 10 + 3 + 0 = 13.
  return ArgWord(uint32_t(c.ints) + c.floats, c.objects, k, word) ? word : 0;
}

math::Vec3f ThreadPointArg() {
  const script::MessageCounts c = Counts();
  const uint32_t first = uint32_t(c.ints) + c.floats + c.objects;
  uint32_t x = 0, y = 0, z = 0;
  uint32_t slot = 0;
  // Only point 0 can be read. Each of its three words is checked against the pool's end, so a
  // point that would run over it reads as (0, 0, 0), not as a partial one.
  if (!ArgSlot(first, c.vectors, 0, slot) || !ThreadSlotRead(slot, x) || !ThreadSlotRead(slot + 1, y) ||
      !ThreadSlotRead(slot + 2, z))
    return {};
  return {std::bit_cast<float>(x), std::bit_cast<float>(y), std::bit_cast<float>(z)};
}

uint32_t ActingObject() {
  const uint32_t thread = CurrentThread();
  if (thread == 0) return 0;
  const uint32_t object = ThreadObjectArg(0);
  return object != 0 ? object : ThreadOwner();
}

uint32_t ThreadOwner() {
  const uint32_t thread = CurrentThread();
  return thread != 0 ? uint32_t(Thread(thread).recipient) : 0;
}

uint32_t ThreadIntCount() { return Counts().ints; }
uint32_t ThreadObjectCount() { return Counts().objects; }

bool ResultListStore(ResultList list, uint32_t index, uint32_t word) {
  const uint32_t board = Board();
  if (board == 0) return false;
  MessageBoard& b = core::GuestRef<MessageBoard>(board);
  switch (list) {
    case ResultList::kWords:
      if (index >= script::kResultWordCapacity) return false;
      b.gate_values.ints[index] = word;
      // The count follows the last store, not the highest index: storing element 0 after element 4
      // takes it from 5 back to 1. Fill a list in ascending order.
      b.gate_counts.ints = uint8_t(index + 1);
      return true;
    case ResultList::kFloats:
      if (index >= script::kResultFloatCapacity) return false;
      // The word carries the float's bit pattern, so it is reinterpreted, not converted.
      b.gate_values.floats[index] = std::bit_cast<float>(word);
      b.gate_counts.floats = uint8_t(index + 1);
      return true;
    case ResultList::kObjects:
      if (index >= script::kResultObjectCapacity) return false;
      b.gate_values.objects[index] = word;
      b.gate_counts.objects = uint8_t(index + 1);
      return true;
  }
  return false;
}

bool ResultPointStore(uint32_t index, const math::Vec3f& point) {
  const uint32_t board = Board();
  if (board == 0 || index >= script::kResultPointCapacity) return false;
  MessageBoard& b = core::GuestRef<MessageBoard>(board);
  b.gate_values.vectors[index][0] = point.x;
  b.gate_values.vectors[index][1] = point.y;
  b.gate_values.vectors[index][2] = point.z;
  b.gate_counts.vectors = uint8_t(index + 1);
  return true;
}

}  // namespace tarn::natives
