// The path builder: which nodes a finished search hands over, in which order, and the steps each
// kind of node leaves in the agent's step array.
#include <gtest/gtest.h>

#include <vector>

#include "game/areas/link_tables.h"
#include "game/areas/path_points.h"
#include "game/areas/route_build_path.h"
#include "game/areas/route_node.h"
#include "game/areas/route_search.h"
#include "game/objects/counted_record40.h"
#include "tests/game/areas/area_test_support.h"

namespace tarn::areas {
namespace {

using orvix::be;

// A test adds nodes to search_, links them by parent index, names the last one in found_node and
// builds the path into steps_. The nodes lie in area_, whose only link table is tag_; plain and
// corner steps in that area are expected to carry it as their object.
class RouteBuildPathTest : public test::AreaTest {
 protected:
  void SetUp() override {
    test::AreaTest::SetUp();
    search_ = NewZeroed(sizeof(RouteSearch));
    Search().found_node = kNoRouteNode;
    steps_ = NewZeroed(sizeof(core::ShortArray));
    area_ = NewRecord({test::kSquare4});
    tag_ = NewZeroed(sizeof(LinkTable));
    Record(area_).link_tables = At<AreaVector>(NewWords({tag_}));
  }
  RouteSearch& Search() { return At<RouteSearch>(search_); }
  // Appends a node with the point and parent; its index.
  uint16_t Add(const PathPoint& p, uint16_t parent) {
    // The result is an index and not the slot's address, since parents, open entries and
    // found_node all name nodes by index.
    const uint32_t slot = RouteNodeArrayEmplace(search_ + uint32_t(offsetof(RouteSearch, nodes)));
    EXPECT_NE(slot, 0u);
    At<RouteNode>(slot) = RouteNode{};
    At<RouteNode>(slot).point = p;
    At<RouteNode>(slot).parent = parent;
    return uint16_t(Search().nodes.count - 1);
  }
  // A plain point uses only sample 0, which is its position.
  static PathPoint Plain(uint32_t area, math::Vec3 at) {
    PathPoint p{};
    p.kind = kPathPlain;
    p.area = area;
    p.samples.at[0] = at;
    return p;
  }
  // A corner at vertex with samples (vertex + k, 10 k, 0); offsets 0 so that the route's linking
  // takes the entry back to sample 0 and leaves at sample 2, or 3 when pinned.
  static PathPoint Corner(uint32_t area, uint32_t vertex, uint8_t pinned = 0) {
    PathPoint p{};
    p.kind = kPathCorner;
    p.area = area;
    p.vertex = vertex;
    p.pinned = pinned;
    // The y of a sample tells its index and the x also its vertex: vertex 2 at sample 3 is
    // (5,30,0). A step's position thus shows which sample it was taken from.
    for (uint32_t k = 0; k < kPathCornerSamples; ++k) p.samples.at[k] = {float(vertex + k), 10.0f * float(k), 0.0f};
    for (math::Vec3& o : p.offsets) o = {0.0f, 0.0f, 0.0f};
    return p;
  }
  // Steps are 32 bytes apart. They are copied out, so a list read earlier does not change when a
  // later build adds to the array.
  std::vector<PathStep> Steps() {
    const core::ShortArray& a = At<core::ShortArray>(steps_);
    std::vector<PathStep> out;
    for (uint32_t i = 0; i < a.count; ++i) out.push_back(At<PathStep>(a.data + 32 * i));
    return out;
  }
  // A link table (the chain) whose entries stand for the objects, in order.
  uint32_t Chain(const std::vector<uint32_t>& objects) {
    // The same entry type serves corners in outlines and elements in chains; here its object is an
    // element that a link leads over.
    const uint32_t chain = NewZeroed(sizeof(LinkTable));
    std::vector<uint32_t> entries;
    for (uint32_t o : objects) {
      const uint32_t e = NewZeroed(sizeof(objects::CountedRecord40Entry));
      At<objects::CountedRecord40Entry>(e).object = o;
      entries.push_back(e);
    }
    SetWords(At<LinkTable>(chain).edges, entries);
    return chain;
  }
  uint32_t ChainEntry(uint32_t chain, uint32_t j) { return At<be<uint32_t>>(At<LinkTable>(chain).edges.data + 4 * j); }
  static PathPoint Link(uint32_t from, uint32_t to, uint32_t object) {
    PathPoint p{};
    p.kind = kPathLink;
    p.area = from;
    p.samples.link.target_area = to;
    p.samples.link.object = object;
    return p;
  }

