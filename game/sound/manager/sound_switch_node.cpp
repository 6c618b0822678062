// The switch node (type 3): plays the entry keyed by one of the parameters' switch values, or
// the default key's entry; a dynamic switch selects again at every level update.
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/manager/sound_container_nodes.h"
#include "game/sound/manager/sound_instance_slots.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

// A variant-B link payload: its child slot, and the skip word (+20) set when there is no child.
struct SoundSwitchState {
  be<uint32_t> child_slot;
  be<uint32_t> current;  // the node the child slot plays, 0 none
  be<uint32_t> node;
  be<uint32_t> a;
  be<uint32_t> b;
  be<uint32_t> finished;  // 1 when nothing was selected at the start
};
static_assert(sizeof(SoundSwitchState) == 24);

SoundSwitchNode& Node(uint32_t node) { return GuestRef<SoundSwitchNode>(node); }
SoundSwitchState& State(uint32_t state) { return GuestRef<SoundSwitchState>(state); }
const SoundSwitchEntry& Entry(const SoundSwitchNode& n, uint32_t i) {
  return GuestRef<SoundSwitchEntry>(n.table + i * uint32_t(sizeof(SoundSwitchEntry)));
}

uint32_t ChildWithKey(const SoundSwitchNode& n, uint32_t key) {
  for (uint32_t i = 0; i < n.count; ++i) {
    if (Entry(n, i).key == key) return Entry(n, i).child;
  }
  return 0;
}

}  // namespace

uint32_t SoundSwitchCopyPayload(uint32_t record, uint32_t node, const SoundBlob& blob) {
  const SoundContainerRecord& r = GuestRef<SoundContainerRecord>(record);
  const uint32_t table = SoundContainerTable(blob, r.table, r.count, sizeof(SoundSwitchEntry), r.id);
  if (table == 0 && r.count != 0) return 0;
  SoundSwitchNode& n = Node(node);
  n.table = table;
  n.count = r.count;
  for (uint32_t i = 0; i < r.count; ++i) {
    be<uint32_t>& child = GuestRef<SoundSwitchEntry>(table + i * uint32_t(sizeof(SoundSwitchEntry))).child;
    child = SoundNodeRefResolve(child);
  }
  n.h.id = r.id;
  n.h.type = r.type;
  n.h.level = r.level;
  n.aux = r.aux;
  n.count2 = r.count;
  n.switch_index = r.word[0];
  n.default_key = int32_t(uint32_t(r.word[1]));
  n.dynamic = r.word[2];
  return 1;
}

uint32_t SoundSwitchSelect(uint32_t node, uint32_t params) {
  const SoundSwitchNode& n = Node(node);
  const SoundPlayParams& p = GuestRef<SoundPlayParams>(params);
  // An index past the switch values matches nothing: the default applies.
  if (n.switch_index < kSoundSwitchValues) {
    if (const uint32_t child = ChildWithKey(n, p.switches.values[n.switch_index])) return child;
  }
  if (n.default_key == -1 || n.count == 0) return 0;
  return ChildWithKey(n, uint32_t(int32_t(n.default_key)));
}

uint32_t SoundSwitchStart(uint32_t owner, uint32_t node, uint32_t params, uint32_t a, uint32_t b, uint32_t vars,
                          uint32_t items) {
  const uint32_t state = SoundHeapAlloc(sizeof(SoundSwitchState));
  if (state == 0) return kSoundNoInstance;
  SoundSwitchState& s = State(state);
  const uint32_t child = SoundSwitchSelect(node, params);
  s.node = node;
  s.a = a;
  s.b = b;
  s.current = child;
  s.finished = 0;
  if (child == 0) {
    s.child_slot = kSoundNoSlot;
    s.finished = 1;
    return state;
  }
  const uint32_t slot = SoundNodePlay(child, owner, params, a, b, vars, items);
  s.child_slot = slot;
  if (slot == kSoundNoSlot) {
    SoundHeapFree(state);
    return kSoundNoInstance;
  }
  return state;
}

int32_t SoundSwitchSetLevel(uint32_t state, uint32_t params, uint32_t vars, uint32_t items) {
  SoundSwitchState& s = State(state);
  if (s.finished != 0) {
    SoundHeapFree(state);
    return 0;
  }
  const uint32_t wanted = Node(s.node).dynamic != 0 ? SoundSwitchSelect(s.node, params) : uint32_t(s.current);
  if (wanted == s.current) {
    if (SoundSlotSetLevel(s.child_slot, params, vars, items) != 0) return 1;
    SoundHeapFree(state);
    return 0;
  }
  SoundSlotStop(s.child_slot);
  if (wanted == 0) {
    SoundHeapFree(state);
    return 0;
  }
  const uint32_t slot = SoundNodePlay(wanted, kSoundNoSlot, params, s.a, s.b, vars, items);
  s.child_slot = slot;
  s.current = wanted;
  if (slot == kSoundNoSlot) {
    SoundHeapFree(state);
    return 0;
  }
  return 1;
}

void SoundSwitchStop(uint32_t state) {
  if (State(state).finished == 0) SoundSlotStop(State(state).child_slot);
  SoundHeapFree(state);
}

void SoundMgrLinkBStart(uint32_t state) {
  if (State(state).finished == 0) SoundSlotPause(State(state).child_slot);
}

void SoundSwitchResume(uint32_t state) {
  if (State(state).finished == 0) SoundSlotResume(State(state).child_slot);
}

int32_t SoundSwitchQuery(uint32_t state, uint32_t argument) {
  return State(state).finished != 0 ? 1 : SoundSlotQuery(State(state).child_slot, argument);
}

float SoundSwitchQueryFloat(uint32_t state) {
  return State(state).finished != 0 ? kSoundUnsetMarker : SoundSlotQueryFloat(State(state).child_slot);
}

// Like the level update without a new selection: the instance ends with its child, and stays (1)
// while the child is busy.
int32_t SoundMgrLinkBRelease(uint32_t state, uint32_t argument) {
  const SoundSwitchState& s = State(state);
  if (s.finished == 0 && SoundSlotSixthOp(s.child_slot, argument) != 0) return 1;
  SoundHeapFree(state);
  return 0;
}

}  // namespace tarn::sound
