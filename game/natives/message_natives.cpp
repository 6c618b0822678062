/*
 * Lets a script write, send, read and cancel messages on the board that g_message_board names.
 * Sending takes two steps: the setters stage argument lists, then NativePostMessage queues a
 * message for the current object. Reading goes from the current record through its counts and
 * param_start to words in the board's shared pool, which ArgumentWord locates and bounds. The list
 * readers use the board's gate values instead and need no current message.
 */
#include "game/natives/message_natives.h"

#include <algorithm>
#include <bit>
#include <iterator>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/objects/game_object.h"
#include "game/script/component_set.h"
#include "game/script/message_board.h"
#include "game/script/script_vm.h"

namespace tarn::natives {

namespace {

using core::GuestRef;
using script::MessageBoard;
using script::MessageCounts;
using script::MessageRecord;

// The markers for absent values double as the answers of readers that fail, so a script cannot
// tell a missing int from a stored -1, nor a missing reference from a stored 0.
constexpr int32_t kNoInt = -1;
constexpr uint32_t kNoRef = 0;
constexpr int32_t kNotPosted = -1;
constexpr uint32_t kNoMessageId = 0xFFFFFFFF;
// Bounds the shift on entry_mask; entries from 16 up are not looked at, even when entry_count is
// larger.
constexpr uint32_t kEntryMaskBits = 16;

MessageBoard* Board() {
  const uint32_t board = *script::g_message_board;
  return board != 0 ? &GuestRef<MessageBoard>(board) : nullptr;
}

// A vector the board may read: null stands for none, and so does an address it cannot read.
uint32_t ReadableVector(uint32_t address) {
  return GuestReadable(address, sizeof(math::Vec3)) ? address : 0;
}

void StageVectors(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  if (Board() == nullptr) return;
  script::MessageSetVectors(ReadableVector(a), ReadableVector(b), ReadableVector(c), ReadableVector(d));
}

// The message being delivered: the board's current one when it points at a record of the board,
// else none.
const MessageRecord* CurrentMessage(const MessageBoard& b) {
  const uint32_t board = *script::g_message_board;
  const uint32_t m = b.current_message;
  const uint32_t first = board + uint32_t(offsetof(MessageBoard, messages));
  const uint32_t null = board + uint32_t(offsetof(MessageBoard, null_message));
  // The null record is a field of its own and not a slot of messages, so it is accepted before the
  // slot tests below.
  if (m == null) return &b.null_message;
  // The comparison comes first because m - first is unsigned and would wrap to a huge value. The
  // remainder then rejects an address that points into the middle of a record.
  if (m < first || (m - first) % sizeof(MessageRecord) != 0) return nullptr;
  if ((m - first) / sizeof(MessageRecord) >= script::kMessageCapacity) return nullptr;
  return &GuestRef<MessageRecord>(m);
}

// The first pool word of argument i of one kind of the current message (width words each, after
// the kinds before it); false when i is negative, not below the kind's count, or past the pool.
bool ArgumentWord(int32_t i, uint8_t MessageCounts::*kind, uint32_t width, uint32_t* word) {
  const MessageBoard* b = Board();
  if (b == nullptr || i < 0) return false;
  const MessageRecord* m = CurrentMessage(*b);
  if (m == nullptr) return false;
  const script::MessageCounts c = m->counts;
  if (uint32_t(i) >= c.*kind) return false;
  // A message's arguments lie in the pool as ints, floats, objects, then vectors, and skip adds up
  // the kinds that come earlier. With 2 ints, 1 float, 3 objects and param_start 10, vector 1 of
  // width 3 starts at 10 + 6 + 3 = 19.
  uint32_t skip = 0;
  if (kind != &script::MessageCounts::ints) skip += c.ints;
  if (kind == &script::MessageCounts::objects || kind == &script::MessageCounts::vectors) skip += c.floats;
  if (kind == &script::MessageCounts::vectors) skip += c.objects;
  const uint32_t first = uint32_t(m->param_start) + skip + width * uint32_t(i);
  // The whole argument must fit, not just its first word: a vector of width 3 that starts two
  // words before the pool's end is refused.
  if (first + width > script::kMessagePoolWords) return false;
  *word = first;
  return true;
}
void StoreVec(uint32_t out, const float (&v)[3]) {
  if (!GuestWritable(out, sizeof(math::Vec3))) return;
  math::Vec3& o = VecAt(out);
  o.x = v[0];
  o.y = v[1];
  o.z = v[2];
}

// The thread of the current object's set that runs the VM's running component: the first
// present entry whose component is it; the entry count when none is.
uint8_t SenderEntry(const script::ComponentSet& s, uint32_t component) {
  for (uint32_t n = 0; n < s.entry_count && n < kEntryMaskBits; ++n) {
    if (((s.entry_mask >> n) & 1) == 0) continue;
    // The entry's component is an index from guest memory, so it is bounded before it picks a
    // descriptor. Comparing descriptors rather than indexes makes two slots with the same
    // descriptor count as the same component.
    const uint8_t c = s.entries[n].component;
    if (c < script::kMaxComponents && s.descriptors[c] == component) return uint8_t(n);
  }
  return s.entry_count;
}

}  // namespace

// The board's setter takes six values, so unused places are filled with the marker. A -1 from the
// script looks the same as an unused place.
void NativeSetMessageInts2(int32_t a, int32_t b) {
  if (Board() != nullptr) script::MessageSetInts(a, b, kNoInt, kNoInt, kNoInt, kNoInt);
}
TARN_GUEST_FUNCTION(NativeSetMessageInts2, 82103C50);

void NativeSetMessageInts4(int32_t a, int32_t b, int32_t c, int32_t d) {
  if (Board() != nullptr) script::MessageSetInts(a, b, c, d, kNoInt, kNoInt);
}
TARN_GUEST_FUNCTION(NativeSetMessageInts4, 82103C80);

void NativeSetMessageInts6(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) {
  if (Board() != nullptr) script::MessageSetInts(a, b, c, d, e, f);
}
TARN_GUEST_FUNCTION(NativeSetMessageInts6, 82103CF8);

void NativeSetMessageFloats2(float a, float b) {
  constexpr float kNo = script::kMessageAbsentFloat;
  if (Board() != nullptr) script::MessageSetFloats(a, b, kNo, kNo, kNo, kNo);
}
TARN_GUEST_FUNCTION(NativeSetMessageFloats2, 82103D20);

void NativeSetMessageFloats4(float a, float b, float c, float d) {
  constexpr float kNo = script::kMessageAbsentFloat;
  if (Board() != nullptr) script::MessageSetFloats(a, b, c, d, kNo, kNo);
}
TARN_GUEST_FUNCTION(NativeSetMessageFloats4, 82103D40);

void NativeSetMessageFloats6(float a, float b, float c, float d, float e, float f) {
  if (Board() != nullptr) script::MessageSetFloats(a, b, c, d, e, f);
}
TARN_GUEST_FUNCTION(NativeSetMessageFloats6, 82103D58);

void NativeSetMessageRefs2(uint32_t a, uint32_t b) {
  if (Board() != nullptr) script::MessageSetObjects(a, b, kNoRef, kNoRef, kNoRef, kNoRef);
}
TARN_GUEST_FUNCTION(NativeSetMessageRefs2, 82103D68);

void NativeSetMessageRefs4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  if (Board() != nullptr) script::MessageSetObjects(a, b, c, d, kNoRef, kNoRef);
}
TARN_GUEST_FUNCTION(NativeSetMessageRefs4, 82103D98);

