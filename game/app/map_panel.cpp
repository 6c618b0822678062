/*
 * Runs a map panel's update from its HUD pass entry, and the clock and marker steps of the HUD.
 * MapPanelUpdate picks the panel's channel, sets up the camera, classifies the tree, takes in
 * finished query results and then walks the world's lists to fill the renderer's lists. The steps
 * talk through g_map_view and the scene renderer rather than through return values, so their order
 * matters: the camera and channel must be in place before the tree is classified, and the marks
 * must be current before objects are tested against them. HudClockStep runs HudPrePass first and
 * then advances two clocks, one of which stops during a pause.
 */
#include "game/app/map_panel.h"

#include <algorithm>
#include <bit>

#include "bridge/guest_function.h"
#include "game/core/step_order_log.h"
#include "game/app/hud_passes.h"
#include "game/app/map_objects.h"
#include "game/app/map_tree.h"
#include "game/app/render_node.h"
#include "game/app/world_list_entries.h"
#include "game/app/world_record.h"
#include "game/render/render_frame_arena.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/core/short_array.h"
#include "game/math/float_util.h"
#include "game/math/shapes.h"
#include "game/objects/game_object.h"
#include "game/render/loaded_record.h"
#include "game/math/matrix_inverse.h"
#include "game/render/map_render.h"
#include "game/scene/camera_matrices.h"
#include "game/render/render_object.h"
#include "game/render/renderer.h"

