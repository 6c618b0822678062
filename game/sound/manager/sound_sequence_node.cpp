// The sequence node (type 2): its entries one after another, each started when the previous one
// has ended, with a loop region played loop count + 1 times (0: until stopped). Every live
// instance is on the sequence list.
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/core/sound_items.h"
#include "game/sound/manager/sound_container_nodes.h"
#include "game/sound/manager/sound_instance_slots.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

// One playing instance. It keeps its own copies of the start arguments because later entries are
// started long after the caller's blocks were passed in.
struct SoundSequenceState {
  be<uint32_t> node;
  be<uint32_t> a;
  be<uint32_t> b;
  be<uint32_t> child_slot;
  be<int32_t> index;
  // Passes of the loop region completed so far; it is counted only when the node's loop count is
  // not 0.
  be<uint32_t> loop_pass;
  be<uint32_t> loop_finished;
  be<uint32_t> playing;
  SoundPlayParams params;
  be<uint32_t> has_vars;
  SoundVariableBlock vars;
  SoundItemSet items;
};
static_assert(offsetof(SoundSequenceState, params) == 32 && offsetof(SoundSequenceState, has_vars) == 1924);
static_assert(offsetof(SoundSequenceState, items) == 2060 && sizeof(SoundSequenceState) == 2100);

bridge::PlacedGuestGlobal<SoundList> g_sound_sequence_list{"sound.sequence_list"};

SoundSequenceNode& Node(uint32_t node) { return GuestRef<SoundSequenceNode>(node); }
SoundSequenceState& State(uint32_t state) { return GuestRef<SoundSequenceState>(state); }
uint32_t Field(uint32_t state, size_t offset) { return state + uint32_t(offset); }
uint32_t ParamsOf(uint32_t state) { return Field(state, offsetof(SoundSequenceState, params)); }
uint32_t VarsOf(uint32_t state) { return Field(state, offsetof(SoundSequenceState, vars)); }
uint32_t ItemsOf(uint32_t state) { return Field(state, offsetof(SoundSequenceState, items)); }

// The two arguments differ when absent: items of 0 leave the earlier copy in place, while vars of
// 0 clear has_vars, so the next entry starts without variables.
void KeepArguments(uint32_t state, uint32_t vars, uint32_t items) {
  SoundSequenceState& s = State(state);
  if (items != 0) SoundEntryAssign(ItemsOf(state), items);
  s.has_vars = vars != 0 ? 1 : 0;
  if (vars != 0) s.vars = GuestRef<SoundVariableBlock>(vars);
}

// Starts the entry at index, which the caller must already have set below the node's count; it is
// not checked here. A failed start clears playing, and the callers then end the whole sequence
// rather than try the following entry.
void StartEntry(uint32_t state) {
  SoundSequenceState& s = State(state);
  const SoundSequenceNode& n = Node(s.node);
  const uint32_t child = GuestRef<be<uint32_t>>(n.table + 4 * uint32_t(int32_t(s.index)));
  const uint32_t slot = SoundNodePlay(child, kSoundNoSlot, ParamsOf(state), s.a, s.b,
                                      s.has_vars != 0 ? VarsOf(state) : 0, ItemsOf(state));
  s.child_slot = slot;
  if (slot == kSoundNoSlot) s.playing = 0;
}

// Off the list (when on it), the item copy emptied, the state freed.
void End(uint32_t state) {
  SoundList& list = *g_sound_sequence_list;
  // A state whose start failed was not appended, so the walk may find nothing. It stops right
  // after the unlink, as the node's next link must not be followed any more.
  for (uint32_t node = list.head; node != 0; node = GuestRef<SoundListNode>(node).next) {
    if (GuestRef<SoundListNode>(node).payload == state) {
      SoundListUnlink(g_sound_sequence_list.address(), node);
      break;
    }
  }
  State(state).items.class_table = g_sound_base_data_class.address();
  SoundMapTableClear(ItemsOf(state) + uint32_t(offsetof(SoundItemSet, table)));
  SoundHeapFree(state);
}

}  // namespace

