/*
 * Files each object in at most one list of the activity set and one of the view set, and moves it
 * between them as its state flags or its distance from the viewers change. A set is a ladder of
 * numbered bands below a top list (active or shown), with a parking list (dormant or hidden)
 * beside it. The list entry holds the object's address and the object holds the entry's code and
 * index, so both sides must change together. The sweeps share one loop, which calls a decision for
 * each live entry, closes the holes left by moved objects and resumes where the previous call
 * stopped. Entering takes a reference for each set that accepted the object, and removal gives
 * back as many.
 */
#include "game/app/world_bands.h"

#include <algorithm>
#include <cstddef>

#include "bridge/guest_function.h"
#include "game/app/grow_vector.h"
#include "game/app/render_node.h"
#include "game/app/view_range.h"
#include "game/app/world.h"
#include "game/app/world_activation.h"
#include "game/app/world_band_lists.h"
#include "game/app/world_list_entries.h"
#include "game/app/world_range_lists.h"
#include "game/app/world_services.h"
#include "game/app/world_viewers.h"
#include "game/areas/area_agent.h"
#include "game/characters/character_ids.h"
#include "game/characters/world_object_lists.h"
#include "game/core/guest_ref.h"
#include "game/core/guest_view.h"
#include "game/core/shape_manager.h"
#include "game/render/marks/mark_pool.h"
#include "game/objects/game_object.h"
#include "game/objects/object_release.h"
#include "game/render/object_light_links.h"
#include "game/render/render_object.h"
#include "game/render/renderer.h"
#include "game/render/effects/parts_object.h"

