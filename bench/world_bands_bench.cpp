// One frame of the world's band sweeps at their per-frame budgets over 10,000 objects against a
// plain frame doing the same work over host copies of the same lists, objects, nodes and viewers:
// the same slices of each list at the same budgets, each visited object's decision (the active and
// shown lists' type words stored, each shown object measured against the viewers, its node's flags
// updated with the cull bit, the distance stored in the node) and the lists' cursors advanced. The
// world stands where the sweeps leave it, so no decision moves an object; the plain frame counts the
// ones that would, which must be none. Before timing, both frames start from the same poisoned
// outputs and what each stored is compared.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "bridge/guest_global.h"
#include "game/app/world.h"
#include "game/app/world_box_tests.h"
#include "game/app/world_band_lists.h"
#include "game/app/world_bands.h"
#include "game/app/world_list_entries.h"
#include "game/app/world_record.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/math/object_transform.h"
#include "game/math/types.h"
#include "game/objects/game_object.h"
#include "game/render/mesh_set.h"
#include "game/render/render_object.h"
#include "orvix/memory/memory.h"
#include "support/guest_blocks.h"
#include "support/ratio.h"

namespace tarn::app {
namespace {

using Bits = objects::ObjectTypeBits;
using State = objects::ObjectStateBits;
using Flags = objects::ObjectFlagBits;
using NodeFlags = render::RenderObjectFlags;

constexpr uint32_t kObjects = 10000;
constexpr float kViewerRange = 100.0f;

[[noreturn]] void Fail(const char* what) { orvix::bench::SetupFail("world bands bench", what); }

uint32_t NewZeroed(uint32_t size) { return orvix::bench::GuestZeroed(size, "world bands bench"); }

// A world whose objects stand where the sweeps leave them: near shown nodes and plain objects in
// the active list, dormant hidden nodes in the parking lists, far dormant nodes in both bands 0.
struct Setup {
  orvix::memory::Memory memory;
  uint32_t world = 0;
  std::vector<uint32_t> objects;

  Setup() {
    if (!memory.Initialize() || !bridge::PlaceGuestGlobals(memory)) Fail("no guest memory");
    core::HeapLockStaticInit();
    core::GcWorkerLocksStaticInit();
    if (!memory.Commit(kCurrentWorld.address() & ~0xFFFFu, 0x10000)) Fail("no image page for the world pointer");
    world = NewZeroed(sizeof(WorldRecord));
    WorldRecord& w = core::GuestRef<WorldRecord>(world);
    for (WorldListRecord& l : w.activity_bands) WorldListMakeEmpty(l);
    for (WorldListRecord& l : w.view_bands) WorldListMakeEmpty(l);
    for (WorldListRecord* l : {&w.active_list, &w.dormant_list, &w.shown_list, &w.hidden_list}) WorldListMakeEmpty(*l);
    w.view_slots.data = NewZeroed(sizeof(ViewSlotRecord));
    w.view_slots.capacity = 1;
    w.view_slots.count = 1;
    w.viewers[0].range = kViewerRange;
    w.viewers[0].inverse_range_squared = 1.0f / (kViewerRange * kViewerRange);
    w.band_scales[0] = 4.0f;
    w.band_scales[1] = 2.0f;
    *kCurrentWorld = world;
    for (uint32_t i = 0; i < kObjects; ++i) objects.push_back(NewObject(i));
  }

