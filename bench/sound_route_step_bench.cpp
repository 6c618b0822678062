// The worker's step of a source routed from room A through two doorways (into B, then into C) to
// the listener, through the route table, against a direct line-of-sight query between the same two
// points in one room: both timed in one run so that the ratio holds on any machine.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "game/core/guest_ref.h"
#include "game/sound/ambient/geometry_init.h"
#include "game/sound/ambient/geometry_routes.h"
#include "game/sound/ambient/path_class_tables.h"
#include "game/sound/ambient/path_line_query.h"
#include "game/sound/ambient/path_region.h"
#include "game/sound/ambient/sound_proc_worker.h"
#include "game/sound/ambient/sound_route_table.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/apib/path_portal_entries.h"
#include "game/sound/apib/sound_api_b_lock.h"
#include "orvix/console/critical_section.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace {

using namespace tarn;
using core::GuestRef;

// Returns a guest address, to be read through GuestRef. Blocks made here are never released, so
// they last as long as the guest program does.
uint32_t Zeroed(uint32_t size) {
  const uint32_t at = orvix::console::GuestMalloc(size);
  orvix::console::GuestMemset(at, 0, size);
  return at;
}

// The program member is declared first, so it is constructed before the constructor body makes its
// first guest allocation. The other members hold guest addresses, 0 until the constructor fills
// them.
struct Setup {
  test::GuestProgram program{"sound route step bench"};
  uint32_t engine = 0;
  uint32_t work = 0;
  uint32_t a = 0, c = 0;
  uint32_t start = 0, end = 0;  // the same two points, both in room A, for the line query

  // Needs engine to be set already, since the list address is worked out from it. A room is
  // appended only if its init returned 1, and its pair table is filled after it has joined the
  // list. Returns the room's guest address.
  uint32_t Room(uint32_t id) {
    const uint32_t desc = Zeroed(sizeof(sound::SoundGeometryDesc));
    GuestRef<sound::SoundGeometryDesc>(desc) = {id, 0, 0, 0, 0, 0, 0, 0, 0.0f, 4.0f, sound::kSoundGeometryNoId,
                                                sound::kSoundGeometryNoId};
    const uint32_t list = engine + uint32_t(offsetof(sound::SoundProcEngine, geometries));
    const uint32_t g = sound::SoundGeometryCreate(sound::SoundHeapAlloc(sizeof(sound::PathRegion)));
    if (sound::SoundGeometryInit(g, desc, list) != 1 || sound::SoundListAppendB(list, g) == 0) program.Fail("no room");
    sound::SoundPairTableFill(g);
    return g;
  }
  // Both ends of the doorway share one x and run from -1 to 1, so a straight run along 0 between
  // the rooms passes through it.
  void Doorway(uint32_t home, uint32_t linked, float x) {
    const uint32_t d = Zeroed(sizeof(sound::PathPortalDesc));
    GuestRef<sound::PathPortalDesc>(d) = {home, linked, x, -1, x, 1, 0.25f, 0.75f, 31};
    if (sound::PathPortalCreate(engine, d) == 0) program.Fail("no doorway");
  }

  Setup() {
    sound::PathClassTablesStaticInit();
    const uint32_t section = Zeroed(sizeof(orvix::console::GuestCriticalSection));
    orvix::console::RtlInitializeCriticalSection(section);
    *sound::g_sound_api_b_lock = section;
    engine = Zeroed(sizeof(sound::SoundProcEngine));
    // Both listeners are initialised before listener_b is given its room and position further
    // down; the other order would leave those values open to being overwritten.
    for (const size_t at : {offsetof(sound::SoundProcEngine, listener_a), offsetof(sound::SoundProcEngine, listener_b)}) {
      sound::SoundPlacedInit(engine + uint32_t(at));
    }
    sound::SoundProcEngine& e = GuestRef<sound::SoundProcEngine>(engine);
    e.enabled = 1;
    e.bend_scale = sound::kSoundProcBendScale;
    a = Room(1);
    const uint32_t b = Room(2);
    c = Room(3);
    Doorway(a, b, 0.0f);
    Doorway(b, c, 4.0f);
    // Rebuilt only once the three rooms and both doorways exist, so that the table can hold the
    // route from A through B to C.
    sound::SoundRouteTableRebuild(engine);
    // The listener stands at x 6, past the doorway at 4, and the source at -2, before the doorway
    // at 0, so both doorways lie between them.
    e.listener_b.geometry = c;
    e.listener_b.placed.position.x = 6.0f;
    e.listener_b.placed.position.owner = c;
    work = sound::SoundSourceInit(Zeroed(sizeof(sound::SoundSource)));
    sound::SoundSource& s = GuestRef<sound::SoundSource>(work);
    s.geometry = a;
    s.placed.position.owner = a;
    s.placed.position.x = -2.0f;
    start = Zeroed(sizeof(sound::PathNode));
    end = Zeroed(sizeof(sound::PathNode));
    sound::PathNodeCtorXY(start, -2.0f, 0.0f);
    sound::PathNodeCtorXY(end, 6.0f, 0.0f);
  }
};

// Built on the first call and kept; later calls only return it. Prepare makes that first call so
// that the set-up stays out of the measured work.
Setup& Shared() {
  static Setup setup;
  return setup;
}

void Prepare() { Shared(); }

// Neither the source nor the listener is moved between calls, so each step works on the same
// route. The const applies to the handles only: the step still writes to the guest source.
void RoutedStep() {
  const Setup& s = Shared();
  sound::SoundProcSourceStep(s.engine, s.work);
}

void LineQuery() {
  const Setup& s = Shared();
  // Keeps the result in use, or the compiler could drop the query.
  benchmark::DoNotOptimize(sound::LineQueryIsClear(s.a, s.start, s.end));
}

BENCHMARK(orvix::bench::ItemsBenchmark<Prepare, RoutedStep, 1>)->Name("BM_RoutedStepTwoPortals");
BENCHMARK(orvix::bench::ItemsBenchmark<Prepare, LineQuery, 1>)->Name("BM_DirectLineQuery");

// The routed step searches the portal pairs, walks the table, builds and evaluates the path and
// stores it; this is the share of one line query that it may cost.
constexpr double kRatioGoal = 500.0;

// Takes one step before reading the path, so the node count is there even when no benchmark ran
// first.
void ReportRatios() {
  RoutedStep();
  std::printf("sound route step bench: the path has %u nodes\n",
              uint32_t(GuestRef<sound::SoundSource>(Shared().work).path_a.count));
  const orvix::bench::AlternatedTiming t = orvix::bench::TimeAlternated([] { RoutedStep(); },
                                                                         [] {
                                                                           for (int i = 0; i < 50; ++i) LineQuery();
                                                                         },
                                                                         15);
  // The second median covers 50 queries, hence the factor, which must match the loop count above.
  // A step of 20 us against 5 us for the 50 queries gives 50 * 20 / 5 = 200, within the goal of
  // 500.
  orvix::bench::ReportGoal("the step of a source routed through two portals, against a direct line query",
                           50.0 * t.first_median / t.second_median, orvix::bench::Goal::kAtMost, kRatioGoal);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatios); }
