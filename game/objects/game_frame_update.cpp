#include "game/objects/game_frame_update.h"

#include <cstddef>

#include "bridge/guest_global.h"
#include "game/app/time_stamp_table.h"
#include "game/app/world_bounds.h"
#include "game/app/world_list_entries.h"
#include "game/app/frame_job_hooks.h"
#include "game/app/game_world_update.h"
#include "game/app/world_destroy.h"
#include "game/app/world_range_lists.h"
#include "game/app/world_sections.h"
#include "game/app/world_record.h"
#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "game/objects/game_object.h"
#include "game/render/device_lock.h"
#include "game/render/frame_step_records.h"

namespace tarn::objects {


namespace {

bridge::PlacedGuestGlobal<app::TimeStampLabel> g_range_rebuild_label{"objects.range_rebuild_label"};
bridge::PlacedGuestGlobal<app::TimeStampLabel> g_publish_documents_label{"objects.publish_documents_label"};

void BandScalesWrite(app::WorldRecord& w) {
  for (uint32_t k = 0; k < 2; ++k) {
    const float scale = kBandScaleBase - float(k) * kBandScaleStep;
    w.band_scales[k] = scale;
    w.activity_floats[k] = scale;
  }
}

}  // namespace

void GameFrameUpdate(uint32_t world, uint32_t timing, uint32_t) {
  core::LeastFormCallRecord("GameFrameUpdate", world, timing);
  if (world == 0) return;
  BandScalesWrite(core::GuestRef<app::WorldRecord>(world));
  // A section nothing else holds goes with the whole destruction: it is a world of its own.
  app::WorldSectionsReattach(world, [timing](uint32_t section) { app::WorldDestroy(section, timing, 1); });
  {
    const app::TimedSection section(timing, app::TimeStampLabelAddress(g_range_rebuild_label, "range lists"),
                                    false);
    app::RangeListsRebuild(world);
  }
  app::UpdateListsRebuild(world, timing);
  app::WorldListForEachPair(world + uint32_t(offsetof(app::WorldRecord, placed_list)), [world](uint32_t object,
                                                                                              uint32_t) {
    const GameObject& o = core::GuestRef<GameObject>(object);
    if ((o.type & ObjectTypeBits::kRenderObject) && o.render != 0) app::ObjectAttachSources(world, object, o.render);
  });
  {
    const app::TimedSection section(timing, app::TimeStampLabelAddress(g_publish_documents_label, "documents"),
                                    false);
    app::CallHook("OwnerPublishDocuments", app::g_frame_job_hooks.owner_publish_documents,
                  uint32_t(*render::g_element_owner));
  }
  app::WorldBoundsUpdate(world);
  render::DeviceLockEnter();
  app::WorldBatchMeshRebuild(world, 0);
  render::DeviceLockLeave();
  app::GameWorldUpdate(world, 0);
}

}  // namespace tarn::objects
