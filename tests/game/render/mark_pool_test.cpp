// Taking marks out of the pool: one mark, an owner's chain, and eviction to make room.
#include "game/render/marks/mark_pool.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/game/render/mark_fixture.h"

namespace tarn::render {
namespace {

using V = std::vector<int32_t>;

class MarkPoolTest : public test::MarkTest {};

TEST_F(MarkPoolTest, RemovingAMarkUnlinksItAndCountsItOut) {
  const uint32_t cls = AddClass(0);
  const uint32_t owner = Owner();
  for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(Mark(owner, cls), i);
  ASSERT_EQ(Chain(owner), (V{2, 1, 0}));

  ChainNodeRemove(manager_, 1);  // from the middle
  EXPECT_EQ(Chain(owner), (V{2, 0}));
  EXPECT_EQ(int32_t(Node(0).previous), 2);
  ChainNodeRemove(manager_, 2);  // the head: the next takes its negative prev
  EXPECT_EQ(Head(owner), 0);
  EXPECT_LT(int32_t(Node(0).previous), 0);
  EXPECT_EQ(uint32_t(Mgr().live_count), 1u);
  EXPECT_EQ(uint32_t(Class(cls).node_count), 1u);
  EXPECT_EQ(uint32_t(Node(2).object), 0u);
  EXPECT_EQ(float(Node(2).life), core::kMarkFreeLife);

  ChainNodeRemove(manager_, 0);  // the only one left
  EXPECT_LT(Head(owner), 0);
  const V free = FreeNodes();
  ChainNodeRemove(manager_, 0);  // free already
  ChainNodeRemove(manager_, -3);
  ChainNodeRemove(manager_, int32_t(Mgr().nodes.count));  // past the pool, as a native may ask
  EXPECT_EQ(FreeNodes(), free);
  EXPECT_EQ(uint32_t(Mgr().live_count), 0u);
  EXPECT_EQ(uint32_t(Class(cls).node_count), 0u);
}

TEST_F(MarkPoolTest, TheFreeListStaysInIndexOrderSoLowIndicesComeBackFirst) {
  const uint32_t cls = AddClass(0);
  const uint32_t owner = Owner();
  for (int32_t i = 0; i < 10; ++i) ASSERT_EQ(Mark(owner, cls), i);
  ASSERT_EQ(FreeNodes(), V{});
  for (int32_t i : {5, 2, 9}) ChainNodeRemove(manager_, i);
  EXPECT_EQ(FreeNodes(), (V{2, 5, 9}));
  EXPECT_EQ(Mark(owner, cls), 2);
  EXPECT_EQ(Mark(owner, cls), 5);
  EXPECT_EQ(FreeNodes(), (V{9}));
}

TEST_F(MarkPoolTest, FreedQuadsGoInFrontOfTheFreeQuadsInTheirListOrder) {
  const uint32_t cls = AddClass(0);
  const uint32_t owner = Owner();
  const int32_t bare = Mark(owner, cls);
  const int32_t marked = Mark(owner, cls);
  const int32_t q2 = AddQuad(marked);
  const int32_t q1 = AddQuad(marked);  // the list reads q1, q2
  const V before = FreeQuads();
  ChainNodeRemove(manager_, bare);
  EXPECT_EQ(FreeQuads(), before) << "a mark without quads frees none";
  ChainNodeRemove(manager_, marked);
  V expected{q1, q2};
  expected.insert(expected.end(), before.begin(), before.end());
  EXPECT_EQ(FreeQuads(), expected);
  EXPECT_LT(int32_t(Node(marked).blocks), 0);
}

TEST_F(MarkPoolTest, ClearingAnOwnerRemovesItsChainFrontFirst) {
  const uint32_t cls = AddClass(0);
  const uint32_t owner = Owner(), other = Owner();
  const int32_t a = Mark(owner, cls), b = Mark(owner, cls), c = Mark(owner, cls);
  const int32_t kept = Mark(other, cls);
  const int32_t qa = AddQuad(a), qb = AddQuad(b), qc = AddQuad(c);
  const V before = FreeQuads();

  ChainClear(manager_, -1);
  EXPECT_EQ(Chain(owner), (V{c, b, a}));
  ChainClear(0, Head(owner));  // the manager argument is not the pool that is cleared
  EXPECT_LT(Head(owner), 0);
  // Each removal puts its quads first: the last one removed, the chain's tail, leads.
  V expected{qa, qb, qc};
  expected.insert(expected.end(), before.begin(), before.end());
  EXPECT_EQ(FreeQuads(), expected);
  EXPECT_EQ(Chain(other), (V{kept}));
  EXPECT_EQ(uint32_t(Mgr().live_count), 1u);
}

TEST_F(MarkPoolTest, ClearingStopsAtAHeadThatIsNoMarkOfTheOwner) {
  const uint32_t cls = AddClass(0);
  const uint32_t owner = Owner(), other = Owner();
  const int32_t mine = Mark(owner, cls);
  const int32_t theirs = Mark(other, cls);
  struct Case {
    const char* name;
    int32_t head;
  } cases[] = {{"a free node", 7}, {"another owner's mark", theirs}, {"past the pool", 400}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    At<RenderObject>(owner).shape_chain = k.head;
    ChainClear(manager_, mine);  // the owner is found through this mark, then its head is followed
    EXPECT_EQ(Head(owner), k.head);
    EXPECT_EQ(Chain(other), (V{theirs}));
    EXPECT_EQ(uint32_t(Mgr().live_count), 2u);
  }
  ChainClear(manager_, 8);  // a free node: no owner to clear
  EXPECT_EQ(uint32_t(Mgr().live_count), 2u);
}

TEST_F(MarkPoolTest, EvictionTakesAHiddenOwnersMarkElseTheShortestLife) {
  const uint32_t cls = AddClass(0);
  const uint32_t shown = Owner(251), hidden = Owner(250);
  for (int32_t i = 0; i < 6; ++i) Mark(i < 3 ? shown : hidden, cls);
  Node(3).flags = core::MarkNodeFlags::kProtected;
  for (int32_t i = 0; i < 6; ++i) Node(i).life = 10.0f - float(i);
  Node(0).life = 1.0f;

  MarkEvictOne(manager_);  // 3 is protected: 4 is the first unprotected mark of a hidden owner
  EXPECT_EQ(uint32_t(Node(4).object), 0u);
  MarkEvictOne(manager_);
  EXPECT_EQ(uint32_t(Node(5).object), 0u);
  MarkEvictOne(manager_);  // only the protected one is hidden: the shortest life, node 0
  EXPECT_EQ(uint32_t(Node(0).object), 0u);
  Node(1).life = 3.0f;
  Node(2).life = 3.0f;
  Node(3).life = 3.0f;
  MarkEvictOne(manager_);  // a tie goes to the lowest index; the free nodes never win
  EXPECT_EQ(uint32_t(Node(1).object), 0u);
  EXPECT_EQ(uint32_t(Mgr().live_count), 2u);
}

}  // namespace
}  // namespace tarn::render
