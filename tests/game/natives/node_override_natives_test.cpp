// The chain queries, the node overrides and the node-list natives of the current object, through
// the VM's native call: the entry the first running clip has reached, the override flags and the
// reference pose each take, what a later install takes from it, the four reference slots, and
// lists whose arrays lie outside memory.
#include "game/natives/node_override_natives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bridge/guest_function.h"
#include "game/characters/playback/node_links.h"
#include "game/characters/playback/node_orient.h"
#include "game/characters/playback/node_orient_callbacks.h"
#include "game/math/matrix_axes.h"
#include "game/math/matrix_point.h"
#include "game/math/matrix_product.h"
#include "game/natives/anim_playback_natives.h"
#include "game/natives/node_orient_natives.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"
#include "tests/game/natives/anim_native_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::natives {
namespace {

using characters::AnimRecord;
using math::Mat4f;
using math::Matrix44;

// Stands up a five-node character and checks the natives that report on its running chain, pin
// parts of a node's pose, or solve a list of nodes. Poses are kept as transposed skinning
// matrices; SetPose and Pose convert to and from them, so the tests can speak in plain poses.
// Overrides land in the animation record returned by Holder(): a flag byte for a node names its
// slot, and the slot points to a reference matrix, which Flags and Reference decode. The
// orientation set is reached through the global g_node_orient_set, so SetUp has to install it
// before a native runs and TearDown clears it.
constexpr uint8_t kNodes = 5;
// 0 root, 1 under 0, 2 under 1, 3 under 0, 4 under 3.
constexpr uint8_t kParents[kNodes] = {0xFF, 0, 1, 0, 3};
constexpr uint8_t kOrientableKind = 8;

Mat4f Translation(float x, float y, float z) {
  Mat4f m = math::kIdentity;
  m[3] = {x, y, z, 1};
  return m;
}
// A quarter turn about z, each row scaled by s, then a move.
Mat4f TurnAt(float x, float y, float z, float s = 1) {
  // Points are rows multiplied from the left. TurnAt(1, 2, 3, 2) takes (1, 0, 0) to (0, 2, 0) and
  // then, with the move, to (1, 4, 3).
  Mat4f m = Translation(x, y, z);
  m[0] = {0, s, 0, 0};
  m[1] = {-s, 0, 0, 0};
  m[2] = {0, 0, s, 0};
  return m;
}
// Applies a first and then b. It goes through Matrix44 so that expected values come from the same
// multiply as SetPose and Pose use.
Mat4f Product(const Mat4f& a, const Mat4f& b) {
  Matrix44 x, y, out;
  math::Store(x, a);
  math::Store(y, b);
  math::Matrix44Multiply(&out, &x, &y);
  return math::Load(out);
}
// Uses the game's own inverse, so the expected parent-space value stays comparable even though
// node 1's pose carries a scale of 2.
Mat4f RigidInverse(const Mat4f& a) {
  Matrix44 x, out;
  math::Store(x, a);
  math::Matrix44InverseRigid(&out, &x);
  return math::Load(out);
}
void ExpectNear(const Mat4f& a, const Mat4f& b, const char* what) {
  // Compares the three axis rows and the move, but not the fourth column. The tolerance covers
  // rounding from the multiplies and inverses on both sides.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(a[i][j], b[i][j], 1e-5f) << what << " [" << i << "][" << j << "]";
}

// The current object as a character of five nodes that rest at (i, 0, 0) and stand at distinct
// poses now, with the orientation set in place.
class NodeOverrideNativesTest : public test::AnimNativeTest {
 protected:
  void SetUp() override {
    AnimNativeTest::SetUp();
    // A fatal failure in the base SetUp ends only that function, so it has to be checked before
    // its objects are used here.
    if (HasFatalFailure()) return;
    set_ = characters::NodeOrientSetCreate();
    ASSERT_NE(set_, 0u);
    *characters::g_node_orient_set = set_;
    table_ = NewZeroed(render::kNodeTableHeaderSize + kNodes * uint32_t(sizeof(render::NodeRecord)));
    At<render::NodeTable>(table_).node_count = kNodes;
    for (uint8_t i = 0; i < kNodes; ++i) {
      render::NodeRecord& n = At<render::NodeRecord>(render::NodeRecordAddress(table_, i));
      n.node_bytes[render::kNodeParentByte] = kParents[i];
      n.node_bytes[1] = kOrientableKind;
      math::Store(n.bind_matrix, Translation(float(i), 0, 0));
      // The exact inverse of the bind matrix above. Pose and SetPose each apply one of the two, so
      // they cancel and Pose returns what SetPose was given.
      math::Store(n.inverse_bind, Translation(-float(i), 0, 0));
    }
    const uint32_t mesh_set = NewZeroed(render::kMeshSetHeaderSize);
    At<render::MeshSet>(mesh_set).node_table = table_;
    const uint32_t pose = NewZeroed(sizeof(render::PoseRecord));
    skinning_ = NewZeroed(kNodes * 64);
    At<render::PoseRecord>(pose).node_matrices = skinning_;
    const uint32_t render = NewZeroed(sizeof(render::RenderObject));
    At<render::RenderObject>(render).mesh_set = mesh_set;
    At<render::RenderObject>(render).pose = pose;
    objects::GameObject& o = Object(current_);
    o.render = render;
    o.type = o.type | objects::ObjectTypeBits::kRenderObject;
    // Needs the inverse bind matrices and skinning_, so it runs last. Node 2, for example, stands
    // at (2, 3, 4) with scale 3; no two nodes share a pose, so reading the wrong node shows.
    for (uint8_t i = 0; i < kNodes; ++i) SetPose(i, TurnAt(float(i), float(i + 1), float(2 * i), 1.0f + float(i)));
  }
  void TearDown() override {
    // The set is freed and the global cleared before the base fixture goes down, so the next test
    // cannot pick up this test's address.
    characters::NodeOrientSetFree(set_);
    *characters::g_node_orient_set = 0;
    AnimNativeTest::TearDown();
  }

