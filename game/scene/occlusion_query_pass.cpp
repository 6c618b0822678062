#include "game/scene/occlusion_query_pass.h"

#include <algorithm>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/shared_float.h"
#include "game/core/short_array.h"
#include "game/core/vectors.h"
#include "game/objects/game_object.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/query_boxes.h"
#include "game/render/map/mesh_instance_pass_draw.h"
#include "game/render/renderer.h"
#include "game/render/view_record.h"
#include "game/scene/query_channels.h"
#include "game/scene/rigid_entry_depth_draw.h"
#include "game/scene/scene_renderer.h"
#include "orvix/console/graphics.h"
#include "orvix/log.h"

namespace tarn::scene {

bridge::PlacedGuestGlobal<uint8_t> g_occlusion_queries_off{"scene.occlusion_queries_off"};

namespace {

namespace console = orvix::console;
using core::GuestRef;
using orvix::be;
using render::RenderObject;
using render::SceneRenderer;

uint32_t PoolAddress(uint32_t set, uint32_t mode) {
  return render::QueryBoxPoolAddress(set, mode != 0 ? render::kCountedQueries : render::kPlainQueries);
}

// The pool's count as far as its storage backs it.
uint32_t PoolCount(const core::U32Vector& pool) {
  if (pool.data == 0 || pool.count <= 0 || pool.capacity <= 0) return 0;
  return uint32_t(std::min<int32_t>(pool.count, pool.capacity));
}

// One walk of the pass: the renderer, its device and the current channel's lists.
class OcclusionWalk {
 public:
  OcclusionWalk(uint32_t renderer, uint32_t record)
      : renderer_(renderer),
        r_(GuestRef<SceneRenderer>(renderer)),
        record_(record),
        device_(GuestRef<render::DeviceRecord>(record).device),
        set_(*g_query_set) {}

  SceneRenderer& R() { return r_; }
  uint32_t Renderer() const { return renderer_; }
  uint32_t DeviceRecordAddress() const { return record_; }
  uint32_t Device() const { return device_; }
  uint32_t Set() const { return set_; }

  // Bit 31 of the entry's state, while queries are on.
  static bool TestWanted(RenderObject& o) {
    return *g_occlusion_queries_off == 0 && (uint32_t(OcclusionState(o)) & kTestWanted) != 0;
  }

  // Enters the entry's owner (null for one that may not be listed) and q in the channel's lists.
  void Record(RenderObject& o, uint32_t q) {
    uint32_t owner = EntryOwner(o);
    if (owner < kOwnerPointerFloor) owner = 0;
    if (owner != 0 && (GuestRef<objects::GameObject>(owner).flags8 & kOwnerNotListed) != 0) owner = 0;
    const uint32_t pair = renderer_ + uint32_t(offsetof(SceneRenderer, channel_lists)) +
                          uint32_t(r_.query_channel % kQueryChannelCount) * uint32_t(sizeof(render::ChannelLists));
    core::ShortArrayPushWord(pair + uint32_t(offsetof(render::ChannelLists, owners)), owner);
    core::ShortArrayPushWord(pair + uint32_t(offsetof(render::ChannelLists, queries)), q);
  }

  // The entry's draw inside a query of its own. Without a query to take the entry goes untested;
  // its own geometry is still drawn for the depth it leaves, a box is not.
  enum class Geometry { kOwn, kBox };
  template <typename Draw>
  void Query(RenderObject& o, Geometry geometry, Draw draw) {
    const uint32_t q = SurfaceSetTakeQuery(set_);
    if (q == kNoQuery) {
      NoQuery(o);
      if (geometry == Geometry::kOwn) draw();
      return;
    }
    OcclusionQuery(o) = q;
    console::GpuQueryIssue(q, console::kGpuQueryBegin);
    draw();
    console::GpuQueryIssue(q, console::kGpuQueryEnd);
    Record(o, q);
  }

