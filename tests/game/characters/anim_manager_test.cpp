// The animation manager through its registrations: a fresh manager and the standard tree it
// builds at start-up (indices, pre-order lists, child ranges), kind bytes, refused links, shared
// entries and slot reuse, filters and shared children, the list growth rule, the limits that
// scripts can reach (empty pools, full lists, graphs past 255 nodes or links, empty slots), the
// float blocks, and the reset and shutdown.
#include "game/characters/playback/anim_manager.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/heap.h"
#include "orvix/registration/module.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/heap_walker.h"

namespace tarn::characters {
namespace {

using bridge::GuestInvoke;

// Builds blend graphs through guest calls and checks the pools and the compiled entries they leave
// on the game heap. Nodes and links are records of two fixed pools. Acquiring a root under a tag
// filter walks the graph and compiles it into an entry held in a numbered slot, where nodes and
// links are known by their position in the entry's lists. Apart from the tests of bare lists and
// float arrays, a test must first call Startup or BareManager, because the accessors follow the
// global manager address.
class AnimManagerTest : public test::CollectorTest {
 protected:
  // GuestInvoke finds routines by guest address, so they are registered before any helper runs.
  void SetUp() override {
    CollectorTest::SetUp();
    tarnbrumo_RegisterFunctions(&function_table());
  }
  // Some tests never create a manager and one shuts it down itself, hence the check. The shutdown
  // frees heap blocks and so must come before the base class's teardown.
  void TearDown() override {
    if (*g_anim_manager != 0) AnimPlaybackShutdown();
    CollectorTest::TearDown();
  }

  void Startup() { GuestInvoke(TARN_GUEST_ADDRESS(AnimPlaybackStartup)); }
  // A manager without the standard tree.
  void BareManager() { *g_anim_manager = GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(AnimManagerCreate), 1024u, 1024u); }

  // Yields the index of the node taken from the pool, or kAnimNone when the pool is empty.
  uint16_t Node(int32_t kind, int32_t variant = 0) {
    return uint16_t(GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(AnimNodeCreate), kind, variant));
  }
  // The default tag passes every filter. Mind the order: the guest routine takes the link byte
  // before the tag, the reverse of this helper. A refused link comes back as kAnimNone.
  uint16_t Link(uint16_t child, uint16_t parent, uint16_t tag = kAnimAnyTag, uint8_t link_byte = 0) {
    return uint16_t(GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(AnimLinkCreate), child, parent, link_byte, tag));
  }
  // Each success adds a reference, and asking again for the same root and filter gives the slot
  // already in use. A graph too large to compile gives kAnimNone.
  uint16_t Acquire(uint16_t root, uint16_t filter = kAnimAnyTag) {
    return uint16_t(GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(AnimEntryAcquire), root, filter));
  }
  void ReleaseSlot(uint16_t slot) { GuestInvoke(TARN_GUEST_ADDRESS(AnimEntryReleaseSlot), slot); }
  // Gives the node's position within the entry, or kAnimNoPosition when the entry does not list
  // it.
  uint8_t Find(uint32_t entry, uint16_t node) {
    return uint8_t(GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(FindIdIndex16), entry, node));
  }

  // This and the accessors below read the globals anew on every call, so they follow a manager
  // that a reset has changed. With the global at 0 they must not be used.
  AnimManager& M() { return At<AnimManager>(*g_anim_manager); }
  AnimNodePool& Nodes() { return At<AnimNodePool>(M().node_pool); }
  AnimLinkPool& Links() { return At<AnimLinkPool>(M().link_pool); }
  AnimStandardTree& Tree() { return At<AnimStandardTree>(*g_anim_standard_tree); }
  AnimEntry& E(uint32_t entry) { return At<AnimEntry>(entry); }
  // The guest address of the slot's entry, 0 for an empty slot.
  uint32_t Slot(uint16_t slot) { return AnimEntryAtSlot(slot); }

  // The first n values of one of an entry's lists (its capacity when the count stays 0).
  std::vector<uint16_t> Values(uint32_t entry, size_t list_offset, uint32_t n) {
    std::vector<uint16_t> v;
    for (uint32_t i = 0; i < n; ++i) v.push_back(AnimU16ListAt(entry + uint32_t(list_offset), i));
    return v;
  }
  // The (link position, node position) pairs of the children of position p.
  std::vector<std::pair<uint16_t, uint16_t>> Children(uint32_t entry, uint8_t p) {
    // Both lists are indexed by node position and together give a half-open range into child_links
    // and child_nodes. In the standard tree position 1 has first 5 and count 5, so k runs from 5
    // to 9.
    const uint16_t first = AnimU16ListAt(entry + uint32_t(offsetof(AnimEntry, first_child)), p);
    const uint16_t count = AnimU16ListAt(entry + uint32_t(offsetof(AnimEntry, child_count)), p);
    std::vector<std::pair<uint16_t, uint16_t>> c;
    for (uint32_t k = first; k < uint32_t(first + count); ++k) {
      c.push_back({AnimU16ListAt(entry + uint32_t(offsetof(AnimEntry, child_links)), k),
                   AnimU16ListAt(entry + uint32_t(offsetof(AnimEntry, child_nodes)), k)});
    }
    return c;
  }

  // A game-heap list holding n values 0 .. n - 1 in storage of exactly capacity values.
  uint32_t FilledList(uint8_t capacity, uint8_t n) {
    // With n equal to capacity the storage is exactly full, so the next push has to grow it or be
    // refused.
    const uint32_t list = core::NewLockedZeroed(sizeof(AnimU16List));
    AnimU16ListInit(list, capacity);
    for (uint32_t i = 0; i < n; ++i) EXPECT_TRUE(AnimU16ListPushValue(list, uint16_t(i)));
    return list;
  }
};

