/*
 * Turns what the map tree holds about an object's cell into a draw decision, then puts the drawn
 * item on the renderer's lists. The decision combines the age and visible bit of the cell's marks,
 * the item's own bit for the channel and the interval from its apparent size. Sizes rest on the
 * squared distance that ObjectBoxWithinRange leaves in the item, so that call comes before
 * MapObjectVisible and MapObjectQueue. MapObjectVisible also reads map flags set by
 * MapObjectCellClass and records its outcome in the item's channel bits.
 */
#include "game/app/map_objects.h"

#include <algorithm>
#include <cmath>

#include "game/app/map_tree.h"
#include "game/app/render_node.h"
#include "game/app/world_record.h"
#include "game/core/guest_ref.h"
#include "game/core/short_array.h"
#include "game/math/float_util.h"
#include "game/math/shapes.h"
#include "game/objects/game_object.h"
#include "game/render/frame_hooks.h"
#include "game/render/map_render.h"
#include "game/render/render_object.h"
#include "game/render/renderer.h"
#include "game/scene/short_array_ensure.h"

namespace tarn::app {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_map_pair_list{"app.map_pair_list"};

namespace {

using core::GuestRef;

constexpr uint32_t kIntervalNever = 1;    // at most: never drawn while unseen
constexpr uint32_t kIntervalAlways = 21;  // above: drawn every frame
constexpr uint32_t kIntervalAgeSteps = 12;  // from here: drawn when the age is a multiple of k - 10
constexpr uint32_t kIntervalLimit = 255;
constexpr uint32_t kGroupedObject = 0x00010000;  // type word: paired with its group on the map

// Left squared so that ApparentSize needs a single square root for the ratio of the two lengths.
float DiagonalSquared(uint32_t bounds) {
  const math::Aabb& box = GuestRef<math::Aabb>(bounds);
  const float dx = box.max.x - box.min.x, dy = box.max.y - box.min.y, dz = box.max.z - box.min.z;
  return dx * dx + dy * dy + dz * dz;
}

// sqrt(diagonal² / distance²) × scale, rounded and kept within 0 to 255; 0 distance is infinity.
uint32_t ApparentSize(float diagonal_squared, float distance_squared, float scale, float bias) {
  // With a squared diagonal of 100, a squared distance of 400 and the normal map scales 24 and 2,
  // the root is 0.5 and the result 0.5 × 24 + 2 = 14.
  const float size = std::sqrt(diagonal_squared / distance_squared) * scale + bias;
  const int32_t rounded = math::TruncateToInt32Saturated(math::RoundToNearestEven(double(size)));
  return uint32_t(std::clamp<int32_t>(rounded, 0, int32_t(kIntervalLimit)));
}

// For k = 14 the object is drawn at ages that are multiples of 4; for k = 8 it is skipped at ages
// 3, 8 and 13, where age - 8 divides by 5. Neither divisor can reach 0, since k - 10 and 13 - k
// are both at least 2 in their branches. A skipped frame sets result to 0; a drawn one leaves it
// alone.
bool DrawsNow(uint32_t k, uint32_t age, uint32_t& result) {
  if (k <= kIntervalNever) {
    result = 0;
    return false;
  }
  if (k > kIntervalAlways) return true;
  bool draw;
  if (k >= kIntervalAgeSteps) {
    draw = age % (k - 10) == 0;
  } else {
    draw = (int32_t(age) - int32_t(k)) % int32_t(13 - k) != 0;
  }
  if (!draw) result = 0;
  return draw;
}

}  // namespace

uint32_t MapObjectInterval(uint32_t object, uint32_t item, uint32_t thread_flag) {
  const uint32_t bounds = ObjectBoundsResolve(object, thread_flag);
  // Without bounds there is no size to work out; 255 lies above kIntervalAlways, so DrawsNow draws
  // the object.
  if (bounds == 0) return kIntervalLimit;
  const MapViewState& v = *g_map_view;
  return ApparentSize(DiagonalSquared(bounds), GuestRef<render::RenderObject>(item).view_distance_squared, v.scale_a,
                      v.scale_b);
}

uint32_t MapObjectVisible(uint32_t world, uint32_t object, uint32_t item, uint32_t thread_flag, uint32_t channel,
                          uint32_t /*panel*/, uint32_t option) {
  using Bits = render::RenderObjectMapBits;
  render::RenderObject& r = GuestRef<render::RenderObject>(item);
  const uint16_t map_flags = r.map_flags;
  const bool partly = (map_flags & (Bits::kCellSeen | Bits::kCellPartly)) == Bits::kCellPartly;
  if (!partly && r.bounds != 0 && render::MapViewVolumeItemClass(g_map_view->camera, item) == 0) return 0;
  const objects::GameObject& o = GuestRef<objects::GameObject>(object);
  if (option == 0) {
    r.channel_bits = r.channel_bits | render::kDrawnNow;
    r.drawing_object = object;
    return 1;
  }
  const uint32_t code = objects::ObjectCellWordLoad(o);
  const uint8_t summary = MapCellVisibility(GuestRef<WorldRecord>(world).map_tree, code, channel);
  const bool visible = (summary & kMapVisibleBit) != 0;
  const uint32_t age = summary >> kMapAgeShift;
  const bool was = channel < 32 && ((uint32_t(r.channel_bits) >> channel) & 1) != 0;
  uint32_t result = 1;
  bool draw;
  // On this path result stays 1 even when draw is false, so the caller still queues the item while
  // kDrawnNow is cleared. From here on only DrawsNow can turn the return value to 0.
  if (!was) {
    draw = visible || age <= 1;
  } else if (visible && (age == kMapAgeNewest || age == 0)) {
    draw = true;
  } else {
    draw = DrawsNow(MapObjectInterval(object, item, thread_flag), age, result);
  }
  r.drawing_object = object;
  if (draw) {
    r.last_summary = summary;
    r.channel_bits = r.channel_bits | render::kDrawnNow;
  } else {
    r.channel_bits = r.channel_bits & ~render::kDrawnNow;
  }
  return result;
}

void MapObjectQueue(uint32_t /*world*/, uint32_t object, uint32_t item, uint32_t thread_flag, uint32_t panel) {
  const objects::GameObject& o = GuestRef<objects::GameObject>(object);
  render::RenderObject& r = GuestRef<render::RenderObject>(item);
  if ((o.type & objects::ObjectTypeBits::kBoundsBox) != 0 && (r.flags & render::RenderObjectFlags::kAlwaysOnMap) == 0) {
    // At a squared distance of 1 or less the level is 255 without a division, which covers a
    // distance of 0. Farther out, a diagonal half as long as the distance gives 0.5 × 64 = 32.
    const float distance_squared = r.view_distance_squared;
    r.size_measure = distance_squared <= kMapNearLimit || r.bounds == 0
                  ? kMapNearestLevel
                  : uint8_t(ApparentSize(DiagonalSquared(r.bounds), distance_squared, kMapLevelScale, 0.0f));
  } else if (thread_flag != 0 && ObjectNodeResolve(object, thread_flag) == 0) {
    return;
  }
  const uint32_t renderer = *render::g_renderer;
  if (renderer == 0) return;
  const uint32_t view = panel != 0 ? uint32_t(GuestRef<render::ViewRecord>(panel).panel_view) : 0;
  render::RenderItemPrepare(item, view != 0 ? uint32_t(GuestRef<render::ViewRecord>(view).node) : 0);
  core::ShortArrayPushWord(renderer + uint32_t(offsetof(render::SceneRenderer, render_objects)), item);
  const uint32_t pairs = *g_map_pair_list, link = o.render;
  if ((o.type & kGroupedObject) == 0 || pairs == 0 || link == 0) return;
  const uint32_t group = GuestRef<render::RenderObject>(link).group_word;
  if (group == 0) return;
  // An element is 8 bytes, the item in the first word and the group in the second. With an address
  // of 0 nothing is written, and the item stays on the draw list alone.
  const uint32_t pair = scene::ShortArrayPush64(pairs);
  if (pair == 0) return;
  GuestRef<orvix::be<uint32_t>>(pair) = item;
  GuestRef<orvix::be<uint32_t>>(pair + 4) = group;
}

}  // namespace tarn::app