namespace tarn::app {

using core::GuestRef;
using objects::GameObject;
using orvix::be;
using Bits = objects::ObjectTypeBits;
using Flags = objects::ObjectFlagBits;
using State = objects::ObjectStateBits;
using NodeFlags = render::RenderObjectFlags;

namespace {

// Entering starts outside the active and the shown list, whatever the flags said.
constexpr uint8_t kKeptOnEntering = uint8_t(~(Flags::kActive | Flags::kShownBits));

// The activity set's bands, then its top and parking lists; the view set's likewise.
constexpr uint32_t kActivityBands = offsetof(WorldRecord, activity_bands);
constexpr uint32_t kActiveList = offsetof(WorldRecord, active_list);
constexpr uint32_t kDormantList = offsetof(WorldRecord, dormant_list);
constexpr uint32_t kViewBands = offsetof(WorldRecord, view_bands);
constexpr uint32_t kShownList = offsetof(WorldRecord, shown_list);
constexpr uint32_t kHiddenList = offsetof(WorldRecord, hidden_list);

// The shown-list bits other than kShown; WorldRemoveObject tests them to learn whether the object
// still has shown resources to give up.
constexpr uint8_t kInShownList = Flags::kShownBits & ~Flags::kShown;

// Whether the object counts as within scale times a viewer's range.
bool Within(const core::GuestView& g, uint32_t world, uint32_t object, float scale) {
  return ObjectInViewRange(world, object, g.At<GameObject>(object).render, scale) != 0;
}

// A dying object leaves the world, or with grace lives one more visit.
[[gnu::noinline, gnu::cold]] void DyingVisit(uint32_t world, uint32_t object) {
  GameObject& o = GuestRef<GameObject>(object);
  // With grace set, the first visit only clears the bit and the next one removes the object.
  // HandleDying reports true for both, so the caller must not touch the object afterwards: removal
  // may have destroyed it.
  if (o.flags8 & Flags::kGrace) {
    o.flags8 = uint8_t(o.flags8 & ~Flags::kGrace);
  } else {
    WorldRemoveObject(world, object);
  }
}

// Dying objects are handled here and take no other decision. Inline: every visit of the activity
// ladder asks, and hardly any object is dying.
bool HandleDying(const core::GuestView& g, uint32_t world, uint32_t object) {
  if ((g.At<GameObject>(object).flags8 & Flags::kDying) == 0) return false;
  DyingVisit(world, object);
  return true;
}

// What a sweep's decisions read through: one view of guest memory (core::GuestView) and, for the
// shown sweep, the world's active viewers read once before its visits (nothing a shown decision
// does moves a viewer; the other sweeps' decisions read none of these).
struct SweepReads {
  core::GuestView g;
  view_range::ActiveViewers viewers;
};

// A sweep's decision for the live object at index of the swept list (its entry at the guest
// address entry). True when the decision left every list as it stood (it stored at most the
// entry's type word), so that the sweep need not read the entry again. No object is fetched or
// loaded ahead: touching the next entries' records made the frame slower, not faster.
using SweepDecision = bool (*)(const SweepReads& r, uint32_t world, uint32_t list, uint32_t index, uint32_t entry,
                               uint32_t object);

// The common sweep over one list of a set; see world_bands.h. The decision is a template argument
// so that each sweep's loop holds its decision inline.
template <SweepDecision kDecide, bool kReadsViewers = false>
void BudgetedSweep(uint32_t world, BandSet set, uint8_t code, int32_t percent) {
  SweepReads r;
  const core::GuestView& g = r.g;
  if constexpr (kReadsViewers) {
    view_range::ReadActiveViewers(g.At<WorldRecord>(world), r.viewers);
  } else {
    // The other sweeps do not fill the viewer list, so its count is set to an empty one.
    r.viewers.count = 0;
  }
  const uint32_t list = BandListAddress(world, set, code);
  const uint32_t size = BandEntrySize(code);
  WorldListRecord& l = g.At<WorldListRecord>(list);
  const uint32_t count = WorldListReadableCount(list);
  // The list may have become shorter since the last slice, so the stored positions are clamped to
  // keep write <= read <= count.
  uint32_t read = std::min<uint32_t>(l.sweep_read, count);
  uint32_t write = std::min<uint32_t>(l.sweep_write, read);
  const uint32_t end = characters::TaggedListSliceEnd(read, count, uint32_t(percent));
  // The storage's address, read again after every decision that may have moved it.
  uint32_t data = l.data;
  for (; read < end; ++read) {
    const uint32_t entry = data + read * size;
    uint32_t live = g.At<be<uint32_t>>(entry);
    // Zero and tagged entries are holes. Skipping them without advancing write is what lets later
    // entries close the gap.
    if (live == 0 || (live & kWorldListTag) != 0) continue;
    // A false return means nothing known about the entry still holds, so it is fetched again; an
    // object that moved away shows up as a hole and is not compacted.
    if (!kDecide(r, world, list, read, entry, live)) {
      // The decision may have tagged the entry, moved the storage or destroyed the object.
      data = l.data;
      live = g.At<be<uint32_t>>(data + read * size);
      if (live == 0 || (live & kWorldListTag) != 0) continue;
    }
    // Example: for A, hole, B with both positions at 0, A stays and write becomes 1, the hole is
    // passed, and B is copied from slot 2 to slot 1. B's stored index becomes 1 and slot 2 is
    // tagged, so B does not stand in the list twice if the slice ends here.
    if (write != read) {
      const uint32_t from = data + read * size;
      const uint32_t to = data + write * size;
      // Copies the entry word by word, so a top-list pair takes its cached type word along.
      for (uint32_t w = 0; w < size; w += 4) g.At<be<uint32_t>>(to + w) = uint32_t(g.At<be<uint32_t>>(from + w));
      BandIndexRef(live, set) = uint16_t(write);
      g.At<be<uint32_t>>(from) = live | kWorldListTag;
      data = l.data;
    }
    ++write;
  }
  // Hands the two positions back to the list for the next slice, together with whether this one
  // reached the end.
  characters::TaggedListSliceFinish(l, read, write, end == count);
}

// Decisions of the activity ladder.
bool Band0Decision(const SweepReads& r, uint32_t world, uint32_t list, uint32_t index, uint32_t,
                   uint32_t object) {
  if (HandleDying(r.g, world, object)) return false;
  // A dormant object rests here. One that is awake climbs a single band per visit.
  if (r.g.At<GameObject>(object).state & State::kDormant) return true;
  BandMove(world, BandSet::kActivity, object, list, index, 1);
  return false;
}

bool MidDecision(const SweepReads& r, uint32_t world, uint32_t list, uint32_t index, uint32_t,
                 uint32_t object) {
  if (HandleDying(r.g, world, object)) return false;
  const bool dormant = r.g.At<GameObject>(object).state & State::kDormant;
  // Band 1 is a passage, not a resting place: a dormant object goes down to band 0 and any other
  // up to band 2. It stays only when the target list refuses the append.
  BandMove(world, BandSet::kActivity, object, list, index, uint8_t(dormant ? kMidBand - 1 : kMidBand + 1));
  return false;
}

bool Band2Decision(const SweepReads& r, uint32_t world, uint32_t list, uint32_t index, uint32_t,
                   uint32_t object) {
  if (HandleDying(r.g, world, object)) return false;
  if (r.g.At<GameObject>(object).state & State::kDormant) {
    BandMove(world, BandSet::kActivity, object, list, index, 1);
    return false;
  }
  // Activation depends on the move having succeeded, so an object refused by the active list stays
  // inactive in band 2. The append cached the type word before ObjectActivate ran, and a physics
  // build may have changed it since, hence the refresh.
  if (BandMove(world, BandSet::kActivity, object, list, index, kBandCodeTop)) {
    ObjectActivate(world, object);
    BandRefreshTypeWord(world, BandSet::kActivity, object);
  }
  return false;
}

bool ActiveDecision(const SweepReads& r, uint32_t world, uint32_t list, uint32_t index, uint32_t entry,
                    uint32_t object) {
  const GameObject& o = r.g.At<GameObject>(object);
  const uint32_t type = o.type;
  // The cached type word is stored before the dying test, because after that test the entry may be
  // tagged and the object gone.
  r.g.At<WorldListPair>(entry).type_word = type;
  if (HandleDying(r.g, world, object)) return false;
  if (o.state & State::kDormant) {
    // The object is deactivated only once it has left the active list; a refused move keeps it
    // active, and a later visit tries again.
    if (BandMove(world, BandSet::kActivity, object, list, index, 2)) ObjectDeactivate(world, object);
    return false;
  }
  // Without a bounds box there is nothing to update and the entry is untouched. With one, the
  // update runs outside code, so the entry is read again.
  if ((type & Bits::kBoundsBox) == 0) return true;
  math::ObjectUpdateIfMarked(object);
  return false;
}

bool DormantDecision(const SweepReads& r, uint32_t world, uint32_t, uint32_t, uint32_t, uint32_t object) {
  // Dormant objects are visited only to catch dying ones. No sweep moves an object out of this
  // list; that takes a change of its state flags.
  return !HandleDying(r.g, world, object);
}

// Decisions of the view ladder. A range test stores no more than the node's distance.
bool ViewBand0Decision(const SweepReads& r, uint32_t world, uint32_t list, uint32_t index, uint32_t,
                       uint32_t object) {
  // The boundary between bands 0 and 1 uses band_scales[0] in both directions: going up here with
  // kViewEnterBase, going down in ViewMidDecision with kViewExitBase.
  const float scale = r.g.At<WorldRecord>(world).band_scales[0];
  if (!Within(r.g, world, object, kViewEnterBase * scale)) return true;
  BandMove(world, BandSet::kView, object, list, index, 1);
  return false;
}

bool ViewMidDecision(const SweepReads& r, uint32_t world, uint32_t list, uint32_t index, uint32_t,
                     uint32_t object) {
  const WorldRecord& w = r.g.At<WorldRecord>(world);
  // Entering is tested first, so an object within both ranges goes up. Between the two it stays,
  // and beyond the exit range it goes down to band 0.
  if (Within(r.g, world, object, kViewEnterBase * w.band_scales[kMidBand])) {
    BandMove(world, BandSet::kView, object, list, index, kMidBand + 1);
    return false;
  }
  if (Within(r.g, world, object, kViewExitBase * w.band_scales[kMidBand - 1])) return true;
  BandMove(world, BandSet::kView, object, list, index, kMidBand - 1);
  return false;
}

bool ViewBand2Decision(const SweepReads& r, uint32_t world, uint32_t list, uint32_t index, uint32_t,
                       uint32_t object) {
  // The boundary to the shown list has no band scale: the bare kViewEnterBase admits an object
  // here and the bare kViewExitBase lets it go in ShownDecision.
  if (Within(r.g, world, object, kViewEnterBase)) {
    // Node and particle blocks are set up only after the shown list has taken the object. A
    // refused move leaves it in band 2 without them.
    if (!BandMove(world, BandSet::kView, object, list, index, kBandCodeTop)) return false;
    GameObject& o = r.g.At<GameObject>(object);
    if (o.type & Bits::kRenderObject) {
      ObjectNodeActivate(world, object, o.render);
    } else if (o.type & Bits::kPartsObject) {
      render::PartsAllocParticleBlocks(ObjectPartsRecord(o));
    }
    BandShownSet(o, true);
    return false;
  }
  if (Within(r.g, world, object, kViewExitBase * r.g.At<WorldRecord>(world).band_scales[1])) return true;
  BandMove(world, BandSet::kView, object, list, index, 1);
  return false;
}

bool ShownDecision(const SweepReads& r, uint32_t world, uint32_t list, uint32_t index, uint32_t entry,
                   uint32_t object) {
  GameObject& o = r.g.At<GameObject>(object);
  r.g.At<WorldListPair>(entry).type_word = uint32_t(o.type);
  const uint32_t node = (o.type & Bits::kRenderObject) ? uint32_t(o.render) : 0;
  // The range test inline: every visit of the sweep asks it.
  const bool within = ObjectInViewRange(r.g, r.viewers, object, o.render, kViewExitBase) != 0;
  // An object without a node has nothing to fade, so it leaves on the first visit out of range.
  if (node == 0) {
    if (within) return true;
    if (BandMove(world, BandSet::kView, object, list, index, 2)) ShownObjectLeave(o, 0);
    return false;
  }
  // The node's update (its cull bit alone changes) leaves the band lists alone.
  const uint32_t flags = r.g.At<render::RenderObject>(node).flags;
  render::ObjectListUpdate(node, within ? flags & ~NodeFlags::kCulled : flags | NodeFlags::kCulled);
  const render::RenderObject& n = r.g.At<render::RenderObject>(node);
  // A culled node keeps its object in the shown list until its scaled weight equals kViewFadeEnd.
  // If the object comes back into range before that, the next visit clears the culled bit and it
  // has not changed lists. The flags are read again because the update above may have changed
  // them.
  if ((n.flags & NodeFlags::kCulled) == 0 || float(n.weight_scale) * kViewFadeScale != kViewFadeEnd) return true;
  if (BandMove(world, BandSet::kView, object, list, index, 2)) ShownObjectLeave(o, node);
  return false;
}

// Decides nothing, but the sweep around it still closes the holes that objects leave behind in the
// hidden list.
bool HiddenDecision(const SweepReads&, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return true; }

}  // namespace

void BandShownSet(objects::GameObject& o, bool shown) {
  o.flags8 = shown ? uint8_t(o.flags8 | Flags::kShownBits) : uint8_t(o.flags8 & ~Flags::kShownBits);
}

uint32_t ObjectPartsRecord(const objects::GameObject& o) {
  return o.ext != 0 ? uint32_t(GuestRef<objects::ObjectExtension>(o.ext).parts) : 0;
}

void RenderNodeCull(uint32_t node) {
  render::ObjectListUpdate(node, GuestRef<render::RenderObject>(node).flags | NodeFlags::kCulled);
}

void CharacterIdGiveBack(const GameObject& o) {
  if ((o.type & Bits::kAnimation) != 0 && o.anim != 0) characters::ObjectIdListUnregister(o.anim);
}

void ShownObjectLeave(GameObject& o, uint32_t node) {
  if (node != 0) {
    RenderNodeCull(node);
    render::ObjectFlushPending(node);
  } else if (o.type & Bits::kPartsObject) {
    render::PartsFreeDataBlocks(ObjectPartsRecord(o));
  }
  BandShownSet(o, false);
}

// Codes below kWorldBandCount index an array of list records: code 2 gives the set's band base
// plus two records. A code that names no list gives 0, which BandTagOut refuses but BandAppend
// does not test, so an append needs a valid code.
uint32_t BandListAddress(uint32_t world, BandSet set, uint8_t code) {
  const bool activity = set == BandSet::kActivity;
  if (code < kWorldBandCount) {
    return world + (activity ? kActivityBands : kViewBands) + code * uint32_t(sizeof(WorldListRecord));
  }
  if (code == kBandCodeTop) return world + (activity ? kActiveList : kShownList);
  if (code == kBandCodeParking) return world + (activity ? kDormantList : kHiddenList);
  return 0;
}

// Only top-list entries carry a cached type word beside the object's address; the index arithmetic
// for a list must use the size for its code.
uint32_t BandEntrySize(uint8_t code) { return code == kBandCodeTop ? kPairEntry : kWordEntry; }

uint8_t ObjectBandCode(uint32_t object, BandSet set) {
  // One byte holds both codes, activity in the high half and view in the low: 0x24 means activity
  // list 2 and view list 4.
  const uint8_t codes = GuestRef<GameObject>(object).list_codes;
  return set == BandSet::kActivity ? uint8_t(codes >> 4) : uint8_t(codes & 0x0F);
}

uint16_t ObjectBandIndex(uint32_t object, BandSet set) { return BandIndexRef(object, set); }

be<uint16_t>& BandIndexRef(uint32_t object, BandSet set) {
  GameObject& o = GuestRef<GameObject>(object);
  return set == BandSet::kActivity ? o.activity_index : o.view_index;
}

void BandSetCode(uint32_t object, BandSet set, uint8_t code) {
  GameObject& o = GuestRef<GameObject>(object);
  // Replaces one half and keeps the other: storing 1 in 0x24 gives 0x14 for the activity set and
  // 0x21 for the view set.
  o.list_codes = set == BandSet::kActivity ? uint8_t((o.list_codes & 0x0F) | (code << 4))
                                           : uint8_t((o.list_codes & 0xF0) | (code & 0x0F));
}

uint32_t BandAppend(uint32_t world, BandSet set, uint8_t code, uint32_t object) {
  const uint32_t list = BandListAddress(world, set, code);
  // The count before the push is the index the new entry will have. It includes tagged holes, so a
  // list can reach the limit with fewer live objects than entries.
  const uint32_t index = GuestRef<WorldListRecord>(list).count;
  // The object keeps its index in 16 bits, 0xFFFF meaning none.
  if (index >= kNoBandIndex) {
    ORVIX_LOG_REPEATED_WARN(WorldLog(), "band list {:#010x} is full at {} entries: object {:#010x} stays where it is",
                            list, index, object);
    return kNoListEntry;
  }
  const bool pushed = code == kBandCodeTop ? GrowVectorPushPair(list, object, GuestRef<GameObject>(object).type)
                                           : GrowVectorPush(list, object);
  return pushed ? index : kNoListEntry;
}

void BandFile(uint32_t world, BandSet set, uint32_t object, uint8_t code) {
  // For an object that has no entry in this set yet, since no old entry is tagged out. The code is
  // stored even when the append was refused, so callers must go by the index to tell whether the
  // object was filed.
  const uint32_t index = BandAppend(world, set, code, object);
  BandSetCode(object, set, code);
  BandIndexRef(object, set) = index == kNoListEntry ? kNoBandIndex : uint16_t(index);
}

bool BandTagOut(uint32_t list, uint32_t index, uint32_t entry_size, uint32_t object) {
  if (list == 0 || index == kNoBandIndex) return false;
  const WorldListRecord& l = GuestRef<WorldListRecord>(list);
  // A stale index could point past the end or at another object's entry, so the entry must hold
  // this very object before it is tagged.
  if (index >= WorldListReadableCount(list) || GuestRef<be<uint32_t>>(l.data + index * entry_size) != object) {
    ORVIX_LOG_REPEATED_WARN(WorldLog(), "list {:#010x} does not hold object {:#010x} at {}: nothing is tagged", list,
                            object, index);
    return false;
  }
  characters::TaggedListRemove(list, index, entry_size);
  return true;
}

void BandTagOutStored(uint32_t world, BandSet set, uint32_t object) {
  // Reads the stored code and index and leaves them as they are; the caller resets the index
  // afterwards, not before.
  const uint8_t code = ObjectBandCode(object, set);
  BandTagOut(BandListAddress(world, set, code), ObjectBandIndex(object, set), BandEntrySize(code), object);
}

bool BandMove(uint32_t world, BandSet set, uint32_t object, uint32_t from_list, uint32_t from_index, uint8_t to) {
  // The old code is read before it is overwritten, because the entry size of the list being left
  // depends on it. The tagging goes unchecked: the sweep has just read this object at from_index.
  const uint8_t from_code = ObjectBandCode(object, set);
  const uint32_t index = BandAppend(world, set, to, object);
  if (index == kNoListEntry) return false;
  BandSetCode(object, set, to);
  BandIndexRef(object, set) = uint16_t(index);
  characters::TaggedListRemove(from_list, from_index, BandEntrySize(from_code));
  return true;
}

bool BandMoveStored(uint32_t world, BandSet set, uint32_t object, uint8_t to) {
  const uint8_t from = ObjectBandCode(object, set);
  const uint32_t list = BandListAddress(world, set, from);
  const uint16_t index = ObjectBandIndex(object, set);
  const uint32_t new_index = BandAppend(world, set, to, object);
  if (new_index == kNoListEntry) return false;
  // Here the position comes from the object and not from a sweep, so the checked BandTagOut is
  // used. The new code and index are stored whatever it returns, since the appended entry is
  // already in place.
  BandTagOut(list, index, BandEntrySize(from), object);
  BandSetCode(object, set, to);
  BandIndexRef(object, set) = uint16_t(new_index);
  return true;
}

void BandRefreshTypeWord(uint32_t world, BandSet set, uint32_t object) {
  if (ObjectBandCode(object, set) != kBandCodeTop) return;
  const uint32_t list = BandListAddress(world, set, kBandCodeTop);
  const uint16_t index = ObjectBandIndex(object, set);
  if (index >= WorldListReadableCount(list)) return;
  WorldListPair& entry = GuestRef<WorldListPair>(GuestRef<WorldListRecord>(list).data + index * kPairEntry);
  // Writes only when the entry still holds this object, so a stale index cannot put its type word
  // on a neighbour's entry.
  if (entry.object == object) entry.type_word = uint32_t(GuestRef<GameObject>(object).type);
}

void WorldInsertObject(uint32_t world, uint32_t object) {
  if (world == 0 || object == 0) return;
  GameObject& o = GuestRef<GameObject>(object);
  o.flags8 = uint8_t(o.flags8 & kKeptOnEntering);
  if (o.type & Bits::kBoundsBox) math::ObjectMarkAndUpdate(object);

  const bool dormant = o.state & State::kDormant;
  BandFile(world, BandSet::kActivity, object, dormant ? kBandCodeParking : kBandCodeTop);
  // A refused filing shows as kNoBandIndex. The object is then neither activated nor given a
  // reference, and removal, which tests the same index, releases none.
  if (o.activity_index != kNoBandIndex) {
    if (!dormant) {
      ObjectActivate(world, object);
      BandRefreshTypeWord(world, BandSet::kActivity, object);
    }
    o.count = uint16_t(o.count + 1);
  }

  if ((o.type & kViewSideKinds) == 0) {
    // Marks the object as absent from the view set, so that WorldRemoveObject skips that half.
    o.view_index = kNoBandIndex;
    return;
  }
  const bool hidden = o.state & State::kHidden;
  BandFile(world, BandSet::kView, object, hidden ? kBandCodeParking : kBandCodeTop);
  if (o.view_index == kNoBandIndex) return;
  const uint32_t node = (o.type & Bits::kRenderObject) ? uint32_t(o.render) : 0;
  if (hidden) {
    if (node != 0) {
      RenderNodeCull(node);
      // The fade is set outright in both cases, zero for hidden and full for shown, so an entering
      // object does not fade in or out.
      RenderNodeFadeSet(node, kFadeZero);
    }
  } else {
    if (node != 0) {
      ObjectNodeActivate(world, object, node);
      RenderNodeFadeSet(node, kFadeFull);
    } else if (o.type & Bits::kPartsObject) {
      render::PartsAllocParticleBlocks(ObjectPartsRecord(o));
    }
    BandShownSet(o, true);
  }
  o.count = uint16_t(o.count + 1);
}

namespace {

void SwitchOffArea(const GameObject& o, uint32_t object) {
  constexpr uint32_t kAreaLinked = Bits::kAreaQuery | Bits::kExtension;
  // Both bits must be set, so the masked value is compared with the whole mask. The agent is
  // switched off only if it has an outline and its obstacle is active.
  if ((o.type & kAreaLinked) != kAreaLinked || o.ext == 0) return;
  const uint32_t agent = GuestRef<objects::ObjectExtension>(o.ext).area_side;
  if (agent == 0) return;
  const areas::AreaAgent& a = GuestRef<areas::AreaAgent>(agent);
  if (a.outline != 0 && a.obstacle_active == 1) areas::AreaAgentSetActive(agent, object, 0, 0, 0);
}

// Views that follow the object's transform follow their own matrix again.
void UnfollowViews(uint32_t world, const GameObject& o) {
  if ((o.type & Bits::kFullTransform) == 0 || o.transform == 0) return;
  const WorldRecord& w = GuestRef<WorldRecord>(world);
  if (w.view_slots.data == 0) return;
  // The walk is bounded by the smaller of count and capacity, so it stays within the slots'
  // storage.
  const uint32_t slots = std::min<uint32_t>(w.view_slots.count, w.view_slots.capacity);
  for (uint32_t k = 0; k < slots; ++k) {
    const uint32_t view = GuestRef<ViewSlotRecord>(w.view_slots.data + k * uint32_t(sizeof(ViewSlotRecord))).view;
    if (view == 0) continue;
    const uint32_t camera = GuestRef<render::ViewRecord>(view).render_record;
    if (camera == 0) continue;
    render::ViewRenderRecord& c = GuestRef<render::ViewRenderRecord>(camera);
    // The camera holds the address of the matrix it follows. If that is this object's transform,
    // it must be redirected before the object can be destroyed, or the camera would go on reading
    // freed memory.
    if (c.inverse_target == o.transform) {
      c.inverse_target = camera + uint32_t(offsetof(render::ViewRenderRecord, matrix));
    }
  }
}

}  // namespace

void WorldRemoveObject(uint32_t world, uint32_t object) {
  if (world == 0 || object == 0) return;
  GameObject& o = GuestRef<GameObject>(object);
  SwitchOffArea(o, object);
  CharacterIdGiveBack(o);

  // The releases come last: the first may leave the second as the object's last reference.
  uint32_t releases = 0;
  if ((o.type & kViewSideKinds) && o.view_index != kNoBandIndex) {
    const uint32_t node = (o.type & Bits::kRenderObject) ? uint32_t(o.render) : 0;
    const uint32_t chains = *core::g_shape_manager_instance;
    // The shape chain is cleared while the node is still reachable through the object, and only
    // when a shape manager exists.
    if (node != 0 && chains != 0) render::ChainClear(chains, GuestRef<render::RenderObject>(node).shape_chain);
    if (o.flags8 & kInShownList) ShownObjectLeave(o, node);
    // The stored index is needed for the tagging, so it is reset only afterwards. The reset also
    // makes a second removal skip this set.
    BandTagOutStored(world, BandSet::kView, object);
    o.view_index = kNoBandIndex;
    ++releases;
  }
  if (o.activity_index != kNoBandIndex) {
    // Deactivation goes by the active flag and not by the list code, so an object that was filed
    // but not activated is not deactivated.
    if (o.flags8 & Flags::kActive) ObjectDeactivate(world, object);
    BandTagOutStored(world, BandSet::kActivity, object);
  }
  UnfollowViews(world, o);
  WorldKeyedEntryRemove(world, object);
  if (o.activity_index != kNoBandIndex) {
    o.activity_index = kNoBandIndex;
    ++releases;
  }
  // An object in both sets gets two releases. Both indices are already reset and the object's
  // record is not touched from here on, as the last release may destroy it.
  for (; releases > 0; --releases) objects::GameObjectRelease(object, 0);
}

void WorldObjectKeep(uint32_t, uint32_t) {}

void SimBand0Sweep(uint32_t world, int32_t percent) {
  BudgetedSweep<Band0Decision>(world, BandSet::kActivity, 0, percent);
}

void BandListStep(uint32_t world, uint32_t band, int32_t percent) {
  // MidDecision has its target bands fixed around kMidBand, so sweeping another band with it would
  // file objects in the wrong place.
  if (band != kMidBand) {
    ORVIX_LOG_REPEATED_WARN(WorldLog(), "BandListStep: band {} has no neighbour on one side; only band 1 is stepped",
                            band);
    return;
  }
  BudgetedSweep<MidDecision>(world, BandSet::kActivity, uint8_t(band), percent);
}

void SimBand2Sweep(uint32_t world, int32_t percent) {
  BudgetedSweep<Band2Decision>(world, BandSet::kActivity, 2, percent);
}

void SimActiveSweep(uint32_t world, int32_t percent) {
  BudgetedSweep<ActiveDecision>(world, BandSet::kActivity, kBandCodeTop, percent);
}

void SimDormantSweep(uint32_t world, int32_t percent) {
  BudgetedSweep<DormantDecision>(world, BandSet::kActivity, kBandCodeParking, percent);
}

void ViewBand0Sweep(uint32_t world, int32_t percent) {
  BudgetedSweep<ViewBand0Decision>(world, BandSet::kView, 0, percent);
}

void ViewBandMidSweep(uint32_t world, uint32_t band, int32_t percent) {
  // As in BandListStep, the decision reads the scales and targets of kMidBand alone, whatever band
  // is passed.
  if (band != kMidBand) {
    ORVIX_LOG_REPEATED_WARN(WorldLog(), "ViewBandMidSweep: the world holds no scale for band {}'s boundaries", band);
    return;
  }
  BudgetedSweep<ViewMidDecision>(world, BandSet::kView, uint8_t(band), percent);
}

void ViewBand2Sweep(uint32_t world, int32_t percent) {
  BudgetedSweep<ViewBand2Decision>(world, BandSet::kView, 2, percent);
}

void ViewShownSweep(uint32_t world, int32_t percent) {
  BudgetedSweep<ShownDecision, true>(world, BandSet::kView, kBandCodeTop, percent);
}

void ViewHiddenSweep(uint32_t world, int32_t percent) {
  BudgetedSweep<HiddenDecision>(world, BandSet::kView, kBandCodeParking, percent);
}

void WorldBandsFullRefresh(uint32_t world) {
  if (world == 0) return;
  // The viewer records are brought up to date before any range test reads them.
  ViewerRecordsUpdate(world);
  ActivitySourceRecordsUpdate(world);
  // The sweeps run from the top down, so a climbing object gains at most one band per pass: from
  // band 0 it needs three passes to become active. A dormant one can fall from the active list
  // through bands 2 and 1 to band 0 within a single pass.
  for (uint32_t pass = 0; pass < kFullRefreshPasses; ++pass) {
    SimActiveSweep(world, kFullBudget);
    SimBand2Sweep(world, kFullBudget);
    BandListStep(world, kMidBand, kFullBudget);
    SimBand0Sweep(world, kFullBudget);
  }
  for (uint32_t pass = 0; pass < kFullRefreshPasses; ++pass) {
    ViewShownSweep(world, kFullBudget);
    ViewBand2Sweep(world, kFullBudget);
    ViewBandMidSweep(world, kMidBand, kFullBudget);
    ViewBand0Sweep(world, kFullBudget);
  }
  // One pass over each parking list is enough, because no sweep moves objects into or out of them.
  SimDormantSweep(world, kFullBudget);
  ViewHiddenSweep(world, kFullBudget);
  // Skips the gradual fade: nodes of objects in the shown list get full fade and lose the culled
  // bit at once. The kind is taken from the type word cached in the entry.
  WorldListForEachPair(world + kShownList, [](uint32_t object, uint32_t type) {
    if ((type & Bits::kRenderObject) == 0) return;
    const uint32_t node = GuestRef<GameObject>(object).render;
    if (node == 0) return;
    RenderNodeFadeSet(node, kFadeFull);
    render::ObjectListUpdate(node, GuestRef<render::RenderObject>(node).flags & ~NodeFlags::kCulled);
  });
}

uint32_t ViewBandJob(uint32_t) {
  const uint32_t world = *kCurrentWorld;
  // Does nothing without a current world or while its registration_mode is nonzero.
  if (world == 0 || GuestRef<WorldRecord>(world).registration_mode != 0) return 0;
  ViewerRecordsUpdate(world);
  // Top down again, so an object lifted by one sweep is not visited in its new list until the next
  // run. The activity sweeps are not part of this job.
  ViewShownSweep(world, kViewShownBudget);
  ViewBand2Sweep(world, kViewBand2Budget);
  ViewBandMidSweep(world, kMidBand, kViewBandMidBudget);
  ViewBand0Sweep(world, kViewBand0Budget);
  ViewHiddenSweep(world, kViewHiddenBudget);
  return 0;
}
TARN_GUEST_FUNCTION(ViewBandJob);

}  // namespace tarn::app