// The free records form a chain in index order, each naming the one after it. The last names 1024,
// which is the capacity and no record, so it ends the chain.
TEST_F(AnimManagerTest, AFreshManagerHasFullPoolsAndNoEntries) {
  BareManager();
  ASSERT_NE(*g_anim_manager, 0u);
  for (const AnimPoolHeader* h : {&Nodes().header, &Links().header}) {
    EXPECT_EQ(h->capacity, 1024);
    EXPECT_EQ(h->free_count, 1024);
    EXPECT_EQ(h->first_free, 0);
  }
  EXPECT_EQ(Nodes().records[5].next_free, 6);
  EXPECT_EQ(Nodes().records[1023].next_free, 1024);
  EXPECT_EQ(Nodes().records[7].kind, 0) << "free records read as kind 0 until the first reset";
  EXPECT_EQ(M().entries.data, 0u);
  EXPECT_EQ(M().entries.count, 0);
}

TEST_F(AnimManagerTest, StartupBuildsTheStandardTreeInSlotZero) {
  Startup();
  // One root, five groups and 25 leaves make 31 nodes. Each node but the root hangs on one link,
  // which makes 30.
  EXPECT_EQ(Nodes().header.free_count, 1024 - 31);
  EXPECT_EQ(Links().header.free_count, 1024 - 30);
  EXPECT_EQ(Tree().root, 0);
  for (uint32_t g = 0; g < 5; ++g) {
    // A group takes six nodes in a row, itself and then its leaves. Group 2 is node 13 with leaves
    // 14 to 18; link 12 ties it to the root and links 13 to 17 tie its leaves to it.
    EXPECT_EQ(Tree().groups[g], 1 + 6 * g);
    EXPECT_EQ(Tree().group_links[g], 6 * g);
    for (uint32_t j = 0; j < 5; ++j) {
      EXPECT_EQ(Tree().leaves[5 * g + j], 2 + 6 * g + j);
      EXPECT_EQ(Tree().leaf_links[5 * g + j], 6 * g + 1 + j);
    }
  }
  // The high four bits are the kind and the low four the variant: the root is kind 4, a group kind
  // 3, both with variant 0.
  EXPECT_EQ(Nodes().records[0].kind, 0x40);
  EXPECT_EQ(Nodes().records[1].kind, 0x30);
  EXPECT_EQ(Links().records[3].link_byte, 0xFF);
  EXPECT_EQ(Links().records[3].tag, kAnimAnyTag);

  ASSERT_EQ(Tree().entry_slot, 0);
  const uint32_t e = Slot(0);
  ASSERT_NE(e, 0u);
  EXPECT_EQ(E(e).ref_count, 1);
  EXPECT_EQ(E(e).node_list.count, 31);
  EXPECT_EQ(E(e).link_list.count, 30);
  EXPECT_EQ(E(e).leaf_count, 25);
  EXPECT_EQ(E(e).motion_count, 0);
  EXPECT_EQ(E(e).first_child.count, 0) << "the per-position lists keep a count of 0";

  // Pre-order on a fresh pool is the index order; leaves sit at positions 2-6, 8-12, ...
  std::vector<uint16_t> order(31), leaves;
  // A new pool hands out 0, 1, 2 and so on, and the tree is created parent before children, so
  // index order and pre-order agree.
  for (uint16_t i = 0; i < 31; ++i) order[i] = i;
  for (uint16_t g = 0; g < 5; ++g) {
    for (uint16_t j = 0; j < 5; ++j) leaves.push_back(uint16_t(2 + 6 * g + j));
  }
  EXPECT_EQ(Values(e, offsetof(AnimEntry, node_list), 31), order);
  EXPECT_EQ(Values(e, offsetof(AnimEntry, leaf_list), 25), leaves);
  // Pairs are link position, then node position. In pre-order every node below the root is reached
  // by one link, so the link position is one less than the node's: link 6 leads to node 7, the
  // second group.
  EXPECT_EQ(Children(e, 0), (std::vector<std::pair<uint16_t, uint16_t>>{{0, 1}, {6, 7}, {12, 13}, {18, 19}, {24, 25}}));
  for (uint8_t g = 0; g < 5; ++g) {
    const uint8_t p = uint8_t(1 + 6 * g);
    // The root's five children fill places 0 to 4 of the child lists, and each group takes the
    // next five: group 0 starts at 5, group 4 at 25.
    EXPECT_EQ(AnimU16ListAt(e + uint32_t(offsetof(AnimEntry, first_child)), p), 5 + 5 * g);
    const auto c = Children(e, p);
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[0], (std::pair<uint16_t, uint16_t>{p, uint16_t(p + 1)})) << "link position, node position";
    EXPECT_TRUE(Children(e, uint8_t(p + 1)).empty()) << "clip nodes have no children";
  }
  // Node 30 is the last leaf and sits at position 30; node 31 was never taken and is not listed.
  EXPECT_EQ(Find(e, 30), 30);
  EXPECT_EQ(Find(e, 31), kAnimNoPosition);
}