// Fills the node from a stored record. The loop range is tested before anything is written: with 4
// entries, loop 1..3 is accepted and 1..4 refused. When loop is 0 the bounds are stored unchecked,
// since SoundSequenceAdvance reads them only for a looping node.
uint32_t SoundSequenceBuild(uint32_t record, uint32_t node, const SoundBlob& blob) {
  const SoundContainerRecord& r = GuestRef<SoundContainerRecord>(record);
  const uint32_t loop = r.word[0], loop_start = r.word[1], loop_end = r.word[2];
  // The step after a loop jump starts entry loop start unchecked: both ends lie in the table.
  if (loop != 0 && (loop_start >= r.count || loop_end >= r.count || loop_start > loop_end)) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound node {:08X}: loop {}..{} of {} entries", uint32_t(r.id), loop_start,
                   loop_end, uint32_t(r.count));
    SoundSlotFlagSettle(kSoundBadNodeReport);
    return 0;
  }
  const uint32_t table = SoundContainerTable(blob, r.table, r.count, 4, r.id);
  // An empty sequence still builds, with table 0; SoundSequenceStart is what refuses it.
  if (table == 0 && r.count != 0) return 0;
  SoundSequenceNode& n = Node(node);
  n.h.id = r.id;
  n.h.type = r.type;
  n.h.level = r.level;
  n.aux = r.aux;
  n.loop = loop;
  n.loop_start = loop_start;
  n.loop_end = loop_end;
  n.loop_count = r.word[3];
  n.count = r.count;
  n.table = table;
  for (uint32_t i = 0; i < r.count; ++i) {
    be<uint32_t>& child = GuestRef<be<uint32_t>>(table + 4 * i);
    child = SoundNodeRefResolve(child);
  }
  return 1;
}

uint32_t SoundSequenceStart(uint32_t node, uint32_t params, uint32_t a, uint32_t b, uint32_t vars, uint32_t items) {
  if (Node(node).count == 0) {
    SoundSlotFlagSettle(kSoundEmptyNodeReport);
    return kSoundNoInstance;
  }
  const uint32_t state = SoundHeapAlloc(sizeof(SoundSequenceState));
  if (state == 0) return kSoundNoInstance;
  SoundSequenceState& s = State(state);
  // Clears loop_pass and loop_finished, which nothing else sets at the start, and has to come
  // before the item set's class word and the argument copies.
  s = SoundSequenceState{};
  s.items.class_table = kSoundItemTableClass;
  s.node = node;
  s.a = a;
  s.b = b;
  s.params = GuestRef<SoundPlayParams>(params);
  KeepArguments(state, vars, items);
  s.playing = 1;
  s.index = 0;
  StartEntry(state);
  // The state is appended only if its first entry started. Either failure stops the slot and frees
  // the state, so a returned state is both playing and listed.
  if (s.playing == 0 || SoundListAppendB(g_sound_sequence_list.address(), state) == 0) {
    SoundSlotStop(s.child_slot);
    End(state);
    return kSoundNoInstance;
  }
  return state;
}

// Moves on to the next entry. With 4 entries, loop 1..2 and loop count 1 the order is 0, 1, 2, 1,
// 2, 3: the first time index reaches 3 loop_pass becomes 1 and index returns to 1, the second time
// it becomes 2, equal to loop count + 1, and entry 3 starts. A loop count of 0 keeps loop_pass at
// 0, which never equals 1, so the region repeats.
void SoundSequenceAdvance(uint32_t state) {
  SoundSequenceState& s = State(state);
  const SoundSequenceNode& n = Node(s.node);
  s.index = s.index + 1;
  if (n.loop != 0 && s.loop_finished == 0 && uint32_t(int32_t(s.index)) == n.loop_end + 1) {
    if (n.loop_count != 0) s.loop_pass = s.loop_pass + 1;
    if (s.loop_pass != n.loop_count + 1) {
      s.index = int32_t(uint32_t(n.loop_start));
      StartEntry(state);
      return;
    }
    s.loop_finished = 1;
  }
  if (uint32_t(int32_t(s.index)) >= n.count) {
    // The state is only marked here, not freed; the caller sees playing at 0 and calls End.
    s.playing = 0;
    s.child_slot = kSoundNoSlot;
    return;
  }
  StartEntry(state);
}