namespace tarn::app {

namespace {

using core::GuestRef;
using Type = objects::ObjectTypeBits;
using State = objects::ObjectStateBits;

constexpr uint16_t kStateMapHidden = 0x2000;  // list 17: left off the map unless kept shown
constexpr uint8_t kFlagOffMap = objects::ObjectFlagBits::kMarked;
constexpr uint32_t kChannelMaskSlots = 31;  // view slots from 31 on set no channel bit

uint32_t RendererField(uint32_t renderer, size_t offset) { return renderer + uint32_t(offset); }

// The channel is the index of the panel's slot in the world's view slots. The count is held to the
// capacity so the scan stays inside the array, and a panel without a slot gets kMainViewChannel,
// which later steps treat as having no marks of its own.
uint32_t ChannelOf(const WorldRecord& w, uint32_t panel) {
  const uint32_t slots = w.view_slots.data, count = std::min(w.view_slots.count, w.view_slots.capacity);
  for (uint32_t k = 0; slots != 0 && k < count; ++k) {
    if (GuestRef<ViewSlotRecord>(slots + k * uint32_t(sizeof(ViewSlotRecord))).view == panel) return k;
  }
  return render::kMainViewChannel;
}

// Fills the renderer's map camera and the g_map_view fields that BoxClass reads. With the
// constants as set, a focal of 2 and a height value of 400 give a spread of 0.5 × 0.5 × 400 = 100,
// a squared range of 10000 and, if the view's range is no smaller, a radius of 100.
void SetUpMapCamera(uint32_t renderer, const render::ViewRecord& view, uint32_t wide, float& range_squared,
                    math::Vec3& point) {
  render::SceneRenderer& r = GuestRef<render::SceneRenderer>(renderer);
  const uint32_t node = view.node;
  // The node's address is read directly as its matrix; the fourth row holds the position.
  const math::Matrix44& m = GuestRef<math::Matrix44>(node);
  point = {m.m[3][0], m.m[3][1], m.m[3][2]};
  const float f = view.focal, h = view.height_value;
  const float spread = (kMapCameraK1 / f) * (kMapCameraK1 / f) * (h * kMapCameraK2);
  range_squared = spread * spread;
  // The camera looks from the view's node: its matrix maps the world into the node's frame.
  math::Matrix44InverseAffine(&r.map_camera.matrix, &m);
  r.map_camera.node = node;
  const uint32_t camera = RendererField(renderer, offsetof(render::SceneRenderer, map_camera));
  scene::MapCameraMatrices(renderer, camera + uint32_t(offsetof(render::MapCameraRecord, matrix)));
  render::MapViewVolumeSetup(camera, RendererField(renderer, offsetof(render::SceneRenderer, view_projection)));
  const float half = std::min<float>(spread * kMapCameraK3, view.range);
  MapViewState& v = *g_map_view;
  v.point_x = math::TruncateToInt32Saturated(point.x);
  v.point_y = math::TruncateToInt32Saturated(point.y);
  v.camera = camera;
  // A radius of 0 tells BoxClass to test nodes against the view volume, any other value to use the
  // square around the point. A half size below 1 also truncates to 0 and so selects the volume.
  v.radius = half < kMapCameraK4 ? math::TruncateToInt32Saturated(half) : 0;
  // MapTreeAgeMarks divides the frame counter by this period, so most ages on a wide map fall on
  // every second frame only.
  v.age_period = wide != 0 ? 2 : 1;
  v.scale_a = kMapScales[wide][0];
  v.scale_b = kMapScales[wide][1];
}

// Decides object by object what the panel draws. The order inside is fixed: the cell class writes
// the map flags and the range test writes the squared distance, and MapObjectVisible and
// MapObjectQueue read both afterwards.
void WalkRenderNodes(uint32_t world, uint32_t panel, uint32_t channel, uint32_t thread, uint32_t point,
                     float range_squared, bool wide, uint32_t option) {
  const uint16_t mask = GuestRef<render::ViewRecord>(panel).map_channel_mask;
  WorldListForEachWord(WorldKindListAddress(world, kKindListRenderNodes), [&](uint32_t object) {
    const objects::GameObject& o = GuestRef<objects::GameObject>(object);
    const bool eligible = (o.flags8 & objects::ObjectFlagBits::kShown) != 0;
    const uint32_t item = ObjectNodeResolve(object, thread);
    if (item == 0) return;
    render::RenderObject& r = GuestRef<render::RenderObject>(item);
    if ((r.map_channel_mask & mask) == 0) return;
    const bool always = (objects::ObjectStateLoad(o) & State::kKeepShown) != 0 ||
                        (r.flags & render::RenderObjectFlags::kAlwaysOnMap) != 0;
    uint32_t drawn = 0;
    if (eligible && always) {
      // Called for the distance it stores in the item, which MapObjectQueue may need for the
      // detail level. The answer is dropped, so range does not remove an object that is kept
      // shown.
      ObjectBoxWithinRange(world, object, thread, point, range_squared);
      drawn = 1;
    } else if (eligible) {
      drawn = MapObjectCellClass(world, object, item, channel) != 0;
      if (drawn != 0) {
        const uint32_t within = ObjectBoxWithinRange(world, object, thread, point, range_squared);
        // Only wide panels drop objects that are out of range; on other panels the test just
        // stores the distance.
        if (wide) drawn = within;
      }
    }
    if (always) {
      // Such objects take no part in the per-channel history, so their channel bits are cleared
      // even when they are not drawn this time.
      r.channel_bits = 0;
      r.map_flags = uint16_t(r.map_flags | render::RenderObjectMapBits::kAlwaysBits);
    } else if (drawn != 0 && (o.type & Type::kRenderObject) != 0 && channel != render::kMainViewChannel) {
      // Thinning needs a channel with marks, so on kMainViewChannel the object goes to the queue
      // on its cell class alone.
      drawn = MapObjectVisible(world, object, item, thread, channel, panel, option);
    }
    if (drawn != 0) MapObjectQueue(world, object, item, thread, panel);
  });
}

}  // namespace

uint32_t MapPanelPass(uint32_t world, uint32_t entry, uint32_t chain) {
  // Only the low byte of chain decides whether it is on; the full word is handed back unchanged.
  if ((chain & 0xFF) == 0) return chain;
  const HudPassEntry& e = GuestRef<HudPassEntry>(entry);
  const uint32_t panel = e.panel;
  if (panel == 0) return chain;
  if (!PanelDue(panel)) return 1;
  g_hud_pass_state->map_panel_mask = uint8_t(GuestRef<render::ViewRecord>(panel).option_word & 1);
  const uint32_t word_c = e.word_c;
  // The option given here is 0, so MapObjectVisible draws whatever passes its volume test without
  // looking at the marks' ages.
  MapPanelUpdate(world, panel, (word_c & kMapPanelWordC) != 0 ? 1 : 0, word_c, 0, 0);
  return chain;
}
TARN_GUEST_FUNCTION(MapPanelPass);

void MapPanelUpdate(uint32_t world, uint32_t panel, uint32_t, uint32_t, uint32_t, uint32_t option) {
  const uint32_t renderer = *render::g_renderer;
  if (panel == 0 || renderer == 0) return;
  const render::ViewRecord& p = GuestRef<render::ViewRecord>(panel);
  const uint16_t mask = p.map_channel_mask;
  const uint32_t view = p.panel_view;
  // A panel with no channel mask, view or view node returns before any shared state is touched, so
  // map_active stays as it was.
  if (mask == 0 || view == 0 || GuestRef<render::ViewRecord>(view).node == 0) return;
  g_map_view->map_active = 1;
  const uint32_t thread = render::RenderFrameArenaThreadValue();
  WorldRecord& w = GuestRef<WorldRecord>(world);
  render::SceneRenderer& r = GuestRef<render::SceneRenderer>(renderer);
  // The six words are two rows of three floats stored as raw bits; k = 4 reads row 1, column 1.
  for (uint32_t k = 0; k < 6; ++k) r.view_block[k] = std::bit_cast<uint32_t>(float(w.saved_view[k / 3][k % 3]));
  const uint32_t channel = ChannelOf(w, panel);
  if (channel != render::kMainViewChannel && channel < kChannelMaskSlots) {
    orvix::store_shared_be(w.active_view_mask, orvix::load_shared_be(w.active_view_mask) | (1u << channel));
  }
  const uint32_t wide = (mask & render::kWideMapChannels) != 0 ? 1 : 0;
  // The camera point lives in the renderer, where ObjectBoxWithinRange can read it as a Vec3.
  math::Vec3 point;
  float range_squared = 0.0f;
  SetUpMapCamera(renderer, GuestRef<render::ViewRecord>(view), wide, range_squared, point);
  r.map_camera_point = point;
  const uint32_t tree = w.map_tree;
  // MapTreeClassify takes its channel from g_map_view and not from an argument, so this store has
  // to come before it.
  g_map_view->channel = channel;
  g_map_view->tree = tree;
  if (tree != 0) MapTreeClassify(tree, kMapRoot);
  // MapSlotFlush reads query_channel back from the renderer to choose which query lists to
  // collect, so it must already name this panel's channel.
  r.query_channel = uint8_t(channel);
  // Results are taken in before the walk, so the marks tested below include queries that have
  // finished by now.
  if (tree != 0 && channel < render::kMainViewChannel) MapSlotFlush(tree, channel);
  WalkRenderNodes(world, panel, channel, thread,
                  RendererField(renderer, offsetof(render::SceneRenderer, map_camera_point)), range_squared, wide != 0,
                  option);
  // The nodes and markers are this update's: lists kept from earlier frames grew by a light a
  // frame.
  r.map_node_list.count = 0;
  r.map_marker_list.count = 0;
  WorldListForEachWord(WorldKindListAddress(world, kKindListParts), [&](uint32_t object) {
    const objects::GameObject& o = GuestRef<objects::GameObject>(object);
    const uint16_t state = objects::ObjectStateLoad(o);
    if ((state & kStateMapHidden) != 0 && (state & State::kKeepShown) == 0) return;
    if ((o.flags8 & kFlagOffMap) != 0 || o.render == 0) return;
    if ((GuestRef<render::RenderObject>(o.render).map_channel_mask & mask) == 0) return;
    core::ShortArrayPushWord(RendererField(renderer, offsetof(render::SceneRenderer, map_node_list)), o.render);
  });
  using Marker = render::LoadedRecordFlags;
  WorldListForEachWord(WorldKindListAddress(world, kKindListLights), [&](uint32_t object) {
    const uint32_t record = NodeRecordFromHandle(object, thread);
    if (record == 0) return;
    const uint16_t flags = GuestRef<render::LoadedRecord>(record).flags;
    // Both flags have to be set; a record with just one of them is not a map marker here.
    if ((flags & (Marker::kMapMarker | Marker::kLightsAttached)) != (Marker::kMapMarker | Marker::kLightsAttached))
      return;
    core::ShortArrayPushWord(RendererField(renderer, offsetof(render::SceneRenderer, map_marker_list)), record);
  });
}

// A frame of 0.25 s exceeds the 0.1 s limit and counts as 1/60 s, so a long stall does not make
// the HUD jump. During a pause or step hold the first clock gets 0 while the second still advances
// by the limited step. Without a game clock both steps are 0; without a renderer only HudPrePass
// has an effect.
void HudClockStep(uint32_t world, uint32_t) {
  HudPrePass(world);
  const uint32_t renderer = *render::g_renderer;
  if (renderer == 0) return;
  const WorldRecord& w = GuestRef<WorldRecord>(world);
  const uint32_t clock = *core::g_game_clock;
  const float frame = clock != 0 ? float(GuestRef<core::GameClock>(clock).frame_delta) : 0.0f;
  const float limited = frame > kHudMaxStep ? kHudFallbackStep : frame;
  const float step = w.first_pause != 0 || w.step_hold != 0 ? kHudPausedStep : limited;
  render::SceneRenderer& r = GuestRef<render::SceneRenderer>(renderer);
  r.hud_step = step;
  r.hud_clocks[0] = r.hud_clocks[0] + step;
  r.hud_clocks[1] = r.hud_clocks[1] + limited;
}

// Resets the map draw bytes, then refreshes the record of each object on the lights list. Marker
// records are either activated or gathered in the world's marked objects.
void HudPrePass(uint32_t world) {
  const uint32_t renderer = *render::g_renderer;
  if (renderer != 0) {
    auto& bytes = GuestRef<render::SceneRenderer>(renderer).map_draw_bytes;
    bytes[0] = 0;
    bytes[1] = 0;
  }
  WorldRecord& w = GuestRef<WorldRecord>(world);
  const uint32_t thread = render::RenderFrameArenaThreadValue();
  WorldListForEachWord(WorldKindListAddress(world, kKindListLights), [&](uint32_t object) {
    const uint32_t record = NodeRecordFromHandle(object, thread);
    if (record == 0) return;
    core::StepOrderLogStep("NodeRecordRefresh", record, uint32_t(GuestRef<objects::GameObject>(object).arena_handle));
    // The refresh comes before the type, flags and link are read, so the choices below rest on the
    // refreshed record.
    render::NodeRecordRefresh(record, GuestRef<objects::GameObject>(object).arena_handle);
    const render::LoadedRecord& rec = GuestRef<render::LoadedRecord>(record);
    if (rec.type != render::kMarkerRecordType) return;
    const uint32_t root = render::ResolveChainRoot(record);
    if (root == 0 || GuestRef<render::RenderSet>(root).word0 == 0) return;
    if ((rec.flags & render::LoadedRecordFlags::kActivate) != 0) {
      core::StepOrderLogStep("NodeRecordActivate", record);
      render::NodeRecordActivate(record);
      return;
    }
    if (rec.link_object != 0) return;
    // Clamping keeps the scan and the store inside marked_objects even if the stored count is
    // negative or too large.
    const uint32_t count = uint32_t(std::clamp<int32_t>(w.marked_count, 0, int32_t(kWorldMarkedObjectCount)));
    // The list is not emptied here, so a record gathered on an earlier pass is still present and
    // must not be added twice.
    for (uint32_t k = 0; k < count; ++k) {
      if (w.marked_objects[k] == record) return;
    }
    // Once the list is full, further records are left out.
    if (count == kWorldMarkedObjectCount) return;
    w.marked_objects[count] = record;
    w.marked_count = int32_t(count + 1);
  });
}

uint32_t NodeRecordFromHandle(uint32_t object, uint32_t thread_flag) {
  if (thread_flag != 0) return ObjectNodeResolve(object, thread_flag);
  const uint32_t holder = GuestRef<objects::GameObject>(object).ext;
  return holder != 0 ? uint32_t(GuestRef<objects::ObjectExtension>(holder).loaded_record) : 0;
}

// The distance runs to the nearest point of the box, per axis: against 10 to 20, a point at 25 has
// a gap of 5 and a point at 15 a gap of 0. Gaps of 3, 4 and 0 give 25, and a squared range of
// exactly 25 is not within range. Without an item or bounds the answer is 0 and the stored
// distance keeps its old value.
uint32_t ObjectBoxWithinRange(uint32_t, uint32_t object, uint32_t thread_flag, uint32_t point, float range_squared) {
  const uint32_t item = ObjectNodeResolve(object, thread_flag);
  const uint32_t bounds = ObjectBoundsResolve(object, thread_flag);
  if (item == 0 || bounds == 0) return 0;
  const math::Aabb& box = GuestRef<math::Aabb>(bounds);
  const math::Vec3& p = GuestRef<math::Vec3>(point);
  const auto gap = [](float v, float lo, float hi) { return v < lo ? lo - v : v > hi ? v - hi : 0.0f; };
  const float dx = gap(p.x, box.min.x, box.max.x), dy = gap(p.y, box.min.y, box.max.y),
              dz = gap(p.z, box.min.z, box.max.z);
  const float distance_squared = dx * dx + dy * dy + dz * dz;
  GuestRef<render::RenderObject>(item).view_distance_squared = distance_squared;
  return range_squared > distance_squared ? 1 : 0;
}

}  // namespace tarn::app