// The variant is cut to four bits before it is judged: 0x13 counts as 3 and is dropped for kind 5,
// giving 0x50, while 0x1F becomes 15 and stays, giving 0x6F. Kind 4 alone among these cases keeps
// a 3.
TEST_F(AnimManagerTest, KindBytesKeepTheThirdVariantOnlyForCrossFades) {
  BareManager();
  const struct {
    int32_t kind, variant;
    uint8_t kind_byte;
  } cases[] = {{2, 3, 0x20}, {4, 3, 0x43}, {1, 2, 0x12}, {5, 0x13, 0x50}, {6, 0x1F, 0x6F}, {0, 0, 0x00}};
  for (const auto& c : cases) {
    const uint16_t n = Node(c.kind, c.variant);
    EXPECT_EQ(Nodes().records[n].kind, c.kind_byte) << c.kind << "," << c.variant;
  }
}

TEST_F(AnimManagerTest, LinksToNodesThatCannotParentAreRefusedWithoutTakingARecord) {
  Startup();  // after a reset every untaken node is invalid
  // Gives the free records their invalid kind, which the case of node 200 relies on; a newly
  // created manager still has kind 0 there.
  AnimManagerReset(*g_anim_manager, 0);
  const uint16_t blend = Node(kAnimBlendNode), clip = Node(kAnimClipNode), motion = Node(kAnimMotionNode);
  const uint16_t invalid = 200;  // reset wrote kind 15
  const uint16_t free_before = Links().header.free_count;
  // Every row has one unusable end. Clip and motion nodes may be children but not parents, and
  // 1024 is the first index past the pool.
  const struct {
    uint16_t child, parent;
    const char* name;
  } refused[] = {{blend, clip, "clip parent"},          {blend, motion, "motion parent"},
                 {blend, invalid, "invalid parent"},    {invalid, blend, "invalid child"},
                 {1024, blend, "child past the pool"},  {blend, kAnimNone, "no parent"}};
  for (const auto& r : refused) EXPECT_EQ(Link(r.child, r.parent), kAnimNone) << r.name;
  // The refusal has to come before a record is taken or the parent's child list changes; otherwise
  // every bad script call would use up a link.
  EXPECT_EQ(Links().header.free_count, free_before);
  EXPECT_EQ(Nodes().records[blend].child_links.count, 0);
  // The clip that was refused as a parent is accepted as a child.
  const uint16_t ok = Link(clip, blend, 7, 0x21);
  ASSERT_NE(ok, kAnimNone);
  EXPECT_EQ(Links().records[ok].child, clip);
  EXPECT_EQ(Links().records[ok].parent, blend);
  EXPECT_EQ(Links().records[ok].tag, 7);
  EXPECT_EQ(Links().records[ok].link_byte, 0x21);
  EXPECT_NE(AnimLinkGet(*g_anim_manager, ok), 0u);
  // The record after the new link is next in the free chain, and the reset left it without a
  // child.
  EXPECT_EQ(AnimLinkGet(*g_anim_manager, uint16_t(ok + 1)), 0u) << "a free link after a reset is invalid";
}

