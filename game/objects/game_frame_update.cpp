/*
 * Takes a world through one fixed sequence of timed steps when it becomes current, then applies
 * the render settings of its id. The steps pass their results on through the world record and its
 * lists, so their order matters: the reset precedes the filling, and the render-side builds follow
 * it. The activation lock covers the steps from the worker's start to the bounds update, and the
 * device lock is taken only after that one is released. Whether the list worker ended decides
 * whether the closing device reset may collect the heap. Objects are passed as guest addresses and
 * resolved where they are used.
 */
#include "game/objects/game_frame_update.h"

#include <cstddef>

#include "bridge/guest_function.h"
#include "bridge/guest_global.h"
#include "game/app/frame_job_hooks.h"
#include "game/app/time_stamp_table.h"
#include "game/app/world_bounds.h"
#include "game/app/world_controller.h"
#include "game/app/world_destroy.h"
#include "game/app/world_list_entries.h"
#include "game/app/world_lists.h"
#include "game/app/world_range_lists.h"
#include "game/app/world_record.h"
#include "game/app/world_sections.h"
#include "game/app/world_services.h"
#include "game/app/world_teardown.h"
#include "game/app/world_views.h"
#include "game/characters/object_sets.h"
#include "game/characters/world_object_lists.h"
#include "game/characters/world_reset.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/core/step_order_log.h"
#include "game/math/object_transform.h"
#include "game/math/types.h"
#include "game/objects/frame_arena.h"
#include "game/objects/game_object.h"
#include "game/objects/list_worker.h"
#include "game/objects/world_frame_steps.h"
#include "game/render/batch_instance.h"
#include "game/render/builtin_shaders.h"
#include "game/render/device_lock.h"
#include "game/render/effects/effect_instance.h"
#include "game/render/frame_hooks.h"
#include "game/render/frame_step_records.h"
#include "game/render/render_core_services.h"
#include "game/render/renderer.h"
#include "game/render/text_mesh_state.h"
#include "game/render/view_record.h"
#include "game/render/world_render_settings.h"
#include "game/scene/particles/batch_binding.h"
#include "orvix/console/threads.h"