  const render::NodeRecord& Node(uint8_t i) { return At<render::NodeRecord>(render::NodeRecordAddress(table_, i)); }
  Matrix44& Skin(uint8_t i) { return At<Matrix44>(skinning_ + 64u * i); }
  // Stores the transpose of inverse_bind times pose. For node 3 and a move of (-4, -5, -6), the
  // bind move of (3, 0, 0) is taken off first, which leaves (-7, -5, -6) in the last column.
  void SetPose(uint8_t i, const Mat4f& pose) {
    Matrix44 p;
    math::Store(p, pose);
    math::Matrix44Multiply(&Skin(i), &Node(i).inverse_bind, &p);
    math::Matrix44Transpose(&Skin(i), &Skin(i));
  }
  // Undoes SetPose: transposes back, then puts the bind matrix in front. Both it and SetPose pass
  // one matrix as input and output, so they rely on the math routines allowing that.
  Mat4f Pose(uint8_t i) {
    Matrix44 m;
    math::Matrix44Transpose(&m, &Skin(i));
    math::Matrix44Multiply(&m, &Node(i).bind_matrix, &m);
    return math::Load(m);
  }

  // Takes whole words, not bytes, so that tests can pass values such as 0x100 whose low byte is 0.
  void Override(uint32_t node, uint32_t position, uint32_t scale, uint32_t rotation, uint32_t kind) {
    Call(TARN_GUEST_ADDRESS(NativeSetNodeOverride), {node, position, scale, rotation, kind});
  }
  // The node's flag byte, 7 without an override block.
  uint8_t Flags(uint8_t node) {
    // A node without an override reads the same inside an existing block, so tests can compare
    // with kNodeLinkAxes in both situations.
    return Holder().override_flags != 0 ? At<uint8_t>(Holder().override_flags + node) : characters::kNodeLinkAxes;
  }
  uint32_t Reference(uint8_t node) {
    // The slot number shares the flag byte with the axis bits; slot 2 means the word at
    // override_targets + 8. Call this only for a node that has an override, since there may be no
    // block to read otherwise.
    const uint32_t slot = (Flags(node) >> characters::kNodeLinkSlotShift) & characters::kNodeLinkSlotMask;
    return At<orvix::be<uint32_t>>(Holder().override_targets + 4 * slot);
  }
  // A slot counts as taken when its word, the address of a reference matrix, is not zero.
  uint32_t SlotsInUse() {
    if (Holder().override_targets == 0) return 0;
    uint32_t n = 0;
    for (uint32_t s = 0; s < characters::kNodeLinkSlots; ++s) {
      n += At<orvix::be<uint32_t>>(Holder().override_targets + 4 * s) != 0 ? 1 : 0;
    }
    return n;
  }
  characters::NodeOrientSet& Set() { return At<characters::NodeOrientSet>(set_); }

