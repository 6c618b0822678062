/*
 * Sorts the renderer's render objects into its object lists for one frame and boxes in the ones
 * that are seen. SceneGatherObjects empties the lists, asks ChannelWaitFor whether a query channel
 * can hold objects back, then takes each object through its tests in a fixed order: scene draw
 * pass, seen, rigid or skinned, waiting. An object is added to one list at most. The lists hold
 * object addresses, not copies, for the passes that draw them afterwards.
 */
#include "game/scene/scene_gather_objects.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/core/short_array.h"
#include "game/render/device_record.h"
#include "game/render/renderer.h"
#include "game/render/view_box_tests.h"
#include "game/scene/draw_key.h"
#include "game/scene/draw_list_render.h"
#include "game/scene/mesh_set.h"
#include "game/scene/occlusion_query_pass.h"
#include "game/scene/query_channels.h"

namespace tarn::scene {
namespace {

using core::GuestRef;
using render::SceneRenderer;

constexpr uint32_t kNoQueriesFlag = 0x4;  // render_flags
constexpr uint32_t kQueriesWanted = 0x20;  // scene_flags
constexpr uint32_t kFrameByteMask = 0xFF;

// While on is false, Waits refuses every object, and channel and frame_byte mean nothing.
struct ChannelWait {
  bool on = false;
  uint32_t channel = 0;
  uint32_t frame_byte = 0;
};

// Waiting needs a non-zero mode word, queries in use and a tracked channel below
// kQueryChannelCount; that last check also bounds the index into the frame words.
ChannelWait ChannelWaitFor(const SceneRenderer& r) {
  const uint32_t record = *render::g_device_record_pointer;
  const bool mode = record != 0 && GuestRef<render::DeviceRecord>(record).mode_word != 0;
  const bool queries = *g_occlusion_queries_off == 0 && (r.render_flags & kNoQueriesFlag) == 0 &&
                       (r.scene_flags & kQueriesWanted) != 0;
  const uint32_t c = r.query_channel;
  if (!mode || !queries || c == kUntrackedChannel || c >= kQueryChannelCount) return {};
  return {true, c, g_channel_frame_words->words[c] & kFrameByteMask};
}

// kTest counts only together with kHidden: 0x6000 asks the view test, 0x2000 is not seen, and
// 0x4000 or 0 is seen without a test.
bool Seen(const SceneRenderer& r, uint32_t object, const SceneEntry& e) {
  const uint16_t cull = e.map_flags;
  const uint16_t both = GatherCullFlags::kHidden | GatherCullFlags::kTest;
  if ((cull & both) == both) return render::ViewVectorKernelB(r.view_math, object) != 0;
  return (cull & GatherCullFlags::kHidden) == 0;
}

void Widen(SceneRenderer& r, uint32_t box) {
  const render::SceneBox& b = GuestRef<render::SceneBox>(box);
  const float lo[3] = {b.min.x, b.min.y, b.min.z}, hi[3] = {b.max.x, b.max.y, b.max.z};
  for (uint32_t k = 0; k < 3; ++k) {
    r.scene_bounds[k] = std::min(float(r.scene_bounds[k]), lo[k]);
    r.scene_bounds[3 + k] = std::max(float(r.scene_bounds[3 + k]), hi[k]);
  }
}

bool Skinned(const SceneEntry& e) {
  return e.mesh_set != 0 && GuestRef<MeshSet>(e.mesh_set).node_table != 0;
}

bool DrawnAsRigid(const SceneEntry& e) {
  const uint32_t word = e.flags;
  return (word & SceneEntryFlags::kAlwaysRigid) != 0 ||
         ((word & SceneEntryFlags::kRigidWhileYoung) != 0 && QueryAge(e) < kYoungClass);
}

// Only an object with a wanted test and the channel's bit set in its state can wait. With the
// kPixelsHalfAge bit clear the age is doubled: an age of 20 counts as 40, so a frame byte of 7
// gives 47 and may wait, while 8 gives 48 and does not.
bool Waits(const ChannelWait& w, SceneEntry& e) {
  if (!w.on) return false;
  const uint32_t state = OcclusionState(e);
  if ((state & kTestWanted) == 0 || ((state >> w.channel) & 1) == 0) return false;
  const uint32_t age = (VisiblePixels(e) & kPixelsHalfAge) == 0 ? uint32_t(QueryAge(e)) << 1 : QueryAge(e);
  return age + w.frame_byte < kWaitAgeLimit && float(ViewDistance(e)) > kWaitDistance;
}

uint32_t ListFor(bool rigid, bool shown) {
  if (rigid) return shown ? kShownRigidList : kFadingRigidList;
  return shown ? kShownSkinnedList : kFadingSkinnedList;
}

uint32_t ListAddress(uint32_t renderer, uint32_t k) {
  return renderer + uint32_t(offsetof(SceneRenderer, render_object_lists) + k * sizeof(core::ShortArray));
}

}  // namespace

void SceneGatherObjects(uint32_t renderer) {
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  for (uint32_t k = 0; k < render::kRenderObjectListCount; ++k) {
    if (k == kRetainedObjectList && r.retain_flag != 0) continue;
    r.render_object_lists[k].count = 0;
  }
  r.draw_lists_extra[kExtraListEmptiedByGathering].count = 0;
  r.ptr_array_objects_a.count = 0;
  r.ptr_array_objects_b.count = 0;
  for (uint32_t k = 0; k < 3; ++k) {
    // The minimum starts far above the maximum, so the first box widened in replaces both.
    r.scene_bounds[k] = kBoundsStart;
    r.scene_bounds[3 + k] = -kBoundsStart;
  }

  const ChannelWait wait = ChannelWaitFor(r);
  uint32_t counted = 0;
  for (uint32_t i = 0; i < r.render_objects.count && r.render_objects.data != 0; ++i) {
    const uint32_t object = GuestRef<orvix::be<uint32_t>>(r.render_objects.data + i * uint32_t(sizeof(uint32_t)));
    if (object == 0) continue;
    SceneEntry& e = GuestRef<SceneEntry>(object);
    e.flags2 = uint16_t(e.flags2 & ~kDepthPrePassDone);
    // Taken before the view test: such an object is listed even when hidden, adds nothing to the
    // bounds and is not counted as seen.
    if ((e.flags & GatherEntryFlags::kSceneDrawPass) != 0) {
      core::ShortArrayPushWord(ListAddress(renderer, kSceneDrawPassList), object);
      continue;
    }
    if (!Seen(r, object, e)) continue;
    // Done before the list is chosen, so a waiting object still widens the bounds.
    if (OcclusionBox(e) != 0) Widen(r, OcclusionBox(e));
    bool rigid = !Skinned(e);
    if (!rigid && DrawnAsRigid(e)) {
      rigid = true;
      e.flags2 = uint16_t(e.flags2 | kDrawnAsRigid);
    }
    const uint32_t list = Waits(wait, e) ? kWaitingList : ListFor(rigid, uint16_t(e.draw_word_a) >= kFullyShownLevel);
    core::ShortArrayPushWord(ListAddress(renderer, list), object);
    ++counted;
  }
  // The count leaves out list 4, so a frame that holds only such objects ends with the default box
  // as well.
  if (counted == 0) {
    for (uint32_t k = 0; k < 3; ++k) {
      r.scene_bounds[k] = kDefaultBoundsMin;
      r.scene_bounds[3 + k] = kDefaultBoundsMax;
    }
  }
}

}  // namespace tarn::scene
