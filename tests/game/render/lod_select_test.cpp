// Level-of-detail choice by distance: thresholds, fractions and the fallback past unavailable levels.
#include "game/render/lod_select.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/core/heap.h"
#include "game/render/render_object.h"
#include "game/render/resources/registered_resource.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

// Feeds LodSelectByDistance a resource with four thresholds and four level states, plus an entry
// with a squared view distance, and checks both outputs: the returned level and the fraction
// written through a guest address. The first test runs a table of cases over one set of objects.
// The second puts the distance exactly on equal thresholds, where the fraction becomes 0 / 0.
class LodSelectTest : public test::GameHeapTest {
 protected:
  // The memory comes back zeroed, so fields a test does not set read as zero.
  uint32_t New(uint32_t size) {
    core::HeapLockScope lock;
    return core::NewLockedZeroed(size);
  }
};

TEST_F(LodSelectTest, Cases) {
  constexpr float kUntouched = -7.0f;
  struct Case {
    const char* name;
    float t[4];
    // In these rows 2 marks a level that can be chosen; 0 and 1 both make the choice fall back to
    // a lower one.
    uint32_t state[4];  // level 0's is never read
    float dist;
    int32_t level;
    float fraction;
  } cases[] = {
      {"below t0: level 0, fraction untouched", {10, 20, 30, 40}, {0, 2, 2, 2}, 5, 0, kUntouched},
      {"between t0 and t1: the level-0 fade", {10, 20, 30, 40}, {0, 2, 2, 2}, 15, 0, 0.5f},
      {"half way from t1 to t2", {10, 20, 30, 40}, {0, 2, 2, 2}, 25, 1, 0.5f},
      {"level 1 not available (1)", {10, 20, 30, 40}, {0, 1, 2, 2}, 25, 0, 1.0f},
      {"level 1 not available (0)", {10, 20, 30, 40}, {0, 0, 2, 2}, 25, 0, 1.0f},
      {"beyond t3", {10, 20, 30, 40}, {0, 2, 2, 2}, 50, 3, 0.0f},
      {"beyond t3, levels 3 and 2 missing", {10, 20, 30, 40}, {0, 2, 0, 1}, 50, 1, 1.0f},
      {"t1 not positive: fraction zero", {10, 0, 0, 0}, {0, 2, 2, 2}, 15, 0, 0.0f},
      {"t1 not positive does not stop level 2", {10, -1, 12, 0}, {0, 2, 2, 2}, 15, 2, 0.0f},
      {"at a threshold exactly", {10, 20, 30, 40}, {0, 2, 2, 2}, 20, 1, 0.0f},
  };
  const uint32_t resource = New(sizeof(RegisteredResource));
  const uint32_t entry = New(sizeof(RenderObject));
  const uint32_t fraction = New(sizeof(float));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The three objects are shared by all rows, so each row rewrites every input it depends on.
    RegisteredResource& r = At<RegisteredResource>(resource);
    for (uint32_t i = 0; i < 4; ++i) {
      r.parameters[i] = c.t[i];
      r.graphs[i].node_count = c.state[i];
    }
    // The entry holds the square: distance 15 is stored as 225. With thresholds 10 and 20 the
    // expected fraction is (15 - 10) / (20 - 10) = 0.5.
    At<RenderObject>(entry).view_distance_squared = c.dist * c.dist;
    // Resetting the output keeps the previous row's fraction from passing as this row's, and shows
    // when nothing was written.
    At<orvix::be<float>>(fraction) = kUntouched;
    EXPECT_EQ(LodSelectByDistance(resource, entry, fraction), c.level);
    EXPECT_EQ(float(At<orvix::be<float>>(fraction)), c.fraction);
  }
}

TEST_F(LodSelectTest, EqualThresholdsLetTheLaterLevelOverwriteTheDivisionByZero) {
  const uint32_t resource = New(sizeof(RegisteredResource));
  const uint32_t entry = New(sizeof(RenderObject));
  const uint32_t fraction = New(sizeof(float));
  RegisteredResource& r = At<RegisteredResource>(resource);
  const float t[4] = {10, 20, 20, 0};
  for (uint32_t i = 0; i < 4; ++i) {
    r.parameters[i] = t[i];
    r.graphs[i].node_count = 2;
  }
  At<RenderObject>(entry).view_distance_squared = 400;  // exactly t1 and t2: 0 / 0
  EXPECT_EQ(LodSelectByDistance(resource, entry, fraction), 2);
  // A NaN left over from 0 / 0 would fail here, since NaN equals nothing.
  EXPECT_EQ(float(At<orvix::be<float>>(fraction)), 0.0f) << "t3 not positive";
  r.parameters[0] = 20;  // t0 = t1: level 0's 0 / 0 is replaced by level 1's, then level 2's
  EXPECT_EQ(LodSelectByDistance(resource, entry, fraction), 2);
  EXPECT_EQ(float(At<orvix::be<float>>(fraction)), 0.0f);
}

}  // namespace
}  // namespace tarn::render
