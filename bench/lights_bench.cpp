// The frame update and view transform of 4,096 lights (falloffs, slot check, colour, view-space
// rows, range factors) against a host loop of the same matrix products on native floats: what
// guest records, byte order and the per-light bookkeeping cost over the bare arithmetic. Both
// timed in one run, so that the ratio holds on whatever machine runs it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bridge/guest_global.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/math/types.h"
#include "game/render/lights/light_frame.h"
#include "game/render/lights/light_slots.h"
#include "game/render/lights/loaded_record.h"
#include "orvix/memory/memory.h"
#include "support/ratio.h"

namespace tarn::render {
namespace {

constexpr uint32_t kLights = 4096;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "lights bench: %s\n", what);
  std::abort();
}

struct HostLight {
  math::Mat4f matrix;
  math::Vec4f axis, position;
};

struct Setup {
  orvix::memory::Memory memory;
  std::vector<uint32_t> lights;
  std::vector<HostLight> host;
  uint32_t view = 0;
  math::Mat4f host_view{};
  volatile float sink = 0;

  Setup() {
    if (!memory.Initialize() || !bridge::PlaceGuestGlobals(memory)) Fail("no guest memory");
    core::HeapLockStaticInit();
    core::GcWorkerLocksStaticInit();
    view = core::NewLockedZeroed(sizeof(math::Matrix44));
    if (view == 0) Fail("no heap room");
    host_view = {{{0.8f, 0.6f, 0, 0}, {-0.6f, 0.8f, 0, 0}, {0, 0, 1, 0}, {5, -3, 2, 1}}};
    math::Store(core::GuestRef<math::Matrix44>(view), host_view);
    uint32_t seed = 12345;
    auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return float(seed >> 8) / float(1u << 24);
    };
    for (uint32_t i = 0; i < kLights; ++i) {
      const uint32_t light = core::NewLockedZeroed(sizeof(LoadedRecord));
      const uint32_t matrix = core::NewLockedZeroed(sizeof(math::Matrix44));
      if (light == 0 || matrix == 0) Fail("no heap room");
      LoadedRecord& r = core::GuestRef<LoadedRecord>(light);
      r.type = uint8_t(1 + i % 2);  // spheres and cones
      r.slot = kNoRecordSlot;
      r.flags = (i % 4) == 0 ? LightViewFlags::kEvaluateFirstPair : 0;
      r.near_range = 1.0f;
      r.far_range = 10.0f + next() * 10;
      r.inner_angle = 20.0f;
      r.outer_angle = 40.0f;
      r.colour = {next(), next(), next(), 1.0f};
      r.intensity_factor = 1.0f;
      r.first_pair = {5.0f, 50.0f};
      r.third_pair = {20.0f, 80.0f};
      math::Mat4f m = math::kIdentity;
      m[3] = {next() * 100 - 50, next() * 100 - 50, next() * 10, 1};
      math::Store(core::GuestRef<math::Matrix44>(matrix), m);
      r.matrix = matrix;
      LoadedRecordAcquireSlot(light);
      if (r.slot == kNoRecordSlot) Fail("no slot");
      lights.push_back(light);
      host.push_back({m, {}, {}});
    }
  }

  void Guest() {
    for (uint32_t light : lights) LoadedRecordFrameUpdate(light);
    LightsToViewSpace(view);
    sink = core::GuestRef<LoadedRecord>(lights.back()).third_pair_factor;
  }
  // The rows and the distance alone, on host floats.
  void Host() {
    const math::Mat4f& v = host_view;
    float total = 0;
    for (HostLight& l : host) {
      for (int j = 0; j < 3; ++j) {
        l.axis[j] = l.matrix[1][0] * v[0][j] + l.matrix[1][1] * v[1][j] + l.matrix[1][2] * v[2][j];
        l.position[j] = v[3][j] + l.matrix[3][0] * v[0][j] + l.matrix[3][1] * v[1][j] + l.matrix[3][2] * v[2][j];
      }
      total += l.position[0] * l.position[0] + l.position[1] * l.position[1] + l.position[2] * l.position[2];
    }
    sink = total;
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void BM_LightFrameAndView(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Guest();
  state.SetItemsProcessed(int64_t(state.iterations()) * kLights);
}
BENCHMARK(BM_LightFrameAndView);

void BM_HostMatrixProducts(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Host();
  state.SetItemsProcessed(int64_t(state.iterations()) * kLights);
}
BENCHMARK(BM_HostMatrixProducts);

// Both sides' view-space positions, and the cones' axes, after one pass of each, before the timing.
void CheckSameRows(Setup& s) {
  s.Guest();
  s.Host();
  double largest = 0;
  auto compare = [&largest](const orvix::be<float>* guest, const math::Vec4f& host) {
    for (int j = 0; j < 3; ++j) largest = std::max(largest, std::fabs(double(guest[j]) - double(host[j])));
  };
  for (uint32_t i = 0; i < kLights; ++i) {
    const LoadedRecord& r = core::GuestRef<LoadedRecord>(s.lights[i]);
    const math::Matrix44& entry = core::GuestRef<math::Matrix44>(RecordSlotMatrix(r.slot));
    compare(entry.m[3], s.host[i].position);
    if (r.type == LightType::kCone) compare(entry.m[1], s.host[i].axis);
  }
  // Positions reach about 60 units: a few float roundings apart at most.
  orvix::bench::RequireAgreement("lights bench", "the view-space rows", largest, 1e-4);
}

void ReportRatio() {
  Setup& s = Shared();
  CheckSameRows(s);
  // Rounds of about a millisecond on each side.
  const orvix::bench::PerCallMedians t =
      orvix::bench::AlternatedSecondsPerCall([&] { s.Guest(); }, 6, [&] { s.Host(); }, 64);
  const double guest = t.first, host = t.second;
  std::printf("frame update and view transform of %u lights: %.1f us; host matrix products: %.1f us; ratio %.2f\n",
              kLights, guest * 1e6, host * 1e6, guest / host);
  // Each light also gets two cosines, reciprocals, a slot check and flag stores: a bounded factor.
  constexpr double kHostGoal = 40.0;
  orvix::bench::ReportGoal("frame update and view transform of 4,096 lights, time over the host matrix products",
                           guest / host, orvix::bench::Goal::kAtMost, kHostGoal);
}

}  // namespace
}  // namespace tarn::render

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::render::ReportRatio); }