  uint32_t set_ = 0, table_ = 0, skinning_ = 0;
};

TEST_F(NodeOverrideNativesTest, ChainQueriesReadTheEntryTheFirstRunningClipHasReached) {
  // Nothing runs at the end of the position: 255, 0 and kAnimK0, the selection cleared.
  const uint32_t clip = Clip(40, {{10, 30}, {10, 200}});
  // Sets the second entry apart from the first, whose repeat is expected to be 1.
  At<characters::AnimChainEntry>(characters::AnimChainEntryAt(clip, 1)).repeat = 3;
  Holder().bank = Bank(100, {clip});
  Call(TARN_GUEST_ADDRESS(NativeAnimPlayChain), {100u, 0.0f});
  Call(TARN_GUEST_ADDRESS(NativeAnimSetPosition), {1.0f});
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetAnimChainEntryIndex), {}), 255u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetAnimChainEntryRepeat), {}), 0u);
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeGetAnimChainEntryParam)), 0.0f);
  // The queries have to leave the selection empty both when they find a clip and when they do not.
  EXPECT_TRUE(SelectionEmpty());

  struct Case {
    float phase;
    uint32_t index, repeat;
    float param;
  };
  // One phase falls in each entry, and the expected params are the second numbers given to Clip,
  // 30 and 200.
  const Case cases[] = {{0.1f, 0, 1, 30.0f}, {0.75f, 1, 3, 200.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    // Starts the chain anew at the given phase, so the position at the end set above no longer
    // counts.
    Call(TARN_GUEST_ADDRESS(NativeAnimPlayChain), {100u, c.phase});
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetAnimChainEntryIndex), {}), c.index);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetAnimChainEntryRepeat), {}), c.repeat);
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeGetAnimChainEntryParam)), c.param);
    EXPECT_TRUE(SelectionEmpty());
  }

  // A clip that left the bank, then an object without an animation record, then none at all.
  Holder().bank = Bank(300, {clip});
  // The chain was started from bank 100 and the holder now has bank 300, so the clip can no longer
  // be looked up.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetAnimChainEntryIndex), {}), 255u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetAnimChainEntryRepeat), {}), 0u);
  for (const uint32_t object : {NewObject(objects::ObjectTypeBits::kPlaced), 0u}) {
    SetCurrent(object);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetAnimChainEntryIndex), {}), 255u);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetAnimChainEntryRepeat), {}), 0u);
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeGetAnimChainEntryParam)), 0.0f);
  }
}

TEST_F(NodeOverrideNativesTest, TheTakeFlagsGiveTheFlagBitsAndTheReferenceIsTheCurrentPose) {
  // The bits start at 7 and each flag clears one: position bit 0, scale bit 1, rotation bit 2.
  // Position with rotation gives 7 - 1 - 4 = 2. In the last case the low bytes are 0, 1 and 0, so
  // only scale counts and the result is 5.
  struct Case {
    uint32_t position, scale, rotation;
    uint8_t bits;
  };
  // A flag counts by its low byte only.
  const Case cases[] = {{1, 0, 0, 6}, {0, 1, 0, 5}, {1, 1, 0, 4}, {0, 0, 1, 3},
                        {1, 0, 1, 2}, {0, 1, 1, 1}, {1, 1, 1, 0}, {0x100, 0x201, 0, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.bits));
    // 0x100 has a low byte of 0 and must act like kind 0; all three kinds store the pose as it
    // stands.
    for (const uint32_t kind : {0u, 1u, 0x100u}) {
      Override(2, c.position, c.scale, c.rotation, kind);
      // Must hold before Reference is used, because the slot number is read from the same byte.
      ASSERT_EQ(Flags(2) & characters::kNodeLinkAxes, c.bits);
      ExpectNear(math::Load(At<Matrix44>(Reference(2))), Pose(2), "the node's current pose");
    }
  }
  // 24 overrides of node 2 have run by now, and a slot for each would have used up the four long
  // before.
  EXPECT_EQ(SlotsInUse(), 1u) << "a node keeps its one slot";
  Override(2, 0x100, 0, 0, 1);
  EXPECT_EQ(Flags(2), characters::kNodeLinkAxes) << "all flags 0 by their low bytes: removed";
  EXPECT_EQ(uint32_t(Holder().override_targets), 0u) << "the last override takes the block with it";
}

