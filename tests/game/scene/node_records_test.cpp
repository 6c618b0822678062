// Scene nodes reaching their entries through plain pointers or arena handles, and node lists
// answering whether all their nodes are drawable.
#include "game/scene/node_records.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/core/heap.h"
#include "game/render/render_frame_arena.h"
#include "game/objects/game_object.h"
#include "game/objects/object_alloc.h"
#include "game/render/scene_record.h"
#include "game/scene/meshgroups/mesh_group.h"
#include "game/objects/object_snapshot.h"
#include "tests/support/frame_arena_fixture.h"
#include "tests/support/heap_fixture.h"

namespace tarn::scene {
namespace {

using objects::GameObject;
using objects::kNoArenaHandle;
using render::RenderObject;

// Checks how a node's entry is found, either as the plain render pointer or as an arena handle,
// and how lists of nodes use that lookup to answer drawability and to clear marks. A handle is a
// generation in the high bits joined with an offset into the arena page. The first fixture
// installs a hand-made arena with this generation and builds nodes and groups around it. The
// second one writes a real snapshot and resolves the handle it returns.
constexpr uint32_t kGeneration = 0x00300000;

// A node: the render object of its GameObject and its arena handle.
struct NodeSpec {
  // Zero here stands for a node without a plain entry.
  uint32_t object;
  uint32_t handle;
};

class NodeRecordsTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so without this test
    // the allocations below would run on a fixture that did not come up.
    if (HasFatalFailure()) return;
    page_ = Zeroed(0x1000);
    arena_ = Zeroed(sizeof(render::RenderFrameArena));
    At<render::RenderFrameArena>(arena_).page = page_;
    At<render::RenderFrameArena>(arena_).generation = kGeneration;
    *render::g_render_frame_arena = arena_;
  }
  // The arena pointer and the frame stamp are globals that outlive the fixture. They are reset so
  // that a later test neither resolves through this arena nor matches this stamp.
  void TearDown() override {
    *render::g_render_frame_arena = 0u;
    *g_frame_stamp = 0u;
    GameHeapTest::TearDown();
  }
  uint32_t Zeroed(uint32_t size) {
    const uint32_t block = core::NewLocked(size);
    EXPECT_NE(block, 0u);
    std::memset(&At<uint8_t>(block), 0, size);
    return block;
  }
  uint32_t Node(uint32_t object, uint32_t handle) {
    const uint32_t node = Zeroed(sizeof(GameObject));
    At<GameObject>(node).render = object;
    At<GameObject>(node).arena_handle = handle;
    return node;
  }
  // A group whose members are GameObjects standing for the given nodes.
  uint32_t List(std::initializer_list<NodeSpec> members) {
    const uint32_t group = Zeroed(sizeof(MeshGroup));
    // An empty group keeps a null data address with count 0 instead of asking the heap for zero
    // bytes.
    const uint32_t data = members.size() != 0 ? Zeroed(uint32_t(members.size() * sizeof(uint32_t))) : 0;
    uint32_t i = 0;
    for (const NodeSpec& m : members) At<orvix::be<uint32_t>>(data + 4 * i++) = Node(m.object, m.handle);
    At<MeshGroup>(group).members = {data, uint16_t(members.size()), uint16_t(members.size())};
    // TearDown resets the stamp to 0, so a zero value here would match it and the list would
    // answer from its cached bit without looking at its nodes.
    At<MeshGroup>(group).value = 1u;  // not the frame's stamp
    return group;
  }
  uint32_t page_ = 0, arena_ = 0;
};

