// The layer node (type 7): every entry's child plays at once, each silenced by its condition on
// the game's state bits or shaped by its modifier curves, recomputed at every level update.
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/manager/sound_constant_tables.h"
#include "game/sound/manager/sound_container_nodes.h"
#include "game/sound/manager/sound_instance_slots.h"
#include "game/sound/manager/sound_level_maths.h"
#include "game/sound/manager/sound_manager_small.h"
#include "game/sound/manager/sound_play_records.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kNoMemoryReport = 10;
// The values a modifier's target word may hold; SoundCurveSetApply fails on anything else.
constexpr uint32_t kTargetLevel = 0, kTargetPitch = 1, kTargetPan = 2;

// One running layer, made by SoundLayerStart and handed out as its address. It owns child_slots, a
// separate heap block; SoundLayerStop frees both, so the address is dead after that.
struct SoundLayerState {
  be<uint32_t> child_slots;  // entry-count slot words, kSoundNoSlot for none
  be<uint32_t> node;
  be<uint32_t> start_argument;
};
static_assert(sizeof(SoundLayerState) == 12);

SoundLayerNode& Node(uint32_t node) { return GuestRef<SoundLayerNode>(node); }
SoundLayerState& State(uint32_t state) { return GuestRef<SoundLayerState>(state); }
SoundLayerEntry& Entry(const SoundLayerNode& n, uint32_t i) {
  return GuestRef<SoundLayerEntry>(n.table + i * uint32_t(sizeof(SoundLayerEntry)));
}
// There is no range check: callers keep i below the count the slot block was allocated for.
// Assigning through the reference changes the stored slot.
be<uint32_t>& ChildSlot(const SoundLayerState& s, uint32_t i) { return GuestRef<be<uint32_t>>(s.child_slots + 4 * i); }
// The state keeps no count of its own, so the node must stay loaded with an unchanged count until
// the state is stopped.
uint32_t Count(const SoundLayerState& s) { return Node(s.node).count; }

// One entry's modifier and point tables into their written words, each checked against the blob
// as it is read.
bool BuildEntry(SoundLayerEntry& e, const SoundBlob& blob, uint32_t id) {
  if (e.child != 0) e.child = SoundNodeRefResolve(e.child);  // word 0 is no child, not a node id
  // Read once into locals, so the size that is checked and the address that is written come from
  // the same values.
  const uint32_t count = e.modifier_count, offset = e.modifier_offset;
  const uint32_t mods = SoundContainerTable(blob, offset, count, sizeof(SoundLayerModifier), id);
  // A result of 0 is a failure only when the table should have content; an entry without modifiers
  // is valid.
  if (mods == 0 && count != 0) return false;
  e.modifiers = blob.base + offset;
  e.modifiers_count = int32_t(count);
  for (uint32_t m = 0; m < count; ++m) {
    SoundLayerModifier& mod = GuestRef<SoundLayerModifier>(mods + m * uint32_t(sizeof(SoundLayerModifier)));
    const uint32_t points = mod.point_count, at = mod.point_offset;
    if (SoundContainerTable(blob, at, points, sizeof(SoundModifierPoint), id) == 0 && points != 0) return false;
    mod.points = blob.base + at;
    mod.points_count = points;
  }
  return true;
}

// The written modifier and point tables, each inside the blob: loaded tables may overlap, so that
// one entry's written words change another's counts after those were checked.
bool BuiltTablesHeld(const SoundLayerNode& n, const SoundBlob& blob) {
  const auto inside = [&](uint32_t address, uint64_t bytes) {
    // An address below the base wraps to a very large offset and fails the first test. The size is
    // compared with what remains, so no sum can overflow: with a blob of 0x100 bytes and an offset
    // of 0xF0, 0x10 bytes pass and 0x11 fail.
    return address - blob.base <= blob.size && bytes <= blob.size - (address - blob.base);
  };
  for (uint32_t i = 0; i < n.count; ++i) {
    const SoundLayerEntry& e = Entry(n, i);
    const uint32_t mods = uint32_t(int32_t(e.modifiers_count));
    if (int32_t(e.modifiers_count) <= 0) continue;
    // The product is formed in 64 bits, so a huge count cannot wrap to a small size. The modifiers
    // are read only once this has passed.
    if (!inside(e.modifiers, uint64_t(mods) * sizeof(SoundLayerModifier))) return false;
    for (uint32_t m = 0; m < mods; ++m) {
      const SoundLayerModifier& mod = GuestRef<SoundLayerModifier>(e.modifiers + m * uint32_t(sizeof(SoundLayerModifier)));
      if (!inside(mod.points, uint64_t(mod.points_count) * sizeof(SoundModifierPoint))) return false;
    }
  }
  return true;
}