  uint32_t NewObject(uint32_t i) {
    struct Kind {
      uint32_t type;
      uint16_t state;
      float x;
    };
    constexpr Kind kMix[] = {{Bits::kRenderObject, 0, 10.0f},
                             {Bits::kRenderObject, 0, 50.0f},
                             {0, 0, 0.0f},
                             {Bits::kRenderObject, State::kDormant | State::kHidden, 10.0f},
                             {Bits::kRenderObject, State::kDormant, 5000.0f}};
    const Kind& k = kMix[i % (sizeof(kMix) / sizeof(kMix[0]))];
    const uint32_t object = NewZeroed(sizeof(objects::GameObject));
    objects::GameObject& o = core::GuestRef<objects::GameObject>(object);
    o.count = 1;
    o.type = Bits::kPlaced | k.type;
    o.state = k.state;
    o.activity_index = kNoBandIndex;
    o.view_index = kNoBandIndex;
    o.transform = NewZeroed(sizeof(math::Matrix44));
    math::Store(core::GuestRef<math::Vec3>(math::ObjectPositionPtr(object)), math::Vec3f{k.x, 0.0f, 0.0f});
    if (k.type & Bits::kRenderObject) {
      o.render = NewZeroed(sizeof(render::RenderObject));
      const uint32_t owner = NewZeroed(render::kMeshSetHeaderSize);
      core::GuestRef<render::MeshSet>(owner).count = 1;
      render::RenderObject& node = core::GuestRef<render::RenderObject>(o.render);
      node.mesh_set = owner;
      node.shape_chain = render::kNoShapeChain;
    }
    if (k.x > 1000.0f) {
      BandFile(world, BandSet::kActivity, object, 0);
      BandFile(world, BandSet::kView, object, 0);
      o.count = uint16_t(o.count + 2);
    } else {
      WorldInsertObject(world, object);
    }
    return object;
  }

  void Frame() {
    SimActiveSweep(world, kSimActiveBudget);
    SimBand2Sweep(world, kSimBand2Budget);
    BandListStep(world, kMidBand, kSimBandMidBudget);
    SimBand0Sweep(world, kSimBand0Budget);
    SimDormantSweep(world, kSimDormantBudget);
    ViewShownSweep(world, kViewShownBudget);
    ViewBand2Sweep(world, kViewBand2Budget);
    ViewBandMidSweep(world, kMidBand, kViewBandMidBudget);
    ViewBand0Sweep(world, kViewBand0Budget);
    ViewHiddenSweep(world, kViewHiddenBudget);
  }

  // The plain frame's copies, read from the world by ReadHost.
  struct HostNode {
    uint32_t flags = 0;
    uint8_t weight_scale = 0, held_byte = 0;
    float fade = 0, view_distance_squared = 0;
  };
  struct HostObject {
    uint32_t type = 0;
    uint16_t state = 0;
    uint8_t byte9 = 0;
    bool placed = false;  // placed with a transform
    float x = 0, y = 0, z = 0;
    int32_t node = -1;   // index of its node, -1 for none
    bool drawable = false;  // its node has a mesh set with meshes
  };
  struct HostEntry {
    int32_t object = -1;  // index of the object, -1 for an empty or tagged entry
    uint32_t type_word = 0;
  };
  struct HostList {
    std::vector<HostEntry> entries;
    uint32_t count = 0, read = 0, write = 0, tagged_count = 0, tagged_below_write = 0;
  };
  struct HostViewer {
    float x = 0, y = 0, z = 0, range = 0, inverse_range_squared = 0;
  };
  std::vector<HostObject> host_objects;
  std::vector<HostNode> host_nodes;
  std::vector<uint32_t> node_addresses;
  std::vector<HostViewer> host_viewers;
  HostList activity[kWorldBandCount + 2], view[kWorldBandCount + 2];  // the bands, then top and parking
  float band_scales[2] = {};
  uint32_t moves = 0;  // decisions the plain frame would have had to make and does not

  static uint32_t ListAddress(uint32_t world, BandSet set, uint32_t at) {
    const uint32_t code = at < kWorldBandCount ? at : at == kWorldBandCount ? kBandCodeTop : kBandCodeParking;
    return BandListAddress(world, set, uint8_t(code));
  }
  static uint32_t EntrySize(uint32_t at) { return at == kWorldBandCount ? kPairEntry : kWordEntry; }