void NativeSetMessageRefs6(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f) {
  if (Board() != nullptr) script::MessageSetObjects(a, b, c, d, e, f);
}
TARN_GUEST_FUNCTION(NativeSetMessageRefs6, 82103E10);

void NativeSetMessageVector1(uint32_t a) { StageVectors(a, 0, 0, 0); }
TARN_GUEST_FUNCTION(NativeSetMessageVector1, 82103E38);

void NativeSetMessageVectors2(uint32_t a, uint32_t b) { StageVectors(a, b, 0, 0); }
TARN_GUEST_FUNCTION(NativeSetMessageVectors2, 82103E68);

void NativeSetMessageVectors3(uint32_t a, uint32_t b, uint32_t c) { StageVectors(a, b, c, 0); }
TARN_GUEST_FUNCTION(NativeSetMessageVectors3, 82103EE8);

void NativeSetMessageVectors4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { StageVectors(a, b, c, d); }
TARN_GUEST_FUNCTION(NativeSetMessageVectors4, 82103F08);

// Finds the sender in two lookups: the VM's target_descriptor gives a component index in the
// object's set, and that component's descriptor gives the entry that runs it. Nothing is staged
// here, so the setters for this message must be called before it.
int32_t NativePostMessage(uint8_t kind, int32_t value, float timer, int32_t word, uint8_t extra) {
  const uint32_t vm = *script::kGameSingleton;
  if (Board() == nullptr || vm == 0) return kNotPosted;
  const uint32_t object = CurrentObject();
  const uint32_t set = objects::GameObjectComponentSet(object);
  if (set == 0) return kNotPosted;
  const script::ComponentSet& s = GuestRef<script::ComponentSet>(set);
  const uint8_t component = script::ByteListIndexOf(set, GuestRef<script::ScriptVm>(vm).target_descriptor);
  // A component the object does not have would name an id past the set's: nothing is posted.
  if (component >= script::kMaxComponents) return kNotPosted;
  const uint8_t entry = SenderEntry(s, s.descriptors[component]);
  // word keeps only its low 16 bits, read as signed: 40000 becomes -25536 and 70000 becomes 4464.
  return script::MessagePost(object, entry, kind, value, int16_t(uint16_t(word)), extra, timer);
}
TARN_GUEST_FUNCTION_POSITIONAL(NativePostMessage, 82103B68);  // word and extra stand in positions 3 and 4