// The caller's parameters into copy, then the entry's condition or modifiers; 0 when a modifier
// cannot be applied.
uint32_t EntryParams(uint32_t entry, uint32_t params, uint32_t copy, uint32_t result, uint32_t vars) {
  // Each entry starts from a fresh copy and a cleared result, so one entry's changes reach neither
  // its siblings nor the caller.
  GuestRef<SoundPlayParams>(copy) = GuestRef<SoundPlayParams>(params);
  GuestRef<SoundModifierResult>(result) = SoundModifierResult{};
  const SoundLayerEntry& e = GuestRef<SoundLayerEntry>(entry);
  // An unmet condition still answers 1: the child is played at the floor level rather than left
  // out, so a later level update can make it audible once the condition holds.
  if (SoundMgrConditionTest(e.condition_bit, e.invert, vars) == 0) {
    GuestRef<SoundPlayParams>(copy).level = kSoundLevelFloor;
    return 1;
  }
  return SoundCurveSetApply(0, entry, copy, vars, result);
}

// One per-entry parameter record and its modifier result, for a start or an update.
class EntryScratch {
 public:
  // One block holds both records, the result directly behind the parameters. The allocation can
  // fail, so test the object before using either address.
  EntryScratch() : block_(SoundHeapAlloc(sizeof(SoundPlayParams) + sizeof(SoundModifierResult))) {}
  ~EntryScratch() { SoundHeapFree(block_); }
  EntryScratch(const EntryScratch&) = delete;
  EntryScratch& operator=(const EntryScratch&) = delete;
  explicit operator bool() const { return block_ != 0; }
  uint32_t params() const { return block_; }
  uint32_t result() const { return block_ + uint32_t(sizeof(SoundPlayParams)); }

 private:
  uint32_t block_;
};

// The curve's value at x; false when no point has a key at or past x (points out of order).
bool ModifierValue(const SoundLayerModifier& m, int32_t x, int32_t* v) {
  const uint32_t points = m.points;
  auto point = [&](uint32_t i) -> const SoundModifierPoint& {
    return GuestRef<SoundModifierPoint>(points + i * uint32_t(sizeof(SoundModifierPoint)));
  };
  uint32_t at = 0;
  // Finds the first point whose key is at or past x. With keys 0, 100 and 200, x = 150 stops at
  // 200 with 100 as the point before; x = 0 hits point 0 and needs no search.
  if (x != point(0).key) {
    at = 1;
    while (at < m.points_count && point(at).key < x) ++at;
    if (at == m.points_count) return false;
  }
  const SoundModifierPoint& p = point(at);
  const SoundModifierPoint& before = point(at == 0 ? 0 : at - 1);
  // Interpolation is left for an x strictly between two ordered keys with different values, so the
  // key distance is not zero there. Two points may share a key to form a step: x on that key takes
  // the first one's value, and x just above starts from the second's.
  if (x == p.key || at == 0 || before.value == p.value) {
    *v = p.value;
  } else {
    *v = SoundMgrLerpPoints(before, p, x, m.target);
  }
  return true;
}

}  // namespace

