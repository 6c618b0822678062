#include "game/objects/world_frame_steps.h"

#include <algorithm>
#include <cmath>

#include "bridge/guest_function.h"
#include "bridge/guest_global.h"
#include "game/app/time_stamp_table.h"
#include "game/app/world_controller.h"
#include "game/app/world_objects_step.h"
#include "game/app/world_record.h"
#include "game/characters/link_record_steps.h"
#include "game/core/guest_ref.h"
#include "game/math/object_transform.h"
#include "game/objects/counted_record40.h"
#include "game/objects/flag_byte.h"
#include "game/objects/game_object.h"
#include "game/objects/object_components.h"
#include "game/objects/object_services.h"
#include "game/objects/sound_emitter.h"
#include "game/render/mesh_set.h"
#include "game/render/object_light_links.h"
#include "game/render/render_object.h"

namespace tarn::objects {

using core::GuestRef;
using orvix::be;

namespace {

bridge::PlacedGuestGlobal<app::TimeStampLabel> g_link_records_label{"objects.link_records_label"};

constexpr uint8_t kPending = ObjectFlagBits::kLinkStepPending;

GameObject& Object(uint32_t object) { return GuestRef<GameObject>(object); }
bool Pending(uint32_t object) { return (Object(object).flags8 & kPending) != 0; }
void MarkPending(uint32_t object) { Object(object).flags8 = uint8_t(Object(object).flags8 | kPending); }
bool Applies(uint32_t object) { return (Object(object).type & kLinkApplyTypeBit) && Pending(object); }

// The controller's link records, read afresh at every step: a pass's routine may change them.
struct LinkRecords {
  uint32_t controller;

