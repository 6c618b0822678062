// Filing candidates into a route search: costs through the current node, look-up among known
// nodes, improvement and reopening, the order of the open list among equal totals, and a full
// node array.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/areas/route_node.h"
#include "game/areas/route_node_open.h"
#include "game/areas/route_search.h"
#include "tests/game/areas/area_test_support.h"

namespace tarn::areas {
namespace {

using orvix::be;

constexpr uint32_t kArea = 0x40001000;

class RouteNodeOpenTest : public test::AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    search_ = NewZeroed(sizeof(RouteSearch));
    S().goal = {100, 0, 0};
    S().context = search_;
    candidate_ = NewZeroed(sizeof(RouteNode));
  }
  RouteSearch& S() { return At<RouteSearch>(search_); }
  RouteNode& Node(uint32_t i) { return At<RouteNode>(S().nodes.data + i * uint32_t(sizeof(RouteNode))); }
  uint32_t NodeAddress(uint32_t i) { return S().nodes.data + i * uint32_t(sizeof(RouteNode)); }
  uint32_t NodeCount() { return S().nodes.count; }

  // A plain node appended directly (not through the search's opening), not in the open list.
  uint32_t AddNode(math::Vec3 p, float cost, float estimate, uint16_t parent) {
    const uint32_t index = NodeCount();
    const uint32_t node = RouteNodeArrayEmplace(search_ + uint32_t(offsetof(RouteSearch, nodes)));
    EXPECT_NE(node, 0u);
    RouteNode& n = At<RouteNode>(node);
    n = RouteNode{};
    n.point.kind = kPathPlain;
    n.point.area = kArea;
    n.point.samples.at[0] = p;
    n.cost = cost;
    n.estimate = estimate;
    n.parent = parent;
    n.open_position = kNoRouteNode;
    return index;
  }
  void PushOpen(uint32_t index) {
    const be<uint16_t> v = uint16_t(index);
    const uint32_t value = NewZeroed(2);
    At<be<uint16_t>>(value) = v;
    Node(index).open_position = S().open_list.count;
    ASSERT_TRUE(U16ShortArrayPush(search_ + uint32_t(offsetof(RouteSearch, open_list)), value));
  }
  std::vector<uint32_t> Open() {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < S().open_list.count; ++i)
      out.push_back(At<be<uint16_t>>(S().open_list.data + 2 * i));
    return out;
  }
  // Every open entry's node knows its position, and totals do not grow toward the end.
  void ExpectOpenConsistent() {
    const std::vector<uint32_t> open = Open();
    for (uint32_t p = 0; p < open.size(); ++p) {
      EXPECT_EQ(uint32_t(Node(open[p]).open_position), p);
      if (p > 0) {
        const float before = float(Node(open[p - 1]).cost) + float(Node(open[p - 1]).estimate);
        const float here = float(Node(open[p]).cost) + float(Node(open[p]).estimate);
        EXPECT_GE(before, here) << "at " << p;
      }
    }
  }
  void Plain(math::Vec3 p) {
    RouteNode& c = At<RouteNode>(candidate_);
    c = RouteNode{};
    c.point.kind = kPathPlain;
    c.point.area = kArea;
    c.point.samples.at[0] = p;
  }
  void Open(uint32_t current) {
    S().current_node = uint16_t(current);
    RouteNodeOpen(search_, candidate_, 0);
  }

  uint32_t search_ = 0, candidate_ = 0;
};

TEST_F(RouteNodeOpenTest, ANewNodeIsChargedThroughTheCurrentNodeAndBecomesTheOnlyOpenEntry) {
  AddNode({0, 0, 0}, 2.0f, 0, kNoRouteNode);
  Plain({3, 4, 0});
  Open(0);
  ASSERT_EQ(NodeCount(), 2u);
  EXPECT_EQ(float(Node(1).cost), 7.0f);       // 2 + |(3, 4)|
  EXPECT_EQ(float(Node(1).estimate), std::sqrt(97.0f * 97.0f + 16.0f));
  EXPECT_EQ(uint32_t(Node(1).parent), 0u);
  EXPECT_EQ(Open(), (std::vector<uint32_t>{1}));
  EXPECT_EQ(uint32_t(Node(1).open_position), 0u);
}

TEST_F(RouteNodeOpenTest, AStepBackToTheCurrentNodesParentIsIgnoredEvenWhenCheaper) {
  AddNode({0, 0, 0}, 50.0f, 0, kNoRouteNode);  // the parent, reached expensively
  AddNode({1, 0, 0}, 1.0f, 0, 0);
  Plain({0, 0, 0});
  Open(1);
  EXPECT_EQ(float(Node(0).cost), 50.0f);
  EXPECT_TRUE(Open().empty());
}

TEST_F(RouteNodeOpenTest, AKnownNodeChangesOnlyWhenStrictlyCheaper) {
  struct Case {
    const char* name;
    float known_cost;
    bool improves;
  };
  for (const Case& c : {Case{"tie keeps the known node", 5.0f, false}, Case{"dearer is ignored", 4.0f, false},
                        Case{"cheaper improves", 9.0f, true}}) {
    SCOPED_TRACE(c.name);
    SetUp();
    AddNode({0, 0, 0}, 0.0f, 0, kNoRouteNode);
    AddNode({9, 9, 9}, 0.0f, 0, kNoRouteNode);
    const uint32_t known = AddNode({3, 4, 0}, c.known_cost, 11.0f, 1);
    AddNode({-1, 0, 0}, 0.0f, 18.0f, 0);
    // Sorted by total: the known node (cost + 11) is ahead of node 3 (18) only when it costs 9.
    if (c.improves) {
      PushOpen(known);
      PushOpen(3);
    } else {
      PushOpen(3);
      PushOpen(known);
    }
    Plain({3, 4, 0});
    At<RouteNode>(candidate_).point.pinned = 1;  // marks the copy
    Open(0);
    EXPECT_EQ(NodeCount(), 4u);
    EXPECT_EQ(float(Node(known).estimate), 11.0f);  // the first estimate stays
    EXPECT_EQ(float(Node(known).cost), c.improves ? 5.0f : c.known_cost);
    EXPECT_EQ(uint32_t(Node(known).parent), c.improves ? 0u : 1u);
    EXPECT_EQ(Node(known).point.pinned, c.improves ? 1 : 0);
    // Improved, its total 16 moves behind the 18 of node 3.
    EXPECT_EQ(Open(), (std::vector<uint32_t>{3, known}));
    ExpectOpenConsistent();
  }
}

