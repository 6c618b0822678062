// The effect pool's step over a full pool of 4,992 live records (accelerated motion, growth, fade
// and sphere; the writer's 3,000 spin too), and the owner writer's 3,000 camera-facing, turned,
// animated quads; each against a host loop of the same arithmetic on native floats, timed in the
// same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/effects/effect_quads.h"
#include "support/ratio.h"
#include "tests/support/effect_pool_filler.h"
#include "tests/support/guest_program.h"

namespace {

using namespace tarn;
using render::EffectFlagBits;

// Times the library's pool step and its quad writer against host loops that do the same arithmetic
// on native floats. Setup fills the guest pool and an array of host records with matching values,
// then snapshots both so that Restart can put them back. The report first runs three frames on
// each side and demands equal records, then equal quads written from those records, so the two
// checks must stay in that order. Only then does it restart and time the pairs.
constexpr uint32_t kQuads = 3000;
// Owner of the 1,992 records after the first 3,000, which keeps them out of the writer's share
// while they are still stepped.
constexpr uint32_t kOwner = 0x10000;

// The fields of a pool record that the host loops use; gathered stands for the record's
// gathered_velocity. A field added to the library's step needs its twin here or the comparison
// stops matching.
struct HostRecord {
  float simulated_time, age, lifetime, damping, growth[2], fade_rate;
  float position[4], sphere_centre[3], sphere_radius, velocity[4], gathered[4], last_motion[4];
  float acceleration[4], acceleration_change[4], colour[4], size[2];
  bool spin;
  float spin_rate, angle, angle_sine, angle_cosine, animation_start;
};

// Laid out as 14 floats, with bu and bv for the second atlas cell. The reserved float is neither
// written nor compared.
struct HostVertex {
  float x, y, z, bu, bv, reserved, r, g, b, a, u, v, corner, weight;
};

struct Setup {
  test::GuestProgram program{"effect pool bench"};
  uint32_t pool = 0, quads = 0, owner = 0;
  double time = 0.0, host_time = 0.0;
  float host_last_time = 0.0f;
  std::vector<HostRecord> host = std::vector<HostRecord>(render::kEffectRecordCount);
  std::vector<HostVertex> host_vertices = std::vector<HostVertex>(4 * kQuads);