namespace tarn::objects {

using core::GuestRef;
using orvix::be;

namespace {

// The timed sections of the update, by the step they time.
enum ActivationLabel : uint32_t {
  kLabelUpdate,
  kLabelIncludes,
  kLabelObjectList,
  kLabelObjectGroups,
  kLabelAnchors,
  kLabelView,
  kLabelRangeLists,
  kLabelSecondRange,
  kLabelEngineObjects,
  kLabelRenderParams,
  kLabelControllerFlush,
  kLabelDocuments,
  kLabelWorldUpdate,
  kLabelAreaPass,
  kLabelBounds,
  kLabelRenderScene,
  kLabelBatchInstances,
  kLabelDeviceReset,
  kLabelCount,
};
// Indexed by ActivationLabel, so the texts keep the order of the enumerators. A new label needs
// its text at the same position: the array's size is fixed, and a text left out would shift the
// later ones and leave a null pointer at the end.
constexpr const char* kLabelTexts[kLabelCount] = {
    "activation",  "includes",        "object list",      "object groups",  "anchors",   "view",
    "range lists", "second range",    "engine objects",   "render params",  "controller flush",
    "documents",   "world update",    "area pass",        "bounds",         "render scene",
    "batch instances", "device reset",
};

struct ActivationLabels {
  app::TimeStampLabel labels[kLabelCount];
};
bridge::PlacedGuestGlobal<ActivationLabels> g_activation_labels{"objects.activation_labels"};

// Each use writes the label's text into its own slot again, so no separate set-up step has to run
// first. The slot's guest address is found by index: kLabelView is 5, so it lies five label
// records after the start.
uint32_t Label(ActivationLabel label) {
  const uint32_t address = g_activation_labels.address() + label * uint32_t(sizeof(app::TimeStampLabel));
  return app::TimeStampLabelWrite(g_activation_labels->labels[label], address, kLabelTexts[label]);
}

// Times the scope it is declared in. Only the outermost section, kLabelUpdate, passes true as the
// last argument.
class Section : public app::TimedSection {
 public:
  Section(uint32_t timing, ActivationLabel label) : app::TimedSection(timing, Label(label), label == kLabelUpdate) {}
};

app::WorldRecord& World(uint32_t world) { return GuestRef<app::WorldRecord>(world); }
// The list record is embedded in the world, so its address is an offset and not a loaded pointer.
uint32_t PlacedList(uint32_t world) { return world + uint32_t(offsetof(app::WorldRecord, placed_list)); }

// Every object list entry in order, the list read afresh each time: the frame step may change it.
// Free slots stay as they are; a null entry becomes one.
void ObjectListReactivate(uint32_t world) {
  const uint32_t list = PlacedList(world);
  for (uint32_t i = 0; i < app::WorldListReadableCount(list); ++i) {
    app::WorldListPair& entry =
        GuestRef<app::WorldListPair>(GuestRef<app::WorldListRecord>(list).data + i * app::kPairEntry);
    const uint32_t object = entry.object;
    // A tagged word marks a free slot and is no address, so it must be skipped before anything is
    // read through it.
    if (object & app::kWorldListTag) continue;
    if (object == 0) {
      characters::TaggedListRemove(list, i, app::kPairEntry);
      continue;
    }
    // The pair keeps a copy of the object's type word. It is refreshed before the step, because
    // entry refers into the list's storage, which the step may change.
    entry.type_word = uint32_t(GuestRef<GameObject>(object).type);
    GameObjectFrameStep(world, object);
  }
}

void GroupsReactivate(uint32_t world) {
  for (uint32_t slot = 0; slot < app::kWorldCharacterSlotCount; ++slot) {
    // The world's slot is read again for each group, and an empty slot holds 0.
    const uint32_t group = World(world).character_slots[slot];
    if (group == 0) continue;
    // The count is read on every pass, so a group that shrinks during a step is not walked past
    // its new end.
    for (uint32_t i = 0; i < GuestRef<characters::ObjectSet>(group).entry_count; ++i) {
      const uint32_t object = GuestRef<be<uint32_t>>(characters::ObjectSetHeldAddress(group, i));
      if (object != 0) GameObjectFrameStep(world, object);
    }
  }
}

// A table's count as far as its entries can be read.
uint32_t SourceCount(int32_t count) {
  // The sign is tested before the cast: -1 would otherwise become 0xFFFFFFFF and be capped to a
  // full table.
  if (count < 0) return 0;
  return uint32_t(count) < app::kWorldSourceCount ? uint32_t(count) : app::kWorldSourceCount;
}

// The anchors with an object, in order, into the compacted list (the marker list).
void AnchorsCompact(app::WorldRecord& w) {
  // The list is rebuilt from empty. Anchors with objects A, 0, B give the entries A, B and a count
  // of 2; entries past the new count keep their old contents.
  w.source_count = 0;
  for (uint32_t i = 0; i < SourceCount(w.second_source_count); ++i) {
    const app::WorldSourceEntry& anchor = w.second_sources[i];
    if (anchor.object == 0) continue;
    // n cannot pass i, since at most one entry is written per anchor read, so the store below
    // stays inside the table.
    const uint32_t n = SourceCount(w.source_count);
    w.sources[n] = anchor;
    w.source_count = int32_t(n + 1);
  }
}

// The first active view looks from the first anchor's object.
void ViewPlace(uint32_t world) {
  const uint32_t view = app::FindFirstActiveMember(world);
  const app::WorldRecord& w = World(world);
  if (view == 0 || SourceCount(w.second_source_count) == 0) return;
  // Entry 0 of the uncompacted table is used, so an empty first anchor leaves the view where it is
  // even if a later anchor has an object.
  const uint32_t anchor = w.second_sources[0].object;
  const uint32_t record = GuestRef<render::ViewRecord>(view).render_record;
  // The transform exists only while kPlaced is set, and the position is read through it below, so
  // both are checked first.
  if (anchor == 0 || (GuestRef<GameObject>(anchor).type & ObjectTypeBits::kPlaced) == 0 ||
      GuestRef<GameObject>(anchor).transform == 0 || record == 0) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "GameFrameUpdate: view {:#010x} cannot be placed at anchor {:#010x}", view,
                            anchor);
    return;
  }
  const render::ViewRenderRecord& r = GuestRef<render::ViewRenderRecord>(record);
  // The camera matrix is the one the render record points to, or the record's own when that
  // pointer is 0.
  const uint32_t matrix =
      r.inverse_target != 0 ? uint32_t(r.inverse_target) : record + uint32_t(offsetof(render::ViewRenderRecord, matrix));
  const math::Vec3& position = GuestRef<math::Vec3>(math::ObjectPositionPtr(anchor));
  // Row 3 is the translation, at byte 48 of the matrix. Only x, y and z are replaced, so the view
  // keeps its orientation.
  auto& row = GuestRef<math::Matrix44>(matrix).m[3];
  row[0] = float(position.x);
  row[1] = float(position.y);
  row[2] = float(position.z);
  // Comes after the matrix is written, so that the rectangle is computed for the new position.
  render::ComputeViewRect(view, 0);
}

