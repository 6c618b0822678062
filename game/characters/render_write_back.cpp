#include "game/characters/render_write_back.h"

#include <algorithm>
#include <mutex>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/app/frame_job_hooks.h"
#include "game/app/render_records.h"
#include "game/app/view_cameras.h"
#include "game/app/world_box_tests.h"
#include "game/app/world_list_entries.h"
#include "game/app/world_lookups.h"
#include "game/app/world_record.h"
#include "game/core/guest_ref.h"
#include "game/core/step_order_log.h"
#include "game/math/float_util.h"
#include "game/math/object_transform.h"
#include "game/math/shapes.h"
#include "game/objects/game_object.h"
#include "game/objects/object_placement.h"
#include "game/objects/object_snapshot.h"
#include "game/render/batch_instance.h"
#include "game/render/effects/batch_source.h"
#include "game/render/effects/effect_instance.h"
#include "game/render/render_frame_arena.h"
#include "game/render/render_object.h"
#include "game/render/renderer.h"
#include "game/scene/particles/batch_binding.h"
#include "orvix/console/crt_random.h"
#include "orvix/memory/byte_order.h"
#include "orvix/thread/global_critical_region.h"

namespace tarn::characters {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_effect_walk_taken{"characters.effect_walk_taken"};

namespace {

using core::GuestRef;
using objects::GameObject;
using objects::ObjectTypeBits;
using orvix::be;

// The effect update keeps the path of the tree it steps in globals of the effect code: the two
// visibility jobs run it one object at a time.
std::mutex g_effect_update_lock;

// Entries 0 to count minus tagged, as far as the list can be read.
uint32_t LiveRange(uint32_t list) {
  const app::WorldListRecord& l = GuestRef<app::WorldListRecord>(list);
  const uint32_t count = l.count, tagged = l.tagged_count;
  return std::min(count > tagged ? count - tagged : 0u, app::WorldListReadableCount(list));
}

// The untagged object at index of a one-word list, or 0.
uint32_t ListObject(uint32_t list, uint32_t index) {
  const uint32_t object = GuestRef<be<uint32_t>>(GuestRef<app::WorldListRecord>(list).data + index * app::kWordEntry);
  return (object & app::kWorldListTag) != 0 ? 0u : object;
}

// The root instance of an effect-carrying object's tree, or 0.
uint32_t RootInstance(uint32_t object) {
  const GameObject& o = GuestRef<GameObject>(object);
  if ((o.type & ObjectTypeBits::kEffectTree) == 0 || o.ext == 0) return 0;
  const uint32_t binding = GuestRef<objects::ObjectExtension>(o.ext).batch_binding;
  return binding != 0 ? uint32_t(GuestRef<scene::BatchBinding>(binding).instance) : 0u;
}

// An instance that plays a template and is not complete.
bool InstanceEnabled(uint32_t instance) {
  if (instance == 0) return false;
  const render::BatchInstance& n = GuestRef<render::BatchInstance>(instance);
  return n.source != 0u && (n.status & render::kBatchComplete) == 0;
}

// The next index of the shared walk; one atomic step, so that each index goes to one thread.
uint32_t TakeWalkIndex() {
  std::lock_guard lock(orvix::thread::global_critical_region::mutex());
  const uint32_t index = *g_effect_walk_taken;
  *g_effect_walk_taken = index + 1;
  return index;
}

uint8_t RearmedCountdown() {
  const float q = float(orvix::console::GuestRand()) * kCountdownRandScale * kCountdownSpread;
  return uint8_t(1 - uint8_t(math::TruncateToInt64Saturated(double(q))));
}

// How well the views see the object's effect: by its render object's bounds as they are, or by a
// box of the template's radius around the middle of its bounds, which becomes its bounds. Without
// a bounds record there is nothing to see.
uint8_t EffectVisibility(uint32_t object, uint32_t world, const render::BatchSource& d, uint32_t flags) {
  if ((flags & kEffectVisibilityTestBits) == 0) return kEffectSeenByNoTest;
  const GameObject& o = GuestRef<GameObject>(object);
  const uint32_t bounds = o.bounds;
  if (bounds == 0) return 0;
  if (o.type & ObjectTypeBits::kRenderObject) return app::ViewsMaxTestLevel(world, bounds);
  const math::Aabb& b = GuestRef<math::Aabb>(bounds);
  const float r = d.param820;  // the template's radius
  const float c[3] = {(float(b.min.x) + float(b.max.x)) * kBoundsCentreScale,
                      (float(b.min.y) + float(b.max.y)) * kBoundsCentreScale,
                      (float(b.min.z) + float(b.max.z)) * kBoundsCentreScale};
  bridge::GuestStackFrame frame;
  auto box = frame.Local<math::Aabb>();
  box->min = {c[0] - r, c[1] - r, c[2] - r};
  box->max = {c[0] + r, c[1] + r, c[2] + r};
  math::ObjectSetBounds(object, box.address());
  return app::ViewsMaxTestLevel(world, box.address());
}

void VisibilityAt(uint32_t object, uint32_t world, uint32_t instance, uint32_t depth) {
  if (instance == 0) return;
  render::BatchInstance& n = GuestRef<render::BatchInstance>(instance);
  const uint32_t definition = n.source;
  if (definition == 0) return;
  const render::BatchSource& d = GuestRef<render::BatchSource>(definition);
  // Templates are shared: the other walking thread's update rewrites their flags under the lock.
  const uint32_t flags = [&d] {
    std::lock_guard lock(g_effect_update_lock);
    return uint32_t(d.flags);
  }();
  if ((flags & kEffectAlwaysEvaluated) != 0 || n.live_count != 0) {
    if (n.visibility_countdown != 0) {
      n.visibility_countdown = uint8_t(n.visibility_countdown - 1);
    } else {
      n.visibility_countdown = RearmedCountdown();
      const uint8_t seen = EffectVisibility(object, world, d, flags);
      float distance = n.view_distance_sq;
      app::ViewCameraNearestDistanceSq(world, object, d.param820, &distance);
      n.view_distance_sq = distance;
      n.in_view = seen != 0 ? 1 : 0;
    }
  }
  for (uint32_t k = 0; k < render::kBatchChildBindings; ++k) {
    const uint32_t binding = n.child_bindings[k];
    if (binding == 0) continue;
    if (depth >= scene::kBindingTreeDepthLimit) {
      scene::BindingTreeTooDeep("EffectNodeVisibility", instance);
      return;
    }
    VisibilityAt(object, world, GuestRef<scene::BatchBinding>(binding).instance, depth + 1);
  }
}

}  // namespace

void EffectNodeVisibility(uint32_t object, uint32_t world, uint32_t instance) {
  VisibilityAt(object, world, instance, 0);
}
TARN_GUEST_FUNCTION(EffectNodeVisibility);

void EffectVisibilityJob(uint32_t world) {
  if (world == 0) return;
  const uint32_t list = app::WorldKindListAddress(world, app::kKindListEffects);
  const uint32_t n = LiveRange(list);
  const bool held = GuestRef<app::WorldRecord>(world).step_hold != 0;
  for (uint32_t i = TakeWalkIndex(); i < n; i = TakeWalkIndex()) {
    const uint32_t object = ListObject(list, i);
    if (object == 0) continue;
    if (held && (GuestRef<GameObject>(object).flags11 & objects::ObjectHoldBits::kIgnoresHold) == 0) continue;
    const uint32_t root = RootInstance(object);
    if (!InstanceEnabled(root)) continue;
    EffectNodeVisibility(object, world, root);
    std::lock_guard lock(g_effect_update_lock);
    objects::ObjectBatchBindingUpdate(object);
  }
}
TARN_GUEST_FUNCTION(EffectVisibilityJob);

void EffectTreeUpdateJob() {
  // The frame's draw queue holds what this walk queues: the views of the frame's render job, on
  // this job's thread after it, draw it.
  if (const uint32_t renderer = *render::g_renderer; renderer != 0) {
    GuestRef<render::SceneRenderer>(renderer).pointer_list_a.count = 0;
  }
  if (const uint32_t world = *app::kCurrentWorld; world != 0) {
    const uint32_t list = app::WorldKindListAddress(world, app::kKindListEffects);
    const uint32_t n = LiveRange(list);
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t object = ListObject(list, i);
      const uint32_t root = object != 0 ? RootInstance(object) : 0u;
      if (InstanceEnabled(root)) {
        core::StepOrderLogStep("BatchInstanceQueueDraw", root);
        render::BatchInstanceQueueDraw(root);
      }
    }
  }
  std::lock_guard lock(orvix::thread::global_critical_region::mutex());
  *g_effect_walk_taken = 0;
}
TARN_GUEST_FUNCTION(EffectTreeUpdateJob);