uint32_t NativeGetMessageId() {
  const MessageBoard* b = Board();
  const MessageRecord* m = b != nullptr ? CurrentMessage(*b) : nullptr;
  // Widened as signed before the last cast, so an id of -1 comes out as 0xFFFFFFFF, the same
  // answer as for no message.
  return m != nullptr ? uint32_t(int32_t(m->message_id)) : kNoMessageId;
}
TARN_GUEST_FUNCTION(NativeGetMessageId, 82103F28);

uint32_t NativeGetMessageValue() {
  const MessageBoard* b = Board();
  const MessageRecord* m = b != nullptr ? CurrentMessage(*b) : nullptr;
  return m != nullptr ? uint32_t(int32_t(m->kind)) : 0;
}
TARN_GUEST_FUNCTION(NativeGetMessageValue, 82103F40);

int32_t NativeGetMessageInt(int32_t i) {
  uint32_t w = 0;
  if (!ArgumentWord(i, &MessageCounts::ints, 1, &w)) return kNoInt;
  // Board() needs no second null test, since ArgumentWord succeeds only when there is a board.
  return int32_t(uint32_t(Board()->pool[w]));
}
TARN_GUEST_FUNCTION(NativeGetMessageInt, 82103F58);

float NativeGetMessageFloat(int32_t i) {
  uint32_t w = 0;
  if (!ArgumentWord(i, &MessageCounts::floats, 1, &w)) return script::kMessageAbsentFloat;
  // The pool holds floats as raw words, so the bits are reinterpreted: 0x3F800000 becomes 1.0,
  // where a numeric conversion would give 1065353216.
  return std::bit_cast<float>(uint32_t(Board()->pool[w]));
}
TARN_GUEST_FUNCTION(NativeGetMessageFloat, 82103F90);

uint32_t NativeGetMessageRef(int32_t i) {
  uint32_t w = 0;
  if (!ArgumentWord(i, &MessageCounts::objects, 1, &w)) return kNoRef;
  return Board()->pool[w];
}
TARN_GUEST_FUNCTION(NativeGetMessageRef, 82104060);

void NativeGetMessageVector(uint32_t out, int32_t i) {
  // These zeros are stored when the argument is missing, so a writable out does not keep an old
  // vector.
  float v[3] = {kZero, kZero, kZero};
  if (uint32_t w = 0; ArgumentWord(i, &MessageCounts::vectors, script::kVectorWords, &w)) {
    for (uint32_t c = 0; c < 3; ++c) v[c] = std::bit_cast<float>(uint32_t(Board()->pool[w + c]));
  }
  StoreVec(out, v);
}
TARN_GUEST_FUNCTION(NativeGetMessageVector, 82103FD8);

// This count is not cut to the list's capacity, while NativeGetListInt also refuses indexes beyond
// that capacity.
uint32_t NativeGetListIntCount() { return Board() != nullptr ? Board()->gate_counts.ints : 0; }
TARN_GUEST_FUNCTION(NativeGetListIntCount, 821040B0);

uint32_t NativeGetListFloatCount() { return Board() != nullptr ? Board()->gate_counts.floats : 0; }
TARN_GUEST_FUNCTION(NativeGetListFloatCount, 821040C0);

uint32_t NativeGetListRefCount() { return Board() != nullptr ? Board()->gate_counts.objects : 0; }
TARN_GUEST_FUNCTION(NativeGetListRefCount, 821040E0);

