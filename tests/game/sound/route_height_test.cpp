// The height of a route's image in the plane unfolded along the route: a line that passes the
// portal's opening keeps the source's height, one that misses it bends over the nearer edge.
#include "game/sound/ambient/route_height.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/sound/ambient/geometry_stack.h"
#include "game/sound/ambient/path_node.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/ambient/sound_word_array.h"
#include "tests/game/sound/path_layer_fixture.h"

namespace tarn::sound {
namespace {

class RouteHeightTest : public test::PathLayerTest {
 protected:
  void SetUp() override {
    PathLayerTest::SetUp();
    if (HasFatalFailure()) return;
    engine_ = Record(sizeof(SoundProcEngine));
    portal_ = Record(sizeof(SoundPortal));
  }
  void Listener(float level) { At<SoundProcEngine>(engine_).listener_b.level = level; }
  // The portal at (x, y), its opening from low to high.
  void Portal(float x, float y, float low, float high) {
    SoundPortal& p = At<SoundPortal>(portal_);
    p.placed.position.x = x;
    p.placed.position.y = y;
    p.value1 = low;
    p.value2 = high;
  }
  uint32_t Node(float x, float y) {
    const uint32_t n = Record(sizeof(PathNode));
    PathNodeCtorXY(n, x, y);
    return n;
  }
  uint32_t Corners(const std::vector<uint32_t>& nodes) {
    const uint32_t data = Record(uint32_t(4 * nodes.size() + 4));
    for (size_t i = 0; i < nodes.size(); ++i) At<orvix::be<uint32_t>>(data + uint32_t(4 * i)) = nodes[i];
    const uint32_t array = Record(sizeof(SoundWordArray));
    At<SoundWordArray>(array) = {uint32_t(nodes.size()), uint32_t(nodes.size()), data};
    return array;
  }
  uint32_t engine_ = 0;
  uint32_t portal_ = 0;
};

struct HeightCase {
  const char* name;
  float low, high;       // the opening
  float level;           // the listener's
  float height, distance;  // the source's
  uint32_t passes;
  float expected;
};

// The portal at the origin, the listener 10 beyond it: L is 10.
TEST_F(RouteHeightTest, TheImageKeepsTheSourceHeightOrBendsOverTheNearerEdge) {
  const HeightCase cases[] = {
      {"a level line through the opening", 0, 4, 2, 2, 15, 1, 2},
      // From (-5, 6) to (10, 0) the line meets the opening's line at 4, above its top at 1.
      {"a line over the top", 0, 1, 0, 6, 15, 0, 1.5f},
      // From (-5, -3) to (10, 3) it meets at -1, below the bottom at 2; the bend is over 2.
      {"a line under the bottom", 2, 5, 3, -3, 15, 0, 3 + 1.5f * (2 - 3)},
      {"a source inside the opening's span", 0, 4, 1, 3, 10, 1, 3},
  };
  const uint32_t corners = Corners({Node(10, 0)});
  for (const HeightCase& c : cases) {
    SCOPED_TRACE(c.name);
    Portal(0, 0, c.low, c.high);
    Listener(c.level);
    const uint32_t point = Node(-1, -1);
    const uint32_t length = Record(4);
    EXPECT_EQ(SoundRouteWalk(engine_, portal_, corners, 0, 7, 9, point, length, c.height, c.distance), c.passes);
    EXPECT_FLOAT_EQ(At<orvix::be<float>>(length), 10.0f);
    EXPECT_FLOAT_EQ(At<PathNode>(point).x, 0.0f);
    EXPECT_FLOAT_EQ(SoundRouteHeight(engine_, portal_, corners, 0, c.height, c.distance), c.expected);
  }
}

TEST_F(RouteHeightTest, TheWalkStartsAtTheGivenCornerAndAddsEveryStep) {
  Portal(0, 0, 0, 4);
  Listener(0);
  // Corner 0 lies far off and is not walked: 5 to (3, 4), then 6 to (3, 10).
  const uint32_t corners = Corners({Node(100, 100), Node(3, 4), Node(3, 10)});
  const uint32_t point = Node(0, 0);
  const uint32_t length = Record(4);
  SoundRouteWalk(engine_, portal_, corners, 1, 0, 0, point, length, 0, 11);
  EXPECT_FLOAT_EQ(At<orvix::be<float>>(length), 11.0f);
}

TEST_F(RouteHeightTest, AnIndexPastTheCornersAnswersTheSourceHeightAndWritesNoPoint) {
  Portal(0, 0, 0, 1);
  Listener(0);
  const uint32_t corners = Corners({Node(10, 0)});
  const uint32_t point = Node(-7, 8);
  const uint32_t length = Record(4);
  At<orvix::be<float>>(length) = 99.0f;
  EXPECT_EQ(SoundRouteWalk(engine_, portal_, corners, 1, 0, 0, point, length, 6, 15), 0u);
  EXPECT_FLOAT_EQ(At<orvix::be<float>>(length), 0.0f);
  EXPECT_FLOAT_EQ(At<PathNode>(point).x, -7.0f);
  EXPECT_FLOAT_EQ(At<PathNode>(point).y, 8.0f);
  EXPECT_FLOAT_EQ(SoundRouteHeight(engine_, portal_, corners, 1, 6, 15), 6.0f);
  EXPECT_FLOAT_EQ(SoundRouteHeight(engine_, portal_, Corners({}), 0, 6, 15), 6.0f);
}

// A listener standing in the opening's line: the route has no length and the image takes the
// nearer edge's height without dividing by it.
TEST_F(RouteHeightTest, ARouteOfNoLengthTakesTheEdgeHeight) {
  Portal(2, 2, 0, 1);
  Listener(5);
  const uint32_t corners = Corners({Node(2, 2)});
  const float h = SoundRouteHeight(engine_, portal_, corners, 0, 0, 3);
  EXPECT_FLOAT_EQ(h, 1.0f);
}

}  // namespace
}  // namespace tarn::sound
