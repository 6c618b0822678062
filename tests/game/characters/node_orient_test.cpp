// Node-orientation requests through the install and the pass on a small tool-built skeleton (a
// root with a chain of two and a side node): which skinning matrices change, the subtree carried
// rigidly, two requests in turn, the dropped list, the space matrix the callback gets, the link
// export, the reference block, and the refusals that leave everything as it was.
#include "game/characters/playback/node_orient.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/module.h"
#include "game/characters/playback/anim_binding.h"
#include "game/characters/playback/anim_record.h"
#include "game/characters/playback/node_links.h"
#include "game/characters/playback/node_orient_callbacks.h"
#include "game/characters/playback_records.h"
#include "game/math/matrix_axes.h"
#include "game/math/matrix_point.h"
#include "game/math/matrix_product.h"
#include "game/core/game_clock.h"
#include "game/natives/node_orient_natives.h"
#include "game/objects/game_object.h"
#include "game/objects/object_placement.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"
#include "game/script/native_call.h"
#include "game/script/script_vm.h"
#include "tests/support/game_object_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/native_fixture.h"

namespace tarn::characters {

// What the test callback saw, and what it writes: the working matrix becomes `result` in the
// rows its variant owns.
struct OrientCall {
  uint8_t node;
  // The guest address as passed, 0 when the request has no space matrix; in that case space_matrix
  // below stays zero and says nothing.
  uint32_t space;
  math::Mat4f working;
  math::Mat4f space_matrix;
};
// The callback is a plain function called by guest address and has no access to the fixture, so
// its record and its answer are globals. SetUp resets both, or calls from one test would be
// counted in the next.
std::vector<OrientCall> g_orient_calls;
math::Mat4f g_orient_result;

// Copies the working and space matrices first and overwrites the working matrix last, so the
// record holds what the pass handed in. The same result is written whatever the variant; which
// rows reach the node is up to the pass.
void TestOrientCallback(uint32_t request, uint32_t working, uint32_t /*reference*/, uint32_t space) {
  OrientCall c{core::GuestRef<NodeOrientRequest>(request).node, space, math::Load(core::GuestRef<math::Matrix44>(working)),
               {}};
  if (space != 0) c.space_matrix = math::Load(core::GuestRef<math::Matrix44>(space));
  g_orient_calls.push_back(c);
  math::Store(core::GuestRef<math::Matrix44>(working), g_orient_result);
}
// Gives the callback the guest address that Request stores in the request block.
TARN_GUEST_FUNCTION(TestOrientCallback);

namespace {

using math::Mat4f;
using math::Matrix44;

constexpr uint8_t kNodes = 4;
// Parents: 0 root, 1 under 0, 2 under 1, 3 under 0.
constexpr uint8_t kParents[kNodes] = {0xFF, 0, 1, 0};

Mat4f Translation(float x, float y, float z) {
  Mat4f m = math::kIdentity;
  m[3] = {x, y, z, 1};
  return m;
}
// A turn by a quarter about z, then a move.
Mat4f QuarterTurnAt(float x, float y, float z) {
  // Row X points along +Y and row Y along -X; the fourth column keeps the identity's values.
  Mat4f m = Translation(x, y, z);
  m[0] = {0, 1, 0, 0};
  m[1] = {-1, 0, 0, 0};
  return m;
}
// Row-vector order: the result applies a first and then b, so a child's object-space pose is
// Product(local, parent).
Mat4f Product(const Mat4f& a, const Mat4f& b) {
  Matrix44 x, y, out;
  math::Store(x, a);
  math::Store(y, b);
  math::Matrix44Multiply(&out, &x, &y);
  return math::Load(out);
}
// Holds only for a rotation with a translation. A scaled pose has to be left out of it, since the
// inverse of a rigid matrix relies on unit, perpendicular rows.
Mat4f RigidInverse(const Mat4f& a) {
  Matrix44 x, out;
  math::Store(x, a);
  math::Matrix44InverseRigid(&out, &x);
  return math::Load(out);
}

// Compares the three axes and the translation; the fourth column is not looked at.
void ExpectNear(const Mat4f& a, const Mat4f& b, const char* what) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(a[i][j], b[i][j], 1e-5f) << what << " [" << i << "][" << j << "]";
}

// Builds one character with a four-node skeleton and one request set, and gives the tests two
// views of a node: the stored skinning matrix through Skin, and its object-space pose through Pose
// and SetPose.
class NodeOrientTest : public test::GameObjectTest {
 protected:
  void SetUp() override {
    GameObjectTest::SetUp();
    tarnbrumo_RegisterFunctions(&function_table());
    g_orient_calls.clear();
    g_orient_result = QuarterTurnAt(5, 6, 7);
    // The install takes no set argument, so the created set must also be put in the global before
    // a test calls Request. Pass gets the same set directly.
    set_ = NodeOrientSetCreate();
    ASSERT_NE(set_, 0u);
    *g_node_orient_set = set_;
    character_ = Character();
  }
  void TearDown() override {
    // The set is freed and the global cleared while the base fixture is still up; a later test
    // must not find the old address there.
    NodeOrientSetFree(set_);
    *g_node_orient_set = 0;
    GameObjectTest::TearDown();
  }