  void ClearTest(RenderObject& o) {
    const uint32_t channel_bit = 1u << (r_.query_channel % kQueryChannelCount);
    OcclusionState(o) = uint32_t(OcclusionState(o)) & ~(kTestWanted | channel_bit);
    OcclusionQuery(o) = kNoQuery;
  }
  void NoQuery(RenderObject& o) {
    ClearTest(o);
    Record(o, kNoQuery);
  }

  void DrawBox(RenderObject& o) { render::QueryBoxDraw(OcclusionBox(o)); }
  void BindBox() { render::QueryBoxPassBegin(); }

  // The list's entries, its count read once.
  template <typename Visit>
  void ForEach(uint32_t list, uint32_t first, Visit visit) {
    const core::ShortArray& l = r_.render_object_lists[list];
    const uint32_t n = std::min<uint32_t>(l.count, l.capacity);
    for (uint32_t i = first; i < n; ++i) {
      const uint32_t entry = GuestRef<be<uint32_t>>(l.data + 4 * i);
      if (entry != 0) visit(entry, GuestRef<RenderObject>(entry), i);
    }
  }

 private:
  uint32_t renderer_;
  SceneRenderer& r_;
  uint32_t record_;
  uint32_t device_;
  uint32_t set_;
};

// The channel's mask bit must name the pool its outstanding queries came from: a channel with
// queries out is reset before the bit changes.
void ChannelSync(OcclusionWalk& w) {
  SceneRenderer& r = w.R();
  const uint32_t c = r.query_channel;
  if (c == kUntrackedChannel || c >= kQueryChannelCount) return;
  const uint32_t m = GuestRef<render::DeviceRecord>(w.DeviceRecordAddress()).mode_word != 0 ? 1u : 0u;
  const uint32_t b = (uint32_t(r.query_channel_mask) >> c) & 1u;
  if (b != m && r.channel_lists[c].owners.count != 0) QueryChannelReset(w.Renderer(), c);
  r.query_channel_mask = (uint32_t(r.query_channel_mask) & ~(1u << c)) | (m << c);
}

// Where the skinned stage stops drawing own geometry: the first tested index whose entry lies
// past the near limit, or the list's count.
uint32_t SkinnedStage(OcclusionWalk& w) {
  SceneRenderer& r = w.R();
  const core::ShortArray& list = r.render_object_lists[kShownSkinnedList];
  const uint32_t n = std::min<uint32_t>(list.count, list.capacity);
  const uint32_t step = (n >> 4) + 1;
  const float fov = r.camera != 0 ? core::SharedFloat(GuestRef<render::ViewRenderRecord>(r.camera).param_a) : 0.0f;
  const float limit = kNearGeometryScale / (fov * fov);
  const float limit_squared = limit * limit;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t entry = GuestRef<be<uint32_t>>(list.data + 4 * i);
    if (entry == 0) continue;
    RenderObject& o = GuestRef<RenderObject>(entry);
    if (i % step == 0 && limit_squared < float(ViewDistance(o))) return i;
    if (!OcclusionWalk::TestWanted(o)) {
      render::MeshInstancePassDraw(w.Renderer(), entry, kDrawPlain);
    } else if (MarkKind(o) == 0) {
      w.Query(o, OcclusionWalk::Geometry::kOwn, [&] { render::MeshInstancePassDraw(w.Renderer(), entry, kDrawInQuery); });
    } else {
      w.ClearTest(o);
      render::MeshInstancePassDraw(w.Renderer(), entry, kDrawPlain);
      w.Record(o, kNoQuery);
    }
  }
  return n;
}

// The box stage of a skinned list: only entries that want a test, and only as their box.
void SkinnedBoxStage(OcclusionWalk& w, uint32_t list, uint32_t first) {
  w.ForEach(list, first, [&](uint32_t, RenderObject& o, uint32_t) {
    if (!OcclusionWalk::TestWanted(o)) return;
    if (OcclusionBox(o) == 0 || float(ViewDistance(o)) <= kBoxTestMinimumDistance || MarkKind(o) != 0) {
      return w.NoQuery(o);
    }
    w.Query(o, OcclusionWalk::Geometry::kBox, [&] { w.DrawBox(o); });
  });
}

}  // namespace

