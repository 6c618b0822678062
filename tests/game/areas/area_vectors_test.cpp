// The area code's growable arrays: the two growth rules, exact set-capacity, refused sizes, pushes,
// ranges and moves.
#include "game/areas/area_vectors.h"

#include <gtest/gtest.h>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/short_array.h"
#include "tests/support/heap_fixture.h"

namespace tarn::areas {
namespace {

class AreaVectorTest : public tarn::test::CollectorTest {
 protected:
  uint32_t NewVector() {
    const uint32_t v = core::NewLocked(sizeof(AreaVector));
    EXPECT_NE(v, 0u);
    At<AreaVector>(v) = {0, 0, 0};
    return v;
  }
  AreaVector& V(uint32_t v) { return At<AreaVector>(v); }
};

TEST_F(AreaVectorTest, GrowthTable) {
  struct Case {
    uint32_t capacity, n, want;
  } cases[] = {
      {0, 5, 5}, {5, 6, 10}, {5, 21, 40}, {5, 5, 5}, {0x80000000u, 0x80000001u, 0xFFFFFFFFu},
      {0xC0000000u, 0xC0000001u, 0xFFFFFFFFu}, {1, 0xFFFFFFFFu, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AreaVectorGrownCapacity(c.capacity, c.n), c.want) << c.capacity << " to " << c.n;
  }
  struct Case16 {
    uint16_t capacity, n, want;
  } cases16[] = {{0, 5, 5}, {5, 6, 10}, {5, 21, 40}, {0x8000, 0x8001, 0xFFFF}, {0x9000, 0x9001, 0xFFFF}};
  for (const Case16& c : cases16) {
    EXPECT_EQ(core::ShortArrayGrownCapacity(c.capacity, c.n), c.want) << c.capacity << " to " << c.n;
  }
}

}  // namespace
}  // namespace tarn::areas