// The second acquire of the root raises the count to 2, so one release keeps the entry alive and
// the next empties the slot. With slots 1 and 3 empty, a new entry goes to 3.
TEST_F(AnimManagerTest, EntriesAreSharedAndTheLastEmptySlotIsReused) {
  Startup();
  const uint16_t s = Acquire(Tree().root);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(E(Slot(0)).ref_count, 2);
  ReleaseSlot(0);
  EXPECT_NE(Slot(0), 0u);
  EXPECT_EQ(E(Slot(0)).ref_count, 1);

  // Slots 1 to 4 hold the groups' entries; empty 1 and 3.
  for (uint32_t g = 0; g < 4; ++g) EXPECT_EQ(Acquire(Tree().groups[g]), 1 + g);
  ReleaseSlot(1);
  ReleaseSlot(3);
  EXPECT_EQ(Slot(1), 0u);
  EXPECT_EQ(Slot(3), 0u);
  ReleaseSlot(3);   // an empty slot: nothing happens
  ReleaseSlot(40);  // past the table
  EXPECT_EQ(Acquire(Tree().groups[4]), 3);
  EXPECT_EQ(E(Slot(3)).root, Tree().groups[4]);
  // Emptying a slot does not shorten the table: it stays at five, and the new entry went into a
  // hole instead of a sixth slot.
  EXPECT_EQ(M().entries.count, 5);
  ReleaseSlot(0);
  EXPECT_EQ(Slot(0), 0u);
  EXPECT_TRUE(test::CheckHeapInvariants());
}