  uint32_t Count() const {
    if (controller == 0) return 0;
    const app::WorldController& c = GuestRef<app::WorldController>(controller);
    const uint32_t count = app::ControllerTableCount(c.alias_table, c.alias_count);
    return std::min(count, kControllerLinkRecordCapacity);
  }
  uint32_t At(uint32_t i) const {
    return uint32_t(GuestRef<app::WorldController>(controller).alias_table) + i * uint32_t(sizeof(app::ControllerAliasEntry));
  }
  uint32_t ObjectOf(uint32_t i) const { return GuestRef<app::ControllerAliasEntry>(At(i)).alias_key; }
  // The first record that steps object, or 0.
  uint32_t Find(uint32_t object) const {
    for (uint32_t i = 0; i < Count(); ++i) {
      if (ObjectOf(i) == object) return At(i);
    }
    return 0;
  }
};

// Calls visit for every non-null object of the world's non-empty group slots, counts read afresh.
template <typename Visit>
void ForEachGroupObject(uint32_t world, Visit&& visit) {
  for (uint32_t slot = 0; slot < app::kWorldCharacterSlotCount; ++slot) {
    const uint32_t group = GuestRef<app::WorldRecord>(world).character_slots[slot];
    if (group == 0) continue;
    for (uint32_t i = 0; i < GuestRef<app::WorldGroupRecord>(group).member_count; ++i) {
      const uint32_t object = GuestRef<be<uint32_t>>(app::WorldGroupMemberAddress(group, i));
      if (object != 0) visit(object);
    }
  }
}

void LinkPasses(uint32_t world, const LinkRecords& links) {
  ForEachGroupObject(world, [&](uint32_t object) {
    if (!Pending(object)) return;
    if (const uint32_t record = links.Find(object); record != 0) characters::LinkRecordResolve(record, 0);
  });
  for (uint32_t i = links.Count(); i-- > 0;) {
    if (i >= links.Count()) continue;
    const uint32_t object = links.ObjectOf(i);
    if (object != 0 && Pending(object)) characters::LinkRecordResolve(links.At(i), world);
  }
  ForEachGroupObject(world, MarkPending);
  for (uint32_t i = 0; i < links.Count(); ++i) {
    if (const uint32_t object = links.ObjectOf(i); object != 0) MarkPending(object);
  }
  ForEachGroupObject(world, [&](uint32_t object) {
    if (!Applies(object)) return;
    if (const uint32_t record = links.Find(object); record != 0) characters::LinkRecordApply(record, 0);
  });
  for (uint32_t i = 0; i < links.Count(); ++i) {
    const uint32_t object = links.ObjectOf(i);
    if (object != 0 && Applies(object)) characters::LinkRecordApply(links.At(i), world);
  }
}

// The rank of an entry of the entry vector: live records by their area flags, tagged ones last.
int32_t EntryRank(uint32_t entry) {
  if (entry & app::kWorldListTag) return kTaggedEntryRank;
  const uint8_t flags = GuestRef<CountedRecord40>(entry).flags;
  if (flags & RecordFlagBits::kOwnArea) return 0;
  if (flags & RecordFlagBits::kSharedArea) return 1;
  if (flags & RecordFlagBits::kUnlinked) return 2;
  return 3;
}

float EntryKey(uint32_t entry) {
  const uint32_t object = CountedRecord40FirstObject(entry);
  if (object == 0) return kWorldObjectDefaultKey;
  const uint32_t bounds = Object(object).bounds;
  if (bounds == 0) return kWorldObjectDefaultKey;
  return GuestRef<ObjectBounds>(bounds).world.min.x;
}

}  // namespace

void WorldLinkRecordsStep(uint32_t world, uint32_t timing) {
  if (world == 0) return;
  const app::TimedSection section(timing, app::TimeStampLabelAddress(g_link_records_label, "link records"), true);
  const uint32_t controller = *app::kWorldController;
  if (controller != 0 && GuestRef<app::WorldController>(controller).keyed_tables_present != 0) {
    LinkPasses(world, LinkRecords{controller});
  }
  const uint32_t saved = *app::kCurrentWorld;
  *app::kCurrentWorld = world;
  app::WorldObjectsStep(world, 0, 0, 1);
  *app::kCurrentWorld = saved;
}

void GameObjectFrameStep(uint32_t, uint32_t object) {
  if (object == 0) return;
  GameObject& o = Object(object);
  if (o.kind == GameObjectKind::kDropsRender) GameObjectApplyTypeWord(object, o.type & ~ObjectTypeBits::kRenderObject);
  if ((o.type & ObjectTypeBits::kRenderObject) && o.render != 0) {
    const uint32_t render = o.render;
    render::ObjectFlushPending(render);
    const uint32_t set = GuestRef<render::RenderObject>(render).mesh_set;
    if (set == 0 || GuestRef<render::MeshSet>(set).count == 0) render::RenderObjectReset(render);
  }
  ObjectPartsRebuild(object);
  if ((o.type & ObjectTypeBits::kBoundsBox) && (o.state & ObjectStateBits::kUpdateRequest) == 0) {
    SetObjectFlags(object, o.state | ObjectStateBits::kUpdateRequest);
    math::ObjectUpdateIfMarked(object);
    SetObjectFlags(object, o.state & uint16_t(~ObjectStateBits::kUpdateRequest));
  }
  if (const uint32_t emitter = math::ObjectSoundRecord(object); emitter != 0) SoundEmitterStop(emitter);
  if (o.type & kBusyTypeBits) return;
  const bool counted_entry = o.kind == GameObjectKind::kCountedEntry && (o.type & ObjectTypeBits::kExtension) &&
                             o.ext != 0;
  if (counted_entry) {
    const uint32_t record = GuestRef<ObjectExtension>(o.ext).counted_record;
    if (record != 0 && CountedRecord40FirstObject(record) == object) return;
  }
  SetObjectFlags(object, o.state | kIdleStateBits);
}

int32_t WorldObjectCompare(uint32_t a, uint32_t b) {
  const uint32_t ea = GuestRef<be<uint32_t>>(a), eb = GuestRef<be<uint32_t>>(b);
  const int32_t ra = EntryRank(ea), rb = EntryRank(eb);
  if (ra != rb) return ra - rb;
  if (ra != 0) return 0;
  const float ka = EntryKey(ea), kb = EntryKey(eb);
  if (ka < kb) return -1;
  if (ka == kb) return 0;
  return 1;
}
TARN_GUEST_FUNCTION(WorldObjectCompare);

}  // namespace tarn::objects
