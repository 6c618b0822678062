/*
 * Draws the gathered object lists and the renderer's draw lists in a fixed order, for the camera
 * or for one light. SceneObjectsPass sets the light slots; the ObjectListQueue functions then turn
 * each object's query state into a visible pixel value and hand the object to its entry draw
 * unless that value is 0. Device states are set between the steps and carry over from one to the
 * next, so moving a step can change the states it draws with. A light pass takes its flag and main
 * light back at the end.
 */
#include "game/scene/scene_objects_pass.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/render/device_binds.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/map/mesh_instance_draw.h"
#include "game/render/object_light_links.h"
#include "game/render/object_lights.h"
#include "game/render/renderer.h"
#include "game/render/saved_render_states.h"
#include "game/render/map/projector_effects.h"
#include "game/render/scene_services.h"
#include "game/scene/camera_matrices.h"
#include "game/scene/draw_key.h"
#include "game/scene/draw_list_render.h"
#include "game/scene/draw_lists.h"
#include "game/scene/draw_record.h"
#include "game/scene/map_view_draw.h"
#include "game/scene/occlusion_query_pass.h"
#include "game/scene/query_channels.h"
#include "game/scene/rigid_entry_draw.h"
#include "game/scene/scene_frame.h"
#include "game/scene/skinned_entry_draw.h"
#include "game/scene/vertex_registers.h"
#include "game/types/draw_record_compare.h"
#include "orvix/console/graphics.h"