  Setup() {
    *render::g_effect_pool = 0;
    render::EffectRecordPoolCreate(0);
    pool = *render::g_effect_pool;
    // The global was cleared before the create call, so zero here means no pool was made.
    if (pool == 0) program.Fail("no heap for the effect pool");
    render::EffectRecordPool& p = test::EffectPoolOf(pool);
    owner = core::NewLockedZeroed(sizeof(render::EffectOwner));
    quads = core::NewLockedZeroed(4 * kQuads * uint32_t(sizeof(render::EffectVertex)));
    if (owner == 0 || quads == 0) program.Fail("no heap for the quads");
    render::EffectRecord r = test::QuietEffectRecord();
    r.flags = EffectFlagBits::kMotionAccelerated | EffectFlagBits::kSizeGrow | EffectFlagBits::kFadeIn |
              EffectFlagBits::kSphere;
    // So long a lifetime keeps every record alive through the run, so each step works on the full
    // pool. The sphere's radius is as large, so its test runs without shrinking the records at
    // their starting positions.
    r.lifetime = 1.0e9f;
    r.damping = 0.01f;
    r.growth[0] = r.growth[1] = 0.001f;
    r.fade_rate = 0.5f;
    r.sphere_radius = 1.0e9f;
    for (int i = 0; i < 4; ++i) {
      r.velocity[i] = 1.0f + float(i);
      r.acceleration[i] = -0.5f;
      r.acceleration_change[i] = 0.01f;
    }
    for (uint32_t k = 0; k < render::kEffectRecordCount; ++k) {
      r.position[0] = float(k);
      // Later code pairs p.records[k] with host[k], so the k-th spawn has to land in slot k.
      test::EffectPoolSpawn(p, k < kQuads ? owner : kOwner, r);
      HostRecord& h = host[k];
      h = {};
      h.lifetime = r.lifetime;
      h.damping = r.damping;
      h.growth[0] = h.growth[1] = 0.001f;
      h.fade_rate = 0.5f;
      h.sphere_radius = 1.0e9f;
      h.position[0] = float(k);
      for (int i = 0; i < 4; ++i) {
        h.velocity[i] = 1.0f + float(i);
        h.acceleration[i] = -0.5f;
        h.acceleration_change[i] = 0.01f;
        h.colour[i] = r.colour[i];
      }
      h.size[0] = r.size[0];
      h.size[1] = r.size[1];
      h.angle_sine = r.angle_sine;
      h.angle_cosine = r.angle_cosine;
    }
    // The writer's records: turned camera-facing quads from a blended 4 × 4 atlas.
    for (uint32_t k = 0; k < kQuads; ++k) {
      render::EffectRecord& q = p.records[k];
      // Adds to the flags set at spawn, so these records still accelerate, grow, fade and test the
      // sphere.
      q.flags = uint32_t(q.flags) | EffectFlagBits::kSpin | EffectFlagBits::kAnimated | EffectFlagBits::kFrameBlend;
      q.frame_count = 16;
      q.columns = 4;
      q.rows = 4;
      q.animation_period = 2.0f;
      // Staggered starts spread the quads over the atlas: at time 1.0 record 0 is 1.0 s into its 2
      // s period, and record 500 is 1.5 s in.
      q.animation_start = -0.001f * float(k);
      q.angle_sine = 0.6f;
      q.angle_cosine = 0.8f;
      HostRecord& h = host[k];
      h.spin = true;
      h.spin_rate = q.spin_rate;
      // The angle and its rate must match too, because the first spinning substep replaces the 0.6
      // and 0.8 pair with the sine and cosine of the angle.
      h.angle = q.angle;
      h.angle_sine = 0.6f;
      h.angle_cosine = 0.8f;
      h.animation_start = q.animation_start;
    }
    // These two elements go with the fixed right (1, 0, 0) and up (0, 1, 0) in HostWrite; change
    // them together.
    math::Matrix44& m = *render::g_map_camera_world;
    m.m[0][0] = 1.0f;
    m.m[2][1] = 1.0f;
    p.last_time = 1.0f;
    // The frames go on from the pool's own time: a frame before it steps nothing.
    time = host_time = 1.0;
    // HostStep subtracts this from the new time. Left at zero, the first frame would last about
    // 1.017 s instead of 1/60 s.
    host_last_time = 1.0f;
    // Taken last, so the snapshot holds the writer's flags, the stagger and the pool's last_time.
    start_pool.resize(sizeof(render::EffectRecordPool));
    std::memcpy(start_pool.data(), &p, start_pool.size());
    start_host = host;
  }

  // Both sides back at their first frame.
  void Restart() {
    std::memcpy(&test::EffectPoolOf(pool), start_pool.data(), start_pool.size());
    host = start_host;
    // The clocks go back with the records: the restored pool has 1.0 as its last time, and a later
    // clock would make the next frame a long jump.
    time = host_time = 1.0;
    host_last_time = 1.0f;
  }