void RenderStateWriteBack() {
  const uint32_t arena = *render::g_render_frame_arena;
  if (arena == 0 || render::RenderFrameArenaThreadValue() == 0) return;
  const render::FrameArenaList& made = GuestRef<render::FrameArena>(arena).object_list;
  const uint32_t count = made.data != 0u ? std::min<uint32_t>(made.count, made.capacity) : 0u;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t object = GuestRef<be<uint32_t>>(made.data + 4 * i);
    if (object == 0) continue;
    const GameObject& o = GuestRef<GameObject>(object);
    if ((o.type & ObjectTypeBits::kRenderObject) == 0 || o.render == 0u || o.arena_handle == render::kNoArenaHandle) {
      continue;
    }
    // A record of an older frame is gone: nothing of it is copied.
    const uint32_t packet = render::RenderFrameArenaResolve(o.arena_handle);
    if (packet == 0) continue;
    const objects::ObjectSnapshotPacket& p = GuestRef<objects::ObjectSnapshotPacket>(packet);
    if (p.head.tag != objects::kObjectPacketTag || (p.head.flags & objects::SnapshotPacketFlags::kRenderPart) == 0) {
      continue;  // a light's packet holds no render object
    }
    render::RenderObject& live = GuestRef<render::RenderObject>(o.render);
    live.flags2 = p.render_part.flags2;
    live.channel_bits = p.render_part.channel_bits;
    // The game side reads the byte while the next frame runs (the animation gate).
    orvix::store_shared<uint8_t>(&live.visible_mark, p.render_part.visible_mark);
  }
  const uint32_t world = *app::kCurrentWorld;
  const uint32_t seen = app::CurrentWorld();
  if (world == 0 || seen == 0 || seen == world) return;
  const app::WorldRecord& v = GuestRef<app::WorldRecord>(seen);
  app::WorldRecord& w = GuestRef<app::WorldRecord>(world);
  orvix::store_shared_be(w.active_view_mask, orvix::load_shared_be(v.active_view_mask));
  w.present_only = v.present_only;
}
TARN_GUEST_FUNCTION(RenderStateWriteBack);

namespace {
[[maybe_unused]] const bool kWriteBackBound = [] {
  app::g_frame_job_hooks.world_post_present_pass = [](uint32_t) { RenderStateWriteBack(); };
  app::g_frame_job_hooks.world_character_step = EffectVisibilityJob;
  app::g_frame_job_hooks.effect_tree_update = EffectTreeUpdateJob;
  return true;
}();
}  // namespace

}  // namespace tarn::characters
