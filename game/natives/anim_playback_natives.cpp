/*
 * Scripts start, queue, seek and query clips here through one animation tree that all records
 * share. Most natives take the current record, open a Selection that points the tree at it, work
 * on the tree or on the record's playback data, and let the destructor clear the selection. The
 * plain play calls and the root motion queries pass the record directly and open no selection of
 * their own. Running clips are addressed by their ordinal, which is turned into a node key, then a
 * 16-bit clip id, then a clip address.
 */
#include "game/natives/anim_playback_natives.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/characters/playback/anim_manager.h"
#include "game/characters/playback/anim_record.h"
#include "game/characters/playback/anim_record_ops.h"
#include "game/characters/playback/clip_records.h"
#include "game/characters/playback/clip_seek.h"
#include "game/characters/playback/clip_start.h"
#include "game/characters/playback/playback_accessors.h"
#include "game/characters/playback/playback_record.h"
#include "game/characters/playback/subtree_walks.h"
#include "game/core/guest_ref.h"
#include "game/natives/anim_holder_natives.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/natives/range_table_lookup.h"

namespace tarn::natives {

using characters::AnimStandardTree;
using characters::kAnimK0;
using characters::kAnimK1;
using core::GuestRef;

namespace {

constexpr uint32_t kNoEntryIndex = 255;
constexpr int32_t kNoChain = -1;
// Node slots mark a missing clip with 0xFFFF in 16 bits, whereas scripts get kNoChain, so the
// natives have to translate between the two.
constexpr uint16_t kNone16 = 0xFFFF;
constexpr uint8_t kRootPosition = 0;

// The standard tree's keys that the natives use: the position key (group 0), the primary and
// secondary chain keys (leaves 0 and 1) and the weight parameter (leaf 1's link).
struct Keys {
  uint16_t position, primary, secondary, weight;
};

// Select, work and deselect: the selection is cleared on every way out of a native.
class Selection {
 public:
  // The tree pointer is read once and kept, so the destructor clears the same tree that was
  // selected here. When there is no tree nothing is selected, and callers must test ok() before
  // using tree() or keys().
  explicit Selection(uint32_t holder) : tree_(*characters::g_anim_standard_tree), holder_(holder) {
    if (tree_ != 0) characters::ManagerF4Select(tree_, holder_);
  }
  ~Selection() {
    if (tree_ != 0) characters::AnimSelectionClear(tree_);
  }
  // A copy would clear the selection at the end of its own life while the original was still
  // working under it.
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;

  bool ok() const { return tree_ != 0; }
  uint32_t tree() const { return tree_; }
  uint32_t holder() const { return holder_; }
  uint32_t playback() const { return characters::AnimRecordPlayback(holder_); }
  Keys keys() const {
    const AnimStandardTree& t = GuestRef<AnimStandardTree>(tree_);
    return {t.groups[0], t.leaves[0], t.leaves[1], t.leaf_links[1]};
  }

