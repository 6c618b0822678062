// The derived outline's rebuild when one obstacle of many leaves or comes back each frame: the
// incremental rebuild (the removed polygon dropped, the others moved down, only the rays that
// pointed into it or that the new one may cut cast again) against a rebuild of the same outline
// from nothing (the base copied, every obstacle clipped and cast again), both timed in one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

#include "game/areas/area_agent.h"
#include "game/areas/area_rebuild_outline.h"
#include "game/areas/area_vectors.h"
#include "game/areas/obstacle_outline.h"
#include "game/areas/outline_read.h"
#include "game/areas/table_record.h"
#include "game/areas/vertex_rays.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/objects/game_object.h"
#include "orvix/console/memory_routines.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace {

using namespace tarn;
using core::GuestRef;
using orvix::be;

constexpr uint32_t kColumns = 20, kRows = 10;  // 200 obstacles
// Centres sit in the middle of a cell, moved by up to 1 on each axis. With box half sizes of 1 and
// 0.8, a footprint reaches at most 2 from the cell's centre in x and 1.8 in y, below the half cell
// of 2.5. So the boxes neither overlap each other nor touch the area's border.
constexpr float kCell = 5.0f;
constexpr uint32_t kFramesPerCall = 20;

// Gives the guest address of a member inside a guest record, for the vector calls that take the
// address of the vector itself.
uint32_t Field(uint32_t record, size_t offset) { return record + uint32_t(offset); }

struct Setup {
  test::GuestProgram program{"area rebuild bench"};
  std::vector<uint32_t> obstacles;

  // Cleared after allocation, so every field the constructor does not set reads as zero. A failed
  // allocation is reported through the program instead of being returned.
  uint32_t Zeroed(uint32_t size) {
    const uint32_t block = core::NewLocked(size);
    if (block == 0) program.Fail("no heap for the obstacles");
    orvix::console::GuestMemset(block, 0, size);
    return block;
  }

  Setup() {
    // A single box centred on the origin is the source of every footprint; what places each
    // obstacle is its own transform.
    const uint32_t shape = Zeroed(sizeof(areas::CollisionShape));
    areas::CollisionShape& s = GuestRef<areas::CollisionShape>(shape);
    s.kind = areas::CollisionShapeKind::kBox;
    s.low = {-1.0f, -0.8f, 0.0f};
    s.high = {1.0f, 0.8f, 1.0f};
    // The fixed seed gives the same layout on each run, so timings from different runs concern the
    // same outline.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> jitter(-1.0f, 1.0f);
    for (uint32_t c = 0; c < kColumns; ++c) {
      for (uint32_t r = 0; r < kRows; ++r) {
        const uint32_t agent = Zeroed(sizeof(areas::AreaAgent));
        const uint32_t outline = areas::OutlineCreate();
        if (outline == 0) program.Fail("no heap for the footprints");
        areas::OutlineFromShape(outline, shape);
        // An obstacle's footprint is reached through a chain: the object's ext, its area_side,
        // then this outline. The constructor fills each link.
        GuestRef<areas::AreaAgent>(agent).outline = outline;
        const uint32_t object = Zeroed(sizeof(objects::GameObject));
        objects::GameObject& o = GuestRef<objects::GameObject>(object);
        o.type = objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kExtension |
                 objects::ObjectTypeBits::kAreaQuery;
        o.transform = Zeroed(sizeof(math::Vec3));
        // Braced initialisers are evaluated left to right, so x takes the first random draw and y
        // the second, whichever compiler is used.
        GuestRef<math::Vec3>(o.transform) = {kCell * (float(c) + 0.5f) + jitter(random),
                                             kCell * (float(r) + 0.5f) + jitter(random), 0.0f};
        o.ext = Zeroed(sizeof(objects::ObjectExtension));
        GuestRef<objects::ObjectExtension>(o.ext).area_side = agent;
        obstacles.push_back(object);
      }
    }
  }

  // An area over the obstacles' grid with every obstacle merged.
  uint32_t NewArea() {
    // Each Run gets an area of its own, while the obstacle objects are shared and only referred to
    // by its change entries.
    const uint32_t area = areas::TableRecordCreate();
    if (area == 0) program.Fail("no heap for the area");
    const float w = kCell * kColumns, h = kCell * kRows;
    // The corners run counter-clockwise round a rectangle of 100 by 50, the 20 by 10 cells of size
    // 5.
    for (const math::Vec3& v : {math::Vec3{0, 0, 0}, math::Vec3{w, 0, 0}, math::Vec3{w, h, 0}, math::Vec3{0, h, 0}}) {
      areas::Vec3VectorPush(Field(area, offsetof(areas::AreaOutline, vertices)), &v);
    }
    // Declares the four vertices just pushed to be one polygon. The ray and circle calls below
    // work on this outline, so they come after both pushes.
    areas::U16VectorPush(Field(area, offsetof(areas::AreaOutline, polygon_sizes)), 4);
    areas::OutlineComputeVertexRays(area, 0);
    areas::OutlinePolygonCircles(area);
    areas::AreaVectorEmplace(Field(area, offsetof(areas::TableRecord, link_tables)), 4);
    for (uint32_t object : obstacles) Add(area, object);
    // Merges all the waiting entries at once, so this large first rebuild is paid before a Run
    // starts its frames.
    areas::AreaRebuildOutline(area, 0);
    return area;
  }

