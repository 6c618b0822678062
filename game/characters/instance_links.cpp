/*
 * Walks the controller's link table each frame so that marked instances follow their sources. A
 * walk first collects the chain of links from an instance up through its marked sources, then
 * works on it from the far end back, so a source is finished before what is made from it. The
 * refresh mark in flags8 is the shared state: the finishing steps act only on marked instances,
 * and the chain code clears the mark afterwards. A frame refreshes first, marks everything again,
 * then does the composite data.
 */
#include "game/characters/instance_links.h"

#include <algorithm>
#include <vector>

#include "bridge/guest_global.h"
#include "game/app/time_stamp_table.h"
#include "game/app/world_record.h"
#include "game/app/world_switch.h"
#include "game/characters/instance_composite.h"
#include "game/characters/object_sets.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/object_transform.h"
#include "game/objects/world_loaders.h"
#include "game/objects/instance_object_services.h"
#include "game/objects/object_services.h"
#include "orvix/log.h"

namespace tarn::characters {

using core::GuestRef;
using orvix::be;

static_assert(objects::kControllerAliasTableBytes == kInstanceTableCapacity * sizeof(InstanceLink));
static_assert(objects::kControllerKeyedTableBytes == kInstanceTableCapacity * sizeof(SourceRecord));

namespace {

objects::GameObject& Object(uint32_t object) { return GuestRef<objects::GameObject>(object); }
InstanceLink& Link(uint32_t link) { return GuestRef<InstanceLink>(link); }
bool Marked(uint32_t object) { return (Object(object).flags8 & kRefreshMark) != 0; }
void Mark(uint32_t object) { Object(object).flags8 = uint8_t(Object(object).flags8 | kRefreshMark); }
void Unmark(uint32_t object) { Object(object).flags8 = uint8_t(Object(object).flags8 & ~kRefreshMark); }
bool Composite(uint32_t object) { return (Object(object).type & kCompositeTypeBit) != 0; }

uint32_t Controller() { return *app::kWorldController; }

// The chain of links a walk visits, the first link's source first: each link's source is the
// instance of the link after it. A source that is already on the chain closes a cycle; the links
// of the cycle are left out of the refresh.
struct WalkChain {
  std::vector<uint32_t> links;
  size_t cycle_start = SIZE_MAX;  // links from here on form a cycle