// A link is followed when its tag equals the filter or when either of them is the wildcard. Filter
// 9 matches no tag and still reaches c through its wildcard link.
TEST_F(AnimManagerTest, FiltersFollowMatchingAndWildcardTags) {
  BareManager();
  const uint16_t root = Node(kAnimBlendNode);
  const uint16_t a = Node(kAnimClipNode), b = Node(kAnimClipNode), c = Node(kAnimMotionNode);
  Link(a, root, 5);
  Link(b, root, 6);
  Link(c, root, kAnimAnyTag);
  const struct {
    uint16_t filter;
    std::vector<uint16_t> nodes;
    uint16_t leaves, motions;
  } cases[] = {{5, {root, a, c}, 1, 1}, {6, {root, b, c}, 1, 1}, {kAnimAnyTag, {root, a, b, c}, 2, 1}, {9, {root, c}, 0, 1}};
  for (const auto& k : cases) {
    // The filter is part of an entry's identity, so the same root compiles to a separate entry for
    // each of the four.
    const uint32_t e = Slot(Acquire(root, k.filter));
    ASSERT_NE(e, 0u) << k.filter;
    EXPECT_EQ(Values(e, offsetof(AnimEntry, node_list), E(e).node_list.count), k.nodes) << k.filter;
    EXPECT_EQ(E(e).leaf_count, k.leaves) << k.filter;
    EXPECT_EQ(E(e).motion_count, k.motions) << k.filter;
    EXPECT_EQ(E(e).filter, k.filter);
  }
}

// The walk lists root, p, shared, q at positions 0 to 3. The second link to the clip adds a link
// but no node, so there are five links, four nodes and a single leaf.
TEST_F(AnimManagerTest, ANodeWithTwoParentsIsListedOnceAndChildOfBoth) {
  BareManager();
  const uint16_t root = Node(kAnimCrossFadeNode), p = Node(kAnimBlendNode), q = Node(kAnimBlendNode);
  const uint16_t shared = Node(kAnimClipNode);
  const uint16_t lp = Link(p, root), lq = Link(q, root), l1 = Link(shared, p), l2 = Link(shared, q);
  Link(root, q);  // a cycle back to the root: reported, not re-entered
  const uint32_t e = Slot(Acquire(root));
  ASSERT_NE(e, 0u);
  EXPECT_EQ(Values(e, offsetof(AnimEntry, node_list), E(e).node_list.count),
            (std::vector<uint16_t>{root, p, shared, q}));
  EXPECT_EQ(E(e).link_list.count, 5);
  // Only four values are compared because the index of the link back to the root was not kept; the
  // count above covers it.
  EXPECT_EQ(Values(e, offsetof(AnimEntry, link_list), 4), (std::vector<uint16_t>{lp, l1, lq, l2}));
  using Pairs = std::vector<std::pair<uint16_t, uint16_t>>;
  // q's children show both special cases: link 3 points back to the clip already listed at
  // position 2, and link 4 to the root at position 0.
  EXPECT_EQ(Children(e, 0), (Pairs{{0, 1}, {2, 3}}));
  EXPECT_EQ(Children(e, 1), (Pairs{{1, 2}}));
  EXPECT_EQ(Children(e, 3), (Pairs{{3, 2}, {4, 0}}));
  EXPECT_EQ(E(e).leaf_count, 1);
}

// Doubling holds as long as the result fits the 8-bit capacity: 64 becomes 128, but 128 cannot
// become 256 and gets 255. From 131 the list grows to 192, so past 128 the rule is not simply a
// cap at 255.
TEST_F(AnimManagerTest, ListsGrowByTheDoublingRule) {
  const struct {
    uint8_t capacity, count, grown;
  } cases[] = {{0, 0, 1}, {1, 1, 2}, {3, 3, 6}, {64, 64, 128}, {128, 128, 255}, {131, 131, 192}, {254, 254, 255}};
  for (const auto& c : cases) {
    const uint32_t list = FilledList(c.capacity, c.count);
    // The push takes the address of its value, so the value has to lie in guest memory.
    const uint32_t value = core::NewLockedZeroed(2);
    At<be<uint16_t>>(value) = 0xBEEF;
    GuestInvoke(TARN_GUEST_ADDRESS(AnimU16ListPush), list, value);
    const AnimU16List& l = At<AnimU16List>(list);
    EXPECT_EQ(l.capacity, c.grown) << int(c.capacity);
    EXPECT_EQ(l.count, c.count + 1);
    EXPECT_EQ(AnimU16ListAt(list, c.count), 0xBEEF);
    if (c.count > 0) {
      EXPECT_EQ(AnimU16ListAt(list, c.count - 1), c.count - 1) << "values survive the growth";
    }
    // Freeing gives back the storage only. The header remains readable and must show no data and
    // no capacity.
    GuestInvoke(TARN_GUEST_ADDRESS(AnimU16ListFree), list);
    EXPECT_EQ(l.data, 0u);
    EXPECT_EQ(l.capacity, 0);
  }
  EXPECT_TRUE(test::CheckHeapInvariants());
}