  // Only queues the obstacle: the entry is marked as waiting, and the outline does not change
  // until the next AreaRebuildOutline.
  static void Add(uint32_t area, uint32_t object) {
    const uint32_t slot = areas::U32VectorPush64(Field(area, offsetof(areas::TableRecord, change_entries)));
    GuestRef<areas::AreaChangeEntry>(slot) = {areas::kChangeWaiting, object};
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

// One area and its run of changes: each frame takes a random obstacle out or puts a missing one
// back, then rebuilds, incrementally or from nothing.
class Run {
 public:
  explicit Run(bool from_nothing) : area_(Shared().NewArea()), from_nothing_(from_nothing) {}

  void Frames(uint32_t n) {
    // Exactly one change precedes each rebuild. Batching several would alter what is measured,
    // since the incremental side's work depends on how much changed.
    for (uint32_t f = 0; f < n; ++f) {
      Change();
      if (from_nothing_) {
        FromNothing();
      } else {
        areas::AreaRebuildOutline(area_, 0);
      }
    }
  }
  // Reads the outline that ForwardOrSelf resolves to, since the merged result may be in a separate
  // derived record and not in the area itself.
  uint32_t polygons() const { return GuestRef<areas::AreaOutline>(areas::ForwardOrSelf(area_)).polygon_sizes.count; }

 private:
  void Change() {
    const std::vector<uint32_t>& all = Shared().obstacles;
    // Chosen from the full obstacle list, not from the entries, so the order in which a side keeps
    // its entries cannot affect which obstacle is toggled.
    const uint32_t object = all[random_() % all.size()];
    areas::AreaVector& entries = GuestRef<areas::TableRecord>(area_).change_entries;
    for (uint32_t i = 0; i < entries.count; ++i) {
      areas::AreaChangeEntry& e = GuestRef<areas::AreaChangeEntry>(entries.data + 8 * i);
      if (e.object == object) {
        // The entry is only marked here and stays in the list; the rebuild that follows deals with
        // it.
        e.state = areas::kChangeRemoval;
        return;
      }
    }
    Setup::Add(area_, object);
  }

  // Every entry that stays waits again, and the derived outline starts from the base.
  void FromNothing() {
    areas::AreaVector& entries = GuestRef<areas::TableRecord>(area_).change_entries;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < entries.count; ++i) {
      // Copied out before the write below. As kept never exceeds i, compacting in place overwrites
      // no entry still to be read: with the middle of three removed, the third moves from offset
      // 16 to offset 8 and kept ends at 2.
      const areas::AreaChangeEntry e = GuestRef<areas::AreaChangeEntry>(entries.data + 8 * i);
      if (e.state == areas::kChangeRemoval) continue;
      GuestRef<areas::AreaChangeEntry>(entries.data + 8 * kept++) = {areas::kChangeWaiting, e.object};
    }
    entries.count = kept;
    const uint32_t derived = GuestRef<areas::TableRecord>(area_).derived;
    // When derived is the area itself there is no separate record, and freeing it would destroy
    // the base outline.
    if (derived != area_) {
      // The arrays go first because their addresses are held in the record that the next call
      // frees.
      areas::FreeRecordArrays(derived);
      core::HeapFreeLocked(derived);
      // Resets the link so that the rebuild below starts from the base and does not follow an
      // address that was just freed.
      GuestRef<areas::TableRecord>(area_).derived = area_;
    }
    areas::AreaRebuildOutline(area_, 0);
  }

  uint32_t area_;
  bool from_nothing_;
  // The same seed in every Run: the incremental run and the one from nothing toggle the same
  // obstacles in the same order, which the polygon comparison in ReportRatio relies on.
  std::mt19937 random_{127};
};

void BM_IncrementalRebuild(benchmark::State& state) {
  // Built outside the timed loop, so creating the area and merging all its obstacles is not
  // counted.
  Run run(false);
  for (auto _ : state) run.Frames(1);
}
BENCHMARK(BM_IncrementalRebuild);

void BM_RebuildFromNothing(benchmark::State& state) {
  Run run(true);
  for (auto _ : state) run.Frames(1);
}
BENCHMARK(BM_RebuildFromNothing);

// The incremental rebuild should be at least this many times faster.
constexpr double kSpeedupGoal = 5.0;

void ReportRatio() {
  Run incremental(false), from_nothing(true);
  const orvix::bench::AlternatedTiming t = orvix::bench::TimeAlternated(
      [&] { incremental.Frames(kFramesPerCall); }, [&] { from_nothing.Frames(kFramesPerCall); }, 15);
  const uint32_t by_changes = incremental.polygons(), by_rebuilds = from_nothing.polygons();
  // The larger count is reduced by the smaller because the values are unsigned: 3 - 5 would wrap
  // to 4294967294 instead of giving 2.
  orvix::bench::RequireSameResult("area rebuild bench", "polygons of the incremental and the full rebuild",
                                  by_changes > by_rebuilds ? by_changes - by_rebuilds : by_rebuilds - by_changes);
  char path[128];
  std::snprintf(path, sizeof(path), "incremental area rebuild, %u obstacles, one change a frame, against from nothing",
                kColumns * kRows);
  // Time from nothing over incremental time, so larger is better: 10 ms against 2 ms gives 5,
  // which just meets the goal.
  orvix::bench::ReportGoal(path, t.second_median / t.first_median, orvix::bench::Goal::kAtLeast, kSpeedupGoal);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