  // A shown character whose nodes rest at (i, 0, 0) in object space and stand there now.
  uint32_t Character() {
    // The node records follow the header in one block, hence the size: header plus four records.
    const uint32_t table = NewZeroed(render::kNodeTableHeaderSize + kNodes * uint32_t(sizeof(render::NodeRecord)));
    At<render::NodeTable>(table).node_count = kNodes;
    for (uint8_t i = 0; i < kNodes; ++i) {
      render::NodeRecord& n = At<render::NodeRecord>(render::NodeRecordAddress(table, i));
      n.node_bytes[render::kNodeParentByte] = kParents[i];
      math::Store(n.bind_matrix, Translation(float(i), 0, 0));
      // Must stay the inverse of the bind matrix above, or a pose written with SetPose would not
      // read back the same from Pose.
      math::Store(n.inverse_bind, Translation(-float(i), 0, 0));
    }
    const uint32_t set = NewZeroed(render::kMeshSetHeaderSize);
    At<render::MeshSet>(set).node_table = table;
    const uint32_t pose = NewZeroed(sizeof(render::PoseRecord));
    skinning_ = NewZeroed(kNodes * 64);
    At<render::PoseRecord>(pose).node_matrices = skinning_;
    const uint32_t render = NewZeroed(sizeof(render::RenderObject));
    At<render::RenderObject>(render).mesh_set = set;
    At<render::RenderObject>(render).pose = pose;
    table_ = table;
    const uint32_t anim = NewZeroed(sizeof(AnimRecord));
    // An empty list is marked by kNodeOrientEnd at both ends, not by the zeroes of a new block.
    // The tests look for the same mark after a pass or a refusal.
    At<AnimRecord>(anim).orientation_head = kNodeOrientEnd;
    At<AnimRecord>(anim).orientation_tail = kNodeOrientEnd;
    const uint32_t object = NewZeroed(sizeof(objects::GameObject));
    objects::GameObject& o = At<objects::GameObject>(object);
    o.type = objects::ObjectTypeBits::kAnimation | objects::ObjectTypeBits::kRenderObject;
    o.anim = anim;
    o.render = render;
    // This flag makes the character count as shown; the view-mode test clears it.
    o.flags11 = objects::ObjectFlags11Bits::kInWorld;
    // Comes last because SetPose reads the inverse bind through table_ and writes through
    // skinning_, both of which have to be set by now.
    for (uint8_t i = 0; i < kNodes; ++i) SetPose(i, Translation(float(i), 0, 0));
    return object;
  }

  AnimRecord& Record() { return At<AnimRecord>(At<objects::GameObject>(character_).anim); }
  NodeOrientSet& Set() { return At<NodeOrientSet>(set_); }
  const render::NodeRecord& Node(uint8_t i) { return At<render::NodeRecord>(render::NodeRecordAddress(table_, i)); }
  Matrix44& Skin(uint8_t i) { return At<Matrix44>(skinning_ + 64u * i); }

  // The skinning matrix of an object-space pose: transpose(inverse bind × pose).
  void SetPose(uint8_t i, const Mat4f& pose) {
    Matrix44 p;
    math::Store(p, pose);
    math::Matrix44Multiply(&Skin(i), &Node(i).inverse_bind, &p);
    // The transpose runs in place on the product just stored, so the skinning slot holds an
    // untransposed matrix only between these two calls.
    math::Matrix44Transpose(&Skin(i), &Skin(i));
  }
  // Undoes SetPose: the transpose gives inverse bind × pose, and multiplying by the bind matrix in
  // front leaves the pose.
  Mat4f Pose(uint8_t i) {
    Matrix44 m;
    math::Matrix44Transpose(&m, &Skin(i));
    math::Matrix44Multiply(&m, &Node(i).bind_matrix, &m);
    return math::Load(m);
  }

  // Installs a request of the test callback.
  void Request(uint8_t node, uint8_t variant = NodeOrientVariant::kAimKeepZ, uint8_t space = NodeOrientSpace::kObject,
               uint8_t flags = 0, uint16_t code = math::kAxisCodeKeep, float speed = 0.0f, uint32_t object = 0) {
    // The block only carries the request to the install. Tests read the accepted request from
    // Set().requests, since that is where the queued copy lives.
    const uint32_t r = NewZeroed(sizeof(NodeOrientRequest));
    NodeOrientRequest& q = At<NodeOrientRequest>(r);
    q.variant = variant;
    q.node = node;
    q.space = space;
    q.flags = flags;
    q.callback = TARN_GUEST_ADDRESS(TestOrientCallback);
    q.axis_code = code;
    // Object 0 stands for the fixture's own character.
    const uint32_t target = object != 0 ? object : character_;
    // Nothing is returned here, so a refusal shows only in the set's counts, the record's list
    // ends and the log.
    natives::NodeOrientInstall(At<objects::GameObject>(target).anim, target, r, speed);
  }
  void Pass(uint8_t mode = 0) { NodeOrientPass(set_, character_, mode); }

  uint32_t set_ = 0, character_ = 0, skinning_ = 0, table_ = 0;
};

TEST_F(NodeOrientTest, ARequestRewritesItsNodeAloneAndEmptiesTheList) {
  Request(2);
  EXPECT_EQ(uint32_t(Set().character_count), 1u);
  EXPECT_EQ(uint32_t(Set().request_count), 1u);
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(Set().characters)), character_);
  // Node 3 is a sibling branch under the root; it is sampled before the pass to show that a
  // request without the subtree flag stays on its node.
  const Mat4f child = Pose(3);
  Pass();
  ASSERT_EQ(g_orient_calls.size(), 1u);
  ExpectNear(g_orient_calls[0].working, Translation(2, 0, 0), "the working matrix is the node's pose");
  EXPECT_EQ(g_orient_calls[0].space, 0u) << "object space has no space matrix";
  ExpectNear(Pose(2), g_orient_result, "the node");
  ExpectNear(Pose(3), child, "another node");
  ExpectNear(Pose(1), Translation(1, 0, 0), "its parent");
  // Both ends are checked, since a tail left at an old request would let a later install append to
  // a list that no longer has a head.
  EXPECT_EQ(uint32_t(Record().orientation_head), kNodeOrientEnd);
  EXPECT_EQ(uint32_t(Record().orientation_tail), kNodeOrientEnd);
  Pass();
  EXPECT_EQ(g_orient_calls.size(), 1u) << "a request runs once";
}

