// One cycle of the processing worker's steps over 64 sources in two geometries (a room with a
// square pillar, with every source behind it routed around it, and a room of its own, where
// they keep the direct path) against the squared distance between each source and the listener,
// which every step computes first: both timed in one run so that the ratio holds on any machine.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/ambient/geometry_init.h"
#include "game/sound/ambient/geometry_routes.h"
#include "game/sound/ambient/path_class_tables.h"
#include "game/sound/ambient/path_measures.h"
#include "game/sound/ambient/path_region.h"
#include "game/sound/ambient/sound_proc_worker.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/api_a/sound_heap.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace {

using namespace tarn;
using core::GuestRef;

constexpr uint32_t kSources = 64;

uint32_t Zeroed(uint32_t size) {
  const uint32_t at = orvix::console::GuestMalloc(size);
  orvix::console::GuestMemset(at, 0, size);
  return at;
}

struct Setup {
  test::GuestProgram program{"sound proc step bench"};
  uint32_t engine = 0;
  uint32_t listener = 0;  // the thread listener's position
  std::vector<uint32_t> works;

  uint32_t Geometry(uint32_t id, bool pillar) {
    const uint32_t nodes = Zeroed(4 * sizeof(sound::SoundGeometryDescNode));
    const float corners[4][2] = {{1, -1}, {3, -1}, {3, 1}, {1, 1}};
    for (uint32_t i = 0; i < 4; ++i) {
      GuestRef<sound::SoundGeometryDescNode>(nodes + 16 * i) = {corners[i][0], corners[i][1], i, 0.0f};
    }
    const uint32_t anchor = Zeroed(sizeof(sound::SoundGeometryDescAnchor));
    GuestRef<sound::SoundGeometryDescAnchor>(anchor) = {1, 0, 4};
    const uint32_t desc = Zeroed(sizeof(sound::SoundGeometryDesc));
    GuestRef<sound::SoundGeometryDesc>(desc) = {id, pillar ? 4u : 0u, nodes, pillar ? 1u : 0u, anchor, 0, 0, 0,
                                                0.0f, 4.0f, sound::kSoundGeometryNoId, sound::kSoundGeometryNoId};
    const uint32_t list = engine + uint32_t(offsetof(sound::SoundProcEngine, geometries));
    const uint32_t g = sound::SoundGeometryCreate(sound::SoundHeapAlloc(sizeof(sound::PathRegion)));
    if (sound::SoundGeometryInit(g, desc, list) != 1 || sound::SoundListAppendB(list, g) == 0) program.Fail("no room");
    sound::SoundPairTableFill(g);
    return g;
  }

  Setup() {
    sound::PathClassTablesStaticInit();
    engine = Zeroed(sizeof(sound::SoundProcEngine));
    for (const size_t at : {offsetof(sound::SoundProcEngine, listener_a), offsetof(sound::SoundProcEngine, listener_b)}) {
      sound::SoundPlacedInit(engine + uint32_t(at));
    }
    sound::SoundProcEngine& e = GuestRef<sound::SoundProcEngine>(engine);
    e.enabled = 1;
    const uint32_t room = Geometry(1, true), other = Geometry(2, false);
    e.listener_b.geometry = room;
    e.listener_b.placed.position.x = 4.0f;
    e.listener_b.placed.position.owner = room;
    listener = engine + uint32_t(offsetof(sound::SoundProcEngine, listener_b.placed.position));
    for (uint32_t i = 0; i < kSources; ++i) {
      const uint32_t w = sound::SoundSourceInit(Zeroed(sizeof(sound::SoundSource)));
      sound::SoundSource& s = GuestRef<sound::SoundSource>(w);
      const uint32_t g = i % 2 == 0 ? room : other;
      s.geometry = g;
      s.placed.position.owner = g;
      s.placed.position.x = -float(i % 8);  // those in the room stand behind the pillar
      s.placed.position.y = float(i / 8) - 3.5f;
      works.push_back(w);
    }
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void Prepare() { Shared(); }

void Steps() {
  const Setup& s = Shared();
  for (const uint32_t w : s.works) sound::SoundProcSourceStep(s.engine, w);
}

void Distances() {
  const Setup& s = Shared();
  float sum = 0;
  for (const uint32_t w : s.works) {
    sum += sound::SoundPointDistanceSquared(s.listener, w + uint32_t(offsetof(sound::SoundSource, placed.position)));
  }
  benchmark::DoNotOptimize(sum);
}

BENCHMARK(orvix::bench::ItemsBenchmark<Prepare, Steps, kSources>)->Name("BM_SourceSteps");
BENCHMARK(orvix::bench::ItemsBenchmark<Prepare, Distances, kSources>)->Name("BM_SquaredDistances");

// A step routes a source behind the pillar through the room's corners and pair table and stores
// its path; the squared distance is only the first thing it computes, so no goal a fast step is
// held to follows from it: the row is a regression bound, about twice what a step measured.
constexpr double kRatioBound = 200.0;

void ReportRatios() {
  Steps();
  uint32_t routed = 0;
  for (const uint32_t w : Shared().works) routed += GuestRef<sound::SoundSource>(w).path_a.count > 2 ? 1 : 0;
  std::printf("sound proc step bench: %u of %u sources routed around the pillar\n", routed, kSources);
  // About 18 us a cycle of steps and 0.2 us of distances: rounds of about a millisecond.
  const orvix::bench::PerCallMedians t = orvix::bench::AlternatedSecondsPerCall(Steps, 60, Distances, 6000);
  orvix::bench::ReportBound("a worker step over 64 sources in two rooms, against their squared distances",
                            t.first / t.second, orvix::bench::Goal::kAtMost, kRatioBound);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatios); }