// Updates the current entry and returns 1 while the sequence lives. A 0 means the state has been
// freed and must not be used again.
int32_t SoundSequenceSetLevel(uint32_t state, uint32_t params, uint32_t vars, uint32_t items) {
  SoundSequenceState& s = State(state);
  if (s.playing != 0) {
    // This refers to the caller's own block, so switch values restored into it also reach the
    // current entry through the call below.
    SoundPlayParams& p = GuestRef<SoundPlayParams>(params);
    // Switch values given at the start survive updates that carry none.
    if (s.params.switches.present != 0 && p.switches.present == 0) p.switches = s.params.switches;
    s.params = p;
    // Stored before the current entry is updated, because if that entry has ended the next one
    // starts at once from these copies.
    KeepArguments(state, vars, items);
    if (SoundSlotSetLevel(s.child_slot, params, vars, items) != 0) return 1;
    SoundSequenceAdvance(state);
    if (s.playing == 1) return 1;
  }
  End(state);
  return 0;
}

void SoundSequenceStop(uint32_t state) {
  // The child goes first, as its slot is known only from the state that End frees.
  SoundSlotStop(State(state).child_slot);
  State(state).playing = 0;
  End(state);
}

void SoundSequencePause(uint32_t state) { SoundSlotPause(State(state).child_slot); }

// The row's stop word (+4) for every payload whose child slot is at +12: here the current entry.
void SoundMgrLinkCStop(uint32_t state) { SoundSlotResume(State(state).child_slot); }

// With no entry playing it answers 1 without asking a slot.
int32_t SoundSequenceQuery(uint32_t state, uint32_t argument) {
  return State(state).playing != 0 ? SoundSlotQuery(State(state).child_slot, argument) : 1;
}

float SoundSequenceQueryFloat(uint32_t state) {
  return State(state).playing != 0 ? SoundSlotQueryFloat(State(state).child_slot) : kSoundUnsetMarker;
}

// The release ask: busy (1) while the current entry is, or once the next entry has started in
// place of one that let go; otherwise the sequence is freed (0).
int32_t SoundSequenceSixthOp(uint32_t state, uint32_t argument) {
  // As in SoundSequenceSetLevel, a 0 result means the state is gone.
  SoundSequenceState& s = State(state);
  if (s.playing != 0) {
    if (SoundSlotSixthOp(s.child_slot, argument) != 0) return 1;
    SoundSequenceAdvance(state);
    if (s.playing != 0) return 1;
  }
  End(state);
  return 0;
}

void SoundSequenceListClear() { SoundListFreeAll(g_sound_sequence_list.address()); }

uint32_t SoundSequenceListCount() { return g_sound_sequence_list->count; }

// Removes the last node and returns its payload, or 0 for an empty list.
uint32_t SoundListPopBack(uint32_t list) {
  SoundList& l = GuestRef<SoundList>(list);
  const uint32_t node = l.tail;
  if (node == 0) return 0;
  const SoundListNode& n = GuestRef<SoundListNode>(node);
  // Read out before the node's memory is freed, since n refers into it.
  const uint32_t value = n.payload;
  l.tail = n.prev;
  if (n.prev != 0) {
    GuestRef<SoundListNode>(n.prev).next = 0;
  } else {
    // The only node was removed: tail has just become 0 through its prev, and head must follow.
    l.head = 0;
  }
  SoundHeapFree(node);
  l.count = l.count - 1;
  return value;
}

}  // namespace tarn::sound