uint32_t SurfaceSetTakeQuery(uint32_t set) {
  if (set == 0) return kNoQuery;
  const uint32_t record = *render::g_device_record_pointer;
  const uint32_t mode = record != 0 ? uint32_t(GuestRef<render::DeviceRecord>(record).mode_word) : 0u;
  const uint32_t pool_at = PoolAddress(set, mode);
  if (PoolCount(GuestRef<core::U32Vector>(pool_at)) == 0) render::QueryPoolGrow(set, kQueryRefill);
  core::U32Vector& pool = GuestRef<core::U32Vector>(pool_at);
  // The library may have made none: taking one then would wrap the count.
  const uint32_t n = PoolCount(pool);
  if (n == 0) return kNoQuery;
  pool.count = int32_t(n - 1);
  return GuestRef<be<uint32_t>>(pool.data + 4 * (n - 1));
}

void OcclusionQueryPass(uint32_t renderer) {
  const uint32_t record = *render::g_device_record_pointer;
  if (renderer == 0 || record == 0) return;
  // Without a query set there is no box to bind: the pass would read through 0.
  if (*g_query_set == 0) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "OcclusionQueryPass: no query set; the pass is skipped");
    return;
  }
  OcclusionWalk w(renderer, record);
  ChannelSync(w);

  const uint32_t device = w.Device();
  render::CallStateTableEntry(record, kStateColourWrite);
  render::DeviceStateSet(device, kStateColourWrite, 0);
  render::DeviceStateSet(device, kStateDepthWrite, 1);
  render::DeviceStateSet(device, kStateDepthTest, 1);
  render::DeviceStateSet(device, kStateDepthFunc, kDepthFuncLessEqual);
  console::GpuBindShaderA(device, 0);

  w.ForEach(kShownRigidList, 0, [&](uint32_t entry, RenderObject& o, uint32_t) {
    if (OcclusionWalk::TestWanted(o)) {
      w.Query(o, OcclusionWalk::Geometry::kOwn, [&] { RigidEntryPartsDraw(renderer, entry, kDrawInQuery); });
    } else {
      RigidEntryPartsDraw(renderer, entry, kDrawPlain);
    }
  });
  const uint32_t cut = SkinnedStage(w);

  w.BindBox();
  SkinnedBoxStage(w, kShownSkinnedList, cut);
  w.ForEach(kWaitingList, 0, [&](uint32_t, RenderObject& o, uint32_t) {
    if (*g_occlusion_queries_off != 0) return;
    if (OcclusionBox(o) == 0 || MarkKind(o) != 0) return w.NoQuery(o);
    w.Query(o, OcclusionWalk::Geometry::kBox, [&] { w.DrawBox(o); });
  });
  w.ForEach(kFadingRigidList, 0, [&](uint32_t entry, RenderObject& o, uint32_t) {
    if (!OcclusionWalk::TestWanted(o)) return;
    if (OcclusionBox(o) == 0) return w.NoQuery(o);
    if (kBoxTestMinimumDistance < float(ViewDistance(o))) return w.Query(o, OcclusionWalk::Geometry::kBox, [&] { w.DrawBox(o); });
    w.Query(o, OcclusionWalk::Geometry::kOwn, [&] {
      RigidEntryPartsDraw(renderer, entry, kDrawInQuery);
      w.BindBox();
    });
  });
  SkinnedBoxStage(w, kFadingSkinnedList, 0);

  render::DeviceStateSet(device, kStateDepthWrite, 1);
  render::RenderStateSavePop(record, kStateColourWrite);
  render::DeviceStateSet(device, kStateDepthFunc, kDepthFuncLessEqual);
}

}  // namespace tarn::scene