// Gives 1.0 for i = 0 and 0.75 for i = 1.
float RangeValue(uint32_t i) { return float(double(kBandScaleBase) - double(i) * double(kBandScaleStep)); }

void EngineObjectsAttach(uint32_t world) {
  app::WorldListForEachPair(PlacedList(world), [world](uint32_t object, uint32_t) {
    const GameObject& o = GuestRef<GameObject>(object);
    // The type bit says that the render slot is in use, but the slot may still be 0, so both are
    // tested.
    if ((o.type & ObjectTypeBits::kRenderObject) && o.render != 0) app::ObjectAttachSources(world, object, o.render);
  });
}

// The world's font table becomes the text style that text creation selects its fonts from.
void FontTableCopy(const app::WorldRecord& w) {
  render::TextStyleBlock table;
  table.default_font_id = int32_t(uint32_t(w.lighting.texture_id));
  for (uint32_t i = 0; i < render::kTextStylePairs; ++i) {
    // The casts keep the bits of each word: 0xFFFFFFFF becomes -1.
    table.pairs[i] = {int32_t(uint32_t(w.lighting.pairs[i][0])), int32_t(uint32_t(w.lighting.pairs[i][1]))};
  }
  render::TextMeshStyleSet(table);
}

void ControllerFlush(uint32_t world) {
  const uint32_t controller = *app::kWorldController;
  if (controller == 0) return;
  // The tables are released with this world as the current one. The earlier value is put back
  // afterwards, also when it was 0.
  const uint32_t saved = *app::kCurrentWorld;
  *app::kCurrentWorld = world;
  app::WorldControllerTablesRelease(controller);
  *app::kCurrentWorld = saved;
}

void BatchInstancesBuild(uint32_t world) {
  app::WorldListForEachPair(PlacedList(world), [](uint32_t object, uint32_t) {
    const GameObject& o = GuestRef<GameObject>(object);
    if ((o.type & ObjectTypeBits::kEffectTree) == 0 || o.ext == 0) return;
    // The binding lives in the extension, which is why a set type bit without an extension was
    // turned away above.
    const uint32_t binding = GuestRef<ObjectExtension>(o.ext).batch_binding;
    if (binding == 0) return;
    scene::BatchBinding& b = GuestRef<scene::BatchBinding>(binding);
    // The instance is stored in the binding, so a later activation rebuilds it and does not create
    // a second one. If creation gives 0, the object is passed over and the next activation tries
    // again.
    if (b.instance == 0) b.instance = render::BatchInstanceCreate(binding);
    if (const uint32_t instance = b.instance; instance != 0) {
      render::BatchInstanceBuild(instance, b.source);
      render::BatchBindingsUpdate(instance);
    }
  });
}

