// One contact search that walks 1,000 candidate shapes (250 candidates of a sphere, a box, a
// capsule and a second sphere, none touching the asking object's sphere and box) to its end,
// against a memcpy of those shapes' records: the pair tests' work over reading their bytes. Both
// sides are timed in one run and their ratio printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/shapes.h"
#include "game/natives/contact_search_natives.h"
#include "game/objects/game_object.h"
#include "game/physics/shape_entry.h"
#include "game/physics/shape_list.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace {

using namespace tarn;
using Bits = objects::ObjectTypeBits;
using Kind = physics::ShapeEntryKind;
using orvix::be;

// Stored in a uint16_t count and compared with the search's result, so it has to stay within
// 65,535.
constexpr uint32_t kCandidates = 250;
// Has to match the number of entries in the constructor's `own` list. It sizes nothing and only
// scales the reported totals, 250 * 4 = 1,000.
constexpr uint32_t kShapesEach = 4;
constexpr uint16_t kOn = 0x0020;

uint32_t Zeroed(uint32_t size) { return core::NewLockedZeroed(size); }

// The guest program is the first member, so it exists before the constructor body takes guest heap
// and is destroyed after the vectors.
struct Setup {
  test::GuestProgram program{"contact search bench"};
  uint32_t self = 0;
  std::vector<uint32_t> shapes;
  std::vector<uint8_t> copy;

  Setup() {
    self = Object({0, 0, 0}, {Shape(Kind::kSphere, {0, 0, 0}, {0, 0, 0}, 1), Shape(Kind::kBoxCorners, {2, -1, -1}, {4, 1, 1}, 0)});
    core::GuestRef<objects::GameObject>(self).flags8 = 1;
    const uint32_t array = Zeroed(4 * kCandidates);
    for (uint32_t i = 0; i < kCandidates; ++i) {
      // Candidates stand at x = 20 to 269. The nearest one's radius 1 sphere reaches down to x =
      // 19, while the asking object's box ends at x = 4, so 15 units stay clear.
      const float x = 20.0f + float(i);
      std::vector<uint32_t> own = {Shape(Kind::kSphere, {0, 0, 0}, {0, 0, 0}, 0.5f),
                                   Shape(Kind::kBoxCorners, {-0.5f, 5, -0.5f}, {0.5f, 6, 0.5f}, 0),
                                   Shape(Kind::kCapsule, {0, -5, 0}, {0, -5, 3}, 0.25f),
                                   Shape(Kind::kSphere, {0, 0, 9}, {0, 0, 0}, 1)};
      // Only candidate shapes are gathered. The asking object's own two stay out, so the copy
      // covers exactly the 1,000 records.
      shapes.insert(shapes.end(), own.begin(), own.end());
      core::GuestRef<be<uint32_t>>(array + 4 * i) = Object({x, 0, 0}, own);
    }
    objects::ObjectExtension& x = core::GuestRef<objects::ObjectExtension>(core::GuestRef<objects::GameObject>(self).ext);
    x.object_array = array;
    x.object_count = uint16_t(kCandidates);
    // Sized once here, so that no timed copy allocates.
    copy.resize(shapes.size() * sizeof(physics::ShapeEntry));
    // A contact would end the walk early and make the timing too short, so the result must be the
    // end marks together with all 250 candidates.
    if (Search() != (natives::kContactEnd | natives::kContactRestart | kCandidates)) program.Fail("the search found a contact");
  }
  // The layout after the first point depends on the kind: a sphere has its radius at byte 12 and
  // ignores `b`, while the others have `b` at 12 and `r` at 24.
  uint32_t Shape(uint8_t kind, math::Vec3f a, math::Vec3f b, float r) {
    const uint32_t e = Zeroed(sizeof(physics::ShapeEntry));
    if (e == 0) program.Fail("no heap for the shapes");
    physics::ShapeEntry& s = core::GuestRef<physics::ShapeEntry>(e);
    s.kind = kind;
    s.flags = kOn;
    const uint32_t v = e + physics::kShapeVolumeOffset;
    math::Store(core::GuestRef<math::Vec3>(v), a);
    if (kind == Kind::kSphere) {
      core::GuestRef<be<float>>(v + 12) = r;
    } else {
      math::Store(core::GuestRef<math::Vec3>(v + 12), b);
      core::GuestRef<be<float>>(v + 24) = r;
    }
    return e;
  }
  uint32_t Object(math::Vec3f at, const std::vector<uint32_t>& entries) {
    const uint32_t object = Zeroed(sizeof(objects::GameObject));
    objects::GameObject& o = core::GuestRef<objects::GameObject>(object);
    o.type = Bits::kPlaced | Bits::kFullTransform | Bits::kPhysicsSide;
    o.transform = Zeroed(sizeof(math::Matrix44));
    o.ext = Zeroed(sizeof(objects::ObjectExtension));
    const uint32_t list = Zeroed(sizeof(physics::ShapeList));
    const uint32_t array = Zeroed(uint32_t(4 * entries.size()));
    if (object == 0 || o.transform == 0 || o.ext == 0 || list == 0 || array == 0) program.Fail("no heap for the objects");
    // Identity with the position in m[3] shifts shapes without turning or scaling them: a box
    // corner at x = -0.5 on the object at x = 20 lands at 19.5.
    math::Mat4f m = math::kIdentity;
    m[3] = {at.x, at.y, at.z, 1};
    math::Store(core::GuestRef<math::Matrix44>(o.transform), m);
    for (size_t i = 0; i < entries.size(); ++i) core::GuestRef<be<uint32_t>>(array + 4 * uint32_t(i)) = entries[i];
    core::GuestRef<physics::ShapeList>(list).entries = array;
    // The count is one byte, so a list can hold at most 255 entries.
    core::GuestRef<physics::ShapeList>(list).entry_count = uint8_t(entries.size());
    core::GuestRef<objects::ObjectExtension>(o.ext).physics_side = list;
    return object;
  }
  // Passing the first-call value each time starts the walk over, so every call does the same full
  // work.
  uint32_t Search() { return natives::ContactSearchNext(natives::kContactFirstCall, self, natives::kContactAnyType); }
  // Gathers each record from its own heap address into one packed buffer, so the copy reads the
  // same scattered records that the search visits.
  void Copy() {
    uint8_t* out = copy.data();
    for (uint32_t e : shapes) {
      std::memcpy(out, program.memory().At<uint8_t>(e), sizeof(physics::ShapeEntry));
      out += sizeof(physics::ShapeEntry);
    }
    benchmark::ClobberMemory();
  }
};