  uint32_t search_ = 0, steps_ = 0, area_ = 0, tag_ = 0;
};

void ExpectAt(const PathStep& s, float x, float y, float z) {
  EXPECT_EQ(float(s.position.x), x);
  EXPECT_EQ(float(s.position.y), y);
  EXPECT_EQ(float(s.position.z), z);
}

TEST_F(RouteBuildPathTest, CollectsTheChainStartFirstFromTheFoundOrBestOpenNode) {
  // The x values 0, 9, 1 and 2 tell the nodes apart in the collected lists.
  const uint16_t start = Add(Plain(area_, {0, 0, 0}), kNoRouteNode);
  const uint16_t side = Add(Plain(area_, {9, 9, 9}), start);  // not on the chain
  const uint16_t mid = Add(Plain(area_, {1, 0, 0}), start);
  const uint16_t end = Add(Plain(area_, {2, 0, 0}), mid);
  const uint32_t list = NewZeroed(sizeof(core::ShortArray));
  auto collected = [&] {
    std::vector<float> xs;
    const core::ShortArray& l = At<core::ShortArray>(list);
    for (uint32_t i = 0; i < l.count; ++i) xs.push_back(At<PathPoint>(l.data + 128 * i).samples.at[0].x);
    return xs;
  };

  // The walk goes from end over mid to start by the parents, and the list holds it the other way
  // round: 0, 1, 2. The side node shares the start as its parent but is not on the way.
  Search().found_node = end;
  RouteCollectNodes(search_, list);
  EXPECT_EQ(collected(), (std::vector<float>{0, 1, 2}));

  // Nothing found: the last open entry, the best one, ends the path.
  Search().found_node = kNoRouteNode;
  const uint32_t open = NewZeroed(8);
  At<be<uint16_t>>(open) = end;
  At<be<uint16_t>>(open + 2) = side;
  Search().open_list = {open, 2, 2};
  // The same list is filled again and holds only the new chain, so collecting replaces what was
  // there, unlike building steps, which appends.
  RouteCollectNodes(search_, list);
  EXPECT_EQ(collected(), (std::vector<float>{0, 9}));

  // With no found node and no open entry there is nothing to walk from, and the list from the call
  // before must be emptied.
  Search().open_list.count = 0;
  RouteCollectNodes(search_, list);
  EXPECT_TRUE(collected().empty());
}

TEST_F(RouteBuildPathTest, ABrokenParentChainEndsWithinTheNodeArray) {
  // Parent 1 is named before that node exists; the next Add creates it with parent 0, which closes
  // the loop.
  const uint16_t a = Add(Plain(area_, {0, 0, 0}), 1);
  Add(Plain(area_, {1, 0, 0}), a);  // a and 1 are each other's parents
  const uint16_t c = Add(Plain(area_, {2, 0, 0}), 0x1234);  // a parent past the array
  const uint32_t list = NewZeroed(sizeof(core::ShortArray));

  Search().found_node = 1;
  RouteCollectNodes(search_, list);
  // Following the loop from node 1 would never meet a node without a parent, so the number of
  // nodes must bound the walk.
  EXPECT_LE(At<core::ShortArray>(list).count, Search().nodes.count);

  Search().found_node = c;
  RouteCollectNodes(search_, list);
  // The parent 0x1234 is past the array and ends the chain like a missing parent, leaving only the
  // node itself.
  EXPECT_EQ(At<core::ShortArray>(list).count, 1);

  Search().found_node = 0x4000;  // names no node
  RouteCollectNodes(search_, list);
  EXPECT_EQ(At<core::ShortArray>(list).count, 0);
}

TEST_F(RouteBuildPathTest, AStartOnlyRouteIsOnePointStepWithTheAreaTag) {
  Search().found_node = Add(Plain(area_, {1, 2, 3}), kNoRouteNode);
  RouteBuildPath(search_, steps_);
  const std::vector<PathStep> s = Steps();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].kind, kPathPlain);
  ExpectAt(s[0], 1, 2, 3);
  EXPECT_EQ(s[0].object, tag_);