TEST_F(NodeRecordsTest, HandlesResolveToTheirPooledEntryAndAStaleOneToNothing) {
  struct Case {
    const char* name;
    uint32_t handle;
    uint32_t pooled;
    uint32_t expected;  // offset from the page plus the entry's offset, or 0
    // Defaults to false, so just the two rows about a missing arena have to name it.
    bool no_arena = false;
  };
  const uint32_t object = Zeroed(sizeof(RenderObject));
  const Case cases[] = {
      {"the plain pointer", kGeneration | 0x40, 0, object},
      {"offset 0 of the current generation", kGeneration, 1, page_ + kPooledObjectOffset},
      {"an offset", kGeneration | 0x200, 1, page_ + 0x200 + kPooledObjectOffset},
      {"no handle", kNoArenaHandle, 1, 0},
      {"a stale generation", 0x00200000 | 0x40, 1, 0},
      {"no handle without an arena", kNoArenaHandle, 1, 0, true},
      {"no arena", kGeneration, 1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *render::g_render_frame_arena = c.no_arena ? 0u : arena_;
    // Handle 0x00300200 matches the generation and leaves offset 0x200, so the entry is page +
    // 0x200 + kPooledObjectOffset. Handle 0x00200040 differs in the generation and gives 0. With
    // pooled 0 the handle is ignored and the plain pointer comes back.
    EXPECT_EQ(ResolveNodeRecord(Node(object, c.handle), c.pooled), c.expected);
  }
  EXPECT_EQ(ResolveNodeRecord(0, 0), 0u) << "a null member";
  EXPECT_EQ(ResolveNodeRecord(0, 1), 0u);
}

TEST_F(NodeRecordsTest, AListIsDrawableWhenEveryNodeResolvesToADrawableEntry) {
  const uint32_t a = Zeroed(sizeof(RenderObject)), b = Zeroed(sizeof(RenderObject));
  At<RenderObject>(b).flags = kEntryNotDrawable;
  EXPECT_EQ(NodeListAllDrawable(List({}), 0), 1u) << "empty";
  EXPECT_EQ(NodeListAllDrawable(List({{a, 0}, {a, 0}}), 0), 1u);
  EXPECT_EQ(NodeListAllDrawable(List({{a, 0}, {b, 0}}), 0), 0u) << "one entry is not drawable";
  EXPECT_EQ(NodeListAllDrawable(List({{a, 0}, {0, 0}}), 0), 0u) << "a node without an entry";
  // The first handle resolves into the zeroed page, whose clear flags count as drawable, so the 0
  // can come from the stale second handle alone.
  EXPECT_EQ(NodeListAllDrawable(List({{a, kGeneration}, {a, 0x00100000}}), 1), 0u) << "a stale handle";
  EXPECT_EQ(NodeListAllDrawable(List({{a, kNoArenaHandle}}), 1), 0u);

  // With the frame's stamp only the cached bit answers.
  const uint32_t cached = List({{0, 0}});
  *g_frame_stamp = 9u;
  // Value and stamp now agree at 9, which switches the list to its cached answer: kStale gives 0,
  // its absence gives 1, and the nodes are not consulted.
  At<MeshGroup>(cached).value = 9u;
  EXPECT_EQ(NodeListAllDrawable(cached, 0), 1u) << "the cached answer though a node has no entry";
  At<MeshGroup>(cached).flags = MeshGroupFlags::kStale | MeshGroupFlags::kIndexedObjects;
  EXPECT_EQ(NodeListAllDrawable(cached, 0), 0u);
  At<MeshGroup>(cached).flags = MeshGroupFlags::kIndexedObjects;
  EXPECT_EQ(NodeListAllDrawable(cached, 0), 1u) << "the merge's bit is not the cached answer";
}

TEST_F(NodeRecordsTest, ClearingTheMarksSkipsNodesWithoutAnEntry) {
  const uint32_t a = Zeroed(sizeof(RenderObject));
  At<RenderObject>(a).flags2 = 0xFFFF;
  const uint32_t pooled_entry = page_ + 0x100 + kPooledObjectOffset;
  At<RenderObject>(pooled_entry).flags2 = render::CasterMarks::kGroupMember;
  // The first node has both a plain entry and a live handle, the second has neither, and the third
  // has a plain entry but a stale handle. Each mode therefore meets at least one node it must step
  // over.
  const uint32_t list = List({{a, kGeneration | 0x100}, {0, kNoArenaHandle}, {a, 0x00100000}});
  NodeListClearMark(list, 0);
  // Starting from 0xFFFF shows that one bit goes and the other fifteen stay.
  EXPECT_EQ(At<RenderObject>(a).flags2, 0xFFFF & ~render::CasterMarks::kGroupMember);
  NodeListClearMark(list, 1);
  EXPECT_EQ(At<RenderObject>(pooled_entry).flags2, 0) << "the pooled entry's mark";
}

// A pooled node's entry is the render object's copy that the node's snapshot packet carries: its
// transform names the packet's matrix, which holds the node's own.
class PooledNodeRecordTest : public tarn::test::FrameArenaTest {};

TEST_F(PooledNodeRecordTest, APooledEntryIsTheSnapshotsCopyOfTheRenderObject) {
  using Bits = objects::ObjectTypeBits;
  const uint32_t node = NewZeroed(sizeof(GameObject));
  GameObject& n = Object(node);
  n.type = Bits::kPlaced | Bits::kFullTransform | Bits::kRenderObject;
  n.transform = NewZeroed(sizeof(math::Matrix44));
  // The cells run from 1 to 16, all different, so a swapped or shifted element would show in the
  // byte comparison below.
  for (uint32_t i = 0; i < 16; ++i) Matrix(node).m[i / 4][i % 4] = float(i + 1);
  n.render = NewZeroed(sizeof(RenderObject));
  At<RenderObject>(n.render).held_byte = 0x5A;
  // The matrix and the marker byte are set before this call because the packet holds copies of
  // them. A refused write returns kNoArenaHandle, which is ruled out before the handle is
  // resolved.
  n.arena_handle = objects::ObjectSnapshotWrite(arena_, node);
  ASSERT_NE(uint32_t(n.arena_handle), objects::kNoArenaHandle);

  const uint32_t entry = ResolveNodeRecord(node, 1);
  ASSERT_NE(entry, 0u);
  const RenderObject& copy = At<RenderObject>(entry);
  EXPECT_EQ(copy.held_byte, 0x5A);
  ASSERT_NE(uint32_t(copy.transform), 0u);
  EXPECT_EQ(std::memcmp(&At<math::Matrix44>(copy.transform), &Matrix(node), sizeof(math::Matrix44)), 0);
}

}  // namespace
}  // namespace tarn::scene