// Built on first use and then shared, so both sides work on the same heap records.
Setup& Shared() {
  static Setup setup;
  return setup;
}

void BM_ContactSearch(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Shared().Search());
  state.SetItemsProcessed(int64_t(state.iterations()) * kCandidates * kShapesEach);
}
BENCHMARK(BM_ContactSearch);

void BM_ShapesMemcpy(benchmark::State& state) {
  for (auto _ : state) Shared().Copy();
  state.SetItemsProcessed(int64_t(state.iterations()) * kCandidates * kShapesEach);
}
BENCHMARK(BM_ShapesMemcpy);

void ReportRatio() {
  // Taken before the timing, so building the setup falls outside the rounds.
  Setup& s = Shared();
  // Rounds of about a millisecond on each side.
  const orvix::bench::PerCallMedians timed = orvix::bench::AlternatedSecondsPerCall(
      [&] { benchmark::DoNotOptimize(s.Search()); }, 6, [&] { s.Copy(); }, 400);
  // Both are seconds per call, so 6 searches against 400 copies a round do not skew the ratio.
  const double search = timed.first, copy = timed.second;
  std::printf("contact search over %u candidate shapes: %.1f us; memcpy of their records: %.1f us: %.1fx\n",
              kCandidates * kShapesEach, search * 1e6, copy * 1e6, search / copy);
  // regression bound: no goal was set
  orvix::bench::ReportBound("contact search over 1,000 shapes / memcpy of their records", search / copy,
                            orvix::bench::Goal::kAtMost, 85.0);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