  void Step() {
    // The clock adds up in double and is rounded to float once a frame, so rounding does not build
    // up. HostStep does the same and gets identical frame times.
    time += 1.0 / 60.0;
    render::EffectPoolStep(pool, float(time));
  }
  // The same frame on host floats: the records age by the frame and take the substeps it holds.
  void HostStep() {
    host_time += 1.0 / 60.0;
    // The difference of two rounded times, so not exactly 1/60; using the constant would make the
    // ages drift from the pool's.
    const float frame = float(host_time) - host_last_time;
    host_last_time = float(host_time);
    for (HostRecord& h : host) {
      h.age += frame;
      // An expired record has aged but takes no substeps. Written as a negation, the test also
      // skips a NaN age.
      if (!(h.age < h.lifetime)) continue;
      // The count is truncated and the remainder stays as the gap between age and simulated_time:
      // a product of 2.5 runs two substeps and carries the rest into later frames.
      for (int32_t n = int32_t((h.age - h.simulated_time) * render::kEffectSubstepRate); n > 0; --n) HostSubstep(h);
    }
    benchmark::DoNotOptimize(host.data());
  }
  // One substep of a record.
  static void HostSubstep(HostRecord& h) {
    const float s = render::kEffectStepLength;
    h.simulated_time += s;
    const float keep = 1.0f - h.damping;
    for (int i = 0; i < 4; ++i) {
      // Order matters: damping comes before the move, and the acceleration changes after its old
      // value was used. On the first substep velocity[0] goes from 1 to 0.99 and gathered[0]
      // becomes -0.5 * s. Gathered velocity is never damped.
      h.velocity[i] *= keep;
      h.gathered[i] += h.acceleration[i] * s;
      const float t = h.gathered[i] + h.velocity[i];
      h.last_motion[i] = t * s;
      h.position[i] += t * s;
      h.acceleration[i] += h.acceleration_change[i] * s;
    }
    h.size[0] += s * h.growth[0];
    h.size[1] += s * h.growth[1];
    h.colour[3] = std::min(h.colour[3] + s * h.fade_rate, 1.0f);
    const float dx = h.position[0] - h.sphere_centre[0], dy = h.position[1] - h.sphere_centre[1];
    const float dz = h.position[2] - h.sphere_centre[2];
    // The grouping of the sum is deliberate: float addition depends on order, and the results are
    // compared for exact equality.
    const float reach = std::sqrt(dx * dx + (dz * dz + dy * dy)) + h.size[0];
    // Takes the overshoot off the first size only: with radius 10, distance 8 and size 3 the reach
    // is 11, so the size becomes 2.
    if (reach > h.sphere_radius) h.size[0] -= reach - h.sphere_radius;
    if (h.spin) {
      h.angle += s * h.spin_rate;
      // Computed in double and then rounded, since a float cosine could differ in the last bit.
      h.angle_cosine = float(std::cos(double(h.angle)));
      h.angle_sine = float(std::sin(double(h.angle)));
    }
  }

