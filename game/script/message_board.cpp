/*
 * Keeps a board of messages for game objects and runs a script state on the recipient for each one
 * that is due. Arguments are first staged on the board; MessagePost then copies them into a run of
 * pool words, tracked by a bitmap, and clears the staged counts. MessagesDeliver walks from the
 * newest message to the oldest and drops those whose repeats or lifetime run out. A delivered
 * state can itself post or remove messages, so the walk follows the board's current index, which
 * MessageRemoveAt adjusts.
 */
#include "game/script/message_board.h"

#include <algorithm>
#include <bit>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/objects/game_object.h"
#include "game/script/channel_table.h"
#include "game/script/component_set.h"
#include "game/script/contact_sends.h"
#include "game/script/native_bindings.h"
#include "game/script/script_runner.h"
#include "game/script/script_vm.h"
#include "orvix/console/memory_routines.h"

namespace tarn::script {

bridge::PlacedGuestGlobal<be<uint32_t>> g_message_board{"script.message_board"};

namespace {

using core::GuestRef;

constexpr uint32_t kMessagesOffset = offsetof(MessageBoard, messages);
constexpr uint32_t kPoolOffset = offsetof(MessageBoard, pool);

MessageBoard& Board(uint32_t board) { return GuestRef<MessageBoard>(board); }

uint32_t MessageAddress(uint32_t board, int32_t index) {
  return board + kMessagesOffset + uint32_t(index) * uint32_t(sizeof(MessageRecord));
}
uint32_t NullMessageAddress(uint32_t board) { return board + uint32_t(offsetof(MessageBoard, null_message)); }

// The index of the current message moves with it; natives read the message through the pointer.
void SetCurrent(uint32_t board, int32_t index) {
  MessageBoard& b = Board(board);
  b.current_message_index = index;
  // Without a message the pointer leads to the null message and not to 0, so a read through it
  // still finds a record.
  b.current_message = index >= 0 ? MessageAddress(board, index) : NullMessageAddress(board);
}

// One bit stands for one pool word, lowest bit first: word 37 is bit 5 of pool_bits[1].
bool PoolBit(const MessageBoard& b, uint32_t i) { return (b.pool_bits[i / 32] >> (i % 32)) & 1; }
void SetPoolBits(MessageBoard& b, uint32_t start, uint32_t n, bool used) {
  for (uint32_t i = start; i < start + n; ++i) {
    const uint32_t bit = 1u << (i % 32);
    b.pool_bits[i / 32] = used ? (b.pool_bits[i / 32] | bit) : (b.pool_bits[i / 32] & ~bit);
  }
}

// The number of leading arguments to keep: up to the last one that is present.
template <typename T, typename Absent>
uint8_t StagedLength(const T (&rest)[kStagedScalars - 1], Absent absent) {
  // Gaps before a present argument are kept, so that positions do not shift. For the ints -1, 7,
  // -1, -1, -1 the 7 sets k to 2 and the result is 3, counting the first argument, which is not in
  // rest. The result is at least 1.
  uint8_t k = 0;
  for (uint8_t i = 0; i < kStagedScalars - 1; ++i) {
    if (!absent(rest[i])) k = uint8_t(i + 1);
  }
  return uint8_t(k + 1);
}

// The first of count free pool words: from the top while the pool has room there, else the
// lowest run of free words below the top; -1 when neither holds them.
int32_t PoolClaim(uint32_t board, uint32_t count) {
  MessageBoard& b = Board(board);
  const uint32_t top = std::min<uint32_t>(b.pool_top, kMessagePoolWords);
  if (count > kMessagePoolWords) return -1;
  uint32_t start = 0;
  // A request for 0 words succeeds here, giving the top as its start and marking nothing.
  if (top + count <= kMessagePoolWords) {
    start = top;
    b.pool_top = top + count;
  } else {
    uint32_t run = 0;
    uint32_t i = 0;
    // run is the length of the free stretch that ends at word i. With words 0 and 1 used and 2 to
    // 4 free, a count of 3 leaves the loop at i = 5, so the start is 5 - 3 = 2.
    for (; i < top && run < count; ++i) run = PoolBit(b, i) ? 0 : run + 1;
    if (run < count) return -1;
    start = i - count;
  }
  SetPoolBits(b, start, count, true);
  return int32_t(start);
}

// No object reads as no flags set, so it is neither marked nor active in the tests of DeliverStep.
uint8_t ObjectListFlags(uint32_t object) { return object != 0 ? GuestRef<objects::GameObject>(object).flags8 : 0; }

// The limits of the staged and posted counts, whatever a broken record holds.
MessageCounts Bounded(MessageCounts c) {
  return {std::min<uint8_t>(c.ints, kStagedScalars), std::min<uint8_t>(c.floats, kStagedScalars),
          std::min<uint8_t>(c.objects, kStagedScalars), std::min<uint8_t>(c.vectors, kStagedVectorCount)};
}

// Runs the message's state on its recipient's entry as a tick-mode run; leaves the entry's bytes
// as they were, unless a native asked for a state to stay. False when nothing ran: the message is
// only aged then, its repetitions are not counted.
bool Deliver(uint32_t board, const MessageRecord& m) {
  const uint32_t recipient = m.recipient;
  const uint32_t set = objects::GameObjectComponentSet(recipient);
  if (set == 0) return false;
  ComponentSet& s = GuestRef<ComponentSet>(set);
  if (s.group >= kMessageGroupLimit) return false;
  // MessagePost stores the entry index unchecked, so it is compared here with the recipient's
  // present set before an entry address is formed from it.
  if (m.entry_index >= s.entry_count) {
    ORVIX_LOG_ERROR(ScriptLog(), "message {} names entry {} of set {:08X}, which has {}; not delivered",
                    int32_t(m.message_id), m.entry_index, set, s.entry_count);
    return false;
  }
  const uint32_t vm = *kGameSingleton;
  if (vm == 0) return false;
  const uint32_t entry_address = set + ComponentSetBytes(m.entry_index);
  ComponentEntry& e = GuestRef<ComponentEntry>(entry_address);
  // Cleared before the run, so that the test afterwards sees only a request made during it.
  Board(board).state_request = kNoStateRequest;
  Board(board).state_on_entry = e.state;
  ScriptVm& v = GuestRef<ScriptVm>(vm);
  v.target_object = v.self_object = recipient;
  v.target_set = v.self_set = set;
  // Has to be copied before the writes below, which replace the entry's own state and wait with
  // the message's.
  const ComponentEntry kept = e;
  e.state = m.run_state;
  e.entry_word = kEntryNotWaiting;
  e.slot_byte = uint8_t(e.slot_byte | EntrySlotByte::kNoSlot);
  v.thread_index = m.entry_index;
  v.pc = ScriptRun(vm, 0, 1);
  // Undoes whatever the run wrote to the entry, its state included. A requested state is therefore
  // set after this line, or it would be lost.
  e = kept;
  if (const uint8_t request = Board(board).state_request; request != kNoStateRequest) {
    // The entry was waiting before the message came; changing its state ends that wait.
    if (e.entry_word != kEntryNotWaiting) {
      e.entry_word = kEntryNotWaiting;
      e.slot_byte = uint8_t(e.slot_byte | EntrySlotByte::kNoSlot);
    }
    e.state = request;
  }
  return true;
}

// Ages the current message; true when it ran out (and is removed).
bool Age(uint32_t board, int32_t index, float dt) {
  MessageRecord& m = Board(board).messages[index];
  // A lifetime that starts at or below the limit does not run down, so such a message stays until
  // something else removes it. The negated comparison puts a NaN lifetime in the same group.
  if (!(float(m.lifetime) > kMessageLifetimeLimit)) return false;
  m.lifetime = float(m.lifetime) - dt;
  if (float(m.lifetime) > kMessageLifetimeLimit) return false;
  MessageRemoveAt(board, index);
  return true;
}

// One step of the delivery pass over the message at index.
void DeliverStep(uint32_t board, int32_t index, float dt) {
  if (uint32_t(index) >= std::min<uint32_t>(Board(board).message_count, kMessageCapacity)) return;
  MessageRecord& m = Board(board).messages[index];
  // Comes before the delay and the gate, so a message to a marked recipient is dropped at once and
  // not when it falls due.
  if ((m.delivery_flags & MessageDelivery::kKeepWhenDropped) == 0 &&
      (ObjectListFlags(m.recipient) & objects::ObjectFlagBits::kMarked) != 0) {
    MessageRemoveAt(board, index);
    return;
  }
  // The delay counts passes while the lifetime runs in time. A delay of 3 skips three passes and
  // the message is due on the fourth, unless its lifetime ends first.
  if (m.delay_frames != 0) {
    m.delay_frames = uint16_t(m.delay_frames - 1);
    Age(board, index, dt);
    return;
  }
  if ((m.delivery_flags & MessageDelivery::kEvenInactive) == 0 &&
      (ObjectListFlags(m.recipient) & kObjectActive) == 0) {
    Age(board, index, dt);
    return;
  }
  MessageBoard& b = Board(board);
  // Drops the counts left by an earlier message's gate, even when this kind has no gate of its
  // own.
  b.gate_counts = {};
  const int32_t kind = m.kind;
  // A kind outside the range has no gate, and 0 here means the message goes ahead.
  const uint32_t gate = kind >= 0 && uint32_t(kind) < kMessageKinds ? uint32_t(b.gate_routines[kind]) : 0;
  // Only the low byte of the gate's answer counts: 0x100 is a refusal.
  if (gate != 0 && uint8_t(bridge::GuestInvoke<uint32_t>(gate)) == 0) {
    Age(board, index, dt);
    return;
  }
  // Kept by value, because a removal during the run shifts the array and m may then refer to
  // another message.
  const int32_t id = m.message_id;
  if (!Deliver(board, m)) {
    Age(board, index, dt);
    return;
  }
  // The delivered state may have posted and removed messages: the pass goes on with whichever
  // record the current index now names.
  MessageBoard& after = Board(board);
  const int32_t now = after.current_message_index;
  // A different id means the delivered message is gone; its neighbour must not lose a repetition
  // or lifetime in its place.
  if (now < 0 || uint32_t(now) >= after.message_count || int32_t(after.messages[now].message_id) != id) return;
  MessageRecord& still = after.messages[now];
  // A count of 1 is removed after this delivery and a count of 3 after the third. Zero and
  // negative counts are left alone, so those messages repeat until their lifetime or something
  // else ends them.
  if (still.repeat_count >= 1) {
    still.repeat_count = int16_t(still.repeat_count - 1);
    if (still.repeat_count == 0) {
      MessageRemoveAt(board, now);
      return;
    }
  }
  Age(board, now, dt);
}

}  // namespace

uint32_t MessageBoardCreate() {
  const uint32_t board = core::NewLocked(sizeof(MessageBoard));
  if (board == 0) {
    ORVIX_LOG_ERROR(ScriptLog(), "MessageBoardCreate: no {} bytes for the message board", sizeof(MessageBoard));
    return 0;
  }
  // MessageBoardInit sets only some of the fields; the message records and pool words get their
  // zeros here.
  orvix::console::GuestMemset(board, 0, sizeof(MessageBoard));
  MessageBoardInit(board);
  return board;
}

void MessageBoardInit(uint32_t board) {
  MessageBoard& b = Board(board);
  b.staged = {};
  b.message_count = 0;
  b.next_message_id = 1;
  SetCurrent(board, -1);
  orvix::console::GuestMemset(NullMessageAddress(board), 0, sizeof(MessageRecord) + 2);
  MessageRecord& null = b.null_message;
  null.kind = -1;
  null.recipient = 0;
  null.repeat_count = int16_t(-1);
  null.lifetime = kMessageAbsentFloat;
  null.message_id = -1;
  std::fill(std::begin(b.pool_bits), std::end(b.pool_bits), 0u);
  b.pool_top = 0;
  std::fill(std::begin(b.gate_routines), std::end(b.gate_routines), 0u);
  // Runs after the array was cleared, so kinds without a binding keep 0, which DeliverStep takes
  // as no gate.
  for (const NativeBinding& gate : MessageGateBindings()) {
    if (gate.id >= kMessageKinds) {
      ORVIX_LOG_ERROR(ScriptLog(), "message gate of kind {} lies past the {} kinds; not bound", gate.id, kMessageKinds);
      continue;
    }
    b.gate_routines[gate.id] = gate.routine();
  }
}

// Empties the messages and the pool but leaves the gates, the staged arguments and
// next_message_id, so ids carry on from where they were. If a delivered state causes the reset,
// the index of -1 ends the running pass.
void MessageBoardReset(uint32_t board) {
  MessageBoard& b = Board(board);
  std::fill(std::begin(b.pool_bits), std::end(b.pool_bits), 0u);
  b.pool_top = 0;
  b.message_count = 0;
  b.current_message_index = -1;
}

// The first value is staged even when it is -1; the others count up to the last one that is not. A
// later call before the post replaces the earlier values.
void MessageSetInts(int32_t a0, int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5) {
  MessageBoard& b = Board(*g_message_board);
  const int32_t rest[] = {a1, a2, a3, a4, a5};
  const uint8_t n = StagedLength(rest, [](int32_t a) { return a == -1; });
  b.staged_ints[0] = a0;
  for (uint8_t i = 1; i < n; ++i) b.staged_ints[i] = rest[i - 1];
  b.staged.ints = n;
}
TARN_GUEST_FUNCTION(MessageSetInts);

void MessageSetFloats(float a0, float a1, float a2, float a3, float a4, float a5) {
  MessageBoard& b = Board(*g_message_board);
  const float rest[] = {a1, a2, a3, a4, a5};
  const uint8_t n = StagedLength(rest, [](float a) { return a == kMessageAbsentFloat; });
  b.staged_floats[0] = a0;
  for (uint8_t i = 1; i < n; ++i) b.staged_floats[i] = rest[i - 1];
  b.staged.floats = n;
}
TARN_GUEST_FUNCTION(MessageSetFloats);

// Here 0 marks an absent argument, so a zero before a present object is staged as a gap and keeps
// the later positions.
void MessageSetObjects(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5) {
  MessageBoard& b = Board(*g_message_board);
  const uint32_t rest[] = {a1, a2, a3, a4, a5};
  const uint8_t n = StagedLength(rest, [](uint32_t a) { return a == 0; });
  b.staged_objects[0] = a0;
  for (uint8_t i = 1; i < n; ++i) b.staged_objects[i] = rest[i - 1];
  b.staged.objects = n;
}
TARN_GUEST_FUNCTION(MessageSetObjects);

void MessageSetVectors(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3) {
  const uint32_t board = *g_message_board;
  const uint32_t given[kStagedVectorCount] = {p0, p1, p2, p3};
  // Starts at 1, so a call with four zero addresses still stages one vector of zeros.
  uint8_t n = 1;
  for (uint8_t i = 1; i < kStagedVectorCount; ++i) {
    if (given[i] != 0) n = uint8_t(i + 1);
  }
  for (uint8_t i = 0; i < n; ++i) {
    // An absent vector before a present one is staged as zeros, not read from address 0.
    for (uint32_t c = 0; c < kVectorWords; ++c) {
      Board(board).staged_vectors[i][c] = given[i] != 0 ? float(GuestRef<be<float>>(given[i] + 4 * c)) : 0.0f;
    }
  }
  Board(board).staged.vectors = n;
}
TARN_GUEST_FUNCTION(MessageSetVectors);

int32_t MessagePost(uint32_t recipient, uint8_t entry, uint8_t state, int32_t kind, int16_t repeat, uint8_t flags,
                    float lifetime) {
  const uint32_t board = *g_message_board;
  if (Board(board).message_count >= kMessageCapacity) {
    ORVIX_LOG_WARN(ScriptLog(), "message board holds {} messages; the post to {:08X} is refused", kMessageCapacity,
                      recipient);
    return -1;
  }
  const MessageCounts counts = Bounded(Board(board).staged);
  // Claimed before the record is written, so a refused post leaves the message count and the
  // staged arguments as they were.
  const int32_t claimed = PoolClaim(board, counts.Words());
  if (claimed < 0) {
    ORVIX_LOG_WARN(ScriptLog(), "message pool has no run of {} words; the post to {:08X} is refused",
                      counts.Words(), recipient);
    return -1;
  }
  MessageBoard& b = Board(board);
  const uint16_t start = uint16_t(claimed);
  // New messages go to the end, above the index a running delivery pass has reached, so that pass
  // does not visit them.
  MessageRecord& m = b.messages[b.message_count];
  b.message_count = b.message_count + 1;
  m.lifetime = lifetime;
  m.kind = kind;
  m.recipient = recipient;
  m.entry_index = entry;
  m.run_state = state;
  m.repeat_count = repeat;
  m.delay_frames = 0;
  m.param_start = start;
  m.counts = counts;
  m.extra_start = 0;
  m.extra_count = 0;
  m.delivery_flags = flags;
  m.message_id = b.next_message_id;
  b.next_message_id = b.next_message_id + 1;
  // The order is ints, floats, objects, vectors. GcMarkMessageBoard finds the objects by skipping
  // the first two groups, so a change of order has to be made there too.
  uint32_t w = start;
  for (uint32_t i = 0; i < counts.ints; ++i) b.pool[w++] = uint32_t(int32_t(b.staged_ints[i]));
  for (uint32_t i = 0; i < counts.floats; ++i) b.pool[w++] = std::bit_cast<uint32_t>(float(b.staged_floats[i]));
  for (uint32_t i = 0; i < counts.objects; ++i) b.pool[w++] = uint32_t(b.staged_objects[i]);
  for (uint32_t i = 0; i < counts.vectors; ++i) {
    for (uint32_t c = 0; c < kVectorWords; ++c) b.pool[w++] = std::bit_cast<uint32_t>(float(b.staged_vectors[i][c]));
  }
  // Without this, the next post would carry these arguments again.
  b.staged = {};
  return m.message_id;
}
TARN_GUEST_FUNCTION(MessagePost);

void MessageRemoveAt(uint32_t board, int32_t index) {
  MessageBoard& b = Board(board);
  const uint32_t count = b.message_count;
  if (index < 0 || uint32_t(index) >= std::min<uint32_t>(count, kMessageCapacity)) {
    ORVIX_LOG_ERROR(ScriptLog(), "MessageRemoveAt: no message {} among {}", index, count);
    return;
  }
  const MessageRecord& m = b.messages[index];
  // The words are given back before the move below overwrites the record that names them. The
  // counts are bounded as in MessagePost, so the same run is freed that was claimed.
  if (const uint32_t total = Bounded(m.counts).Words(); total != 0) MessageWordsFree(board, m.param_start, total);
  if (m.extra_count != 0) MessageWordsFree(board, m.extra_start, m.extra_count);
  // The current message slides down with the array: with current 4, removing 2 makes it 3.
  // Removing the current message itself leaves the index, which then names the record that
  // followed it.
  if (index < b.current_message_index) SetCurrent(board, b.current_message_index - 1);
  b.message_count = count - 1;
  if (count - 1 == 0) {
    b.current_message = NullMessageAddress(board);
    return;
  }
  // Closes the gap and keeps the order of posting. Source and target overlap, hence a memmove;
  // removing index 2 of 5 moves 5 - 1 - 2 = 2 records.
  orvix::console::GuestMemmove(MessageAddress(board, index), MessageAddress(board, index + 1),
                               (count - 1 - uint32_t(index)) * uint32_t(sizeof(MessageRecord)));
}
TARN_GUEST_FUNCTION(MessageRemoveAt);

// Gives the address of the words, or 0 when no run is free. MessageWordsFree takes the start index
// and not the address, so a caller that passes 0 for start_out has to work it out itself.
uint32_t MessageWordsAlloc(uint32_t board, uint32_t count, uint32_t start_out) {
  const int32_t start = PoolClaim(board, count);
  if (start < 0) return 0;
  if (start_out != 0) GuestRef<be<uint16_t>>(start_out) = uint16_t(start);
  return board + kPoolOffset + 4 * uint32_t(start);
}
TARN_GUEST_FUNCTION(MessageWordsAlloc);

void MessageWordsFree(uint32_t board, uint16_t start, uint32_t count) {
  MessageBoard& b = Board(board);
  // count is tested first, so that the subtraction cannot wrap below zero.
  if (count > kMessagePoolWords || start > kMessagePoolWords - count) {
    ORVIX_LOG_ERROR(ScriptLog(), "MessageWordsFree: words {} to {} lie past the pool of {}", start,
                    uint32_t(start) + count, kMessagePoolWords);
    return;
  }
  SetPoolBits(b, start, count, false);
  // A run freed below the top leaves a hole, which PoolClaim searches for once the top has no
  // room.
  if (start + count != b.pool_top) return;
  // Lowers the top past words freed earlier as well. With 0 to 3 used, 4 to 7 already free and 8
  // to 9 freed now, it falls from 10 to 4.
  uint32_t top = start;
  while (top > 0 && !PoolBit(b, top - 1)) --top;
  b.pool_top = top;
}
TARN_GUEST_FUNCTION(MessageWordsFree);

void MessagesDeliver() {
  const uint32_t board = *g_message_board;
  const uint32_t vm = *kGameSingleton;
  if (board == 0) return;
  const float dt = float(core::ClampedFrameStep());
  const uint32_t count = std::min<uint32_t>(Board(board).message_count, kMessageCapacity);
  SetCurrent(board, int32_t(count) - 1);
  // The flag covers both the message pass and the contact visit, and is cleared after the two.
  if (vm != 0) GuestRef<ScriptVm>(vm).hook_flags |= kHookDeliveryFlag;
  while (Board(board).current_message_index >= 0) {
    DeliverStep(board, Board(board).current_message_index, dt);
    // Steps down from the index the board holds now, not from a saved one, since removals during
    // the step may have lowered it.
    SetCurrent(board, Board(board).current_message_index - 1);
  }
  Board(board).current_message = NullMessageAddress(board);
  ContactSendsVisitWorld();
  if (vm != 0) GuestRef<ScriptVm>(vm).hook_flags &= uint8_t(~kHookDeliveryFlag);
}
TARN_GUEST_FUNCTION(MessagesDeliver);

void GcMarkMessageBoard(uint32_t board) {
  if (board < core::kGcPlainNumberLimit || !core::GcVisitObject(board)) return;
  MessageBoard& b = Board(board);
  const MessageCounts staged = Bounded(b.staged);
  // Arguments staged but not yet posted are in no message, so they need a walk of their own.
  for (uint32_t i = 0; i < staged.objects; ++i) core::GcRelocateField(b.staged_objects[i]);
  const uint32_t gate_objects = std::min<uint32_t>(b.gate_counts.objects, kResultObjectCapacity);
  for (uint32_t i = 0; i < gate_objects; ++i) core::GcRelocateField(b.gate_values.objects[i]);
  const uint32_t count = std::min<uint32_t>(b.message_count, kMessageCapacity);
  for (uint32_t k = 0; k < count; ++k) {
    MessageRecord& m = b.messages[k];
    core::GcRelocateField(m.recipient);
    const MessageCounts c = Bounded(m.counts);
    // With param_start 10, two ints and one float, the objects begin at word 13. The second bound
    // of the loop keeps a damaged start or count inside the pool.
    const uint32_t first = uint32_t(m.param_start) + c.ints + c.floats;
    for (uint32_t i = first; i < first + c.objects && i < kMessagePoolWords; ++i) core::GcRelocateField(b.pool[i]);
  }
  core::GcRelocateField(b.null_message.recipient);
  // This pointer leads to a record inside the board, not to the board's start.
  core::GcRelocateField(b.current_message, 1);
}
TARN_GUEST_FUNCTION(GcMarkMessageBoard);

}  // namespace tarn::script