TEST_F(NodeOverrideNativesTest, KindTwoStoresThePoseInItsParentsSpaceAndOtherKindsTheIdentity) {
  Override(2, 1, 0, 0, 2);
  // Node 1 is the parent of node 2, so the stored matrix is node 2's pose followed by the inverse
  // of node 1's.
  ExpectNear(math::Load(At<Matrix44>(Reference(2))), Product(Pose(2), RigidInverse(Pose(1))), "under node 1");
  Override(0, 1, 0, 0, 2);
  ExpectNear(math::Load(At<Matrix44>(Reference(0))), Pose(0), "a root node as it stands");
  for (const uint32_t kind : {3u, 255u}) {
    // Puts a turned pose in the reference first, so the identity must have been written by the
    // call. Without this the pass for 255 would find the identity left by the pass for 3.
    math::Store(At<Matrix44>(Reference(2)), TurnAt(1, 1, 1));  // what the heap block held before
    Override(2, 1, 0, 0, kind);
    ExpectNear(math::Load(At<Matrix44>(Reference(2))), math::kIdentity, "a kind without a meaning");
  }
}

TEST_F(NodeOverrideNativesTest, TheInstallTakesPositionRotationAndScaleFromAPositionOverride) {
  // The pose is stored when the override is set; the node moves on, and a later install's
  // reference block is the stored pose, whatever the reference's parts.
  const Mat4f stored = Pose(3);
  // Only the position is overridden, yet the install below is expected to get the whole stored
  // pose, turn and scale included.
  Override(3, 1, 0, 0, 0);
  ASSERT_EQ(Flags(3) & characters::kNodeLinkAxes, 6);
  // The stored pose is a quarter turn with scale 4 at (3, 4, 6). The new one has no turn, no scale
  // and another place, so the two cannot be confused.
  SetPose(3, Translation(-4, -5, -6));
  const uint32_t r = NewZeroed(sizeof(characters::NodeOrientRequest));
  characters::NodeOrientRequest& q = At<characters::NodeOrientRequest>(r);
  q.variant = characters::NodeOrientVariant::kAimKeepZ;
  q.node = 3;
  // Looked up from the variant so that the two fields of the request agree.
  q.callback = characters::NodeOrientCallbackAddress(q.variant);
  q.axis_code = math::kAxisCodeKeep;
  NodeOrientInstall(Object(current_).anim, current_, r, 1.0f);
  // The next line reads the first request, so there has to be one.
  ASSERT_EQ(uint32_t(Set().request_count), 1u);
  ExpectNear(math::Load(At<characters::NodeOrientRequest>(Set().requests).reference), stored, "the stored pose");
}

TEST_F(NodeOverrideNativesTest, AFifthNodeIsRefusedAndNoOtherReferenceIsOverwritten) {
  for (uint8_t node = 0; node < 4; ++node) Override(node, 1, 1, 1, 0);
  ASSERT_EQ(SlotsInUse(), 4u);
  // Capturing starts after the four accepted overrides, so the single message belongs to the
  // refusal.
  orvix::test::LogCapture log;
  Override(4, 1, 0, 0, 0);
  EXPECT_EQ(Flags(4), characters::kNodeLinkAxes);
  EXPECT_EQ(log.Count("link slots taken"), 1u);
  for (uint8_t node = 0; node < 4; ++node) {
    ExpectNear(math::Load(At<Matrix44>(Reference(node))), Pose(node), "an earlier node's reference");
  }
  // A node that has an override takes it anew in its own slot, with its new pose.
  SetPose(1, TurnAt(9, 9, 9));
  // All four slots are full here, so this works only because node 1 already owns one. It goes from
  // all three parts to rotation alone, which turns its bits from 0 to 3.
  Override(1, 0, 0, 1, 0);
  EXPECT_EQ(SlotsInUse(), 4u);
  EXPECT_EQ(Flags(1) & characters::kNodeLinkAxes, 3);
  ExpectNear(math::Load(At<Matrix44>(Reference(1))), TurnAt(9, 9, 9), "the new pose");
}

TEST_F(NodeOverrideNativesTest, NodesPastTheSkeletonOrTheFlagTableAndObjectsWithoutARecord) {
  // Past the node count: flags set, no pose read. From 128 up no override; past 255 refused.
  Override(kNodes, 1, 0, 0, 0);
  EXPECT_EQ(Flags(kNodes) & characters::kNodeLinkAxes, 6);
  // Removes the only override and its block, so a block seen in the loop below could only come
  // from a refused node.
  Override(kNodes, 0, 0, 0, 0);
  // 128 is the first node without a flag byte. 256 would turn into node 0 if it were cut to its
  // low byte, so the node is not narrowed the way the take flags are.
  for (const uint32_t node : {128u, 255u, 256u, 0xFFFFFFFFu}) {
    Override(node, 1, 1, 1, 0);
    EXPECT_EQ(uint32_t(Holder().override_targets), 0u) << node;
  }
  for (const uint32_t object : {NewObject(objects::ObjectTypeBits::kPlaced), 0u}) {
    SetCurrent(object);
    Override(1, 1, 1, 1, 0);
  }
  EXPECT_EQ(uint32_t(Holder().override_targets), 0u);
}