TEST_F(NodeOrientTest, TheSubtreeFollowsItsRootRigidly) {
  SetPose(1, QuarterTurnAt(1, 1, 0));
  // Node 2 sits one unit along node 1's X. That axis now points along +Y, so the node stands at
  // (1, 2, 0) with the same turn.
  SetPose(2, Product(Translation(1, 0, 0), QuarterTurnAt(1, 1, 0)));
  // The poses are copied before the pass, because the expected values need the old offsets from
  // the old root.
  const Mat4f before[kNodes] = {Pose(0), Pose(1), Pose(2), Pose(3)};
  g_orient_result = Translation(0, 0, 3);
  Request(0, NodeOrientVariant::kAimKeepZ, NodeOrientSpace::kObject, kNodeOrientSubtree);
  Pass();
  ASSERT_EQ(g_orient_calls.size(), 1u);
  ExpectNear(Pose(0), g_orient_result, "the root");
  for (uint8_t i = 1; i < kNodes; ++i) {
    SCOPED_TRACE(int(i));
    // Each node keeps its pose relative to the root.
    ExpectNear(Pose(i), Product(Product(before[i], RigidInverse(before[0])), g_orient_result), "a descendant");
  }

  // A subtree below node 1 leaves the side node where it was.
  const Mat4f side = Pose(3);
  g_orient_result = Translation(9, 9, 9);
  Request(1, NodeOrientVariant::kAimKeepZ, NodeOrientSpace::kObject, kNodeOrientSubtree);
  Pass();
  ExpectNear(Pose(3), side, "the side node");
  // The first pass moved nodes 1 and 2 together, so the offset from the earlier snapshot still
  // holds. It is (1, 0, 0), and the new unturned root at x = 9 puts node 2 at x = 10.
  EXPECT_NEAR(Pose(2)[3][0], 9.0f + Product(before[2], RigidInverse(before[1]))[3][0], 1e-5f);
}

TEST_F(NodeOrientTest, TwoRequestsOnOneNodeRunInTurnTheSecondFromTheFirstsResult) {
  // Both requests are queued before a single pass, so the character must appear once in the set
  // while its own list holds two entries.
  Request(1);
  Request(1);
  EXPECT_EQ(uint32_t(Set().character_count), 1u) << "the character is listed once";
  Pass();
  ASSERT_EQ(g_orient_calls.size(), 2u);
  ExpectNear(g_orient_calls[0].working, Translation(1, 0, 0), "the first");
  ExpectNear(g_orient_calls[1].working, g_orient_result, "the second");
}

TEST_F(NodeOrientTest, AHiddenCharacterInViewModeOneLosesItsRequestsUnrun) {
  At<objects::GameObject>(character_).flags11 = 0;
  // Mode 0 runs the request although the character is hidden, which shows that neither the flag
  // nor the mode alone suppresses it.
  Request(1);
  Pass(0);
  EXPECT_EQ(g_orient_calls.size(), 1u) << "other modes run them";
  Request(1);
  Pass(1);
  EXPECT_EQ(g_orient_calls.size(), 1u);
  // The call count stays at 1, yet the list is empty: the request is discarded, not kept for a
  // later pass.
  EXPECT_EQ(uint32_t(Record().orientation_head), kNodeOrientEnd);
}

