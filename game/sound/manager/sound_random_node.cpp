// The random node (type 4): one entry chosen at the start, in shuffle mode (each entry once per
// cycle) or weighted mode (weights, a silence share, entries that may not repeat). The picking
// state lives in the node, shared by its instances under the engine's lock.
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/manager/sound_constant_tables.h"
#include "game/sound/manager/sound_container_nodes.h"
#include "game/sound/manager/sound_instance_slots.h"
#include "game/sound/manager/sound_voice_services.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kDrawScale = 0x10000;
constexpr int32_t kNone = -1;
constexpr int32_t kUnset = -2;

// A variant-A link payload: its child slot, and the skip word set when there is no child.
struct SoundRandomState {
  be<uint32_t> child_slot;
  be<uint32_t> node;
  be<uint32_t> finished;  // 1 when nothing was picked
};
static_assert(sizeof(SoundRandomState) == 12);

SoundRandomNode& Node(uint32_t node) { return GuestRef<SoundRandomNode>(node); }
SoundRandomState& State(uint32_t state) { return GuestRef<SoundRandomState>(state); }
SoundRandomEntry& Entry(const SoundRandomNode& n, uint32_t i) {
  return GuestRef<SoundRandomEntry>(n.table + i * uint32_t(sizeof(SoundRandomEntry)));
}

uint32_t PickShuffled(SoundRandomNode& n) {
  const float f = float(SoundRandomUpTo(int32_t(kDrawScale))) * kSoundLevelScale;
  int32_t k = math::TruncateToInt32Saturated(double(float(uint32_t(n.remaining)) * f));
  if (f == 1.0f) k = k - 1;
  if (n.remaining == n.count2 && n.last_pick != kUnset && k == n.last_pick)
    k = k < int32_t(uint32_t(n.remaining)) - 1 ? k + 1 : 0;
  int32_t unplayed = 0;
  for (uint32_t i = 0; i < n.count2; ++i) {
    SoundRandomEntry& e = Entry(n, i);
    if (e.played != 0) continue;
    if (unplayed++ != k) continue;
    e.played = 1;
    n.remaining = n.remaining - 1;
    if (n.remaining == 0) {
      n.last_pick = int32_t(i);
      n.cycle_reset = 1;
    }
    return e.child;
  }
  return 0;
}

int32_t PickWeighted(SoundRandomNode& n) {
  int32_t excluded = kUnset, forced = kUnset;
  if (n.previous >= 0 && uint32_t(n.previous) < n.count2 && Entry(n, n.previous).may_repeat == 0) excluded = n.previous;
  if (n.last_pick == kNone && n.repeat_silence == 0) forced = kNone;
  if (n.last_pick >= 0 && uint32_t(n.last_pick) < n.count2 && Entry(n, n.last_pick).may_repeat == 0)
    forced = n.last_pick;
  const int32_t r = SoundRandomUpTo(int32_t(kDrawScale));
  const int32_t share = int32_t(uint32_t(n.silence_share));
  if (r < share && forced != kNone) return kNone;
  // Loaded shares and weights may be any words: the walk's sums wrap as the console's do.
  int32_t e = int32_t(uint32_t(r) - uint32_t(share));
  for (uint32_t i = 0; i < n.count2; ++i) {
    const int32_t weight = Entry(n, i).weight;
    if (weight >= e && int32_t(i) != excluded) return int32_t(i);
    e = int32_t(uint32_t(e) - uint32_t(weight));
  }
  // The walk found nothing: entry 0, when there is one and the last pick was not entry 0 that
  // may not repeat.
  return forced != 0 && n.count2 != 0 ? 0 : kNone;
}

}  // namespace

uint32_t SoundRandomCopyPayload(uint32_t record, uint32_t node, const SoundBlob& blob) {
  const SoundContainerRecord& r = GuestRef<SoundContainerRecord>(record);
  const uint32_t table = SoundContainerTable(blob, r.table, r.count, sizeof(SoundRandomEntry), r.id);
  if (table == 0 && r.count != 0) return 0;
  SoundRandomNode& n = Node(node);
  n.table = table;
  n.count2 = r.count;
  for (uint32_t i = 0; i < r.count; ++i) {
    be<uint32_t>& child = Entry(n, i).child;
    child = SoundNodeRefResolve(child);
  }
  n.h.id = r.id;
  n.h.type = r.type;
  n.h.level = r.level;
  n.aux = r.aux;
  n.count = r.count;
  n.silence_share = r.word[0];
  n.repeat_silence = r.word[1];
  n.mode = r.word[2];
  n.last_pick = kUnset;
  n.previous = kUnset;
  n.cycle_reset = 1;
  n.remaining = r.count;
  return 1;
}

uint32_t SoundRandomPick(uint32_t node) {
  SoundRandomNode& n = Node(node);
  if (n.mode != 0) {
    if (n.cycle_reset != 0) {
      for (uint32_t i = 0; i < n.count2; ++i) Entry(n, i).played = 0;
      n.cycle_reset = 0;
      n.remaining = n.count2;
    }
    return PickShuffled(n);
  }
  const int32_t chosen = PickWeighted(n);
  n.last_pick = chosen;
  if (chosen == kNone) return 0;
  n.previous = chosen;
  return Entry(n, uint32_t(chosen)).child;
}

uint32_t SoundRandomStart(uint32_t owner, uint32_t node, uint32_t params, uint32_t a, uint32_t b, uint32_t vars,
                          uint32_t items) {
  const uint32_t state = SoundHeapAlloc(sizeof(SoundRandomState));
  if (state == 0) return kSoundNoInstance;
  SoundRandomState& s = State(state);
  s.node = node;
  s.finished = 0;
  const uint32_t child = SoundRandomPick(node);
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

int32_t SoundRandomSetLevel(uint32_t state, uint32_t params, uint32_t vars, uint32_t items) {
  const SoundRandomState& s = State(state);
  if (s.finished == 0 && SoundSlotSetLevel(s.child_slot, params, vars, items) != 0) return 1;
  SoundHeapFree(state);
  return 0;
}

void SoundRandomStop(uint32_t state) {
  if (State(state).finished == 0) SoundSlotStop(State(state).child_slot);
  SoundHeapFree(state);
}

void SoundMgrLinkAStart(uint32_t state) {
  if (State(state).finished == 0) SoundSlotPause(State(state).child_slot);
}

void SoundRandomResume(uint32_t state) {
  if (State(state).finished == 0) SoundSlotResume(State(state).child_slot);
}

int32_t SoundRandomQuery(uint32_t state, uint32_t argument) {
  return State(state).finished != 0 ? 1 : SoundSlotQuery(State(state).child_slot, argument);
}

float SoundMgrLinkAFloat(uint32_t state) {
  return State(state).finished != 0 ? kSoundUnsetMarker : SoundSlotQueryFloat(State(state).child_slot);
}

// A payload without a child goes without asking; one whose child is still busy stays (1).
int32_t SoundMgrLinkARelease(uint32_t state, uint32_t argument) {
  const SoundRandomState& s = State(state);
  if (s.finished == 0 && SoundSlotSixthOp(s.child_slot, argument) != 0) return 1;
  SoundHeapFree(state);
  return 0;
}

}  // namespace tarn::sound