  // The last argument is the room in vertices, four for each quad, and matches the size of the
  // quads allocation.
  uint32_t Write() { return render::EffectOwnerQuadsWrite(pool, owner, quads, 4 * kQuads); }
  // The same quads on host floats: phase, two atlas cells, four turned corners each.
  void HostWrite() {
    const float right[3] = {1, 0, 0}, up[3] = {0, 1, 0};
    for (uint32_t k = 0; k < kQuads; ++k) {
      const HostRecord& h = host[k];
      const float e = host_last_time - h.animation_start, kk = 1.0f / 2.0f;
      // Drops the whole periods and scales the rest to 0..1. For e = 5 and a period of 2, e * kk
      // is 2.5, two periods go, and the phase is 0.5.
      const float phase = kk * (e - float(int32_t(e * kk)) * 2.0f);
      float uv[2][4];
      float fraction = 0;
      for (int set = 0; set < 2; ++set) {
        float ph = set == 0 ? phase : phase + 1.0f / 16.0f;
        // Wraps the second cell round to the first frame: phase 0.96875 is frame 15 with fraction
        // 0.5, and its partner 1.03125 becomes 0.03125, frame 0.
        if (ph - 1.0f >= 0.0f) ph -= 1.0f;
        const float f = 16.0f * ph;
        const int32_t i = int32_t(f);
        // Only the current cell's remainder is the blend weight; the second pass finds just the
        // next cell.
        if (set == 0) fraction = f - float(i);
        // Cells run along rows: frame 6 gives 6 / 16 * 4 = 1.5, so row 1 and column 2.
        const int32_t row = int32_t(float(i) / 16.0f * 4.0f), column = i - 4 * row;
        uv[set][0] = float(column) / 4.0f;
        uv[set][1] = float(column + 1) / 4.0f;
        // V is flipped, so row 0 is the top quarter, 0.75 to 1. Frame 6 covers 0.5 to 0.75 in both
        // directions.
        uv[set][2] = 1.0f - float(row + 1) / 4.0f;
        uv[set][3] = 1.0f - float(row) / 4.0f;
      }
      for (uint32_t c = 0; c < 4; ++c) {
        // Bit 0 of the corner picks left or right and bit 1 lower or upper; the texture
        // coordinates below use the same bits.
        const float x = (c & 1 ? 0.5f : -0.5f) * h.size[0], y = (c >> 1 ? 0.5f : -0.5f) * h.size[1];
        // Turns the corner within the quad's plane. With sine 0.6, cosine 0.8 and unit size,
        // corner 3 at (0.5, 0.5) moves to (0.7, 0.1).
        const float a = x * h.angle_cosine + y * h.angle_sine, b = y * h.angle_cosine - x * h.angle_sine;
        HostVertex& v = host_vertices[4 * k + c];
        v.x = h.position[0] + a * right[0] + b * up[0];
        v.y = h.position[1] + a * right[1] + b * up[1];
        v.z = h.position[2] + a * right[2] + b * up[2];
        v.bu = uv[1][c & 1];
        v.bv = uv[1][2 + (c >> 1)];
        v.r = h.colour[0];
        v.g = h.colour[1];
        v.b = h.colour[2];
        v.a = h.colour[3];
        v.u = uv[0][c & 1];
        v.v = uv[0][2 + (c >> 1)];
        v.corner = 0.5f;
        v.weight = fraction;
      }
    }
    benchmark::DoNotOptimize(host_vertices.data());
  }

  std::vector<uint8_t> start_pool;
  std::vector<HostRecord> start_host;
};

// One setup serves every benchmark, and none of them restarts it, so the two sides may have taken
// different numbers of frames by the time the report begins.
Setup& Shared() {
  static Setup setup;
  return setup;
}

void BM_EffectPoolStep4992(benchmark::State& state) {
  for (auto _ : state) Shared().Step();
  state.SetItemsProcessed(int64_t(state.iterations()) * render::kEffectRecordCount);
}
BENCHMARK(BM_EffectPoolStep4992);

void BM_EffectPoolHostLoop(benchmark::State& state) {
  for (auto _ : state) Shared().HostStep();
  state.SetItemsProcessed(int64_t(state.iterations()) * render::kEffectRecordCount);
}
BENCHMARK(BM_EffectPoolHostLoop);

void BM_EffectOwnerQuadsWrite3000(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Shared().Write());
  state.SetItemsProcessed(int64_t(state.iterations()) * kQuads);
}
BENCHMARK(BM_EffectOwnerQuadsWrite3000);

void BM_EffectQuadsHostLoop(benchmark::State& state) {
  for (auto _ : state) Shared().HostWrite();
  state.SetItemsProcessed(int64_t(state.iterations()) * kQuads);
}
BENCHMARK(BM_EffectQuadsHostLoop);

