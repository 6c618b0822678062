// The point-in-area tests over outlines of 8, 64 and 1,024 vertices against a plain host loop
// (even-odd crossings over a host copy of the same vertices), both timed in one run so that the
// ratio holds on whatever machine runs it. The area tests read big-endian guest records and also
// decide contact with the boundary and hole orientation, which the plain loop does not.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "game/areas/area_vectors.h"
#include "game/areas/table_record.h"
#include "game/core/guest_ref.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace {

using namespace tarn;
using core::GuestRef;

// Shapes are built in this order, and both the benchmark arguments and ReportRatios use the
// position in this list to find them. A size added here also needs another Arg on each benchmark.
constexpr uint32_t kSizes[] = {8, 64, 1024};
constexpr uint32_t kPoints = 256;

struct Shape {
  // Guest address of the outline record; x and y hold the same vertices in the same order.
  uint32_t record = 0;
  std::vector<float> x, y;  // the host copy
};

struct Setup {
  test::GuestProgram program{"areas bench"};
  std::vector<Shape> shapes;
  std::vector<math::Vec3> points;

  Setup() {
    for (uint32_t n : kSizes) {
      Shape s;
      s.record = areas::TableRecordCreate();
      if (s.record == 0) program.Fail("no heap for the records");
      for (uint32_t i = 0; i < n; ++i) {
        // A wavy circle, counter-clockwise, so that the crossings vary along the boundary.
        const float a = 6.2831853f * float(i) / float(n);
        // The radius stays between 45 and 55, which the spread of the test points below depends
        // on.
        const float r = 50.0f + 5.0f * std::sin(7.0f * a);
        const math::Vec3 v{r * std::cos(a), r * std::sin(a), 0.0f};
        if (!areas::Vec3VectorPush(s.record + uint32_t(offsetof(areas::AreaOutline, vertices)), &v)) {
          program.Fail("no heap for the vertices");
        }
        s.x.push_back(v.x);
        s.y.push_back(v.y);
      }
      // Makes all n vertices one polygon. The count is stored in 16 bits, so a size above 65535
      // would be cut.
      areas::U16VectorPush(s.record + uint32_t(offsetof(areas::AreaOutline, polygon_sizes)), uint16_t(n));
      shapes.push_back(s);
    }
    for (uint32_t i = 0; i < kPoints; ++i) {
      // The square root spreads the points evenly over a disc of radius 60: point 64 lies at
      // radius 30. From point 216 on the radius exceeds 55, so those 40 points are outside every
      // outline, and the tests see both answers.
      const float a = 2.399963f * float(i), r = 60.0f * std::sqrt(float(i) / kPoints);
      points.push_back({r * std::cos(a), r * std::sin(a), 0.0f});
    }
  }
};

// Built on the first call and then kept, so the benchmarks and the report test the same outlines
// and points.
Setup& Shared() {
  static Setup setup;
  return setup;
}

uint32_t HostContains(const Shape& s, float px, float py) {
  bool odd = false;
  const size_t n = s.x.size();
  // Here j trails i by one and starts at the last vertex, so the closing edge is covered as well.
  // For an empty shape the loop body does not run and the answer is 0.
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    // An edge counts only if its ends lie on different sides of py, which also rules out
    // horizontal edges and so a division by zero. For the edge from (0,0) to (4,4) and py = 1 the
    // crossing is at x = 1: px = 0.5 flips the parity, px = 2 does not.
    if ((s.y[i] > py) != (s.y[j] > py) && px < (s.x[j] - s.x[i]) * (py - s.y[i]) / (s.y[j] - s.y[i]) + s.x[i]) {
      odd = !odd;
    }
  }
  return odd ? 1 : 0;
}

// Sums the results of the test, so the total is a count of points only as long as the test returns
// 0 or 1.
uint32_t AllPoints(uint32_t (*test)(uint32_t, const math::Vec3*), uint32_t record) {
  uint32_t inside = 0;
  for (const math::Vec3& p : Shared().points) inside += test(record, &p);
  return inside;
}

uint32_t AllPointsHost(const Shape& s) {
  uint32_t inside = 0;
  for (const math::Vec3& p : Shared().points) inside += HostContains(s, p.x, p.y);
  return inside;
}

void BM_TableRecordContainsPoint(benchmark::State& state) {
  // The argument is an index into the shapes and not a vertex count: 2 selects the outline of
  // 1,024 vertices.
  const Shape& s = Shared().shapes[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(AllPoints(areas::TableRecordContainsPoint, s.record));
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_TableRecordContainsPoint)->Arg(0)->Arg(1)->Arg(2);

void BM_TableRecordContainsPointOuter(benchmark::State& state) {
  const Shape& s = Shared().shapes[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(AllPoints(areas::TableRecordContainsPointOuter, s.record));
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_TableRecordContainsPointOuter)->Arg(0)->Arg(1)->Arg(2);

void BM_HostLoop(benchmark::State& state) {
  const Shape& s = Shared().shapes[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(AllPointsHost(s));
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_HostLoop)->Arg(0)->Arg(1)->Arg(2);

// The guest test may cost this many times the plain loop.
constexpr double kRatioGoal = 8.0;

void ReportRatios() {
  for (size_t k = 0; k < Shared().shapes.size(); ++k) {
    const Shape& s = Shared().shapes[k];
    // Only TableRecordContainsPoint is compared with the host loop; the outer variant is timed
    // without a check of its result. The comparison is of totals, not point by point.
    const uint32_t guest = AllPoints(areas::TableRecordContainsPoint, s.record), host = AllPointsHost(s);
    orvix::bench::RequireSameResult("areas bench", "points inside by the table record and by the host loop",
                                    guest > host ? guest - host : host - guest);
    // Fewer calls for larger outlines keep the rounds alike: 2501, 313 and 20 calls for 8, 64 and
    // 1,024 vertices, each about 20,000 vertices per test point. The added one keeps the count
    // above zero for any size.
    const int calls = int(20000 / kSizes[k]) + 1;
    using Test = uint32_t (*)(uint32_t, const math::Vec3*);
    const std::pair<const char*, Test> tests[] = {{"TableRecordContainsPoint", &areas::TableRecordContainsPoint},
                                                  {"TableRecordContainsPointOuter", &areas::TableRecordContainsPointOuter}};
    for (auto [name, test] : tests) {
      const orvix::bench::AlternatedTiming t = orvix::bench::TimeAlternated(
          [&] {
            for (int i = 0; i < calls; ++i) benchmark::DoNotOptimize(AllPoints(test, s.record));
          },
          [&] {
            for (int i = 0; i < calls; ++i) benchmark::DoNotOptimize(AllPointsHost(s));
          },
          15);
      // Guest time over host time, both from the same number of calls, so smaller is better and
      // the goal is an upper limit.
      const double ratio = t.first_median / t.second_median;
      char path[96];
      std::snprintf(path, sizeof(path), "%s, %u vertices, against a host loop", name, kSizes[k]);
      orvix::bench::ReportGoal(path, ratio, orvix::bench::Goal::kAtMost, kRatioGoal);
    }
  }
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatios); }