uint32_t SoundLayerCopyPayload(uint32_t record, uint32_t node, const SoundBlob& blob) {
  const SoundContainerRecord& r = GuestRef<SoundContainerRecord>(record);
  if (r.count > kSoundLayerEntryLimit) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound node {:08X}: a layer of {} entries", uint32_t(r.id), uint32_t(r.count));
    SoundSlotFlagSettle(kSoundBadNodeReport);
    return 0;
  }
  const uint32_t table = SoundContainerTable(blob, r.table, r.count, sizeof(SoundLayerEntry), r.id);
  if (table == 0 && r.count != 0) return 0;
  SoundLayerNode& n = Node(node);
  n.table = table;
  n.count = r.count;
  n.count2 = r.count;
  for (uint32_t i = 0; i < r.count; ++i) {
    if (!BuildEntry(Entry(n, i), blob, r.id)) return 0;
  }
  // Has to follow the whole loop, because building a later entry can overwrite words of an earlier
  // one that had already passed.
  if (!BuiltTablesHeld(n, blob)) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound node {:08X}: its modifier tables overlap", uint32_t(r.id));
    SoundSlotFlagSettle(kSoundBadNodeReport);
    return 0;
  }
  // The header is filled in last, so a failed build returns before the node takes its type from
  // the record. SoundLayerStart refuses a node without the layer type.
  n.h.id = r.id;
  n.h.type = r.type;
  n.h.level = r.level;
  n.aux = r.aux;
  return 1;
}

float SoundLayerLength(uint32_t node) {
  // A layer of one child is as long as that child; a chain of such layers is followed to its end,
  // bounded as the container walks are, so that a layer naming itself ends.
  for (uint32_t depth = 0; depth <= kSoundContainerDepthLimit; ++depth) {
    const SoundLayerNode* n = core::GuestRecordOrNull<const SoundLayerNode>(node);
    if (n == nullptr || n->count != 1) return kSoundUnsetMarker;
    const SoundLayerEntry* e = core::GuestRecordOrNull<const SoundLayerEntry>(n->table);
    if (e == nullptr || e->child == 0) return kSoundUnsetMarker;
    const SoundNodeHeader* child = core::GuestRecordOrNull<const SoundNodeHeader>(e->child);
    if (child == nullptr) return kSoundUnsetMarker;
    if (child->type != kSoundNodeTypeLayer) return SoundNodeTypeDispatchB(e->child);
    node = e->child;
  }
  ORVIX_LOG_WARN(orvix::log::core(), "sound layer {:08X}: its single children nest deeper than {}", node,
                 kSoundContainerDepthLimit);
  return kSoundUnsetMarker;
}

// Pulls the input into the range of the curve's first and last keys and reports when it had to.
// With keys from 0 to 100, 130 becomes 100. Without points the value is left alone.
void SoundModifierClampInput(const SoundLayerModifier& mod, int32_t* value) {
  if (mod.points_count == 0) return;
  const SoundModifierPoint& first = GuestRef<SoundModifierPoint>(mod.points);
  const SoundModifierPoint& last =
      GuestRef<SoundModifierPoint>(mod.points + (mod.points_count - 1) * uint32_t(sizeof(SoundModifierPoint)));
  if (*value < first.key) {
    SoundSlotFlagSettle(kSoundBadNodeReport);
    *value = first.key;
  } else if (*value > last.key) {
    SoundSlotFlagSettle(kSoundBadNodeReport);
    *value = last.key;
  }
}