namespace tarn::scene {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_entry_manager{"scene.entry_manager"};

namespace {

using core::GuestRef;
using render::SceneRenderer;
namespace rs = orvix::console::render_state;

constexpr uint32_t kMapViewFromObjectPass = 1;
constexpr uint32_t kManagerCameraFlag = 1;
constexpr uint32_t kSecondLightSlot = 1;
constexpr uint32_t kProjectorExtraList = 2;  // of draw_lists_extra, emptied at the start

// What a list-queue routine does with an object whose result is not ready.
enum class NotReady { kVisible, kChannelRule };
using EntryDraw = void (*)(uint32_t, uint32_t, uint32_t);

// light_filter has an effect only during a light pass; not_ready picks what ResultEvaluate stores
// when the query has no answer yet.
struct QueueKind {
  uint32_t list;
  bool light_filter;
  NotReady not_ready;
  EntryDraw draw;
};

uint32_t DeviceRecord() { return *render::g_device_record_pointer; }
bool ModeWord() {
  const uint32_t record = DeviceRecord();
  return record != 0 && GuestRef<render::DeviceRecord>(record).mode_word != 0;
}
void StateSet(uint32_t s, uint32_t v) { render::DeviceStateSet(render::CurrentGpuDevice(), s, v); }

// Any one of three switches stops the queries: the global one, the renderer's flag, or a scene
// without kOcclusion. ResultEvaluate then stores kNoResult, which counts as visible.
bool QueriesInUse(const SceneRenderer& r) {
  return *g_occlusion_queries_off == 0 && (r.render_flags & RenderFlags::kNoOcclusion) == 0 &&
         (r.scene_flags & SceneFlags::kOcclusion) != 0;
}

// Whether a light pass's main light reaches the object. A light on channel 0, or without the
// main-light flag (no main light at all), reaches nothing.
bool LightReaches(const SceneRenderer& r, SceneEntry& e) {
  if ((e.flags & kProjectedLightable) == 0) return false;
  const uint32_t light = r.main_light;
  if (light == 0) return false;
  const uint32_t c = GuestRef<render::LoadedRecord>(light).state;
  // Channels count from 1 and mask bits from 0, so channel 3 tests bit 2 of light_mask.
  if (c == 0 || c > render::kLightGroupCount || ((uint32_t(e.light_mask) >> (c - 1)) & 1) == 0) return false;
  if (e.lights == 0) return false;
  // The smaller of count and capacity keeps the walk inside the link array.
  const uint32_t n = std::min(e.light_count, e.light_capacity);
  for (uint32_t k = 0; k < n; ++k) {
    if (GuestRef<render::LightLink>(e.lights + k * uint32_t(sizeof(render::LightLink))).light == light) return true;
  }
  return false;
}

struct QueryResult {
  orvix::be<uint32_t> pixels;
};

// Reads the object's own query once; false when the result is not ready.
bool ResultRead(SceneEntry& e) {
  // With a mode word set the object's own query is not asked, and ResultEvaluate goes on to its
  // rule for results that are not ready.
  if (ModeWord()) return false;
  bridge::GuestStackFrame frame;
  auto result = frame.Local<QueryResult>();
  result->pixels = 0;
  if (render::DeviceFormatQueryOk(DeviceRecord(), OcclusionQuery(e), result.address()) == 0) return false;
  const uint32_t pixels = result->pixels;
  // Too few pixels count as none: a result one below kVisiblePixelMinimum is stored as 0, which
  // means hidden.
  VisiblePixels(e) = pixels < kVisiblePixelMinimum ? 0u : pixels;
  // This uses the result up: until the bit is set again, ResultEvaluate treats the object as
  // untested and stores kNoResult.
  OcclusionState(e) = uint32_t(OcclusionState(e)) & ~kTestWanted;
  if (VisiblePixels(e) != 0) e.visible_mark = kVisibleMark;
  return true;
}

// Every path leaves a value in the visible pixels, so the caller can test them straight away. Only
// an untested object, or one whose query was read and found visible, also gets the visible mark;
// the fallbacks for a late result leave the mark alone.
void ResultEvaluate(const SceneRenderer& r, SceneEntry& e, bool queries, NotReady rule) {
  if (!queries || (OcclusionState(e) & kTestWanted) == 0) {
    VisiblePixels(e) = kNoResult;
    e.visible_mark = kVisibleMark;
    return;
  }
  if (ResultRead(e)) return;
  if (rule == NotReady::kVisible) {
    VisiblePixels(e) = kNoResult;
    return;
  }
  const uint32_t c = r.query_channel;
  // The channel's bit in the state means hidden. The limit of 32 keeps the shift within the word.
  const bool hidden = c != kUntrackedChannel && c < 32 && ((uint32_t(OcclusionState(e)) >> c) & 1) != 0;
  VisiblePixels(e) = hidden ? 0u : kNoResult;
}

void ObjectListQueue(uint32_t renderer, const QueueKind& kind) {
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  const core::ShortArray& list = r.render_object_lists[kind.list];
  const uint32_t n = list.count;
  if (n == 0) return;
  const bool queries = QueriesInUse(r);
  // The walk is bounded by the count at the start and by the live one: entries added during a draw
  // are not visited, and a list that shrinks ends the loop early.
  for (uint32_t i = 0; i < n && i < list.count && list.data != 0; ++i) {
    const uint32_t object = GuestRef<orvix::be<uint32_t>>(list.data + i * uint32_t(sizeof(uint32_t)));
    if (object == 0) continue;
    SceneEntry& e = GuestRef<SceneEntry>(object);
    if (kind.light_filter && (r.render_flags & kLightPass) != 0 && !LightReaches(r, e)) continue;
    ResultEvaluate(r, e, queries, kind.not_ready);
    // Results are evaluated above even while they are ignored here, so the stored pixels and marks
    // are still updated.
    if (*g_occlusion_results_ignored != 0 || VisiblePixels(e) != 0) kind.draw(renderer, object, 0);
  }
}

// For a light pass the light takes slot 0, and main_light is set only if its record has
// kMainLightFlag; otherwise LightReaches turns every object away. For the camera's pass slot 0
// holds 0 and a main light in use goes into the second slot, with a count of 1. Without one,
// main_light is cleared as well.
void LightSlotsSet(SceneRenderer& r, uint32_t light) {
  r.light_list[0] = light;
  if (light != 0) {
    r.render_flags = r.render_flags | kLightPass;
    r.light_count = 1;
    r.main_light = (GuestRef<render::LoadedRecord>(light).flags & kMainLightFlag) != 0 ? light : 0u;
    return;
  }
  r.render_flags = r.render_flags & ~kLightPass;
  if (r.main_light != 0 && (r.render_flags & RenderFlags::kMainLight) != 0) {
    r.light_list[kSecondLightSlot] = uint32_t(r.main_light);
    r.light_count = 1;
  } else {
    r.light_count = 0;
    r.main_light = 0;
  }
}

// Without kManagerEntries the manager's entries are dropped by setting the count to 0, not drawn;
// the array's storage stays.
void ManagerStep(SceneRenderer& r) {
  const uint32_t manager = *g_entry_manager;
  if ((r.scene_flags & SceneFlags::kManagerEntries) != 0) {
    if (r.camera != 0 && manager != 0) render::ManagerEntriesDraw(manager, r.camera, kManagerCameraFlag);
  } else if (manager != 0) {
    GuestRef<core::ShortArray>(manager).count = 0;
  }
}

void AlphaConstLoad() {
  bridge::GuestStackFrame frame;
  auto v = frame.Local<Float4>();
  for (auto& x : v->v) x = kFullWeight;
  render::SetVsConstantsCached(DeviceRecord(), kVsRegAlphaConst, v.address(), 1);
}

}  // namespace

void ObjectListQueue0(uint32_t renderer) {
  ObjectListQueue(renderer, {kShownRigidList, true, NotReady::kVisible, SceneEntryDrawRigid});
}
void ObjectListQueue1(uint32_t renderer) {
  ObjectListQueue(renderer, {kShownSkinnedList, true, NotReady::kVisible, SceneEntryDrawSkinned});
}
// Its states are set only for a list that holds objects, and left as they are afterwards.
void ObjectListQueue2(uint32_t renderer) {
  if (GuestRef<SceneRenderer>(renderer).render_object_lists[kFadingRigidList].count == 0) return;
  StateSet(rs::kZWriteEnable, 0);
  StateSet(rs::kAlphaBlendEnable, 1);
  render::DeviceStateToggle408(DeviceRecord(), 1);
  ObjectListQueue(renderer, {kFadingRigidList, false, NotReady::kChannelRule, SceneEntryDrawRigid});
}
// Sets no states of its own: it draws with the current ones, including the blending that
// ObjectListQueue2 turns on when its list holds objects.
void ObjectListQueue3(uint32_t renderer) {
  ObjectListQueue(renderer, {kFadingSkinnedList, false, NotReady::kChannelRule, SceneEntryDrawSkinned});
}

void SceneObjectsPass(uint32_t renderer, uint32_t light) {
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  LightSlotsSet(r, light);
  r.draw_lists_extra[kProjectorExtraList].count = 0;
  ObjectListQueue0(renderer);

  // Unlike QueriesInUse this does not look at g_occlusion_queries_off, so that switch leaves the
  // pass's depth states as they are.
  const bool queries_wanted = (r.render_flags & RenderFlags::kNoOcclusion) == 0 &&
                              (r.scene_flags & SceneFlags::kOcclusion) != 0;
  const bool depth_write = queries_wanted && (r.render_flags & kLightPass) == 0;
  render::SavedRenderStates saved(DeviceRecord());
  // In the camera's pass the skinned list is drawn with depth writes on. The push and the pop
  // enclose that list alone, and both depend on the same condition.
  if (depth_write) {
    saved.Push(rs::kZWriteEnable);
    StateSet(rs::kZWriteEnable, 1);
  }
  ObjectListQueue1(renderer);
  if (depth_write) saved.Pop(rs::kZWriteEnable);

  if (light == 0) ManagerStep(r);
  // With lighting off the map view is drawn from here, after its matrices have been set up for
  // projection mode 0.
  if (*render::g_lighting_off != 0) {
    r.projection_mode = 0;
    MapCameraMatrices(renderer, 0);
    MapViewDraw(renderer, kMapViewFromObjectPass);
  }
  if (queries_wanted) StateSet(rs::kZFunc, kDepthFuncLessEqual);
  StateSet(rs::kZWriteEnable, 0);
  DrawListRender(renderer, kDrawListEntry);

  ObjectListQueue2(renderer);
  ObjectListQueue3(renderer);
  if (light == 0 && (r.scene_flags & SceneFlags::kProjectorEffects) != 0) render::ProjectorEffectsDraw(renderer);
  DrawListRender(renderer, kRetainedBucket);

  core::ShortArray& unsorted = r.draw_lists[kUnsortedBucket];
  // The records are sorted in place, before DrawListRender takes the bucket further down; a single
  // record needs no sorting.
  if (unsorted.data != 0 && unsorted.count > 1) {
    types::DrawRecordsSort(unsorted.data, unsorted.count);
  }
  // The entry list is drawn into depth alone: colour writes are off for it and depth writes on.
  // Both are switched back before the last two buckets, which are drawn in colour without writing
  // depth.
  StateSet(rs::kZWriteEnable, 1);
  StateSet(rs::kColorWriteEnable, 0);
  render::DrawEntryListDraw(renderer);
  StateSet(rs::kZWriteEnable, 0);
  StateSet(rs::kColorWriteEnable, kColourWriteAll);

  AlphaConstLoad();
  DrawListRender(renderer, kUnsortedBucket);
  // Loaded again so that this bucket also starts from four ones, whatever the draws before it left
  // in the register.
  AlphaConstLoad();
  DrawListRender(renderer, kNoDepthTestBucket);
  StateSet(rs::kZEnable, 1);

  // If main_light stayed set, a following camera pass could take this light for the scene's main
  // light. One that was set before a light pass is lost here too, and has to be set again before
  // it is needed.
  if (light != 0) {
    r.main_light = 0;
    r.render_flags = r.render_flags & ~kLightPass;
  }
}

}  // namespace tarn::scene