  size_t IndexOf(uint32_t object) const {
    for (size_t i = 0; i < links.size(); ++i) {
      if (Link(links[i]).instance == object) return i;
    }
    return SIZE_MAX;
  }
};

// Follows marked sources that have a link of their own, as far as the chain is acyclic.
WalkChain ChainFrom(uint32_t link, const char* walk) {
  // With A made from B and B from C, both sources marked, the chain is A's link, B's link, then
  // C's if it has one. Each further link has an instance not yet on the chain, so the loop ends.
  WalkChain chain;
  chain.links.push_back(link);
  for (;;) {
    const uint32_t source = Link(chain.links.back()).source;
    if (source == 0 || !Marked(source)) break;
    // For links A from B, B from C and C from B, the third source is found at index 1: cycle_start
    // becomes 1 and two links are left out, while A is still refreshed from B.
    if (const size_t at = chain.IndexOf(source); at != SIZE_MAX) {
      ORVIX_LOG_REPEATED_ERROR(
          core::CoreLog(), "{}: the source chain of object {:#010x} loops at object {:#010x}; {} links not refreshed",
          walk, uint32_t(Link(link).instance), source, chain.links.size() - at);
      chain.cycle_start = at;
      break;
    }
    const uint32_t next = InstanceLinkFind(source);
    // A source without a link was not made from another object, so the chain ends there.
    if (next == 0) break;
    chain.links.push_back(next);
  }
  return chain;
}

// Runs finish on every link of the chain, sources first; the links of a cycle only lose their
// instance's mark, so that the frame's later passes do not walk them again.
template <typename Finish>
void ChainFinish(const WalkChain& chain, Finish&& finish) {
  for (size_t i = chain.links.size(); i-- > 0;) {
    InstanceLink& l = Link(chain.links[i]);
    if (l.source == 0) continue;
    if (i >= chain.cycle_start) {
      if (l.instance != 0) Unmark(l.instance);
      continue;
    }
    if (l.instance == 0) continue;
    // The mark is cleared only after finish, because RefreshLink and CompositeLink do nothing for
    // an unmarked instance.
    finish(chain.links[i]);
    Unmark(l.instance);
  }
}

void RefreshLink(uint32_t link) {
  const InstanceLink& l = Link(link);
  const uint32_t instance = l.instance;
  const uint32_t record = app::FindKeyedEntry16(Controller(), l.source);
  // InstanceRefreshWalk takes any link, marked or not, so the mark is tested here for the chain's
  // first link too.
  if (Marked(instance)) InstanceRefreshFromSource(instance, link, record);
}

// After the sync, the instance's bounds and previous transform are brought up to date, then the
// previous transforms of its children. The type and child table are read after the sync, since a
// rebuild can replace them.
void CompositeLink(uint32_t link, uint32_t world) {
  const uint32_t instance = Link(link).instance;
  const uint32_t source = Link(link).source;
  if (!Marked(instance)) return;
  InstanceCompositeSync(instance, source, world);
  objects::GameObject& o = Object(instance);
  if (o.type & objects::ObjectTypeBits::kBoundsBox) math::ObjectMarkAndUpdate(instance);
  objects::ObjectSavePreviousTransform(instance);
  if (!Composite(instance) || o.ext == 0) return;
  const uint32_t children = GuestRef<objects::ObjectExtension>(o.ext).child_table;
  if (children == 0) return;
  for (uint32_t i = 0; i < GuestRef<objects::ObjectChildTable>(children).count; ++i) {
    const uint32_t child = GuestRef<be<uint32_t>>(objects::ObjectChildAddress(children, i));
    if (child != 0) objects::ObjectSavePreviousTransform(child);
  }
}

// The objects of the world's 64 object sets, counts read afresh at each step.
template <typename Visit>
void ForEachSetObject(uint32_t world, Visit&& visit) {
  for (uint32_t slot = 0; slot < app::kWorldCharacterSlotCount; ++slot) {
    const uint32_t set = GuestRef<app::WorldRecord>(world).character_slots[slot];
    if (set == 0) continue;
    // The limit is worked out at each step because visit may change the set; a stored count above
    // the capacity never leads past the entries.
    for (uint32_t i = 0; i < std::min<uint32_t>(GuestRef<ObjectSet>(set).entry_count, kObjectSetCapacity); ++i) {
      const uint32_t object = GuestRef<be<uint32_t>>(ObjectSetHeldAddress(set, i));
      if (object != 0) visit(object);
    }
  }
}

uint32_t LinkedInstance(uint32_t index) { return Link(InstanceLinkAt(index)).instance; }

struct PhaseLabels {
  app::TimeStampLabel labels[4];
};
bridge::PlacedGuestGlobal<PhaseLabels> g_phase_labels{"characters.instance_phase_labels"};
constexpr const char* kPhaseTexts[4] = {"instance refresh, sets", "instance refresh, links", "instance mark",
                                        "instance composite"};

uint32_t PhaseLabel(uint32_t phase) {
  // The label writer takes both the label and its guest address, which is the base plus phase
  // times the label size. phase must be 0 to 3.
  const uint32_t address = g_phase_labels.address() + phase * uint32_t(sizeof(app::TimeStampLabel));
  return app::TimeStampLabelWrite(g_phase_labels->labels[phase], address, kPhaseTexts[phase]);
}

// Counts past the tables' room come from an appender that overran them: only the room is walked.
void TableRoomCheck() {
  // The controller must not be 0 here; InstancePhasesRun has tested it. This only logs, and the
  // limit on the links is kept by InstanceLinkCount.
  const app::WorldController& c = GuestRef<app::WorldController>(Controller());
  if (c.alias_table != 0 && c.alias_count > kInstanceTableCapacity) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(),
                             "InstancePhasesRun: {} instance links, room for {}; the rest are not walked",
                             uint32_t(c.alias_count), kInstanceTableCapacity);
  }
  if (c.keyed_table != 0 && c.keyed_count > kInstanceTableCapacity) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(),
                             "InstancePhasesRun: {} source records, room for {}; the rest are not read",
                             uint32_t(c.keyed_count), kInstanceTableCapacity);
  }
}

}  // namespace

