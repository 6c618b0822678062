/*
 * Rebuilds the view lists and the activity lists from the world's placed list, and runs the
 * regular update of its objects. A rebuild releases the old lists first, then refreshes the viewer
 * or source records, then files the placed objects again. The order matters: filing passes over an
 * object that still has a band index, and view filing measures against the viewers. A filed object
 * has a band index for that set and one reference owned by the list, and the release gives both
 * back. Between rebuilds, WorldObjectsUpdate sweeps the activity lists in budgeted steps.
 */
#include "game/app/world_range_lists.h"

#include <algorithm>
#include <cstring>

#include "game/core/step_order_log.h"
#include "game/app/hide_requests.h"
#include "game/app/render_node.h"
#include "game/app/time_stamp_table.h"
#include "game/app/view_range.h"
#include "game/app/world.h"
#include "game/app/world_activation.h"
#include "game/app/world_band_lists.h"
#include "game/app/world_box_tests.h"
#include "game/app/world_list_entries.h"
#include "game/app/world_viewers.h"
#include "bridge/guest_global.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/guest_view.h"
#include "game/core/heap.h"
#include "game/math/shapes.h"
#include "game/objects/game_object.h"
#include "game/objects/object_attachments.h"
#include "game/objects/object_release.h"
#include "game/render/loaded_record.h"
#include "game/render/mesh_set.h"
#include "game/render/object_light_links.h"
#include "game/render/render_object.h"
#include "game/render/effects/parts_object.h"