TEST_F(AnimManagerTest, LimitsThatScriptsCanReachAreRefused) {
  // A full list takes no 256th value (its 8-bit count would wrap to 0).
  const uint32_t full = FilledList(255, 255);
  EXPECT_FALSE(AnimU16ListPushValue(full, 1));
  EXPECT_EQ(At<AnimU16List>(full).count, 255);

  BareManager();
  // A node with 255 children takes no more links.
  const uint16_t fan = Node(kAnimBlendNode), leaf = Node(kAnimClipNode);
  // The same child is linked 255 times; repeated links are allowed and each takes its own record.
  for (uint32_t i = 0; i < 255; ++i) ASSERT_NE(Link(leaf, fan), kAnimNone);
  const uint16_t links_free = Links().header.free_count;
  EXPECT_EQ(Link(leaf, fan), kAnimNone);
  EXPECT_EQ(Links().header.free_count, links_free);
  // 2 nodes and 255 links still compile ...
  EXPECT_NE(Acquire(fan), kAnimNone);
  // ... but one more link below the root passes the 8-bit link capacity.
  const uint16_t root = Node(kAnimBlendNode);
  // The new link above the 255 already below fan makes 256, one more than an entry can count,
  // although the graph has only three nodes.
  Link(fan, root);
  EXPECT_EQ(Acquire(root), kAnimNone);

  // A chain of 255 nodes compiles; one of 256 is met by no walk whole and builds no entry.
  uint16_t top = Node(kAnimClipNode);
  // Built from the bottom up: the first clip and 254 blends, each the parent of the one before. A
  // single child per node keeps the link limit out of play.
  for (uint32_t i = 1; i < 255; ++i) {
    const uint16_t up = Node(kAnimBlendNode);
    Link(top, up);
    top = up;
  }
  EXPECT_NE(Acquire(top), kAnimNone);
  // Acquiring again returns the same slot. 255 is the largest value the list's 8-bit count can
  // hold.
  EXPECT_EQ(E(Slot(Acquire(top))).node_list.count, 255);
  const uint16_t over = Node(kAnimBlendNode);
  Link(top, over);
  uint32_t entered = 0;
  // The callback counts the nodes entered. The walk enters 255 of the 256 and then reports
  // failure, which is why the acquire below builds nothing.
  EXPECT_FALSE(AnimGraphWalk(*g_anim_manager, over, kAnimAnyTag,
                             [](uint16_t, void* u) { ++*static_cast<uint32_t*>(u); }, nullptr, nullptr, nullptr, &entered));
  EXPECT_EQ(entered, 255u);
  EXPECT_EQ(Acquire(over), kAnimNone);

  // An empty pool hands out nothing: no index 1024, no wrapped free count.
  while (Nodes().header.free_count > 0) ASSERT_NE(Node(kAnimBlendNode), kAnimNone);
  EXPECT_EQ(Node(kAnimBlendNode), kAnimNone);
  EXPECT_EQ(Nodes().header.free_count, 0);
  // The last 400 nodes taken are blends: spread the links over them as parents.
  for (uint32_t n = 0; Links().header.free_count > 0; ++n) {
    // 511 links are in use by now, so 513 remain for 400 parents. That is at most two each, far
    // from the limit of 255 children, and only the empty pool can end the loop.
    ASSERT_NE(Link(1023, uint16_t(600 + n % 400)), kAnimNone) << Links().header.free_count;
  }
  // Node 700 still has room for children, so the refusal is the pool's alone.
  EXPECT_EQ(Link(1023, 700), kAnimNone);
  EXPECT_EQ(Links().header.free_count, 0);
  EXPECT_TRUE(test::CheckHeapInvariants());
}