  // The array is appended to, never cleared; an area without outline objects has tag 0.
  const uint32_t bare = NewRecord({test::kSquare4});
  Search().found_node = Add(Plain(bare, {4, 5, 6}), kNoRouteNode);
  RouteBuildPath(search_, steps_);
  ASSERT_EQ(Steps().size(), 2u);
  ExpectAt(Steps()[1], 4, 5, 6);
  EXPECT_EQ(Steps()[1].object, 0u);
}

TEST_F(RouteBuildPathTest, EachNodeKindLeavesItsSteps) {
  // Each corner enters at sample 0; corner 2 is left at sample 3 once the point after it is
  // linked, the last corner, with nothing after it, at sample 3 only because it is pinned.
  const uint32_t o0 = NewCorner(5, 0, 1), o1 = NewCorner(6, 0, 1), o2 = NewCorner(7, 0, 1);
  const uint32_t chain = Chain({o0, o1, o2});
  // Only the two end objects know the chain. Which of them a link names decides the direction: o0
  // is element 0, so the steps go 0, 1, 2; o2 is the last, so they go 2, 1, 0.
  At<objects::ObjectExtension>(At<objects::GameObject>(o0).ext).counted_record = chain;
  At<objects::ObjectExtension>(At<objects::GameObject>(o2).ext).counted_record = chain;
  const uint16_t start = Add(Plain(area_, {0, 0, 0}), kNoRouteNode);
  const uint16_t corner = Add(Corner(area_, 2), start);
  const uint16_t point = Add(Plain(area_, {3, 3, 0}), corner);
  const uint16_t forward = Add(Link(area_, area_, o0), point);   // entered at element 0
  const uint16_t backward = Add(Link(area_, area_, o2), forward);  // entered at the far end
  Search().found_node = Add(Corner(area_, 1, /*pinned=*/1), backward);
  RouteBuildPath(search_, steps_);

  const std::vector<PathStep> s = Steps();
  // In route order: the start, two for the corner, the point, three for each link and two for the
  // last corner, 12 steps in all.
  ASSERT_EQ(s.size(), 1u + 2 + 1 + 3 + 3 + 2);
  EXPECT_EQ(s[1].kind, kPathCorner);
  ExpectAt(s[1], 2, 0, 0);  // entry sample 0
  ExpectAt(s[2], 5, 30, 0);
  EXPECT_EQ(s[1].object, tag_);
  // For a corner step, second holds the vertex, here 2.
  EXPECT_EQ(s[2].second, 2u);
  EXPECT_EQ(s[3].kind, kPathPlain);
  ExpectAt(s[3], 3, 3, 0);
  const float forward_x[] = {5, 6, 7}, backward_x[] = {7, 6, 5};
  for (uint32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const PathStep& f = s[4 + k];
    EXPECT_EQ(f.kind, kPathLink);
    ExpectAt(f, forward_x[k], 0, 1);
    EXPECT_EQ(f.object, 0u);
    // For a link step, second is the chain's entry and tag its position in the chain, not its turn
    // in the route: the first backward step stands at x = 7 with tag 2.
    EXPECT_EQ(f.second, ChainEntry(chain, k));
    EXPECT_EQ(f.tag, k);
    const PathStep& b = s[7 + k];
    ExpectAt(b, backward_x[k], 0, 1);
    EXPECT_EQ(b.tag, 2 - k);
  }
  // The last corner is vertex 1, so its samples 0 and 3 are (1,0,0) and (4,30,0).
  ExpectAt(s[10], 1, 0, 0);
  ExpectAt(s[11], 4, 30, 0);
}