  // The plain frame's copies of the world: what the sweeps read and what they store.
  void ReadHost() {
    const WorldRecord& w = core::GuestRef<WorldRecord>(world);
    host_objects.clear();
    host_nodes.clear();
    node_addresses.clear();
    host_viewers.clear();
    for (uint32_t i = 0; i < std::min<uint32_t>({w.view_slots.count, w.view_slots.capacity, kWorldViewerCount}); ++i) {
      const ViewerRecord& v = w.viewers[i];
      host_viewers.push_back({v.position[0], v.position[1], v.position[2], v.range, v.inverse_range_squared});
    }
    band_scales[0] = w.band_scales[0];
    band_scales[1] = w.band_scales[1];
    for (const uint32_t object : objects) {
      const objects::GameObject& o = core::GuestRef<objects::GameObject>(object);
      if ((o.flags8 & Flags::kDying) || (o.type & (Bits::kBoundsBox | Bits::kEffectTree | Bits::kPartsObject)) ||
          (o.state & State::kKeepShown))
        Fail("an object takes a decision the plain frame does not make");
      HostObject h;
      h.type = o.type;
      h.state = o.state;
      h.byte9 = o.byte9;
      h.placed = (o.type & Bits::kPlaced) && o.transform != 0;
      const math::Vec3 p = core::GuestRef<math::Vec3>(math::ObjectPositionPtr(object));
      h.x = p.x, h.y = p.y, h.z = p.z;
      if (o.type & Bits::kRenderObject) {
        const render::RenderObject& n = core::GuestRef<render::RenderObject>(o.render);
        if ((n.flags & NodeFlags::kFullWeight) || n.lights != 0 || n.pointer_array != 0)
          Fail("a node takes an update the plain frame does not make");
        h.drawable = n.mesh_set != 0 && core::GuestRef<render::MeshSet>(n.mesh_set).count != 0;
        h.node = int32_t(host_nodes.size());
        host_nodes.push_back({n.flags, n.weight_scale, n.held_byte, n.fade, n.view_distance_squared});
        node_addresses.push_back(o.render);
      }
      host_objects.push_back(h);
    }
    std::unordered_map<uint32_t, int32_t> index_of;
    for (uint32_t i = 0; i < objects.size(); ++i) index_of.emplace(objects[i], int32_t(i));
    for (const BandSet set : {BandSet::kActivity, BandSet::kView}) {
      for (uint32_t at = 0; at < kWorldBandCount + 2; ++at) {
        const WorldListRecord& l = core::GuestRef<WorldListRecord>(ListAddress(world, set, at));
        HostList& h = (set == BandSet::kActivity ? activity : view)[at];
        h = HostList{};
        h.count = l.data == 0 ? 0 : std::min<uint32_t>(l.count, l.capacity);
        h.read = l.sweep_read, h.write = l.sweep_write;
        h.tagged_count = l.tagged_count, h.tagged_below_write = l.tagged_below_write;
        for (uint32_t i = 0; i < h.count; ++i) {
          const uint32_t entry = l.data + i * EntrySize(at);
          const uint32_t object = core::GuestRef<orvix::be<uint32_t>>(entry);
          HostEntry e;
          if (object != 0 && (object & kWorldListTag) == 0) {
            const auto found = index_of.find(object);
            if (found == index_of.end()) Fail("a listed object is not the bench's");
            e.object = found->second;
          }
          if (EntrySize(at) == kPairEntry) e.type_word = core::GuestRef<WorldListPair>(entry).type_word;
          h.entries.push_back(e);
        }
      }
    }
  }

  // Whether the object counts as within scale times its nearest viewer's range, the distance stored
  // in its node.
  bool Within(const HostObject& o, float scale) {
    if ((o.state & State::kHidden) || !o.placed) return false;
    const bool has_node = o.type & Bits::kRenderObject;
    if (has_node && !o.drawable) return false;
    if (host_viewers.empty()) return true;
    const HostViewer* best = nullptr;
    float best_weighted = FLT_MAX, best_d2 = 0.0f;
    for (const HostViewer& v : host_viewers) {
      if (v.range == 0.0f) continue;
      const float dx = o.x - v.x, dy = o.y - v.y, dz = o.z - v.z;
      const float d2 = dx * dx + dy * dy + dz * dz;
      const float weighted = d2 * v.inverse_range_squared;
      if (weighted < best_weighted) best = &v, best_weighted = weighted, best_d2 = d2;
    }
    if (best == nullptr) return true;
    const float reach = best->range * scale;
    if (has_node) host_nodes[size_t(o.node)].view_distance_squared = best_d2;
    return kSizeClassFactors[o.byte9 & 0x0F] * best_d2 < reach * reach;
  }