 private:
  uint32_t tree_;
  uint32_t holder_;
};

// Asking at the root position covers the whole tree, so one running clip anywhere in it is enough.
uint8_t AnyRunning(uint32_t playback) { return characters::AnimSubtreeIsRunning(playback, kRootPosition); }

// The position time of the tree: group 0 and what lies below it.
void SetPositionTime(const Selection& s, float time) {
  characters::AnimSyncNodeStart(s.playback(), s.keys().position, time);
}

// Copies the temporary's three words to out, which the caller checked.
void CopyOut(math::Vec3& o, uint32_t temporary) {
  const math::Vec3& t = VecAt(temporary);
  o.x = float(t.x);
  o.y = float(t.y);
  o.z = float(t.z);
}

// The chain of the k-th running clip and the index of its entry at the clip's phase.
struct ChainEntry {
  uint32_t chain = 0;
  // The defaults are the "nothing found" answer, which each early return of RunningChainEntry
  // gives back as an empty pair of braces.
  uint32_t index = kNoEntryIndex;
};

ChainEntry RunningChainEntry(uint32_t holder, uint32_t k) {
  if (holder == 0) return {};
  Selection s(holder);
  if (!s.ok()) return {};
  const uint32_t p = s.playback();
  // The ordinal is cut to its low byte and turned into the key of a playing node. That key gives
  // both the clip id and the phase, and the phase then picks the entry within the clip. A node
  // without an id, or an id that no bank resolves, ends in the default result.
  const uint16_t key = characters::AnimClipPlayingNth(p, uint16_t(k & 0xFF));
  if (key == characters::kNoClipNode) return {};
  const uint32_t v = characters::ManagerF4GetSlotValue16(p, key);
  if (uint16_t(v) == kNone16) return {};
  const float t = characters::ManagerF4GetSlotFloat(p, key);
  const uint32_t chain = RangeTableLookup(holder, uint16_t(v));
  if (chain == 0) return {};
  return {chain, characters::AnimChainEntryAtTime(chain, t)};
}

}  // namespace

uint32_t AnimHolderIsIdle(uint32_t holder) {
  if (holder == 0) return 0;
  Selection s(holder);
  // A missing record or tree gives 0 here and also in NativeAnimIsBusy, so "not idle" does not
  // imply "busy".
  return s.ok() && AnyRunning(s.playback()) == 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(AnimHolderIsIdle);

uint32_t AnimHolderRunningChainEntry(uint32_t holder, uint32_t k) { return RunningChainEntry(holder, k).index; }
TARN_GUEST_FUNCTION(AnimHolderRunningChainEntry);

uint32_t AnimChainEntryCurrent(uint32_t holder) {
  const ChainEntry e = RunningChainEntry(holder, 0);
  // The chain found with the index is used again here, so the entry's address needs no second
  // lookup.
  return e.index == kNoEntryIndex ? 0 : characters::AnimChainEntryAt(e.chain, e.index);
}
TARN_GUEST_FUNCTION(AnimChainEntryCurrent);

uint32_t NativeAnimIsIdle() { return AnimHolderIsIdle(CurrentAnimHolder()); }
TARN_GUEST_FUNCTION(NativeAnimIsIdle);

uint32_t NativeAnimIsBusy() {
  const uint32_t holder = CurrentAnimHolder();
  if (holder == 0) return 0;
  Selection s(holder);
  return s.ok() ? AnyRunning(s.playback()) : 0;
}
TARN_GUEST_FUNCTION(NativeAnimIsBusy);

uint32_t NativeAnimChainIsRunning(uint32_t id) {
  const uint32_t holder = CurrentAnimHolder();
  if (holder == 0) return 0;
  Selection s(holder);
  if (!s.ok()) return 0;
  const uint32_t p = s.playback();
  const uint32_t entry = characters::AnimEntryAtSlot(GuestRef<characters::AnimPlaybackRecord>(p).entry_slot);
  if (entry == 0) return 0;
  // The walker takes its state by guest address, so the state lives in a guest stack frame that
  // must last until found has been read. The entry, the wanted id and the playback record are
  // filled in before the walk starts.
  bridge::GuestStackFrame frame;
  const auto walk = frame.Local<characters::AnimSubtreeWalk>();
  walk->entry = entry;
  walk->payload.search.clip_id = uint16_t(id);
  walk->playback_record = p;
  characters::AnimWalkFindClip(walk.address(), kRootPosition);
  return walk->payload.search.found;
}
TARN_GUEST_FUNCTION(NativeAnimChainIsRunning);

void NativeAnimPlayChain(uint32_t id, float time) {
  // AnimPlayClip receives the record itself, so no Selection is opened around it.
  if (const uint32_t holder = CurrentAnimHolder()) characters::AnimPlayClip(holder, uint16_t(id), time);
}
TARN_GUEST_FUNCTION(NativeAnimPlayChain);

void NativeAnimPlayChainPair(uint32_t id1, uint32_t id2, float weight, float time) {
  if (const uint32_t holder = CurrentAnimHolder()) {
    characters::AnimPlayClipPair(holder, uint16_t(id1), uint16_t(id2), weight, time);
  }
}
TARN_GUEST_FUNCTION(NativeAnimPlayChainPair);

void NativeAnimBlendToChain(uint32_t id, float time, float blend, uint32_t flags) {
  const uint32_t holder = CurrentAnimHolder();
  if (holder == 0) return;
  // Written as a negated comparison so that a NaN blend takes this branch along with zero and
  // negative ones. The clip then starts without a blend, and flags has no effect.
  if (!(blend > kAnimK0)) {
    characters::AnimPlayClip(holder, uint16_t(id), time);
    return;
  }
  Selection s(holder);
  if (s.ok()) characters::AnimTreeBlendTo(s.tree(), uint16_t(id), time, blend, flags);
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeAnimBlendToChain);

void NativeAnimBlendToChainPair(uint32_t id1, uint32_t id2, float weight, float time, float blend,
                                uint32_t flags) {
  const uint32_t holder = CurrentAnimHolder();
  if (holder == 0) return;
  // The same test as for a single clip: without a positive blend time the pair starts at once with
  // its weight, and flags is ignored.
  if (!(blend > kAnimK0)) {
    characters::AnimPlayClipPair(holder, uint16_t(id1), uint16_t(id2), weight, time);
    return;
  }
  Selection s(holder);
  if (s.ok()) characters::AnimTreeBlendToPair(s.tree(), uint16_t(id1), uint16_t(id2), weight, time, blend, flags);
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeAnimBlendToChainPair);

void NativeAnimPlayOrQueueChain(uint32_t id, float time) {
  const uint32_t holder = CurrentAnimHolder();
  if (holder == 0) return;
  Selection s(holder);
  if (!s.ok()) return;
  // With nothing running the clip starts at the given time. Otherwise it is queued on the primary
  // clip node, and time is not used.
  if (AnyRunning(s.playback()) == 0) {
    characters::AnimTreePlay(s.tree(), uint16_t(id), time);
  } else {
    characters::AnimClipNodeQueue(s.playback(), holder, s.keys().primary, uint16_t(id));
  }
}
TARN_GUEST_FUNCTION(NativeAnimPlayOrQueueChain);

void NativeAnimPlayOrQueueChainPair(uint32_t id1, uint32_t id2, float weight, float time) {
  const uint32_t holder = CurrentAnimHolder();
  if (holder == 0) return;
  Selection s(holder);
  if (!s.ok()) return;
  if (AnyRunning(s.playback()) == 0) {
    characters::AnimTreePlayPair(s.tree(), uint16_t(id1), uint16_t(id2), weight, time);
  } else {
    // Each clip of the pair is queued on its own node, the first on the primary and the second on
    // the secondary. The weight and time arguments apply only when the pair starts at once.
    characters::AnimClipNodeQueue(s.playback(), holder, s.keys().primary, uint16_t(id1));
    characters::AnimClipNodeQueue(s.playback(), holder, s.keys().secondary, uint16_t(id2));
  }
}
TARN_GUEST_FUNCTION(NativeAnimPlayOrQueueChainPair);

void NativeAnimSelectEntry() {
  // The Selection lives for this one statement, so the record is selected and cleared again and no
  // selection remains afterwards.
  if (const uint32_t holder = CurrentAnimHolder()) Selection s(holder);
}
TARN_GUEST_FUNCTION(NativeAnimSelectEntry);

void NativeAnimSetPosition(float time) {
  const uint32_t holder = CurrentAnimHolder();
  if (holder == 0) return;
  Selection s(holder);
  if (s.ok()) SetPositionTime(s, time);
}
TARN_GUEST_FUNCTION(NativeAnimSetPosition);

void NativeAnimSetFrame(float frame) {
  const uint32_t holder = CurrentAnimHolder();
  if (holder == 0) return;
  Selection s(holder);
  if (!s.ok()) return;
  // The frame is measured against the clip in the primary node, so without an id there the
  // position is left alone.
  const uint32_t v = characters::ManagerF4GetSlotValue16(s.playback(), s.keys().primary);
  if (uint16_t(v) == kNone16) return;
  const uint32_t chain = RangeTableLookup(holder, uint16_t(v));
  const uint32_t n = chain != 0 ? uint32_t(GuestRef<characters::AnimChain>(chain).length) : 0;
  // A length below 2 has no span between first and last frame, and n - 1 would be 0 or wrap. For
  // 31 frames, frame 15 becomes 15 / 30 = 0.5. The quotient is not clamped here, so a frame past
  // the end gives a time above 1.
  if (n < 2) return;
  SetPositionTime(s, frame / float(n - 1));
}
TARN_GUEST_FUNCTION(NativeAnimSetFrame);

float NativeAnimGetFrame() {
  const uint32_t holder = CurrentAnimHolder();
  if (holder == 0) return kAnimK0;
  Selection s(holder);
  return s.ok() ? characters::AnimTreeFirstClipFrame(s.tree()) : kAnimK0;
}
TARN_GUEST_FUNCTION(NativeAnimGetFrame);

uint32_t NativeAnimRunningCount() {
  const uint32_t holder = CurrentAnimHolder();
  if (holder == 0) return 0;
  Selection s(holder);
  return s.ok() ? characters::AnimClipsPlayingCount(s.playback()) & 0xFF : 0;
}
TARN_GUEST_FUNCTION(NativeAnimRunningCount);

int32_t NativeAnimRunningChain(uint32_t k) {
  const uint32_t holder = CurrentAnimHolder();
  if (holder == 0) return kNoChain;
  Selection s(holder);
  return s.ok() ? characters::AnimTreePlayingClipId(s.tree(), uint16_t(k & 0xFF)) : kNoChain;
}
TARN_GUEST_FUNCTION(NativeAnimRunningChain);

int32_t NativeAnimPendingChain() {
  const uint32_t holder = CurrentAnimHolder();
  if (holder == 0) return kNoChain;
  Selection s(holder);
  if (!s.ok()) return kNoChain;
  const uint16_t v = uint16_t(characters::AnimTreeFirstNextClipId(s.tree()));
  // The 16-bit marker becomes -1, while other ids are widened without sign: 0x8001 comes back as
  // 32769.
  return v == kNone16 ? kNoChain : int32_t(v);
}
TARN_GUEST_FUNCTION(NativeAnimPendingChain);

float NativeAnimRunningTime() {
  const uint32_t holder = CurrentAnimHolder();
  if (holder == 0) return kAnimK0;
  Selection s(holder);
  if (!s.ok()) return kAnimK0;
  // Ordinal 0 is the first running clip, and the value read is the time held in that clip's node.
  const uint16_t key = characters::AnimClipPlayingNth(s.playback(), 0);
  return key != characters::kNoClipNode ? characters::ManagerF4GetSlotFloat(s.playback(), key) : kAnimK0;
}
TARN_GUEST_FUNCTION(NativeAnimRunningTime);

uint32_t NativeAnimRunningChainEntry(uint32_t k) { return AnimHolderRunningChainEntry(CurrentAnimHolder(), k); }
TARN_GUEST_FUNCTION(NativeAnimRunningChainEntry);

void NativeAnimSetRunningParam(uint32_t, uint32_t k, float value) {
  const uint32_t holder = CurrentAnimHolder();
  if (holder == 0) return;
  uint32_t n = 0;
  {
    Selection s(holder);
    if (!s.ok()) return;
    // The count is taken in a scope of its own, so that this selection has been cleared before the
    // next one is made.
    n = characters::AnimClipsPlayingCount(s.playback());
  }
  // Both sides are compared as bytes, and an ordinal equal to the count is already out of range:
  // with 2 running clips only 0 and 1 pass.
  if ((k & 0xFF) >= (n & 0xFF)) return;
  Selection s(holder);
  characters::AnimTreeSetClipWeight(s.tree(), 0, uint16_t(k & 0xFF), value);
}
TARN_GUEST_FUNCTION(NativeAnimSetRunningParam);

float NativeAnimGetWeight() {
  const uint32_t holder = CurrentAnimHolder();
  if (holder == 0) return kAnimK0;
  Selection s(holder);
  return s.ok() ? characters::AnimLinkParamGet(s.playback(), s.keys().weight) : kAnimK0;
}
TARN_GUEST_FUNCTION(NativeAnimGetWeight);

// The program's product with kZero is kept: it gives 0 of the remainder's sign, and NaN for a
// weight that is not finite.
float NativeAnimWeightRemainder() {
  const uint32_t holder = CurrentAnimHolder();
  if (holder == 0) return kAnimK0;
  { Selection first(holder); }
  // The working selection opens only after the short one before it has been cleared; overlapping
  // them would let one destructor clear the other's selection.
  Selection s(holder);
  if (!s.ok()) return kAnimK0;
  const float w = characters::AnimLinkParamGet(s.playback(), s.keys().weight);
  const float remainder = kAnimK1 - w;
  // A weight of 0.25 leaves 0.75 and gives 0, and a weight of 1.5 leaves -0.5 and gives negative
  // zero.
  return remainder * kAnimK0;
}
TARN_GUEST_FUNCTION(NativeAnimWeightRemainder);

// Id 0xFFFF asks for the first running clip through the selection, which is cleared again like
// every other native's (the program left it set until the next selection).
float NativeAnimChainLength(uint32_t id) {
  const uint32_t holder = CurrentAnimHolder();
  if (holder == 0) return kAnimK0;
  uint32_t chain = 0;
  if (uint16_t(id) != kNone16) {
    chain = RangeTableLookup(holder, uint16_t(id));
  } else {
    Selection s(holder);
    if (!s.ok()) return kAnimK0;
    const int32_t c = characters::AnimTreePlayingClipId(s.tree(), 0);
    // Without a running clip the chain stays 0, and the native answers as it does for an unknown
    // id.
    if (uint16_t(c) != kNone16) chain = RangeTableLookup(s.holder(), uint16_t(c));
  }
  // The length is in the frames that NativeAnimSetFrame divides by, so the last frame's index is
  // one less than this result.
  return chain != 0 ? float(uint16_t(GuestRef<characters::AnimChain>(chain).length)) : kAnimK0;
}
TARN_GUEST_FUNCTION(NativeAnimChainLength);

void NativeAnimChainRootDelta(uint32_t out, uint32_t id, float t0, float t1, uint32_t flag) {
  const uint32_t holder = CurrentAnimHolder();
  if (holder == 0) return;
  // The script's address is checked before any work, so a refused one costs no computation and
  // nothing is written.
  math::Vec3* o = ScriptRecordOrRefused<math::Vec3>("NativeAnimChainRootDelta", out);
  if (o == nullptr) return;
  bridge::GuestStackFrame frame;
  // The displacement is computed into a guest stack temporary, because the callee writes through a
  // guest address, and is copied out afterwards. The script's vector is therefore written only
  // once the result is complete.
  const auto temporary = frame.Local<math::Vec3>();
  characters::AnimClipRootDisplacement(temporary.address(), holder, CurrentObject(), uint16_t(id), uint8_t(flag), t0,
                                       t1);
  CopyOut(*o, temporary.address());
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeAnimChainRootDelta);

void NativeAnimChainRootTurn(uint32_t out, uint32_t id, float t0, float t1) {
  const uint32_t holder = CurrentAnimHolder();
  if (holder == 0) return;
  math::Vec3* o = ScriptRecordOrRefused<math::Vec3>("NativeAnimChainRootTurn", out);
  if (o == nullptr) return;
  bridge::GuestStackFrame frame;
  // As in NativeAnimChainRootDelta, the result goes through a temporary that must stay alive until
  // CopyOut has read it.
  const auto temporary = frame.Local<math::Vec3>();
  characters::AnimClipRootTurn(temporary.address(), holder, CurrentObject(), uint16_t(id), t0, t1);
  CopyOut(*o, temporary.address());
}
TARN_GUEST_FUNCTION(NativeAnimChainRootTurn);

}  // namespace tarn::natives