TEST_F(NodeOrientTest, TheCallbackGetsTheSpaceMatrixOfItsRequestsSpace) {
  const uint32_t transform = NewZeroed(sizeof(Matrix44));
  const Mat4f world = QuarterTurnAt(10, 20, 30);
  math::Store(At<Matrix44>(transform), world);
  objects::GameObject& o = At<objects::GameObject>(character_);
  // The added type bits make the object use its own transform, so the world case has a matrix
  // other than the identity to invert.
  o.type = o.type | objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform;
  o.transform = transform;
  // With an identity base, the expected world matrix is simply the inverse of the object's
  // transform.
  math::Store(*objects::g_object_base_matrix, math::kIdentity);
  // The parent gets a turned pose away from its bind position, so the parent case can tell the
  // current pose from the bind matrix.
  SetPose(1, QuarterTurnAt(1, 2, 0));
  const Mat4f parent = Pose(1);
  struct Case {
    uint8_t node, space;
    bool has_matrix;
    Mat4f matrix;
    const char* name;
  };
  // World receives an inverse, since it takes the request's vectors into object space, while
  // parent receives the pose itself. The root has no parent and space 7 is undefined; in both
  // cases the callback still runs, with address 0.
  const Case cases[] = {
      {2, NodeOrientSpace::kWorld, true, RigidInverse(world), "world: into object space"},
      {2, NodeOrientSpace::kObject, false, {}, "object: none"},
      {2, NodeOrientSpace::kParent, true, parent, "parent: its current pose"},
      {0, NodeOrientSpace::kParent, false, {}, "parent of the root: none"},
      {2, 7, false, {}, "an undefined space: none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_orient_calls.clear();
    Request(c.node, NodeOrientVariant::kAimKeepZ, c.space);
    Pass();
    ASSERT_EQ(g_orient_calls.size(), 1u);
    EXPECT_EQ(g_orient_calls[0].space != 0, c.has_matrix);
    if (c.has_matrix) ExpectNear(g_orient_calls[0].space_matrix, c.matrix, "the space matrix");
    // The callback has overwritten this node, so its rest pose is restored and the counts are
    // cleared before the next request. Node 1 is not targeted, so the saved parent pose stays
    // valid.
    SetPose(c.node, Translation(float(c.node), 0, 0));
    Set().request_count = 0;
    Set().character_count = 0;
  }
}

TEST_F(NodeOrientTest, AMoveKeepsTheNodesOrientationWithoutItsScale) {
  Mat4f scaled = QuarterTurnAt(1, 0, 0);
  // Only row X is doubled. The expected pose has unit rows, so the move must normalise the
  // orientation it keeps.
  for (int c = 0; c < 3; ++c) scaled[0][c] *= 2.0f;
  SetPose(1, scaled);
  g_orient_result = QuarterTurnAt(4, 5, 6);
  // Rows 0 and 1 of the result equal the node's own turn, which makes this wrong third row the one
  // that would give away a move writing rotation.
  g_orient_result[2] = {7, 7, 7, 0};  // rotation rows the callback of a move has no say in
  Request(1, NodeOrientVariant::kMoveToPoint);
  Pass();
  ASSERT_EQ(g_orient_calls.size(), 1u);
  ExpectNear(Pose(1), QuarterTurnAt(4, 5, 6), "turned as before, unscaled, moved");

  // The axis code routes the callback's rows of a rotating variant.
  SetPose(1, Translation(1, 0, 0));
  g_orient_calls.clear();
  g_orient_result = QuarterTurnAt(1, 0, 0);
  // Code 0x0213 swaps the first two rows on the way into the working matrix, and they are swapped
  // back on the way out.
  Request(1, NodeOrientVariant::kAimKeepZ, NodeOrientSpace::kObject, 0, 0x0213);
  Pass();
  ASSERT_EQ(g_orient_calls.size(), 1u);
  Mat4f expected = Translation(1, 0, 0);
  expected[0] = {-1, 0, 0, 0};  // the working matrix's row 1 goes back to row 0
  // The working matrix's row 0, (0, 1, 0), returns to row 1, and the untouched third row stays
  // along z.
  expected[1] = {0, 1, 0, 0};
  ExpectNear(Pose(1), expected, "scattered back");
}

TEST_F(NodeOrientTest, WithoutARequestOnlyTheLinkedRecordIsNoticed) {
  const uint32_t linked = NewZeroed(64);
  objects::GameObject& o = At<objects::GameObject>(character_);
  o.type = o.type | objects::ObjectTypeBits::kPhysicsRep;
  // The type bit and the address belong together: the bit says that the object has a linked
  // record, and this field says where it is.
  o.physics = linked;
  const Mat4f before = Pose(1);
  Pass();
  // The mark is set even with an empty request list, so the pass must reach the linked record
  // before or apart from any early exit for having nothing to run.
  EXPECT_EQ(At<objects::LinkedRecordHead>(linked).moved, 1);
  EXPECT_TRUE(g_orient_calls.empty());
  ExpectNear(Pose(1), before, "the pose");
}

TEST_F(NodeOrientTest, TheNodesLinkTargetGetsItsNewPose) {
  // The last argument is the link mode: 0 for node 1 and 2 for node 2. Both links are made before
  // the record's tables are read below.
  AnimNodeLinkSet(At<objects::GameObject>(character_).anim, 1, 1, 1, 1, 0);
  AnimNodeLinkSet(At<objects::GameObject>(character_).anim, 2, 1, 1, 1, 2);
  const AnimRecord& r = Record();
  ASSERT_NE(uint32_t(r.override_targets), 0u);
  // A node's flag byte holds two things: the low three bits select parts of the link, and the bits
  // above them are the slot. Shifting by 3 gives the index into the table of 4-byte target
  // addresses.
  const uint32_t t1 = At<be<uint32_t>>(r.override_targets + 4 * (At<uint8_t>(r.override_flags + 1) >> 3));
  const uint32_t t2 = At<be<uint32_t>>(r.override_targets + 4 * (At<uint8_t>(r.override_flags + 2) >> 3));
  ASSERT_NE(t1, 0u);
  ASSERT_NE(t2, 0u);
  SetPose(1, QuarterTurnAt(1, 1, 0));
  Request(1);
  Pass();
  ExpectNear(math::Load(At<Matrix44>(t1)), g_orient_result, "mode 0: the object-space pose");
  Request(2);
  Pass();
  // Node 1 already has the callback's result when node 2 receives the same one, so the pose
  // relative to the parent comes out as the identity. An object-space export would show the turn
  // at (5, 6, 7) instead.
  ExpectNear(math::Load(At<Matrix44>(t2)), Product(g_orient_result, RigidInverse(Pose(1))),
             "mode 2: relative to the parent");
}

TEST_F(NodeOrientTest, APositiveSpeedRecordsTheNodesPoseInTheReferenceBlock) {
  SetPose(2, QuarterTurnAt(2, 3, 4));
  // The speed of 1.5 is what causes the snapshot; it is taken at install time, so no pass is
  // needed before reading it.
  Request(2, NodeOrientVariant::kAimKeepZ, NodeOrientSpace::kObject, 0, 0x0213, 1.5f);
  const NodeOrientRequest& q = At<NodeOrientRequest>(Set().requests);
  EXPECT_EQ(float(q.speed), 1.5f);
  // The axis code reorders only the rotation rows. The translation arrives unchanged as (2, 3, 4).
  const Mat4f ref = math::Load(q.reference);
  EXPECT_EQ(ref[3][0], 2.0f);
  EXPECT_EQ(ref[3][1], 3.0f);
  EXPECT_EQ(ref[3][2], 4.0f);
  EXPECT_NEAR(ref[0][0], -1.0f, 1e-6f) << "row 0 of the reference is the node's row 1";
  EXPECT_NEAR(ref[1][1], 1.0f, 1e-6f) << "row 1 is its row 0";
}

TEST_F(NodeOrientTest, TheReferenceBlockTakesTheNodesLinkAndAnUnknownLinkModeIsTheIdentity) {
  const uint32_t anim = At<objects::GameObject>(character_).anim;
  AnimNodeLinkSet(anim, 2, 1, 1, 1, 0);
  const AnimRecord& r = Record();
  const uint32_t slot = At<uint8_t>(r.override_flags + 2) >> 3;
  const uint32_t target = At<be<uint32_t>>(r.override_targets + 4 * slot);
  ASSERT_NE(target, 0u);
  // The link holds a turned pose at (7, 8, 9) and the node an unturned one at (2, 3, 4), so the
  // reference shows which source was used.
  math::Store(At<Matrix44>(target), QuarterTurnAt(7, 8, 9));
  SetPose(2, Translation(2, 3, 4));
  for (const uint8_t mode : {uint8_t(0), uint8_t(3), uint8_t(255)}) {
    SCOPED_TRACE(int(mode));
    // Modes are indexed by the link's slot, not by the node number.
    At<uint8_t>(r.override_modes + slot) = mode;
    Set().request_count = 0;
    Set().character_count = 0;
    // The old request is dropped from the list as well as from the pool; otherwise the next
    // install would join a list whose entries no longer count as used.
    Record().orientation_head = kNodeOrientEnd;
    Request(2, NodeOrientVariant::kAimKeepZ, NodeOrientSpace::kObject, 0, math::kAxisCodeKeep, 1.0f);
    ASSERT_EQ(uint32_t(Set().request_count), 1u);
    const Mat4f ref = math::Load(At<NodeOrientRequest>(Set().requests).reference);
    // For modes 3 and 255 the position is also reset to the origin: neither the link's nor the
    // node's translation comes through.
    const Mat4f expected = mode == 0 ? QuarterTurnAt(7, 8, 9) : Translation(0, 0, 0);
    for (int row = 0; row < 4; ++row) {
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(ref[row][c], expected[row][c], 1e-6f) << row << c;
    }
  }
}

TEST_F(NodeOrientTest, EachLinkByteTakesItsPartsOfTheLinkIntoTheReferenceBlock) {
  // The node: a quarter turn with row lengths 2, 3, 4 at (2, 3, 4); the link: no turn, row lengths
  // 5, 6, 7, at (7, 8, 9). Bit 0 clear takes the position; bits 1 and 2 clear take the 3x3 block;
  // bit 1 set takes the link's rotation at the node's lengths, bit 2 set the link's lengths.
  Mat4f node = QuarterTurnAt(2, 3, 4);
  const float node_lengths[3] = {2, 3, 4};
  Mat4f link = Translation(7, 8, 9);
  const float link_lengths[3] = {5, 6, 7};
  for (int row = 0; row < 3; ++row) {
    for (int c = 0; c < 3; ++c) {
      // Scaling row by row gives each axis its own length, with different values for node and
      // link, so the source of every length can be recognised in the result.
      node[row][c] *= node_lengths[row];
      link[row][c] *= link_lengths[row];
    }
  }
  const Mat4f node_rotation = QuarterTurnAt(0, 0, 0), link_rotation = math::kIdentity;
  const uint32_t anim = At<objects::GameObject>(character_).anim;
  SetPose(2, node);
  for (uint8_t b = 0; b < kNodeLinkAxes; ++b) {
    SCOPED_TRACE(int(b));
    // The arguments say which parts to take, while the stored bits are set for parts not taken,
    // hence the comparisons with 0. The assertion below confirms that the flag byte has the
    // pattern b.
    AnimNodeLinkSet(anim, 2, (b & 1) == 0, (b & 2) == 0, (b & 4) == 0, 0);
    const AnimRecord& r = Record();
    ASSERT_EQ(At<uint8_t>(r.override_flags + 2) & kNodeLinkAxes, b);
    // The slot and its target are looked up again after each AnimNodeLinkSet call, so the link
    // matrix goes to the address the current flags name.
    const uint32_t target = At<be<uint32_t>>(r.override_targets + 4 * (At<uint8_t>(r.override_flags + 2) >> 3));
    math::Store(At<Matrix44>(target), link);
    Set().request_count = 0;
    Set().character_count = 0;
    Record().orientation_head = kNodeOrientEnd;
    Request(2, NodeOrientVariant::kAimKeepZ, NodeOrientSpace::kObject, 0, math::kAxisCodeKeep, 1.0f);
    ASSERT_EQ(uint32_t(Set().request_count), 1u);
    const Mat4f ref = math::Load(At<NodeOrientRequest>(Set().requests).reference);
    // Example b = 4: the node's rotation at the link's lengths gives rows (0, 5, 0), (-6, 0, 0),
    // (0, 0, 7) at (7, 8, 9). For b = 3 the link's rotation at the node's lengths gives 2, 3, 4 on
    // the diagonal at (2, 3, 4). With both upper bits set, rotation and lengths are the link's.
    const Mat4f& rotation = (b & 6) == 4 ? node_rotation : link_rotation;
    const float* lengths = (b & 6) == 2 ? node_lengths : link_lengths;
    Mat4f expected = (b & 1) == 0 ? Translation(7, 8, 9) : Translation(2, 3, 4);
    for (int row = 0; row < 3; ++row) {
      for (int c = 0; c < 3; ++c) expected[row][c] = rotation[row][c] * lengths[row];
    }
    for (int row = 0; row < 4; ++row) {
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(ref[row][c], expected[row][c], 1e-5f) << row << c;
    }
  }
}

TEST_F(NodeOrientTest, WithALinkBlockANodePastItsTableIsRefused) {
  const objects::GameObject& o = At<objects::GameObject>(character_);
  const uint32_t table = At<render::MeshSet>(At<render::RenderObject>(o.render).mesh_set).node_table;
  At<render::NodeTable>(table).node_count = 200;  // the records past kNodes are never read here
  // Speed 0 takes no snapshot, so this install does not need a pose for a node that has no record
  // behind it.
  Request(kNodeLinkNodes + 2);
  EXPECT_EQ(uint32_t(Set().request_count), 1u) << "without a link block the node is within the skeleton";
  Set().request_count = 0;
  Set().character_count = 0;
  Record().orientation_head = kNodeOrientEnd;
  // Linking any node creates the link block, and from here on its table size is a second limit
  // beside the skeleton's node count.
  AnimNodeLinkSet(o.anim, 1, 1, 0, 0, 0);
  orvix::test::LogCapture log;
  Request(kNodeLinkNodes);
  Request(kNodeLinkNodes + 2);
  EXPECT_EQ(uint32_t(Set().request_count), 0u);
  EXPECT_EQ(uint32_t(Record().orientation_head), kNodeOrientEnd);
  EXPECT_EQ(log.Count("link table"), 2u);
  // The last index inside the table is accepted, which fixes the limit at exactly kNodeLinkNodes.
  Request(kNodeLinkNodes - 1);
  EXPECT_EQ(uint32_t(Set().request_count), 1u);
  // The count goes back to the number of records that the table really holds.
  At<render::NodeTable>(table).node_count = kNodes;
}

TEST_F(NodeOrientTest, RefusedRequestsChangeNothing) {
  orvix::test::LogCapture log;
  struct Case {
    uint8_t node;
    uint16_t code;
    const char* name;
  };
  const Case cases[] = {
      {kNodes, math::kAxisCodeKeep, "a node past the skeleton"},
      {1, 0x1123, "an axis code with a fourth field"},
      {1, 0x0823, "an axis code with a field's unused bit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The positive speed would ask for a snapshot, so the node and the axis code have to be
    // checked before any matrix is read for it.
    Request(c.node, NodeOrientVariant::kAimKeepZ, NodeOrientSpace::kObject, 0, c.code, 1.0f);
    EXPECT_EQ(uint32_t(Set().request_count), 0u);
    EXPECT_EQ(uint32_t(Set().character_count), 0u);
    EXPECT_EQ(uint32_t(Record().orientation_head), kNodeOrientEnd);
  }

  // Built by hand because Request fills in a callback. Node and axis code are valid, which leaves
  // the callback as the only reason to refuse.
  const uint32_t r = NewZeroed(sizeof(NodeOrientRequest));
  At<NodeOrientRequest>(r).node = 1;
  At<NodeOrientRequest>(r).axis_code = math::kAxisCodeKeep;
  natives::NodeOrientInstall(At<objects::GameObject>(character_).anim, character_, r, 0.0f);
  EXPECT_EQ(uint32_t(Set().request_count), 0u) << "no callback";

  Set().request_count = kNodeOrientRequestCapacity;
  Request(1);
  EXPECT_EQ(uint32_t(Record().orientation_head), kNodeOrientEnd) << "a full pool";
  // A full pool must be noticed before the character is listed, or the set would name a character
  // without a request.
  EXPECT_EQ(uint32_t(Set().character_count), 0u);

  Set().request_count = 0;
  Set().character_count = kNodeOrientCharacterCapacity;
  Request(1);
  EXPECT_EQ(uint32_t(Record().orientation_head), kNodeOrientEnd) << "a full character list";
  // The reverse order matters too: when the character list is full, no pool entry may be used up.
  EXPECT_EQ(uint32_t(Set().request_count), 0u);
  // Six refusals are logged by now: the three table cases, the request without a callback, the
  // full pool and the full character list.
  EXPECT_GE(log.Count("refused"), 6u);

  Set().character_count = 0;
  const Mat4f before = Pose(1);
  Pass();
  EXPECT_TRUE(g_orient_calls.empty());
  ExpectNear(Pose(1), before, "the pose");
}

TEST_F(NodeOrientTest, ACharacterThatLostItsPoseDropsItsRequests) {
  Request(1);
  objects::GameObject& o = At<objects::GameObject>(character_);
  // The pose is taken away after the install, so the pass itself has to find that it is gone. It
  // must still empty the list, or the record would point at pool entries given to other requests.
  At<render::RenderObject>(o.render).pose = 0;
  Pass();
  EXPECT_TRUE(g_orient_calls.empty());
  EXPECT_EQ(uint32_t(Record().orientation_head), kNodeOrientEnd) << "the pool is reused next frame";
}

// The request natives build their variant's request for the script's current object.
class NodeOrientNativesTest : public NodeOrientTest {
 protected:
  void SetUp() override {
    NodeOrientTest::SetUp();
    vm_ = NewZeroed(sizeof(script::ScriptVm));
    *script::kGameSingleton = vm_;
    At<script::ScriptVm>(vm_).target_object = character_;
  }
  void TearDown() override {
    *script::kGameSingleton = 0;
    NodeOrientTest::TearDown();
  }
  uint32_t Vector(float x, float y, float z) {
    const uint32_t v = NewZeroed(sizeof(math::Vec3));
    // Returns the guest address of a new vector, the form in which the natives receive their
    // vector arguments.
    At<math::Vec3>(v) = math::Vec3{x, y, z};
    return v;
  }
  const NodeOrientRequest& Last() {
    // Requests are appended, so the newest is at count - 1. The count must be at least 1, since
    // the unsigned subtraction would wrap at 0.
    return At<NodeOrientRequest>(Set().requests + (uint32_t(Set().request_count) - 1) * sizeof(NodeOrientRequest));
  }
  uint32_t vm_ = 0;
};

TEST_F(NodeOrientNativesTest, EachNativeInstallsItsVariantWithItsSpaceAndSubtreeFlag) {
  const uint32_t a = Vector(1, 2, 3);
  const uint32_t b = Vector(0, 0, 1);
  struct Case {
    const char* name;
    // Lambdas without captures convert to a plain function pointer, which gives natives with
    // different parameter lists one common call. Those that take a single vector ignore b.
    void (*call)(uint32_t a, uint32_t b);
    uint8_t variant, space, flags;
    uint16_t code;
  } cases[] = {
      {"aim two axes, space and subtree in the flags",
       [](uint32_t a, uint32_t b) { natives::NativeNodeAimTwoAxes(2, 0x0123, a, b, 0, 0x81, 0.0f); },
       NodeOrientVariant::kAimTwoAxes, 1, kNodeOrientSubtree, 0x0123},
      {"aim keeping z", [](uint32_t a, uint32_t) { natives::NativeNodeAimKeepZ(2, 0x0123, a, 0, 2, 1, 0.0f); },
       NodeOrientVariant::kAimKeepZ, 2, kNodeOrientSubtree, 0x0123},
      {"aim level", [](uint32_t a, uint32_t) { natives::NativeNodeAimLevel(1, 0x0123, a, 0, 0, 0, 0.0f); },
       NodeOrientVariant::kAimLevel, 0, 0, 0x0123},
      {"turn about z", [](uint32_t a, uint32_t) { natives::NativeNodeTurnAboutZ(3, 0x0123, a, 0, 1, 0, 0.0f); },
       NodeOrientVariant::kTurnAboutZ, 1, 0, 0x0123},
      {"aim two axes at right angles",
       [](uint32_t a, uint32_t b) { natives::NativeNodeAimTwoAxesOrtho(2, 0x0123, a, b, 0, 0x02, 0.0f); },
       NodeOrientVariant::kAimTwoAxesOrtho, 2, 0, 0x0123},
      {"move to a point", [](uint32_t a, uint32_t) { natives::NativeNodeMoveToPoint(2, a, 0, 1, 1, 0.0f); },
       NodeOrientVariant::kMoveToPoint, 1, kNodeOrientSubtree, 0},
      {"move by an offset", [](uint32_t a, uint32_t) { natives::NativeNodeMoveByOffset(2, a, 0, 0, 0, 0.0f); },
       NodeOrientVariant::kMoveByOffset, 0, 0, 0},
  };
  // The two-axis aims pack space and subtree into one word: 0x81 is space 1 with the subtree, 0x02
  // is space 2 without it. The others pass them as two arguments. A move has no axis code, so the
  // field is 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pool is not cleared between cases; each call must add exactly one request, which Last
    // then reads.
    const uint32_t before = Set().request_count;
    c.call(a, b);
    ASSERT_EQ(uint32_t(Set().request_count), before + 1);
    const NodeOrientRequest& r = Last();
    EXPECT_EQ(r.variant, c.variant);
    EXPECT_EQ(r.space, c.space);
    EXPECT_EQ(r.flags, c.flags);
    EXPECT_EQ(uint32_t(r.axis_code), c.code);
    EXPECT_EQ(uint32_t(r.callback), NodeOrientCallbackAddress(c.variant));
    EXPECT_EQ(float(r.vector1.x), 1.0f);
    EXPECT_EQ(float(r.vector1.y), 2.0f);
    EXPECT_EQ(float(r.vector1.z), 3.0f);
  }
}

TEST_F(NodeOrientNativesTest, ThroughTheVmTheAimsTakeSixWordsAndASpeedOfZero) {
  // A move through the VM with its speed in f1, then an aim of six integer words: the aim's speed
  // is 0 (the call clears the f registers it does not load), not the f1 the move left behind.
  const uint32_t v = Vector(1, 2, 3);
  // The words are node, vector, an unread one, space, subtree and the speed as float bits. The
  // signature argument 1 is what sends the sixth word to f1; the aims below are called with 0.
  const uint32_t move[6] = {2, v, 0, 1, 0, std::bit_cast<uint32_t>(2.5f)};
  script::NativeCallBySignature(1, move, TARN_GUEST_ADDRESS(NativeNodeMoveToPoint), false);
  ASSERT_EQ(uint32_t(Set().request_count), 1u);
  EXPECT_EQ(float(Last().speed), 2.5f) << "the move's sixth word is its speed";
  struct Case {
    uint32_t routine;
    uint8_t variant;
  };
  const Case cases[] = {{TARN_GUEST_ADDRESS(NativeNodeAimTwoAxes), NodeOrientVariant::kAimTwoAxes},
                        {TARN_GUEST_ADDRESS(NativeNodeAimKeepZ), NodeOrientVariant::kAimKeepZ},
                        {TARN_GUEST_ADDRESS(NativeNodeAimLevel), NodeOrientVariant::kAimLevel},
                        {TARN_GUEST_ADDRESS(NativeNodeTurnAboutZ), NodeOrientVariant::kTurnAboutZ},
                        {TARN_GUEST_ADDRESS(NativeNodeAimTwoAxesOrtho), NodeOrientVariant::kAimTwoAxesOrtho}};
  for (const Case& c : cases) {
    // A move goes before each aim to put 2.5 into f1 again. Without it, a zero speed could simply
    // be left over from the previous aim.
    script::NativeCallBySignature(1, move, TARN_GUEST_ADDRESS(NativeNodeMoveToPoint), false);
    const uint32_t before = Set().request_count;
    const uint32_t aim[6] = {2, 0x0123, v, v, 1, 1};
    script::NativeCallBySignature(0, aim, c.routine, false);
    ASSERT_EQ(uint32_t(Set().request_count), before + 1) << int(c.variant);
    EXPECT_EQ(Last().variant, c.variant);
    EXPECT_EQ(float(Last().speed), 0.0f) << int(c.variant);
  }
}

// A script passes the aims' weight as a float at the position whose own register is not read
// (position 4 of the two-axis aims, 3 of the others): it arrives in f1 and is the request's speed.
TEST_F(NodeOrientNativesTest, ThroughANodeTheAimsTakeTheirWeightFromTheFloatPosition) {
  const uint32_t v = Vector(1, 2, 3);
  struct Case {
    uint32_t routine;
    uint8_t variant;
    // The argument's type matters: the float 0.75 travels in a float register, while the unsigned
    // words go in integer ones.
    std::vector<test::NativeArg> args;
  };
  const Case cases[] = {
      {TARN_GUEST_ADDRESS(NativeNodeAimTwoAxes), NodeOrientVariant::kAimTwoAxes, {2u, 0x0123u, v, v, 0.75f, 0x81u}},
      {TARN_GUEST_ADDRESS(NativeNodeAimTwoAxesOrtho), NodeOrientVariant::kAimTwoAxesOrtho,
       {2u, 0x0123u, v, v, 0.75f, 0x02u}},
      {TARN_GUEST_ADDRESS(NativeNodeAimKeepZ), NodeOrientVariant::kAimKeepZ, {2u, 0x0123u, v, 0.75f, 1u, 1u}},
      {TARN_GUEST_ADDRESS(NativeNodeAimLevel), NodeOrientVariant::kAimLevel, {2u, 0x0123u, v, 0.75f, 1u, 1u}},
      {TARN_GUEST_ADDRESS(NativeNodeTurnAboutZ), NodeOrientVariant::kTurnAboutZ, {2u, 0x0123u, v, 0.75f, 1u, 1u}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.variant));
    const uint32_t before = Set().request_count;
    // The axis code checked below shows that the float in the middle does not shift the integer
    // arguments around it.
    test::CallNativeByNode(vm_, c.routine, c.args);
    ASSERT_EQ(uint32_t(Set().request_count), before + 1);
    EXPECT_EQ(Last().variant, c.variant);
    EXPECT_EQ(float(Last().speed), 0.75f);
    EXPECT_EQ(uint32_t(Last().axis_code), 0x0123u);
  }
}