uint32_t NativeGetListVectorCount() { return Board() != nullptr ? Board()->gate_counts.vectors : 0; }
TARN_GUEST_FUNCTION(NativeGetListVectorCount, 821040D0);

namespace {

// Whether i is a value of a list whose count is count and whose room is capacity.
bool InList(int32_t i, uint8_t count, uint32_t capacity) {
  // Both limits apply, because the count is a byte from guest memory that may exceed the room.
  // With count 10 and capacity 8, index 7 passes and 8 does not.
  return i >= 0 && uint32_t(i) < count && uint32_t(i) < capacity;
}

}  // namespace

int32_t NativeGetListInt(int32_t i) {
  const MessageBoard* b = Board();
  if (b == nullptr || !InList(i, b->gate_counts.ints, script::kResultWordCapacity)) return kNoInt;
  return int32_t(uint32_t(b->gate_values.ints[i]));
}
TARN_GUEST_FUNCTION(NativeGetListInt, 821040F0);

float NativeGetListFloat(int32_t i) {
  const MessageBoard* b = Board();
  if (b == nullptr || !InList(i, b->gate_counts.floats, script::kResultFloatCapacity)) return script::kMessageAbsentFloat;
  return b->gate_values.floats[i];
}
TARN_GUEST_FUNCTION(NativeGetListFloat, 82104120);

uint32_t NativeGetListRef(int32_t i) {
  const MessageBoard* b = Board();
  if (b == nullptr || !InList(i, b->gate_counts.objects, script::kResultObjectCapacity)) return kNoRef;
  return b->gate_values.objects[i];
}
TARN_GUEST_FUNCTION(NativeGetListRef, 821041B8);

void NativeGetListVector(uint32_t out, int32_t i) {
  float v[3] = {kZero, kZero, kZero};
  const MessageBoard* b = Board();
  if (b != nullptr && InList(i, b->gate_counts.vectors, script::kResultPointCapacity)) {
    for (uint32_t c = 0; c < 3; ++c) v[c] = b->gate_values.vectors[i][c];
  }
  StoreVec(out, v);
}
TARN_GUEST_FUNCTION(NativeGetListVector, 82104150);

uint32_t NativeCancelMessage(int32_t id) {
  const MessageBoard* b = Board();
  if (b == nullptr) return 0;
  // Capped so that a count beyond the array cannot lead the search outside it.
  const uint32_t count = std::min<uint32_t>(b->message_count, script::kMessageCapacity);
  // The queue is in ascending id order: the first record whose id is not below the argument.
  uint32_t lo = 0;
  uint32_t hi = count;
  // Narrows the range from lo up to but not including hi until both meet. With ids 3, 5 and 9, a
  // search for 6 looks at 5, then 9, and stops at slot 2, where 9 is not 6.
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (int32_t(b->messages[mid].message_id) < id) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  // lo equals count when all ids are smaller, and that must be ruled out before messages[lo] is
  // read.
  if (lo == count || int32_t(b->messages[lo].message_id) != id) return 0;
  script::MessageRemoveAt(*script::g_message_board, int32_t(lo));
  return 1;
}
TARN_GUEST_FUNCTION(NativeCancelMessage, 821041E8);

void NativeCancelOwnMessages() {
  const MessageBoard* b = Board();
  if (b == nullptr) return;
  const uint32_t object = CurrentObject();
  for (uint32_t i = 0; i < std::min<uint32_t>(b->message_count, script::kMessageCapacity);) {
    if (b->messages[i].recipient == object) {
      // i stays where it is after a removal, so the slot is tested again in case another message
      // of the object now fills it.
      script::MessageRemoveAt(*script::g_message_board, int32_t(i));
    } else {
      ++i;
    }
  }
}
TARN_GUEST_FUNCTION(NativeCancelOwnMessages, 821042A8);

uint8_t NativeGetHandlerState() { return Board() != nullptr ? Board()->state_on_entry : 0; }
TARN_GUEST_FUNCTION(NativeGetHandlerState, 82104328);

void NativeSetHandlerState(uint8_t state) {
  // Goes to state_request, while NativeGetHandlerState reads state_on_entry, so setting a state
  // here does not by itself change what the getter answers.
  if (MessageBoard* b = Board(); b != nullptr) b->state_request = state;
}
TARN_GUEST_FUNCTION(NativeSetHandlerState, 82104318);

}  // namespace tarn::natives
