// One cone query of the proximity natives over 1,000 candidate objects (about half inside the
// cone, all in range, ranked by distance), against a memcpy of those objects' transforms: the
// tests' and the result arrays' work over reading the positions. Both sides are timed in one run
// and their ratio printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/types.h"
#include "game/natives/proximity_query_natives.h"
#include "game/objects/game_object.h"
#include "game/script/handle_index_table.h"
#include "game/script/script_array.h"
#include "game/script/string_cell_pool.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace {

using namespace tarn;
using Bits = objects::ObjectTypeBits;
using orvix::be;

constexpr uint32_t kCandidates = 1000;

// The members are built in the order they are declared, so program is ready before the constructor
// body touches the game heap. The body makes the script tables, then the arrays, the objects, the
// query record and the copy buffer, each step using what came before.
struct Setup {
  test::GuestProgram program{"proximity query bench"};
  uint32_t query = 0;
  // Handles of the object, distance and score arrays, in that order; every Query clears and
  // refills the same three.
  uint32_t results[3] = {};
  std::vector<uint32_t> transforms;
  std::vector<uint8_t> copy;

  Setup() {
    *script::g_string_cell_pool = script::StringCellPoolCreate();
    *script::g_handle_index_table = script::HandleIndexTableCreate();
    if (*script::g_string_cell_pool == 0 || *script::g_handle_index_table == 0) program.Fail("no script tables");
    // The arrays are made only after both script tables are known to exist, since HandleToEntry is
    // applied to their handles.
    const uint32_t candidates = Array();
    for (uint32_t& r : results) r = Array();
    const uint32_t array = script::HandleToEntry(candidates);
    for (uint32_t i = 0; i < kCandidates; ++i) {
      // A grid of 40 columns and 25 rows with a spacing of 1: x runs from -10 to 29 and y from -12
      // to 12. Candidate 85, for example, has 85 % 40 = 5 and 85 / 40 = 2, so it stands at (-5,
      // -10, 1).
      const float x = float(i % 40) - 10.0f, y = float(i / 40) - 12.0f;
      if (!script::ArrayPush(array, int32_t(i), Object({x, y, 1.0f}))) program.Fail("no heap for the candidates");
    }
    // The record starts zeroed, so every field not set below stays zero for all runs.
    query = core::NewLockedZeroed(sizeof(natives::QueryRecord));
    if (query == 0) program.Fail("no heap for the query");
    natives::QueryRecord& q = core::GuestRef<natives::QueryRecord>(query);
    q.direction[0] = 1.0f;
    // The farthest candidate, at (29, 12, 1), is about 31.4 from the world origin, well below 100,
    // so range doesn't thin out the set.
    q.range = 100.0f;
    q.cone_slope = 1.0f;
    q.radius = 0.5f;
    q.candidates = candidates;
    q.out_objects = results[0];
    q.out_distances = results[1];
    q.out_scores = results[2];
    q.flags = natives::QueryRecord::kRankByDistance;
    // Sized only now, because each Object call above added one entry to transforms; Copy writes
    // one matrix per entry without checking the size.
    copy.resize(transforms.size() * sizeof(math::Matrix44));
    Query();
    const int32_t found = script::ArrayRecord(script::HandleToEntry(results[0])).count;
    // The accepted band is 250 to 750 objects, so neither an almost empty nor an almost full cone
    // gets timed.
    if (found < int32_t(kCandidates) / 4 || found > int32_t(kCandidates) * 3 / 4) program.Fail("the cone holds too few or too many");
    std::printf("cone query: %d of %u candidates inside\n", found, kCandidates);
  }
  uint32_t Array() {
    const uint32_t handle = script::ScriptArrayCreate(4, kCandidates, 0, 0);
    if (handle == script::kScriptHandleNone) program.Fail("no script array");
    return handle;
  }
  uint32_t Object(math::Vec3f at) {
    const uint32_t object = core::NewLockedZeroed(sizeof(objects::GameObject));
    if (object == 0) program.Fail("no heap for the objects");
    objects::GameObject& o = core::GuestRef<objects::GameObject>(object);
    o.type = Bits::kPlaced | Bits::kFullTransform;
    o.transform = core::NewLockedZeroed(sizeof(math::Matrix44));
    if (o.transform == 0) program.Fail("no heap for the transforms");
    math::Mat4f m = math::kIdentity;
    // The translation goes in row 3 of an otherwise identity matrix.
    m[3] = {at.x, at.y, at.z, 1};
    math::Store(core::GuestRef<math::Matrix44>(o.transform), m);
    transforms.push_back(o.transform);
    return object;
  }
  // The clears are part of the timed work. They keep each run starting from empty result arrays,
  // so that calls don't depend on how many went before.
  void Query() {
    for (uint32_t r : results) script::ScriptArrayClear(script::HandleToEntry(r));
    natives::NativeQueryObjectsInCone(query);
  }
  // Gathers matrices from separate heap blocks into one packed buffer, in candidate order, so this
  // side also pays for following 1,000 addresses.
  void Copy() {
    uint8_t* out = copy.data();
    for (uint32_t t : transforms) {
      std::memcpy(out, program.memory().At<uint8_t>(t), sizeof(math::Matrix44));
      out += sizeof(math::Matrix44);
    }
    // Makes the compiler treat the copied bytes as read, so that the loop can't be dropped.
    benchmark::ClobberMemory();
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void BM_ConeQuery(benchmark::State& state) {
  for (auto _ : state) Shared().Query();
  // One query counts as 1,000 items, as does one Copy, so the two item rates compare directly.
  state.SetItemsProcessed(int64_t(state.iterations()) * kCandidates);
}
BENCHMARK(BM_ConeQuery);

void BM_TransformsMemcpy(benchmark::State& state) {
  for (auto _ : state) Shared().Copy();
  state.SetItemsProcessed(int64_t(state.iterations()) * kCandidates);
}
BENCHMARK(BM_TransformsMemcpy);

void ReportRatio() {
  Setup& s = Shared();
  // Rounds of about a millisecond on each side.
  const orvix::bench::PerCallMedians timed = orvix::bench::AlternatedSecondsPerCall(
      [&] { s.Query(); }, 14, [&] { s.Copy(); }, 1100);
  // Both values are seconds per call, so the different call counts of 14 and 1,100 don't enter the
  // ratio.
  const double query = timed.first, copy = timed.second;
  std::printf("cone query over %u candidate objects: %.1f us; memcpy of their transforms: %.1f us: %.1fx\n",
              kCandidates, query * 1e6, copy * 1e6, query / copy);
  // regression bound: no goal was set
  orvix::bench::ReportBound("cone query over 1,000 candidates, time over a memcpy of their transforms", query / copy,
                            orvix::bench::Goal::kAtMost, 68.0);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