TEST_F(NodeOrientNativesTest, HostileMovesThroughTheVm) {
  // (node, vector, speed): what reaches the pool, and whether the reference block was taken.
  orvix::test::LogCapture log;
  const uint32_t v = Vector(1, 2, 3);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    uint32_t node, vector;
    float speed;
    bool queued, snapshot;
  };
  // Node 256 would become 0 if it were cut to a byte before the range check. NaN is not greater
  // than 0, so that move is queued without a snapshot. A vector at 0xFFFFFFF8 needs 12 bytes and
  // would run over the end of the 32-bit address range.
  const Case cases[] = {
      {"a node past the skeleton", kNodes, v, 1.0f, false, false},
      {"node 255", 255, v, 1.0f, false, false},
      {"node 256 is not node 0", 256, v, 1.0f, false, false},
      {"a NaN speed takes no snapshot", 2, v, nan, true, false},
      {"a huge speed", 2, v, 3.0e38f, true, true},
      {"a vector at 0", 2, 0, 1.0f, true, true},
      {"a vector past memory", 2, 0xFFFFFFF8u, 1.0f, false, false},
  };
  // x = 4 marks a snapshot taken from this pose; a request without one keeps 0 in its reference.
  SetPose(2, Translation(4, 5, 6));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Set().request_count = 0;
    Set().character_count = 0;
    Record().orientation_head = kNodeOrientEnd;
    test::CallNative(TARN_GUEST_ADDRESS(NativeNodeMoveToPoint), {c.node, c.vector, 0u, 1u, 0u, c.speed});
    ASSERT_EQ(uint32_t(Set().request_count), c.queued ? 1u : 0u);
    // Last needs a queued request, so refused cases stop here.
    if (!c.queued) continue;
    EXPECT_EQ(float(Last().reference.m[3][0]), c.snapshot ? 4.0f : 0.0f);
  }
  // A full pool refuses the move; the list stays empty.
  Set().request_count = kNodeOrientRequestCapacity;
  Record().orientation_head = kNodeOrientEnd;
  test::CallNative(TARN_GUEST_ADDRESS(NativeNodeMoveToPoint), {2u, v, 0u, 1u, 0u, 1.0f});
  // The count still equals the capacity, so the refused move neither raised it nor wrapped it.
  EXPECT_EQ(uint32_t(Set().request_count), kNodeOrientRequestCapacity);
  EXPECT_EQ(uint32_t(Record().orientation_head), kNodeOrientEnd);
  EXPECT_EQ(log.Count("request pool is full"), 1u);
}