TEST_F(AnimManagerTest, FloatFillWritesWholeGroupsOfFourUnlessClearing) {
  const uint32_t array = core::NewLockedZeroed(16 + 4 * 320);
  // The counted array must start on a 16-byte boundary. The surplus in the allocation leaves room
  // for moving up by as much as 15 bytes.
  const uint32_t counted = (array + 15) & ~15u;
  // 303 is 75 groups of four and three more, so a fill writes 76 groups, 304 floats.
  At<be<uint32_t>>(counted) = 303;
  const uint32_t floats = CountedFloatData(counted);
  ASSERT_EQ(floats, counted + 16);
  // A marker just past the last group; it shows that rounding up goes no further than one group.
  At<be<float>>(floats + 4 * 304) = 9.0f;
  GuestInvoke(TARN_GUEST_ADDRESS(FloatArrayFill), counted, 2.5f);
  EXPECT_EQ(float(At<be<float>>(floats + 4 * 303)), 2.5f) << "the 304th float";
  EXPECT_EQ(float(At<be<float>>(floats + 4 * 304)), 9.0f);
  // Clearing with kAnimK0 honours the exact count: float 302 becomes 0, while float 303 keeps the
  // 2.5 that the earlier fill rounded into.
  GuestInvoke(TARN_GUEST_ADDRESS(FloatArrayFill), counted, kAnimK0);
  EXPECT_EQ(float(At<be<float>>(floats + 4 * 302)), 0.0f);
  EXPECT_EQ(float(At<be<float>>(floats + 4 * 303)), 2.5f) << "clearing stops at the count";
  // A count that reaches past the address space writes nothing.
  At<be<uint32_t>>(counted) = 0xFFFFFFF0u;
  GuestInvoke(TARN_GUEST_ADDRESS(FloatArrayFill), counted, 3.0f);
  // Still 0 from the clearing; a fill that had begun before checking the count would have left 3.0
  // here.
  EXPECT_EQ(float(At<be<float>>(floats)), 0.0f);
}

TEST_F(AnimManagerTest, StartupLaysOutTheFloatBlocks) {
  Startup();
  const uint32_t array = *g_anim_float_blocks;
  ASSERT_NE(array, 0u);
  // The byte holds the last index, not the number of blocks: 254 stands for blocks 0 to 254, which
  // makes 255.
  EXPECT_EQ(At<uint8_t>(array), 254);
  for (const uint32_t block : {AnimFloatBlockAt(array, 0), AnimFloatBlockAt(array, 254), AnimScratchFloatBlock()}) {
    ASSERT_EQ(block % 16, 0u);
    const AnimFloatBlock& b = At<AnimFloatBlock>(block);
    const uint32_t floats = block + uint32_t(offsetof(AnimFloatBlock, floats));
    EXPECT_EQ(CountedFloatData(block + uint32_t(offsetof(AnimFloatBlock, float_count))), floats);
    // Places in the float array. Refs 1 to 5 start the five sections and each begins where the one
    // before ends: 3 + 12 = 15, 15 + 128 = 143, 143 + 64 = 207, 207 + 64 = 271. Refs 0, 6 and 7
    // name the single floats 0, 1 and 2.
    const uint32_t refs[] = {0, 3, 15, 143, 207, 271, 1, 2};
    for (uint32_t r = 0; r < 8; ++r) EXPECT_EQ(b.refs[r], floats + 4 * refs[r]) << r;
    const uint32_t counts[] = {12, 128, 64, 64, 32};
    for (uint32_t c = 0; c < 5; ++c) EXPECT_EQ(b.counts[c], counts[c]);
    // Three single floats and sections of 12, 128, 64, 64 and 32 add up to 303.
    EXPECT_EQ(b.float_count, 303u);
    EXPECT_EQ(float(b.floats[0]), kAnimK1);
    // Index 303 lies one past the count and is set because the fill works in whole groups of four.
    EXPECT_EQ(float(b.floats[303]), kAnimK1);
  }
  // The end of the last block must stay inside the array's allocation; the heap check below would
  // show damage from a block written beyond it.
  EXPECT_LE(AnimFloatBlockAt(array, 254) + sizeof(AnimFloatBlock), array + kAnimFloatArrayBytes);
  // A corrupt header lays out no block past the 255th.
  At<uint8_t>(array) = 0xFF;
  GuestInvoke(TARN_GUEST_ADDRESS(AnimFloatBlocksInit), array);
  EXPECT_TRUE(test::CheckHeapInvariants());
}