TEST_F(RouteBuildPathTest, ACornerTakesOneStepWhenItsEntryLeadsStraightOn) {
  struct Case {
    uint32_t entry, current;
    size_t steps;
  };
  // One step is enough when entry and exit are the same sample or lead from 0 to 1. The other
  // pairs listed need two, even neighbours such as 1 to 2.
  const Case cases[] = {{2, 2, 1}, {3, 3, 1}, {0, 1, 1}, {0, 2, 2}, {1, 2, 2}, {1, 3, 2}, {0, 3, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.entry << " -> " << c.current);
    // Steps are appended, so the count is reset to keep the last case's steps out of this one.
    At<core::ShortArray>(steps_).count = 0;
    const uint32_t node = NewZeroed(sizeof(RouteNode));
    // The point sits at the start of the node, so it can be written through the node's address.
    // The node stands alone and is not part of the search's array.
    At<PathPoint>(node) = Corner(area_, 1);
    At<PathPoint>(node).entry_index = c.entry;
    At<PathPoint>(node).exit_index = c.current;
    PathAppendCorner(search_, steps_, node, 0);
    const std::vector<PathStep> s = Steps();
    ASSERT_EQ(s.size(), c.steps);
    // A single step stands at the exit sample, not the entry: 0 to 1 gives (2,10,0). With two
    // steps the entry comes first: 1 to 3 gives (2,10,0) and then (4,30,0).
    ExpectAt(s.front(), float(1 + (c.steps == 2 ? c.entry : c.current)), 10.0f * (c.steps == 2 ? c.entry : c.current), 0);
    ExpectAt(s.back(), float(1 + c.current), 10.0f * c.current, 0);
  }
}

TEST_F(RouteBuildPathTest, ALinkWithoutElementsOrAChainAddsNothing) {
  const uint32_t empty = Chain({});
  // This object has a chain with no elements, while the one below has no extension to hold a
  // chain. Both links are passed over, and the start's step is the only one left.
  const uint32_t o = NewCorner(1, 1, 0, empty);
  const uint32_t bare = NewZeroed(sizeof(objects::GameObject));  // no extension, no chain
  const uint16_t start = Add(Plain(area_, {0, 0, 0}), kNoRouteNode);
  const uint16_t a = Add(Link(area_, area_, o), start);
  Search().found_node = Add(Link(area_, area_, bare), a);
  RouteBuildPath(search_, steps_);
  EXPECT_EQ(Steps().size(), 1u);
}

TEST_F(RouteBuildPathTest, ACornerWhoseVertexLeftTheOutlineBecomesAPointAtItsEntry) {
  const uint16_t start = Add(Plain(area_, {0, 0, 0}), kNoRouteNode);
  PathPoint gone = Corner(area_, 40);  // the square has 4 vertices
  // The entry is sample 1, so the point that takes the corner's place stands at (40 + 1, 10, 0).
  gone.entry_index = 1;
  Search().found_node = Add(gone, start);
  RouteBuildPath(search_, steps_);
  const std::vector<PathStep> s = Steps();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[1].kind, kPathPlain);
  ExpectAt(s[1], 41, 10, 0);
}

TEST_F(RouteBuildPathTest, AFullStepArrayTakesNoMoreSteps) {
  core::ShortArray& a = At<core::ShortArray>(steps_);
  // The array gets real storage for all its 0xFFFF steps of 32 bytes, 2,097,120 bytes in all, so
  // its full count matches memory that exists.
  a.data = core::NewLocked(0xFFFFu * 32u);
  ASSERT_NE(a.data, 0u);
  a.capacity = 0xFFFF;
  // This is the largest 16-bit count; one step more would wrap it to 0. Both the start and the
  // corner try to append, and neither may change the count or the capacity.
  a.count = 0xFFFF;
  const uint16_t start = Add(Plain(area_, {0, 0, 0}), kNoRouteNode);
  Search().found_node = Add(Corner(area_, 1), start);
  RouteBuildPath(search_, steps_);
  EXPECT_EQ(a.count, 0xFFFF);
  EXPECT_EQ(a.capacity, 0xFFFF);
}

}  // namespace
}  // namespace tarn::areas