  // The node's flags replaced by new ones, with what the replacement resets.
  static void NodeUpdate(HostNode& n, uint32_t flags) {
    if (!(flags & NodeFlags::kLightLinked)) flags &= ~NodeFlags::kLightLinkBits;
    if (!(flags & NodeFlags::kKeepFade)) n.fade = 1.0f;
    if (!(flags & NodeFlags::kHoldsByte)) n.held_byte = 0;
    n.flags = flags;
  }

  template <typename Decide>
  void Sweep(HostList& l, int32_t percent, Decide&& decide) {
    uint32_t read = std::min(l.read, l.count);
    uint32_t write = std::min(l.write, read);
    const uint32_t end = uint32_t(std::min<uint64_t>(read + uint64_t(l.count) * uint32_t(percent) / 100 + 1, l.count));
    for (; read < end; ++read) {
      HostEntry& e = l.entries[read];
      if (e.object < 0) continue;
      decide(e, host_objects[size_t(e.object)]);
      if (write != read) ++moves;
      ++write;
    }
    if (end == l.count) {
      l.tagged_count = l.tagged_below_write;
      l.tagged_below_write = 0;
      l.count = write;
      l.read = l.write = 0;
    } else {
      l.read = read;
      l.write = write;
    }
  }

  void PlainFrame() {
    const auto dormant = [](const HostObject& o) { return (o.state & State::kDormant) != 0; };
    Sweep(activity[kWorldBandCount], kSimActiveBudget, [&](HostEntry& e, const HostObject& o) {
      e.type_word = o.type;
      if (dormant(o)) ++moves;
    });
    Sweep(activity[2], kSimBand2Budget, [&](HostEntry&, const HostObject&) { ++moves; });
    Sweep(activity[kMidBand], kSimBandMidBudget, [&](HostEntry&, const HostObject&) { ++moves; });
    Sweep(activity[0], kSimBand0Budget, [&](HostEntry&, const HostObject& o) {
      if (!dormant(o)) ++moves;
    });
    Sweep(activity[kWorldBandCount + 1], kSimDormantBudget, [](HostEntry&, const HostObject&) {});
    Sweep(view[kWorldBandCount], kViewShownBudget, [&](HostEntry& e, const HostObject& o) {
      e.type_word = o.type;
      const bool within = Within(o, kViewExitBase);
      if (o.node < 0) {
        if (!within) ++moves;
        return;
      }
      HostNode& n = host_nodes[size_t(o.node)];
      NodeUpdate(n, within ? n.flags & ~NodeFlags::kCulled : n.flags | NodeFlags::kCulled);
      if ((n.flags & NodeFlags::kCulled) != 0 && float(n.weight_scale) * kViewFadeScale == kViewFadeEnd) ++moves;
    });
    Sweep(view[2], kViewBand2Budget, [&](HostEntry&, const HostObject& o) {
      if (Within(o, kViewEnterBase) || !Within(o, kViewExitBase * band_scales[1])) ++moves;
    });
    Sweep(view[kMidBand], kViewBandMidBudget, [&](HostEntry&, const HostObject& o) {
      if (Within(o, kViewEnterBase * band_scales[kMidBand]) || !Within(o, kViewExitBase * band_scales[0])) ++moves;
    });
    Sweep(view[0], kViewBand0Budget, [&](HostEntry&, const HostObject& o) {
      if (Within(o, kViewEnterBase * band_scales[0])) ++moves;
    });
    Sweep(view[kWorldBandCount + 1], kViewHiddenBudget, [](HostEntry&, const HostObject&) {});
    benchmark::DoNotOptimize(host_nodes.data());
    benchmark::DoNotOptimize(activity);
    benchmark::DoNotOptimize(view);
  }