// Applies the entry's modifiers in table order, each on top of the one before: level adds, pitch
// multiplies, pan replaces. An entry without modifiers succeeds even when vars is 0. On a 0
// answer, target may already hold the changes of earlier modifiers, so the caller must not go on
// using it as it is.
uint32_t SoundCurveSetApply(uint32_t, uint32_t entry, uint32_t target, uint32_t vars, uint32_t result) {
  const SoundLayerEntry& e = GuestRef<SoundLayerEntry>(entry);
  if (e.modifiers_count <= 0) return 1;
  SoundPlayParams& p = GuestRef<SoundPlayParams>(target);
  SoundModifierResult& out = GuestRef<SoundModifierResult>(result);
  for (uint32_t i = 0; i < uint32_t(int32_t(e.modifiers_count)); ++i) {
    if (vars == 0) return 0;
    const SoundLayerModifier& m = GuestRef<SoundLayerModifier>(e.modifiers + i * uint32_t(sizeof(SoundLayerModifier)));
    if (m.variable > kSoundVariables - 1) {
      ORVIX_LOG_DEBUG(orvix::log::core(), "sound modifier: variable {}", uint32_t(m.variable));
      return 0;
    }
    if (m.points_count < 2) {
      ORVIX_LOG_DEBUG(orvix::log::core(), "sound modifier: {} points", uint32_t(m.points_count));
      return 0;
    }
    // A local copy, so clamping for this curve does not alter the game's variable.
    int32_t x = GuestRef<SoundVariableBlock>(vars).values[m.variable];
    SoundModifierClampInput(m, &x);
    int32_t v = 0;
    if (!ModifierValue(m, x, &v)) return 0;
    switch (m.target) {
      case kTargetLevel: {
        // The result keeps only the last level modifier's value, while the parameters accumulate:
        // -300 and then -200 lower p.level by 500, floor permitting, and leave -200 here.
        out.level = v;
        out.level_set = 1;
        const int32_t sum = int32_t(uint32_t(int32_t(p.level)) + uint32_t(v));
        p.level = sum < kSoundLevelFloor ? kSoundLevelFloor : sum;
        break;
      }
      case kTargetPitch:
        out.pitch = v;
        out.pitch_set = 1;
        // The curve value is a 16.16 factor: 0x10000 keeps the pitch, 0x8000 halves it.
        p.pitch = FixedMul16(p.pitch, v);
        break;
      case kTargetPan:
        out.pan_set = 1;
        out.pan = uint8_t(v);
        p.pan = uint8_t(v);
        p.flags = p.flags | kSoundPlayDirect;
        break;
      default: return 0;
    }
  }
  return 1;
}

// Starts all children or none: if one cannot play or its modifiers fail, those already started are
// stopped and kSoundNoInstance is returned. Otherwise the answer is the state's address, which the
// caller passes to the other layer calls.
uint32_t SoundLayerStart(uint32_t node, uint32_t params, uint32_t a, uint32_t b, uint32_t vars, uint32_t items) {
  const SoundLayerNode& n = Node(node);
  if (n.h.type != kSoundNodeTypeLayer || n.count > kSoundLayerEntryLimit) return kSoundNoInstance;
  if (n.count == 0) {
    SoundSlotFlagSettle(kSoundEmptyNodeReport);
    return kSoundNoInstance;
  }
  const uint32_t state = SoundHeapAlloc(sizeof(SoundLayerState));
  const uint32_t slots = state == 0 ? 0 : SoundHeapAlloc(4 * n.count);
  EntryScratch scratch;
  if (slots == 0 || !scratch) {
    SoundSlotFlagSettle(kNoMemoryReport);
    SoundHeapFree(slots);
    SoundHeapFree(state);
    return kSoundNoInstance;
  }
  SoundLayerState& s = State(state);
  s.child_slots = slots;
  s.node = node;
  s.start_argument = a;
  // Every slot must read as none before the first child plays, since SoundLayerStop walks the
  // whole block if a start fails halfway.
  for (uint32_t i = 0; i < n.count; ++i) ChildSlot(s, i) = kSoundNoSlot;
  for (uint32_t i = 0; i < n.count; ++i) {
    const uint32_t entry = n.table + i * uint32_t(sizeof(SoundLayerEntry));
    const uint32_t child = GuestRef<SoundLayerEntry>(entry).child;
    // An entry without a child keeps its empty slot. If no entry has one, the start still succeeds
    // and the first level update ends the layer.
    if (child == 0) continue;
    uint32_t slot = kSoundNoSlot;
    if (EntryParams(entry, params, scratch.params(), scratch.result(), vars) != 0)
      slot = SoundNodePlay(child, kSoundNoSlot, scratch.params(), a, b, vars, items);
    if (slot == kSoundNoSlot) {
      SoundLayerStop(state);
      return kSoundNoInstance;
    }
    ChildSlot(s, i) = slot;
  }
  return state;
}