TEST_F(AnimManagerTest, ResetRebuildsTheStandardTreeOnEmptiedPools) {
  Startup();
  // Leaves extra nodes, a link, a second entry and a second reference to the standard one, all of
  // which the reset has to drop.
  const uint16_t extra = Node(kAnimBlendNode);
  Link(Node(kAnimClipNode), extra);
  Acquire(extra);
  Acquire(Tree().root);
  GuestInvoke(TARN_GUEST_ADDRESS(AnimPlaybackWorldReset));
  EXPECT_EQ(Nodes().header.free_count, 1024 - 31);
  EXPECT_EQ(Links().header.free_count, 1024 - 30);
  // Record 40 was never taken before the reset, so it shows that the reset marks unused records
  // too.
  EXPECT_EQ(Nodes().records[40].kind, kAnimInvalidKindByte);
  EXPECT_EQ(Links().records[40].child, kAnimNone);
  EXPECT_EQ(Tree().entry_slot, 0);
  EXPECT_EQ(M().entries.count, 1);
  // The extra reference taken above is gone as well, so whoever held a slot across a reset must
  // acquire it again.
  EXPECT_EQ(E(Slot(0)).ref_count, 1);
  EXPECT_EQ(Tree().leaves[24], 2 + 6 * 4 + 4);

  // Without a manager the tree names nothing.
  const uint32_t tree = core::NewLockedZeroed(sizeof(AnimStandardTree));
  // The address is put back straight after the build; without it the accessors would have no
  // manager to read and TearDown would skip the shutdown.
  const uint32_t manager = *g_anim_manager;
  *g_anim_manager = 0;
  GuestInvoke(TARN_GUEST_ADDRESS(AnimStandardTreeBuild), tree);
  *g_anim_manager = manager;
  // Slot and index 0 are valid, so a tree that was not built must hold kAnimNone throughout; the
  // zeroed memory would name real records.
  EXPECT_EQ(At<AnimStandardTree>(tree).entry_slot, kAnimNone);
  EXPECT_EQ(At<AnimStandardTree>(tree).root, kAnimNone);
  EXPECT_EQ(At<AnimStandardTree>(tree).leaf_links[24], kAnimNone);
}

TEST_F(AnimManagerTest, ShutdownGivesBackEverything) {
  core::HeapSummaryRecord before{};
  // Allocated before the first measurement, so the record itself counts in both and cancels out.
  const uint32_t summary = core::NewLockedZeroed(sizeof(core::HeapSummaryRecord));
  core::HeapSummary(summary);
  // Copied to the host because the second summary overwrites the same guest record.
  before = At<core::HeapSummaryRecord>(summary);
  Startup();
  // An entry still referenced at shutdown: the memory has to come back even though nobody released
  // the slot.
  Acquire(Tree().groups[2]);
  GuestInvoke(TARN_GUEST_ADDRESS(AnimPlaybackShutdown));
  EXPECT_EQ(*g_anim_manager, 0u);
  EXPECT_EQ(*g_anim_standard_tree, 0u);
  EXPECT_EQ(*g_anim_float_blocks, 0u);
  core::HeapSummary(summary);
  // Equal used bytes mean that pools, entries, lists, tree and float blocks were all returned.
  EXPECT_EQ(At<core::HeapSummaryRecord>(summary).used_bytes, before.used_bytes);
  EXPECT_TRUE(test::CheckHeapInvariants());
}

}  // namespace
}  // namespace tarn::characters