namespace tarn::app {

using core::GuestRef;
using objects::GameObject;
using orvix::be;
using Bits = objects::ObjectTypeBits;
using State = objects::ObjectStateBits;
using NodeFlags = render::RenderObjectFlags;

namespace {

// The labels of the update rebuild's timed sections; a section's id is its label's address.
inline constexpr uint32_t kSectionLabelSize = 24;
// Each label has its own 24 bytes, so its offset yields a distinct id; bands, for example, lies at
// offset 48.
struct UpdateRebuildLabels {
  char rebuild[kSectionLabelSize];
  char active[kSectionLabelSize];
  char bands[kSectionLabelSize];
  char dormant[kSectionLabelSize];
  char worker[kSectionLabelSize];
};
bridge::PlacedGuestGlobal<UpdateRebuildLabels> g_update_rebuild_labels{"app.update_rebuild_labels"};

uint32_t Label(size_t offset, const char* text) {
  char* label = reinterpret_cast<char*>(g_update_rebuild_labels.get()) + offset;
  // The text is copied only while the label is empty. At most 23 characters are written, which
  // leaves the last byte untouched as the terminator.
  if (label[0] == '\0') std::strncpy(label, text, kSectionLabelSize - 1);
  return g_update_rebuild_labels.address() + uint32_t(offset);
}

// Every live object of the set's list of code leaves it with the list's reference; the list is
// emptied, its storage kept.
void ReleaseListed(uint32_t world, BandSet set, uint8_t code) {
  const uint32_t list = BandListAddress(world, set, code);
  const uint32_t size = BandEntrySize(code);
  const uint32_t count = WorldListReadableCount(list);
  for (uint32_t i = 0; i < count; ++i) {
    // The storage address is read again for each entry, so none is held across the calls below
    // that deactivate or release objects.
    const uint32_t object = GuestRef<be<uint32_t>>(GuestRef<WorldListRecord>(list).data + i * size);
    if (object == 0 || (object & kWorldListTag) != 0) continue;
    GameObject& o = GuestRef<GameObject>(object);
    // Leaving a top list undoes what joining it set up: activation in the activity set, the active
    // node or the particle blocks in the view set.
    if (code == kBandCodeTop) {
      if (set == BandSet::kActivity) {
        ObjectDeactivate(world, object);
      } else if ((o.type & Bits::kRenderObject) && o.render != 0) {
        RenderNodeCull(o.render);
        render::ObjectFlushPending(o.render);
      } else if (o.type & Bits::kPartsObject) {
        render::PartsFreeDataBlocks(ObjectPartsRecord(o));
      }
    }
    CharacterIdGiveBack(o);
    BandIndexRef(object, set) = kNoBandIndex;
    if (set == BandSet::kView && code == kBandCodeTop) BandShownSet(o, false);
    // The release comes last because it may drop the final reference; the object must not be
    // touched after it.
    objects::GameObjectRelease(object, 0);
  }
  WorldListReset(list);
}

void ReleaseSet(uint32_t world, BandSet set) {
  ReleaseListed(world, set, kBandCodeTop);
  for (uint8_t band = 0; band < kWorldBandCount; ++band) ReleaseListed(world, set, band);
  ReleaseListed(world, set, kBandCodeParking);
}

// Files the object into the list of code and takes the list's reference; false when refused.
bool FileWithReference(uint32_t world, BandSet set, uint32_t object, uint8_t code) {
  // A refusal shows only in the band index, so the object must have none on entry, or an old index
  // would pass for success. The callers check this before filing.
  BandFile(world, set, object, code);
  GameObject& o = GuestRef<GameObject>(object);
  if (ObjectBandIndex(object, set) == kNoBandIndex) return false;
  o.count = uint16_t(o.count + 1);
  return true;
}

void FileInView(uint32_t world, uint32_t object) {
  GameObject& o = GuestRef<GameObject>(object);
  const uint32_t type = o.type;
  const uint32_t node = (type & Bits::kRenderObject) ? uint32_t(o.render) : 0;
  const bool held = o.state & State::kHidden;
  // A hidden object skips the range test and is parked. Its node is still activated below, but
  // with a fade of zero.
  if (held || ObjectInViewRange(world, object, node, kFadeFull) != 0) {
    if (!FileWithReference(world, BandSet::kView, object, held ? kBandCodeParking : kBandCodeTop)) return;
    if (node != 0) {
      ObjectNodeActivate(world, object, node);
      RenderNodeFadeSet(node, held ? kFadeZero : kFadeFull);
    } else if (type & Bits::kPartsObject) {
      render::PartsAllocParticleBlocks(ObjectPartsRecord(o));
    }
    BandShownSet(o, true);
    return;
  }
  const WorldRecord& w = GuestRef<WorldRecord>(world);
  // The first scale that passes decides: failing band_scales[0] and passing band_scales[1] gives
  // band 1, and failing both leaves band 2. Objects in the bands are not marked shown, and their
  // nodes fade to zero.
  uint8_t band = 2;
  if (ObjectInViewRange(world, object, node, w.band_scales[0]) != 0) {
    band = 0;
  } else if (ObjectInViewRange(world, object, node, w.band_scales[1]) != 0) {
    band = 1;
  }
  if (FileWithReference(world, BandSet::kView, object, band) && node != 0) RenderNodeFadeSet(node, kFadeZero);
}

// Frees a deferred-activation array the update worker has not taken, then installs one for count
// objects (none when the heap has no room: activations then go to the update manager).
void InstallDeferredArray(WorldRecord& w, uint32_t count) {
  // The lock is held across the free and the new allocation, up to the end of the function.
  core::HeapLockScope lock;
  if (w.deferred_activations != 0) core::HeapFreeLocked(w.deferred_activations);
  const uint64_t bytes = uint64_t(count) * kWordEntry;
  const uint32_t array = bytes <= 0xFFFFFFFFu ? core::HeapNew(uint32_t(bytes)) : 0;
  w.deferred_activations = array;
  // The capacity is 0 whenever there is no array, so it cannot describe storage that was not
  // obtained.
  w.deferred_activation_capacity = array != 0 ? count : 0;
  w.deferred_activation_count = 0;
}

}  // namespace

uint8_t view_range::BoxInReach(uint32_t object, const ActiveViewers::Viewer& v, float reach) {
  // The box test against the nearest view stores the node's distance and applies the size class.
  bridge::GuestStackFrame frame;
  // ObjectBoxInRange takes a guest address, so the viewer's position is copied into a guest stack
  // frame that lives until the call returns.
  const auto point = frame.Local<math::Vec3>();
  point->x = v.x;
  point->y = v.y;
  point->z = v.z;
  // The test works on squared distances; a reach of 20 is passed as 400.
  return ObjectBoxInRange(0, object, 0, point.address(), reach * reach);
}

uint8_t ObjectInViewRange(uint32_t world, uint32_t object, uint32_t node, float scale) {
  const core::GuestView g;
  // The object's own records may settle the answer. The viewers are read only when they return
  // kAskViewers.
  const uint8_t by_records = view_range::InRangeByRecords(g, object, node);
  if (by_records != view_range::kAskViewers) return by_records;
  view_range::ActiveViewers viewers;
  view_range::ReadActiveViewers(g.At<WorldRecord>(world), viewers);
  return view_range::InRangeOfViewers(g, viewers, object, node, scale);
}

uint8_t WorldViewDistanceTest(uint32_t world, uint32_t object, uint32_t /*unused*/, float distance, float /*factor*/,
                              float /*bound*/) {
  const core::GuestView g;
  const GameObject& o = g.At<GameObject>(object);
  if (o.state & State::kHidden) return 0;
  if ((o.type & Bits::kPlaced) == 0 || o.transform == 0) return 0;
  // Written as a negation so that a NaN distance is turned away along with zero and negative ones.
  if (!(distance > 0.0f)) return 0;
  view_range::ActiveViewers viewers;
  view_range::ReadActiveViewers(g.At<WorldRecord>(world), viewers);
  const math::Aabb* box = view_range::DistanceBox(g, o);
  const math::Vec3& point = g.At<math::Vec3>(math::ObjectPositionPtr(object));
  for (uint32_t i = 0; i < viewers.count; ++i) {
    // The comparison is strict: with a distance of 10, a squared distance of 99 passes and 100
    // does not.
    if (view_range::SquaredDistance(box, point, viewers.viewers[i]) < distance * distance) return 1;
  }
  // With no active viewer a placed, visible object counts as near; otherwise every viewer was too
  // far.
  return viewers.count == 0 ? 1 : 0;
}

void ObjectNodeActivate(uint32_t world, uint32_t object, uint32_t node) {
  if (node == 0) return;
  if (GuestRef<render::RenderObject>(node).flags & NodeFlags::kHasAttachments) {
    // Light sources are attached before the refresh, so the refresh already finds them on the
    // node.
    ObjectAttachSources(world, object, node);
    core::StepOrderLogAppend("ObjectAttachmentsRefresh", object, node);
    objects::ObjectAttachmentsRefresh(object, node);
  }
  // The flags are read again here because the attachment calls above may have changed them.
  render::ObjectListUpdate(node, GuestRef<render::RenderObject>(node).flags & ~NodeFlags::kCulled);
  RenderNodeQueuePendingUpdate(node);
}

void ObjectAttachSources(uint32_t world, uint32_t object, uint32_t node) {
  constexpr uint32_t kCarrier = Bits::kRenderObject | Bits::kAttachable;
  if ((GuestRef<GameObject>(object).type & kCarrier) != kCarrier) return;
  // The sources come from per-kind list 3, so only lights in that list at this moment are
  // attached, and of those only the placed type.
  WorldListForEachWord(WorldKindListAddress(world, kKindListLights), [object, node](uint32_t source) {
    const GameObject& s = GuestRef<GameObject>(source);
    const uint32_t parts = s.ext != 0 ? uint32_t(GuestRef<objects::ObjectExtension>(s.ext).loaded_record) : 0;
    if (parts == 0 || GuestRef<render::LoadedRecord>(parts).type != render::kPlacedLightType) return;
    if (GuestRef<GameObject>(object).type & Bits::kAttachable) render::ObjectAttach(node, parts, object);
  });
}

void RangeListsRebuild(uint32_t world) {
  if (world == 0) return;
  ReleaseSet(world, BandSet::kView);
  ViewerRecordsUpdate(world);
  // The release above cleared the indices of the listed objects, so this walk can file them
  // afresh.
  WorldListForEachPair(world + uint32_t(offsetof(WorldRecord, placed_list)), [world](uint32_t object, uint32_t) {
    const GameObject& o = GuestRef<GameObject>(object);
    // A second entry of the same object would list it twice.
    if ((o.type & kViewSideKinds) == 0 || o.view_index != kNoBandIndex) return;
    FileInView(world, object);
  });
}

void UpdateListsRebuild(uint32_t world, uint32_t timing) {
  if (world == 0) return;
  const TimedSection whole(timing, Label(offsetof(UpdateRebuildLabels, rebuild), "update lists"), true);
  {
    const TimedSection section(timing, Label(offsetof(UpdateRebuildLabels, active), "update list release"), false);
    ReleaseListed(world, BandSet::kActivity, kBandCodeTop);
  }
  {
    const TimedSection section(timing, Label(offsetof(UpdateRebuildLabels, bands), "update band release"), false);
    for (uint8_t band = 0; band < kWorldBandCount; ++band) ReleaseListed(world, BandSet::kActivity, band);
  }
  {
    const TimedSection section(timing, Label(offsetof(UpdateRebuildLabels, dormant), "held list release"), false);
    ReleaseListed(world, BandSet::kActivity, kBandCodeParking);
  }
  ActivitySourceRecordsUpdate(world);
  const uint32_t placed = world + uint32_t(offsetof(WorldRecord, placed_list));
  WorldRecord& w = GuestRef<WorldRecord>(world);
  // With no source entries, activations are prepared for the update worker, and an array is
  // installed before the walk that activates objects.
  const bool worker_path = WorldSourceEntryCount(world) == 0;
  const TimedSection section(worker_path ? timing : 0, Label(offsetof(UpdateRebuildLabels, worker), "update worker"),
                             false);
  if (worker_path) {
    const WorldListRecord& p = GuestRef<WorldListRecord>(placed);
    const uint32_t count = p.count, tagged = p.tagged_count;
    // Tagged entries need no room: 120 entries with 20 tagged give an array for 100. The
    // comparison keeps the unsigned difference from wrapping when the tagged count is larger.
    InstallDeferredArray(w, count > tagged ? count - tagged : 0);
  }
  WorldListForEachPair(placed, [world](uint32_t object, uint32_t) {
    if (GuestRef<GameObject>(object).activity_index != kNoBandIndex) return;
    const bool dormant = GuestRef<GameObject>(object).state & State::kDormant;
    // Dormant objects are parked with a reference but not activated.
    if (FileWithReference(world, BandSet::kActivity, object, dormant ? kBandCodeParking : kBandCodeTop) && !dormant) {
      ObjectActivate(world, object);
      // This follows the activation so that the stored type word includes any change the
      // activation made.
      BandRefreshTypeWord(world, BandSet::kActivity, object);
    }
  });
}

void WorldObjectsUpdate() {
  const uint32_t world = *kCurrentWorld;
  if (world == 0) return;
  WorldRecord& w = GuestRef<WorldRecord>(world);
  // Under explicit registration only the registered objects are updated; hide requests and sweeps
  // are left out.
  if (w.registration_mode != 0) {
    WorldListForEachPair(world + uint32_t(offsetof(WorldRecord, registration_list)),
                         [](uint32_t object, uint32_t) { math::ObjectUpdateIfMarked(object); });
    return;
  }
  if (w.hide_mode != kHideModeNone) HideRequestsApply(world);
  if (w.step_hold == 1) {
    const uint32_t active = world + uint32_t(offsetof(WorldRecord, active_list));
    const uint32_t count = WorldListReadableCount(active);
    for (uint32_t i = 0; i < count; ++i) {
      // The loop is written out because it changes the entry, while WorldListForEachPair hands
      // over only values.
      WorldListPair& entry = GuestRef<WorldListPair>(GuestRef<WorldListRecord>(active).data + i * kPairEntry);
      const uint32_t object = entry.object;
      if (object == 0 || (object & kWorldListTag) != 0) continue;
      // While the step is held no sweep runs, so the stored type words are brought up to date
      // here, even for objects without a bounds box.
      entry.type_word = uint32_t(GuestRef<GameObject>(object).type);
      if (GuestRef<GameObject>(object).type & Bits::kBoundsBox) math::ObjectUpdateIfMarked(object);
    }
    return;
  }
  // The source records are refreshed before the sweeps. Each sweep has its own budget, so one long
  // list does not use up another's share.
  ActivitySourceRecordsUpdate(world);
  SimActiveSweep(world, kSimActiveBudget);
  SimBand2Sweep(world, kSimBand2Budget);
  BandListStep(world, kMidBand, kSimBandMidBudget);
  SimBand0Sweep(world, kSimBand0Budget);
  SimDormantSweep(world, kSimDormantBudget);
}

}  // namespace tarn::app