// Answers 1 while at least one child lives. On 0 the state has already been freed and must not be
// used again.
int32_t SoundLayerSetLevel(uint32_t state, uint32_t params, uint32_t vars, uint32_t items) {
  SoundLayerState& s = State(state);
  const SoundLayerNode& n = Node(s.node);
  EntryScratch scratch;
  if (n.h.type != kSoundNodeTypeLayer || !scratch) {
    SoundLayerStop(state);
    return 0;
  }
  bool alive = false;
  for (uint32_t i = 0; i < n.count; ++i) {
    be<uint32_t>& slot = ChildSlot(s, i);
    if (slot == kSoundNoSlot) continue;
    const uint32_t entry = n.table + i * uint32_t(sizeof(SoundLayerEntry));
    // Unlike at the start, a failing modifier does not end the child here. The caller's parameters
    // are copied again because some modifiers may already have changed the scratch copy.
    if (EntryParams(entry, params, scratch.params(), scratch.result(), vars) == 0)
      GuestRef<SoundPlayParams>(scratch.params()) = GuestRef<SoundPlayParams>(params);
    if (SoundSlotSetLevel(slot, scratch.params(), vars, items) == 0) {
      // The child has ended; clearing its slot keeps later calls from touching a slot this layer
      // no longer holds.
      slot = kSoundNoSlot;
    } else {
      alive = true;
    }
  }
  if (alive) return 1;
  SoundLayerStop(state);
  return 0;
}

void SoundLayerStop(uint32_t state) {
  if (state == 0) return;
  SoundLayerState& s = State(state);
  if (s.child_slots != 0) {
    // The children are stopped before anything is freed, as the walk needs both the slot block and
    // the node word in the state.
    for (uint32_t i = 0; i < Count(s); ++i) {
      if (ChildSlot(s, i) != kSoundNoSlot) SoundSlotStop(ChildSlot(s, i));
    }
    SoundHeapFree(s.child_slots);
    s.child_slots = 0;
  }
  SoundHeapFree(state);
}

void SoundLayerPause(uint32_t state) {
  const SoundLayerState& s = State(state);
  for (uint32_t i = 0; i < Count(s); ++i) {
    if (ChildSlot(s, i) != kSoundNoSlot) SoundSlotPause(ChildSlot(s, i));
  }
}

void SoundLayerResume(uint32_t state) {
  const SoundLayerState& s = State(state);
  for (uint32_t i = 0; i < Count(s); ++i) {
    if (ChildSlot(s, i) != kSoundNoSlot) SoundSlotResume(ChildSlot(s, i));
  }
}

// Answers 1 only if no held child answers 0; a layer holding no children also answers 1.
int32_t SoundLayerQuery(uint32_t state, uint32_t argument) {
  const SoundLayerState& s = State(state);
  for (uint32_t i = 0; i < Count(s); ++i) {
    if (ChildSlot(s, i) != kSoundNoSlot && SoundSlotQuery(ChildSlot(s, i), argument) == 0) return 0;
  }
  return 1;
}

float SoundLayerQueryFloat(uint32_t state) {
  const SoundLayerState& s = State(state);
  if (Count(s) != 1 || ChildSlot(s, 0) == kSoundNoSlot) return kSoundUnsetMarker;
  return SoundSlotQueryFloat(ChildSlot(s, 0));
}

// Asks the children in order and ends at the first that answers 1, leaving later ones unasked.
// Those answering otherwise are dropped, so the next call resumes at the child that held it up.
// Once none is left, the state is freed and the answer is 0.
int32_t SoundLayerSixthOp(uint32_t state, uint32_t argument) {
  SoundLayerState& s = State(state);
  if (s.child_slots != 0) {
    for (uint32_t i = 0; i < Count(s); ++i) {
      be<uint32_t>& slot = ChildSlot(s, i);
      if (slot == kSoundNoSlot) continue;
      if (SoundSlotSixthOp(slot, argument) == 1) return 1;
      slot = kSoundNoSlot;
    }
  }
  SoundLayerStop(state);
  return 0;
}

}  // namespace tarn::sound