// Floats that differ between the two sides after a few frames from the start: the records' state,
// then the quads written from it.
uint64_t DifferingRecordFloats(Setup& s) {
  // Needed because the benchmarks may have moved the sides apart; the comparison only holds from a
  // common start.
  s.Restart();
  for (int frame = 0; frame < 3; ++frame) {
    s.Step();
    s.HostStep();
  }
  uint64_t differing = 0;
  // Exact comparison with no tolerance. A NaN counts as a difference even when both sides have
  // one.
  auto count = [&](float guest, float host) { differing += guest != host; };
  const render::EffectRecordPool& p = test::EffectPoolOf(s.pool);
  for (uint32_t k = 0; k < render::kEffectRecordCount; ++k) {
    const render::EffectRecord& r = p.records[k];
    const HostRecord& h = s.host[k];
    count(r.simulated_time, h.simulated_time);
    count(r.age, h.age);
    for (int i = 0; i < 4; ++i) {
      count(r.position[i], h.position[i]);
      count(r.velocity[i], h.velocity[i]);
      count(r.gathered_velocity[i], h.gathered[i]);
      count(r.last_motion[i], h.last_motion[i]);
      count(r.acceleration[i], h.acceleration[i]);
      count(r.colour[i], h.colour[i]);
    }
    count(r.size[0], h.size[0]);
    count(r.size[1], h.size[1]);
    count(r.angle_sine, h.angle_sine);
    count(r.angle_cosine, h.angle_cosine);
  }
  return differing;
}
// Expects both sides at the same frame, as DifferingRecordFloats leaves them: the positions come
// from the records and the atlas phase from the last frame time.
uint64_t DifferingVertexFloats(Setup& s) {
  s.Write();
  s.HostWrite();
  uint64_t differing = 0;
  for (uint32_t i = 0; i < 4 * kQuads; ++i) {
    const auto& v = core::GuestRef<render::EffectVertex>(s.quads + i * uint32_t(sizeof(render::EffectVertex)));
    const HostVertex& h = s.host_vertices[i];
    const float guest[] = {v.x, v.y, v.z, v.blend_u, v.blend_v, v.red, v.green, v.blue, v.alpha, v.u, v.v,
                           v.corner_factor, v.blend_weight};
    const float host[] = {h.x, h.y, h.z, h.bu, h.bv, h.r, h.g, h.b, h.a, h.u, h.v, h.corner, h.weight};
    // Thirteen pairs, in the same order in both arrays; the reserved float is left out.
    for (int c = 0; c < 13; ++c) differing += guest[c] != host[c];
  }
  return differing;
}

void ReportRatio() {
  Setup& s = Shared();
  orvix::bench::RequireSameResult("effect pool bench", "the records after three frames", DifferingRecordFloats(s));
  orvix::bench::RequireSameResult("effect pool bench", "the quads written from them", DifferingVertexFloats(s));
  // Timing starts from the first frame again, not from the three frames just compared.
  s.Restart();
  // Rounds of about a millisecond on each side.
  const orvix::bench::PerCallMedians step_timed = orvix::bench::AlternatedSecondsPerCall(
      [&] { s.Step(); }, 20, [&] { s.HostStep(); }, 60);
  // The sides make 20 and 60 calls a round, but the medians are per call, so they can be divided
  // directly.
  const double step = step_timed.first, host_step = step_timed.second;
  // Rounds of about a millisecond on each side.
  const orvix::bench::PerCallMedians timed = orvix::bench::AlternatedSecondsPerCall(
      [&] { s.Write(); }, 6, [&] { s.HostWrite(); }, 20);
  const double write = timed.first, host_write = timed.second;
  std::printf("EffectPoolStep, 4,992 records: %.3f ms, host loop %.3f ms: %.1fx\n", step * 1e3, host_step * 1e3,
              step / host_step);
  std::printf("EffectOwnerQuadsWrite, 3,000 quads: %.3f ms, host loop %.3f ms: %.1fx\n", write * 1e3,
              host_write * 1e3, write / host_write);
  // regression bound: no goal was set (2.3-5x has been seen on a loaded machine)
  orvix::bench::ReportBound("EffectPoolStep of 4,992 records / host loop", step / host_step,
                            orvix::bench::Goal::kAtMost, 5.0);
  // regression bound: no goal was set
  orvix::bench::ReportBound("EffectOwnerQuadsWrite of 3,000 quads / host loop", write / host_write,
                            orvix::bench::Goal::kAtMost, 4.1);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