uint32_t InstanceLinkCount() {
  const uint32_t controller = Controller();
  if (controller == 0) return 0;
  const app::WorldController& c = GuestRef<app::WorldController>(controller);
  return std::min(app::ControllerTableCount(c.alias_table, c.alias_count), kInstanceTableCapacity);
}

uint32_t InstanceLinkAt(uint32_t index) {
  // Index 3 lies 96 bytes into the table, a link being 32 bytes. The index must be below
  // InstanceLinkCount, which also ensures there is a controller.
  return uint32_t(GuestRef<app::WorldController>(Controller()).alias_table) + index * uint32_t(sizeof(InstanceLink));
}

uint32_t InstanceLinkFind(uint32_t object) {
  // A linear search, so with several links for one object the lowest index wins. object must not
  // be 0, as that would match a link with an empty instance.
  for (uint32_t i = 0; i < InstanceLinkCount(); ++i) {
    if (LinkedInstance(i) == object) return InstanceLinkAt(i);
  }
  return 0;
}

void InstanceRefreshWalk(uint32_t link) {
  ChainFinish(ChainFrom(link, "InstanceRefreshWalk"), RefreshLink);
}

void InstanceRefreshObject(uint32_t object) {
  // Testing the mark first spares unmarked objects the search through the table.
  if (!Marked(object)) return;
  if (const uint32_t link = InstanceLinkFind(object); link != 0) InstanceRefreshWalk(link);
}

void InstanceCompositeWalk(uint32_t link, uint32_t world) {
  ChainFinish(ChainFrom(link, "InstanceCompositeWalk"), [&](uint32_t l) { CompositeLink(l, world); });
}

void InstanceCompositeObject(uint32_t object, uint32_t world) {
  if (!Marked(object)) return;
  if (const uint32_t link = InstanceLinkFind(object); link != 0) InstanceCompositeWalk(link, world);
}

void InstancePhasesRun(uint32_t world, uint32_t timing) {
  const uint32_t controller = Controller();
  if (world == 0 || controller == 0 || GuestRef<app::WorldController>(controller).keyed_tables_present == 0) return;
  TableRoomCheck();
  {
    const app::TimedSection section(timing, PhaseLabel(0), false);
    ForEachSetObject(world, InstanceRefreshObject);
  }
  {
    const app::TimedSection section(timing, PhaseLabel(1), false);
    // Counting down, this pass does not reach links appended while it runs, except as sources on a
    // chain. The count is checked again in case a refresh made the table shorter.
    for (uint32_t i = InstanceLinkCount(); i-- > 0;) {
      if (i >= InstanceLinkCount()) continue;
      const uint32_t instance = LinkedInstance(i);
      if (instance != 0 && Marked(instance)) InstanceRefreshWalk(InstanceLinkAt(i));
    }
  }
  {
    const app::TimedSection section(timing, PhaseLabel(2), false);
    // The refresh phases cleared the marks they handled, so all are set again for the composite
    // phase. Instances that phase does not reach still carry the mark on return.
    ForEachSetObject(world, Mark);
    for (uint32_t i = 0; i < InstanceLinkCount(); ++i) {
      if (const uint32_t instance = LinkedInstance(i); instance != 0) Mark(instance);
    }
  }
  const app::TimedSection section(timing, PhaseLabel(3), false);
  // Set objects go first and with world 0. Their walks clear the marks, also of the sources on
  // their chains, so the loop over the links below passes world only for instances not yet
  // handled.
  ForEachSetObject(world, [](uint32_t object) {
    if (Composite(object)) InstanceCompositeObject(object, 0);
  });
  for (uint32_t i = 0; i < InstanceLinkCount(); ++i) {
    const uint32_t instance = LinkedInstance(i);
    if (instance != 0 && Composite(instance) && Marked(instance)) InstanceCompositeWalk(InstanceLinkAt(i), world);
  }
}

}  // namespace tarn::characters