TEST_F(NodeOrientNativesTest, ApplyNowRunsTheCurrentObjectsRequestsWithTheFrameStep) {
  Request(2);
  *g_playback_step = 0.0f;
  test::CallNative(TARN_GUEST_ADDRESS(NodeOrientApplyNow), {});
  ASSERT_EQ(g_orient_calls.size(), 1u);
  ExpectNear(Pose(2), g_orient_result, "the node");
  EXPECT_EQ(uint32_t(Record().orientation_head), kNodeOrientEnd);
  EXPECT_EQ(float(*g_playback_step), float(core::kFrameStepFallback)) << "no clock";
  test::CallNative(TARN_GUEST_ADDRESS(NodeOrientApplyNow), {});
  EXPECT_EQ(g_orient_calls.size(), 1u) << "a request runs once";
}

TEST_F(NodeOrientNativesTest, AVectorAtZeroIsTheZeroVector) {
  natives::NativeNodeAimTwoAxes(2, 0x0123, Vector(1, 2, 3), 0, 0, 0, 0.0f);
  natives::NativeNodeMoveToPoint(2, 0, 0, 0, 0, 0.0f);
  ASSERT_EQ(uint32_t(Set().request_count), 2u);
  const NodeOrientRequest& aim = At<NodeOrientRequest>(Set().requests);
  EXPECT_EQ(float(aim.vector1.y), 2.0f);
  // Each call leaves out a different vector: the aim its second, the move its only one. Both are
  // accepted and stored as zeroes, unlike an address that wraps.
  for (const math::Vec3* v : {&aim.vector2, &Last().vector1}) {
    EXPECT_EQ(float(v->x), 0.0f);
    EXPECT_EQ(float(v->y), 0.0f);
    EXPECT_EQ(float(v->z), 0.0f);
  }
}

TEST_F(NodeOrientNativesTest, AWrappingVectorOrANodePast255IsRefused) {
  orvix::test::LogCapture log;
  natives::NativeNodeAimKeepZ(2, 0x0123, 0xFFFFFFF8u, 0, 0, 0, 0.0f);
  // The first vector is valid here, so the refusal has to come from checking the second one as
  // well.
  natives::NativeNodeAimTwoAxes(2, 0x0123, Vector(1, 0, 0), 0xFFFFFFF8u, 0, 0, 0.0f);
  natives::NativeNodeMoveToPoint(256, Vector(1, 0, 0), 0, 0, 0, 0.0f);
  EXPECT_EQ(uint32_t(Set().request_count), 0u);
  // With node and vector valid, the cleared current object is the only reason left for the last
  // move to add nothing.
  At<script::ScriptVm>(vm_).target_object = 0;
  natives::NativeNodeMoveToPoint(2, Vector(1, 0, 0), 0, 0, 0, 0.0f);
  EXPECT_EQ(uint32_t(Set().request_count), 0u) << "no current object";
}

}  // namespace
}  // namespace tarn::characters