// The device forgets the frame's bindings, and the release records the frame never applied give
// back what they hold. The collection follows the pause, unless a worker that did not end may still
// hold heap addresses, or nothing could relocate the roots of moved blocks.
void DeviceReset(bool worker_ended) {
  {
    // The lock's scope closes before the pause below, so other threads can use the device while
    // this one sleeps.
    const render::DeviceLockScope lock;
    render::FrameEntry(*render::g_renderer);
    core::StepOrderLogStep("DeviceUnbindAll");
    render::DeviceUnbindAll();
    // Discarding releases the object and texture references of queued commands without touching
    // any parameter block.
    if (const uint32_t arena = *render::g_render_frame_arena; arena != 0) MaterialCommandsDiscard(arena);
  }
  orvix::console::GuestSleep(kActivationPauseMilliseconds);
  if (!worker_ended) {
    ORVIX_LOG_ERROR(core::CoreLog(), "GameFrameUpdate: no collection while the list worker may still run");
  } else if (*core::g_gc_root_callback == 0) {
    ORVIX_LOG_WARN(core::CoreLog(), "GameFrameUpdate: no collection without a root walker to relocate moved blocks");
  } else {
    core::GcCollect();
  }
}

void RenderSettingsApply(uint32_t world_id) {
  // For these two ids the colour range stays as it was; any other world starts its fade here.
  if (world_id != WorldIds::kNone && world_id != WorldIds::kDark) {
    render::DeviceSetColourRange(0, 1, kColourRangeFirstDistance, kColourRangeSecondDistance);
  }
  const RenderModes modes = WorldRenderModes(world_id);
  render::EngineWorldSettings& s = *render::g_engine_world_settings;
  s.render_modes[0] = modes.first;
  s.render_modes[1] = modes.second;
  s.active_range = WorldActiveRange(world_id);
}

}  // namespace

// Ids without a case get {0, 0}. This table and WorldActiveRange are separate, so an id may stand
// in one alone: 0xAA0004CD has its own active range but the default modes.
RenderModes WorldRenderModes(uint32_t world_id) {
  switch (world_id) {
    case 0x8A0066B1:
    case 0x8404EF87:
    case 0x990060E6:
    case 0xAB006125:
      return {1, 0};
    case WorldIds::kDark:
      return {12, 12};
    case 0x6500B28B:
    case 0x84053548:
    case 0x8C019ACF:
    case 0x9E01009C:
    case 0xA302F571:
    case 0xCF015329:
    case 0xCF01EC83:
      return {0, 12};
    default:
      return {0, 0};
  }
}

// 0x8A0066B1 and 0x990060E6 share the modes {1, 0} but differ here, with 0.5 and 0.75. An id
// without a case gets the device's constant.
float WorldActiveRange(uint32_t world_id) {
  switch (world_id) {
    case 0x8A0066B1:
    case 0xAA0004CD:
      return kActiveRangeE;
    case 0x990060E6:
    case 0x8404EF87:
    case 0xAB006125:
      return kActiveRangeF;
    default:
      return render::kDeviceConstantB;
  }
}

