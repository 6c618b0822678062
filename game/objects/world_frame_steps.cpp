/*
 * Per-frame work on a world and its game objects, and the comparator that orders the world's entry
 * vector. The world step runs the instance phases first and then the object step with the given
 * world as the current one. The object's frame step rereads its type and state words between
 * stages, because each stage can change what the next one tests. The comparator ranks entries by
 * tag and area flags and uses the bounds only among entries of rank 0.
 */
#include "game/objects/world_frame_steps.h"

#include <algorithm>
#include <cmath>

#include "bridge/guest_function.h"
#include "bridge/guest_global.h"
#include "game/app/time_stamp_table.h"
#include "game/app/world_controller.h"
#include "game/app/world_objects_step.h"
#include "game/app/world_record.h"
#include "game/characters/instance_links.h"
#include "game/core/guest_ref.h"
#include "game/core/step_order_log.h"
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

GameObject& Object(uint32_t object) { return GuestRef<GameObject>(object); }

// The rank of an entry of the entry vector: live records by their area flags, tagged ones last.
int32_t EntryRank(uint32_t entry) {
  // The tag is tested before the entry is followed, so a tagged entry is never read as a record.
  // Of the area flags the first match wins: a record with both kOwnArea and kSharedArea ranks 0.
  if (entry & app::kWorldListTag) return kTaggedEntryRank;
  const uint8_t flags = GuestRef<CountedRecord40>(entry).flags;
  if (flags & RecordFlagBits::kOwnArea) return 0;
  if (flags & RecordFlagBits::kSharedArea) return 1;
  if (flags & RecordFlagBits::kUnlinked) return 2;
  return 3;
}

// The key is the low x edge of the first object's world bounds.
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
  characters::InstancePhasesRun(world, timing);
  // The previous current world is put back afterwards, so a caller that had one set keeps it.
  const uint32_t saved = *app::kCurrentWorld;
  *app::kCurrentWorld = world;
  core::StepOrderLogStep("WorldObjectsStep", world);
  app::WorldObjectsStep(world, 0, 0, 1);
  *app::kCurrentWorld = saved;
}

void GameObjectFrameStep(uint32_t, uint32_t object) {
  if (object == 0) return;
  GameObject& o = Object(object);
  // This runs before the render test below, which reads the type word again.
  if (o.kind == GameObjectKind::kDropsRender) GameObjectApplyTypeWord(object, o.type & ~ObjectTypeBits::kRenderObject);
  if ((o.type & ObjectTypeBits::kRenderObject) && o.render != 0) {
    const uint32_t render = o.render;
    render::ObjectFlushPending(render);
    // The mesh set is read after the flush, so the test sees the set the flush leaves behind.
    const uint32_t set = GuestRef<render::RenderObject>(render).mesh_set;
    if (set == 0 || GuestRef<render::MeshSet>(set).count == 0) render::RenderObjectReset(render);
  }
  ObjectPartsRebuild(object);
  // An object whose update bit is already raised is passed over here, and its bit stays up.
  if ((o.type & ObjectTypeBits::kBoundsBox) && (o.state & ObjectStateBits::kUpdateRequest) == 0) {
    SetObjectFlags(object, o.state | ObjectStateBits::kUpdateRequest);
    math::ObjectUpdateIfMarked(object);
    // The state is read again, so other bits changed during the update are kept and only the
    // request bit is dropped.
    SetObjectFlags(object, o.state & uint16_t(~ObjectStateBits::kUpdateRequest));
  }
  if (const uint32_t emitter = math::ObjectSoundRecord(object); emitter != 0) SoundEmitterStop(emitter);
  if (o.type & kBusyTypeBits) return;
  const bool counted_entry = o.kind == GameObjectKind::kCountedEntry && (o.type & ObjectTypeBits::kExtension) &&
                             o.ext != 0;
  if (counted_entry) {
    const uint32_t record = GuestRef<ObjectExtension>(o.ext).counted_record;
    // An object that is still the first one of its counted record does not go idle.
    if (record != 0 && CountedRecord40FirstObject(record) == object) return;
  }
  SetObjectFlags(object, o.state | kIdleStateBits);
}

int32_t WorldObjectCompare(uint32_t a, uint32_t b) {
  const uint32_t ea = GuestRef<be<uint32_t>>(a), eb = GuestRef<be<uint32_t>>(b);
  const int32_t ra = EntryRank(ea), rb = EntryRank(eb);
  // A difference of ranks gives the sign: ranks 2 and 5 give -3, so a sorts first.
  if (ra != rb) return ra - rb;
  // Outside rank 0, entries of one rank compare as equal.
  if (ra != 0) return 0;
  const float ka = EntryKey(ea), kb = EntryKey(eb);
  if (ka < kb) return -1;
  if (ka == kb) return 0;
  return 1;
}
TARN_GUEST_FUNCTION(WorldObjectCompare);

}  // namespace tarn::objects