TEST_F(RouteNodeOpenTest, AnImprovedClosedNodeIsReopenedAndMovedIntoPlace) {
  AddNode({0, 0, 0}, 0.0f, 0, kNoRouteNode);
  const uint32_t closed = AddNode({3, 4, 0}, 20.0f, 1.0f, kNoRouteNode);
  const uint32_t a = AddNode({50, 0, 0}, 10.0f, 10.0f, 0);  // total 20
  const uint32_t b = AddNode({60, 0, 0}, 1.0f, 1.0f, 0);    // total 2
  PushOpen(a);
  PushOpen(b);
  Plain({3, 4, 0});
  Open(0);  // cost 5, total 6: between a and b
  EXPECT_EQ(Open(), (std::vector<uint32_t>{a, closed, b}));
  EXPECT_EQ(float(Node(closed).cost), 5.0f);
  ExpectOpenConsistent();
}

TEST_F(RouteNodeOpenTest, AmongEqualTotalsANewNodeGoesLastAndAnImprovedOneMovingBackGoesFirst) {
  S().goal = {0, 0, 0};
  AddNode({0, 0, 0}, 0.0f, 0, kNoRouteNode);
  const uint32_t a = AddNode({10, 0, 0}, 0.0f, 10.0f, 0);
  const uint32_t b = AddNode({-10, 0, 0}, 0.0f, 10.0f, 0);
  PushOpen(a);
  PushOpen(b);
  Plain({3, 4, 0});  // cost 5, estimate 5: total 10 like a and b, and taken before them
  Open(0);
  EXPECT_EQ(Open(), (std::vector<uint32_t>{a, b, 3}));
  ExpectOpenConsistent();

  SetUp();
  S().goal = {0, 0, 0};
  AddNode({0, 0, 0}, 0.0f, 0, kNoRouteNode);
  const uint32_t k = AddNode({3, 4, 0}, 15.0f, 5.0f, kNoRouteNode);  // total 20
  const uint32_t m = AddNode({0, 15, 0}, 0.0f, 15.0f, 0);            // total 15
  const uint32_t p = AddNode({10, 0, 0}, 0.0f, 10.0f, 0);
  const uint32_t q = AddNode({-10, 0, 0}, 0.0f, 10.0f, 0);
  for (uint32_t i : {k, m, p, q}) PushOpen(i);
  Plain({3, 4, 0});  // k improved to total 10: past m, in front of the equal p and q
  Open(0);
  EXPECT_EQ(Open(), (std::vector<uint32_t>{m, k, p, q}));
  ExpectOpenConsistent();
}

TEST_F(RouteNodeOpenTest, ACornerIsChargedToItsEntryAndALinkAddsItsLength) {
  AddNode({0, 0, 0}, 1.0f, 0, kNoRouteNode);
  RouteNode& c = At<RouteNode>(candidate_);
  c = RouteNode{};
  c.point.kind = kPathCorner;
  c.point.area = kArea;
  c.point.vertex = 3;
  c.point.entry_index = 1;
  c.point.exit_index = 2;
  c.point.samples.at[1] = {0, 3, 0};
  c.point.samples.at[2] = {0, 30, 0};
  Open(0);
  ASSERT_EQ(NodeCount(), 2u);
  EXPECT_EQ(float(Node(1).cost), 4.0f);  // to the entry sample, not the exit one
  EXPECT_EQ(float(Node(1).estimate), std::sqrt(100.0f * 100.0f + 900.0f));

  // A link node: leaving it costs its length on top of the way from its exit.
  const uint32_t link = AddNode({0, 0, 0}, 2.0f, 0, kNoRouteNode);
  Node(link).point.kind = kPathLink;
  Node(link).point.samples.link.exit = {10, 0, 0};
  Node(link).point.samples.link.length = 7.0f;
  Plain({10, 6, 0});
  Open(link);
  EXPECT_EQ(float(Node(NodeCount() - 1).cost), 15.0f);  // 2 + 7 + 6
}

TEST_F(RouteNodeOpenTest, AFullNodeArrayDropsTheCandidateAndKeepsTheSearchIntact) {
  AddNode({0, 0, 0}, 0.0f, 0, kNoRouteNode);
  PushOpen(0);
  // The most nodes the array can count; the zeroed ones are plain points of no area.
  const RouteNode start = Node(0);
  S().nodes.data = NewZeroed(0xFFFF * uint32_t(sizeof(RouteNode)));
  S().nodes.capacity = 0xFFFF;
  S().nodes.count = 0xFFFF;
  Node(0) = start;
  Plain({1, 1, 0});
  Open(0);
  EXPECT_EQ(NodeCount(), 0xFFFFu);
  EXPECT_EQ(Open(), (std::vector<uint32_t>{0}));
}

}  // namespace
}  // namespace tarn::areas