  // Overwrites what the frame stores (the lists' type words, the nodes' distances, fades and held
  // bytes), so that each side's frame must store it again.
  void PoisonOutputs() {
    for (const BandSet set : {BandSet::kActivity, BandSet::kView}) {
      const WorldListRecord& l = core::GuestRef<WorldListRecord>(ListAddress(world, set, kWorldBandCount));
      for (uint32_t i = 0; l.data != 0 && i < std::min<uint32_t>(l.count, l.capacity); ++i)
        core::GuestRef<WorldListPair>(l.data + i * kPairEntry).type_word = 0xDEADBEEFu;
    }
    for (const uint32_t object : objects) {
      const objects::GameObject& o = core::GuestRef<objects::GameObject>(object);
      if ((o.type & Bits::kRenderObject) == 0) continue;
      render::RenderObject& n = core::GuestRef<render::RenderObject>(o.render);
      n.view_distance_squared = -1.0f;
      n.fade = -1.0f;
      n.held_byte = 0x5A;
    }
  }

  // Entries, cursors and nodes that differ between the world after its frame and the host copies
  // after theirs, and the decisions the plain frame did not make.
  uint64_t Differences() const {
    uint64_t differing = moves;
    for (const BandSet set : {BandSet::kActivity, BandSet::kView}) {
      for (uint32_t at = 0; at < kWorldBandCount + 2; ++at) {
        const WorldListRecord& l = core::GuestRef<WorldListRecord>(ListAddress(world, set, at));
        const HostList& h = (set == BandSet::kActivity ? activity : view)[at];
        const uint32_t count = l.data == 0 ? 0 : std::min<uint32_t>(l.count, l.capacity);
        if (count != h.count || l.sweep_read != h.read || l.sweep_write != h.write ||
            l.tagged_count != h.tagged_count || l.tagged_below_write != h.tagged_below_write)
          ++differing;
        for (uint32_t i = 0; EntrySize(at) == kPairEntry && i < std::min<uint32_t>(count, h.count); ++i)
          if (core::GuestRef<WorldListPair>(l.data + i * kPairEntry).type_word != h.entries[i].type_word) ++differing;
      }
    }
    for (size_t i = 0; i < host_nodes.size(); ++i) {
      const render::RenderObject& n = core::GuestRef<render::RenderObject>(node_addresses[i]);
      const HostNode& h = host_nodes[i];
      const float d2 = n.view_distance_squared, fade = n.fade;
      if (n.flags != h.flags || n.held_byte != h.held_byte || std::memcmp(&d2, &h.view_distance_squared, 4) != 0 ||
          std::memcmp(&fade, &h.fade, 4) != 0)
        ++differing;
    }
    return differing;
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void BM_BandFrame(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Frame();
  state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
}
BENCHMARK(BM_BandFrame);

void BM_PlainBandFrame(benchmark::State& state) {
  Setup& s = Shared();
  s.ReadHost();
  for (auto _ : state) s.PlainFrame();
  state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
}
BENCHMARK(BM_PlainBandFrame);

// Both frames from the same poisoned outputs and cursors; what they stored, compared.
void CheckSameFrame() {
  Setup& s = Shared();
  s.PoisonOutputs();
  s.ReadHost();
  s.moves = 0;
  s.Frame();
  s.PlainFrame();
  orvix::bench::RequireSameResult("world bands bench", "the frames' entries, cursors and nodes", s.Differences());
}

void ReportRatio() {
  CheckSameFrame();
  Setup& s = Shared();
  // Rounds of about a millisecond on each side.
  const orvix::bench::PerCallMedians t =
      orvix::bench::AlternatedSecondsPerCall([&] { s.Frame(); }, 21, [&] { s.PlainFrame(); }, 72);
  std::printf("band sweeps of one frame over %u objects: %.1f us; the same frame over host copies: %.2f us\n",
              kObjects, t.first * 1e6, t.second * 1e6);
  // The game's frame reads big-endian guest records through checked references, each decision
  // through a call and each shown node's update through the render layer's; the plain frame does
  // the same visits over host copies. A fast implementation keeps that within three times.
  constexpr double kRatioGoal = 3.0;
  orvix::bench::ReportGoal("band sweeps of one frame over 10,000 objects / the same frame over host copies",
                           t.first / t.second, orvix::bench::Goal::kAtMost, kRatioGoal);
}

}  // namespace
}  // namespace tarn::app

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::app::ReportRatio); }