// The node-list natives: one node of the list set at its position at once.
class NodeListNativesTest : public NodeOverrideNativesTest {
 protected:
  // Four guest addresses, in the order the natives take them.
  struct List {
    uint32_t nodes, codes, directions, positions;
  };
  List OneNode(uint8_t node, math::Vec3f position) {
    List l;
    // The first byte is the count and the indices follow: node 2 alone is stored as 1, 2.
    l.nodes = NewZeroed(2);
    At<uint8_t>(l.nodes) = 1;
    At<uint8_t>(l.nodes + 1) = node;
    l.codes = NewZeroed(2);
    At<orvix::be<uint16_t>>(l.codes) = math::kAxisCodeKeep;
    l.directions = NewVec({1, 0, 0});
    l.positions = NewVec(position);
    return l;
  }
  void Solve(uint32_t routine, const List& l, uint32_t flags) {
    Call(routine, {l.nodes, l.codes, l.directions, l.positions, 0u, flags});
  }
};

TEST_F(NodeListNativesTest, EachNativeSetsTheListedNodeAtItsPosition) {
  for (const uint32_t routine : {TARN_GUEST_ADDRESS(NativeSolveNodeChainA), TARN_GUEST_ADDRESS(NativeSolveNodeChainB)}) {
    SCOPED_TRACE(routine);
    // Node 3 is neither in the list nor below node 2, so solving node 2 must not move it.
    const Mat4f other = Pose(3);
    Solve(routine, OneNode(2, {5, 6, 7}), 1);  // object space
    const Mat4f p = Pose(2);
    // Only the move is checked; what the solve does to the node's axes is left open.
    EXPECT_NEAR(p[3][0], 5.0f, 1e-5f);
    EXPECT_NEAR(p[3][1], 6.0f, 1e-5f);
    EXPECT_NEAR(p[3][2], 7.0f, 1e-5f);
    ExpectNear(Pose(3), other, "an unlisted node");
    // Puts node 2 back to its SetUp pose. Otherwise the second native would find the node already
    // at (5, 6, 7) and pass without doing anything.
    SetPose(2, TurnAt(2, 3, 4, 3.0f));
  }
}

TEST_F(NodeListNativesTest, ListsOutsideMemoryChangeNothing) {
  orvix::test::LogCapture log;
  const List good = OneNode(2, {5, 6, 7});
  // Eight bytes below the top of the 32-bit address space: a vector of 12 bytes starting here runs
  // past the end.
  const uint32_t past = 0xFFFFFFF8u;
  // Each list has exactly one bad address, so every array is shown to be checked on its own.
  const List cases[] = {{0, good.codes, good.directions, good.positions},
                        {past, good.codes, good.directions, good.positions},
                        {good.nodes, 0, good.directions, good.positions},
                        {good.nodes, good.codes, past, good.positions},
                        {good.nodes, good.codes, good.directions, 0}};
  const Mat4f before = Pose(2);
  for (const List& l : cases) Solve(TARN_GUEST_ADDRESS(NativeSolveNodeChainA), l, 1);
  // One message for each bad list, five in all.
  EXPECT_EQ(log.Count("outside memory"), std::size(cases));
  ExpectNear(Pose(2), before, "the listed node");
  // Without an orientation set there is no scratch to work in.
  *characters::g_node_orient_set = 0;
  // The list itself is valid, so an unchanged pose comes from the missing set alone.
  Solve(TARN_GUEST_ADDRESS(NativeSolveNodeChainB), good, 1);
  ExpectNear(Pose(2), before, "no set");
  *characters::g_node_orient_set = set_;
  // An empty list reads no array.
  const uint32_t empty = NewZeroed(1);
  Solve(TARN_GUEST_ADDRESS(NativeSolveNodeChainA), {empty, 0, 0, 0}, 1);
  ExpectNear(Pose(2), before, "an empty list");
}

}  // namespace
}  // namespace tarn::natives