void GameFrameUpdate(uint32_t world, uint32_t timing) {
  if (world == 0) return;
  ORVIX_LOG_INFO(core::CoreLog(), "GameFrameUpdate: world {:#010x} (id {:#010x}) becomes active", world,
                 uint32_t(World(world).data_word));
  bool worker_ended = true;
  {
    // Encloses the sections below and ends with this block, so the render settings at the end are
    // not timed.
    const Section update(timing, kLabelUpdate);
    // Taken before the worker is started and held until the world's lists and bounds are done.
    orvix::console::RtlEnterCriticalSection(ActivationLock());
    const ListWorker worker = ListWorkerStart(world, TARN_GUEST_ADDRESS(ListWorkerThread));
    {
      const Section section(timing, kLabelIncludes);
      // A section nothing else holds goes with its final step: it is a world of its own.
      app::WorldSectionsReattach(world, [timing](uint32_t included) { app::WorldDestroy(included, timing, 1); });
    }
    WorldLinkRecordsStep(world, timing);
    {
      const Section section(timing, kLabelObjectList);
      ObjectListReactivate(world);
    }
    {
      const Section section(timing, kLabelObjectGroups);
      GroupsReactivate(world);
    }
    {
      const Section section(timing, kLabelAnchors);
      AnchorsCompact(World(world));
    }
    {
      const Section section(timing, kLabelView);
      ViewPlace(world);
    }
    {
      // The reset clears what an earlier stay left in the world's lists; it comes before they are
      // filled, or it would take every object that is not persistent out of them again.
      const Section section(timing, kLabelWorldUpdate);
      characters::GameWorldReset(world, 0);
    }
    {
      // After the reset, which rebuilds the entry vector from the world's sections.
      const Section section(timing, kLabelAreaPass);
      app::WorldObjectAreaPass(world);
    }
    {
      const Section section(timing, kLabelRangeLists);
      for (uint32_t i = 0; i < kRangeValueCount; ++i) {
        // The world and the engine settings receive the same two values, 1.0 and 0.75.
        World(world).band_scales[i] = RangeValue(i);
        render::g_engine_world_settings->range_pair[i] = RangeValue(i);
      }
      app::RangeListsRebuild(world);
    }
    {
      const Section section(timing, kLabelSecondRange);
      for (uint32_t i = 0; i < kRangeValueCount; ++i) World(world).activity_floats[i] = RangeValue(i);
    }
    app::UpdateListsRebuild(world, timing);  // fills the pending array
    {
      const Section section(timing, kLabelEngineObjects);
      EngineObjectsAttach(world);
    }
    {
      const Section section(timing, kLabelRenderParams);
      FontTableCopy(World(world));
    }
    {
      const Section section(timing, kLabelControllerFlush);
      ControllerFlush(world);
    }
    {
      const Section section(timing, kLabelDocuments);
      app::CallHook("OwnerPublishDocuments", app::g_frame_job_hooks.owner_publish_documents,
                    uint32_t(*render::g_element_owner));
    }
    {
      const Section section(timing, kLabelBounds);
      app::WorldBoundsUpdate(world);
    }
    // Released before the device lock is taken below, so this function does not itself hold both
    // at once.
    orvix::console::RtlLeaveCriticalSection(ActivationLock());
    {
      const Section section(timing, kLabelRenderScene);
      // Declared after the section, so the wait for the lock counts in the section's time and the
      // lock is released before the section ends.
      const render::DeviceLockScope lock;
      app::WorldBatchMeshRebuild(world, kRenderSceneOptions);
    }
    {
      const Section section(timing, kLabelBatchInstances);
      BatchInstancesBuild(world);
    }
    // Waits without the activation lock: a worker that needed it could not end while this thread
    // held it. The result must be known before the device reset, which collects only after a
    // worker that ended.
    worker_ended = ListWorkerJoin(worker);
    {
      const Section section(timing, kLabelDeviceReset);
      DeviceReset(worker_ended);
    }
  }
  // The current world is read again instead of using the parameter. With none, kNone selects the
  // default modes and active range and leaves the colour range alone.
  const uint32_t current = *app::kCurrentWorld;
  RenderSettingsApply(current != 0 ? uint32_t(World(current).data_word) : WorldIds::kNone);
}

}  // namespace tarn::objects
