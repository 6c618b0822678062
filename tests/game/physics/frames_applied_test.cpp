// Frames written back through attachments: the object's matrix keeps its scale, shape entries
// lose their own offset on the way, node frames go to the pose array (transposed) or, for an
// animated object, to two node-orientation requests that its next orientation tick runs.
#include "game/physics/frames_applied.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "bridge/module.h"
#include "game/characters/playback/anim_record.h"
#include "game/characters/playback/node_links.h"
#include "game/characters/playback/node_orient.h"
#include "game/characters/playback/node_orient_callbacks.h"
#include "game/math/matrix_axes.h"
#include "game/objects/object_placement.h"
#include "game/math/matrix_rows.h"
#include "tests/support/shape_list_fixture.h"

namespace tarn::physics {
namespace {

using test::ExpectMatrix;
using test::Translation;
using test::TurnZ;

// Only the mode bits are set, so a reference made this way counts as active until a case ORs in
// kAttachmentInactive.
constexpr uint8_t Ref(uint8_t mode) { return uint8_t(mode << kAttachmentModeShift); }

// The helpers resolve guest addresses afresh on each call and return references into live guest
// memory, so a value to compare later has to be copied out first. A node index isn't checked
// against the node or pose counts; the caller passes one that has a record or matrix behind it.
class FramesAppliedTest : public test::ShapeListTest {
 protected:
  // Node 0 rests at (1, 2, 3) with a pose matrix and binding matrix (0, 0, 1); node 1 has no pose
  // matrix (the pose holds one).
  uint32_t NewSkeleton() {
    // The pose matrix starts as a quarter turn, which no test expects as a result, so a skipped
    // write can't pass for a correct one.
    const uint32_t render = NewPosedRender({Translation(1, 2, 3), Translation(0, 0, 5)}, {TurnZ(0, 0, 0)});
    math::Store(NodeRecordOf(render, 0).inverse_bind, Translation(0, 0, 1));
    return render;
  }
  render::NodeRecord& NodeRecordOf(uint32_t render, uint8_t node) {
    const uint32_t table = At<render::MeshSet>(At<render::RenderObject>(render).mesh_set).node_table;
    return At<render::NodeRecord>(render::NodeRecordAddress(table, node));
  }
  // The matrix comes back as stored, with its translation in the last column. Anything written
  // through this reference must already be transposed; the identity, the one value stored this way
  // here, is its own transpose.
  math::Matrix44& PoseMatrix(uint32_t render, uint8_t node) {
    const uint32_t pose = At<render::RenderObject>(render).pose;
    return At<math::Matrix44>(At<render::PoseRecord>(pose).node_matrices + node * render::kPoseMatrixSize);
  }
  // The pose matrix as it reads, untransposed.
  math::Matrix44 Posed(uint32_t render, uint8_t node) {
    const math::Matrix44& stored = PoseMatrix(render, node);
    math::Matrix44 m;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) m.m[r][c] = stored.m[c][r];
    return m;
  }
  static math::Matrix44 M(const math::Mat4f& m) {
    math::Matrix44 out;
    math::Store(out, m);
    return out;
  }
};

TEST_F(FramesAppliedTest, ObjectModesReplaceTheMatrixAndKeepTheScale) {
  const math::Matrix44 frame = M(TurnZ(1, 2, 3));
  // The frame's unit rows take on the object's scale of 2, so the X row (0, 1, 0) becomes (0, 2,
  // 0), while the translation (1, 2, 3) is taken over unscaled.
  const math::Mat4f moved = {{{0, 2, 0, 0}, {-2, 0, 0, 0}, {0, 0, 2, 0}, {1, 2, 3, 1}}};
  const struct {
    const char* name;
    uint32_t type;
    uint8_t flags;
    math::Mat4f want;
  } cases[] = {
      {"mode 0", kFramed, Ref(AttachmentMode::kObject), moved},
      {"mode 3 moves the object as mode 0", kFramed, Ref(AttachmentMode::kObjectOrthonormal), moved},
      {"inactive, mode 0", kFramed, uint8_t(kAttachmentInactive | Ref(AttachmentMode::kObject)), kDoubled},
      {"inactive, mode 1", kFramed, uint8_t(kAttachmentInactive | Ref(AttachmentMode::kNode)), kDoubled},
      {"inactive, mode 2", kFramed, uint8_t(kAttachmentInactive | Ref(AttachmentMode::kShapeEntry)), kDoubled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t render = NewSkeleton();
    const uint32_t object = NewFramed(c.type, kDoubled, render);
    // Index 0 names both a real node and a real node-attached entry, so if the inactive bit were
    // ignored, modes 1 and 2 would have something to write and the pose check would show it.
    GiveList(object, NewList({NewEntry(ShapeEntryKind::kSphere, {1, 0, 0, 1}, ShapeEntryFlags::kNodeAttached)}));
    // A copy, because PoseMatrix returns a reference that would follow a change made by the call.
    // The later comparison sets stored form against stored form, so neither side is untransposed.
    const math::Matrix44 pose_before = PoseMatrix(render, 0);
    const AttachmentRef ref{c.flags, 0};
    AttachmentFrameSet(object, &ref, &frame);
    ExpectMatrix(Matrix(object), c.want);
    ExpectMatrix(PoseMatrix(render, 0), math::Load(pose_before), 0);
  }
  SCOPED_TRACE("a position-only object stays");
  // Type 0 lacks kFramed, so the transform is read back as a bare point: there is no matrix for
  // the frame to replace.
  const uint32_t object = NewFramed(0, Translation(4, 5, 6));
  const AttachmentRef ref{Ref(AttachmentMode::kObject), 0};
  AttachmentFrameSet(object, &ref, &frame);
  const math::Vec3f p = math::Load(At<math::Vec3>(Object(object).transform));
  EXPECT_EQ(p.x, 4.0f);
  EXPECT_EQ(p.y, 5.0f);
  EXPECT_EQ(p.z, 6.0f);
}

// For the sphere, the centre (1, 2, 3) at scale 2 lies (2, 4, 6) along the frame's axes. Undoing
// that from (7, -3, 2) puts the object at (13, -7, 0), from where its doubled axes carry the
// centre back to (7, -3, 2).
TEST_F(FramesAppliedTest, AShapeEntryLandsOnTheFrameItIsSetTo) {
  // Frames read back through the same attachment give the frame set, with the object's scale kept.
  const math::Matrix44 frame = M({{{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {7, -3, 2, 1}}});
  const struct {
    const char* name;
    uint8_t kind;
    std::initializer_list<float> volume;
  } cases[] = {
      {"a sphere off the origin", ShapeEntryKind::kSphere, {1, 2, 3, 1}},
      {"a capsule along x", ShapeEntryKind::kCapsule, {0, 0, 0, 2, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t object = NewFramed(kFramed, kDoubled);
    // The empty slot at 0 puts the entry at index 1, so the reference has to select by its index
    // and can't succeed by taking the first slot.
    GiveList(object, NewList({0, NewEntry(c.kind, c.volume)}));
    const AttachmentRef ref{Ref(AttachmentMode::kShapeEntry), 1};
    AttachmentFrameSet(object, &ref, &frame);
    math::Matrix44 read;
    AttachmentFrameGet(&read, &ref, object);
    ExpectMatrix(read, math::Load(frame));
    // The frame read back has unit rows although the object is scaled, so a lost scale has to be
    // looked for in the object's own matrix.
    math::Vec3 lengths;
    math::Matrix44RowLengths(&Matrix(object), &lengths);
    EXPECT_NEAR(float(lengths.x), 2.0f, 1e-5f);
    EXPECT_NEAR(float(lengths.y), 2.0f, 1e-5f);
    EXPECT_NEAR(float(lengths.z), 2.0f, 1e-5f);
  }
}

TEST_F(FramesAppliedTest, InverseFramesOfShapeEntries) {
  const uint32_t sphere = NewEntry(ShapeEntryKind::kSphere, {1, 2, 3, 1});
  const uint32_t on_node = NewEntry(ShapeEntryKind::kSphere, {1, 2, 3, 1}, ShapeEntryFlags::kNodeAttached);
  // Nodes 3 and 4 differ from the entries' list indices 1 and 2, so returning the index in place
  // of the node fails.
  Entry(on_node).node = 3;
  const uint32_t capsule_on_node = NewEntry(ShapeEntryKind::kCapsule, {0, 0, 0, 2, 0, 0, 1}, ShapeEntryFlags::kNodeAttached);
  Entry(capsule_on_node).node = 4;
  const uint32_t shapeless = NewEntry(ShapeEntryKind::kNone, {});
  const uint32_t list = NewList({sphere, on_node, capsule_on_node, shapeless, 0});
  const uint32_t object = NewFramed(kFramed, kDoubled);
  GiveList(object, list);
  // The shape list without the type bit that says the object has one.
  const uint32_t unflagged = NewFramed(kFramed, kDoubled);
  GiveList(unflagged, list);
  // Assigned after GiveList, so the list stays attached while the type goes back to kFramed alone.
  Object(unflagged).type = kFramed;
  const struct {
    const char* name;
    uint32_t object;
    uint8_t entry;
    math::Mat4f want;
    uint8_t node;
  } cases[] = {
      {"the offset undone, scaled", object, 0, Translation(-2, -4, -6), kNoNode},
      {"node-attached: its node", object, 1, Translation(-2, -4, -6), 3},
      // The capsule's basis inverted, then the quarter turn of node-attached capsules undone.
      {"node-attached capsule", object, 2, {{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {-2, 0, 0, 1}}}, 4},
      {"no volume: the identity", object, 3, math::kIdentity, kNoNode},
      {"an empty slot", object, 4, math::kIdentity, kNoNode},
      {"an index past the list", object, 5, math::kIdentity, kNoNode},
      {"no shape-list type bit", unflagged, 0, math::kIdentity, kNoNode},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Neither starting value is an expected answer, so a path that returns without writing both
    // outputs fails, including those that should give the identity and kNoNode.
    math::Matrix44 out = M(Translation(9, 9, 9));
    uint8_t node = 0;
    ShapeEntryInverseFrame(&out, &node, c.object, c.entry);
    ExpectMatrix(out, c.want);
    EXPECT_EQ(node, c.node);
  }
}

TEST_F(FramesAppliedTest, NodeFramesGoToThePoseArrayTransposed) {
  const uint32_t render = NewSkeleton();
  const uint32_t object = NewFramed(kFramed, kDoubled, render);
  GiveList(object, NewList({NewEntry(ShapeEntryKind::kSphere, {1, 0, 0, 1}, ShapeEntryFlags::kNodeAttached)}));
  // (102, 0, 0) is (1, 0, 0) in the object's space, its axes halved; the binding matrix comes first.
  const math::Matrix44 frame = M(Translation(102, 0, 0));
  // The binding matrix's (0, 0, 1) passes through the halved axes as (0, 0, 0.5) and is added to
  // (1, 0, 0).
  const math::Mat4f want = {{{0.5f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 0.5f, 0}, {1, 0, 0.5f, 1}}};
  const AttachmentRef node_ref{Ref(AttachmentMode::kNode), 0};
  AttachmentFrameSet(object, &node_ref, &frame);
  ExpectMatrix(Posed(render, 0), want);
  ExpectMatrix(Matrix(object), kDoubled, 0);

  SCOPED_TRACE("a node-attached entry drives its node, not the object");
  // Clears the first result, since the second call is expected to produce the same matrix and a
  // stale one would pass.
  math::Store(PoseMatrix(render, 0), math::kIdentity);
  const AttachmentRef entry_ref{Ref(AttachmentMode::kShapeEntry), 0};
  // The centre (1, 0, 0) is in object units, so at scale 2 it takes 2 off the 104.
  const math::Matrix44 entry_frame = M(Translation(104, 0, 0));  // the entry's centre undone: (102, 0, 0)
  AttachmentFrameSet(object, &entry_ref, &entry_frame);
  ExpectMatrix(Posed(render, 0), want);
  ExpectMatrix(Matrix(object), kDoubled, 0);
}

// Node 1 is asked for with one of the two counts at 1, so each limit must refuse it without help
// from the other.
TEST_F(FramesAppliedTest, NodesPastTheSkeletonOrThePoseAreRefused) {
  const math::Matrix44 frame = M(Translation(102, 0, 0));
  const math::Mat4f untouched = Translation(7, 7, 7);
  struct Case {
    const char* name;
    std::vector<math::Mat4f> rests;
    uint8_t pose_count;  // of the two pose matrices made
  };
  const Case cases[] = {
      {"past the skeleton's node count", {Translation(0, 0, 0)}, 2},
      {"past the pose's node count", {Translation(0, 0, 0), Translation(0, 0, 0)}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Two pose matrices exist in both cases, so a write beyond a count lands where the test can
    // read it.
    const uint32_t render = NewPosedRender(c.rests, {untouched, untouched});
    At<render::PoseRecord>(At<render::RenderObject>(render).pose).node_count = c.pose_count;
    ObjectNodeSetFrame(NewFramed(kFramed, kDoubled, render), &frame, 1);
    ExpectMatrix(Posed(render, 1), untouched, 0);
    // Node 0 is checked too, since an index clamped to the last valid node would write there.
    ExpectMatrix(Posed(render, 0), untouched, 0);
  }
}

TEST_F(FramesAppliedTest, AnAnimatedNodeFollowsTheFrameAtTheNextOrientationTick) {
  // The requests keep their callbacks as guest addresses, which the pass can call only once the
  // functions are registered.
  tarnbrumo_RegisterFunctions(&function_table());
  // Node 0 at the origin and its child node 1 five units up Z, both at rest.
  const uint32_t render = NewPosedRender({Translation(0, 0, 0), Translation(0, 0, 5)},
                                         {Translation(0, 0, 0), Translation(0, 0, 0)});
  NodeRecordOf(render, 0).node_bytes[render::kNodeParentByte] = render::kNoNode;
  NodeRecordOf(render, 0).inverse_bind = M(Translation(0, 0, 0));
  NodeRecordOf(render, 1).node_bytes[render::kNodeParentByte] = 0;
  // Cancels the rest offset (0, 0, 5), so the child's skin matrix at rest is the identity.
  NodeRecordOf(render, 1).inverse_bind = M(Translation(0, 0, -5));
  const uint32_t object = NewFramed(kFramed | objects::ObjectTypeBits::kAnimation, Translation(100, 0, 0), render);
  const uint32_t record = NewZeroed(sizeof(characters::AnimRecord));
  // Both ends need the end marker for an empty list; the zeros from NewZeroed don't stand for it.
  // The head must read the same again after the pass.
  At<characters::AnimRecord>(record).orientation_head = characters::kNodeOrientEnd;
  At<characters::AnimRecord>(record).orientation_tail = characters::kNodeOrientEnd;
  Object(object).anim = record;
  characters::AnimNodeLinkSet(record, 0, 1, 1, 1, 0);
  // The link's target receives node 0's matrix during the pass, untransposed, unlike the pose
  // array.
  const uint32_t link_target = At<characters::AnimNodeLinks>(At<characters::AnimRecord>(record).override_targets).targets[0];
  math::Store(*objects::g_object_base_matrix, math::kIdentity);
  const uint32_t set = characters::NodeOrientSetCreate();
  ASSERT_NE(set, 0u);
  *characters::g_node_orient_set = set;

  const math::Matrix44 frame = M(TurnZ(102, 2, 0));
  const AttachmentRef ref{Ref(AttachmentMode::kNode), 0};
  AttachmentFrameSet(object, &ref, &frame);

  // Two requests wait in the set; nothing has moved yet.
  const characters::NodeOrientSet& s = At<characters::NodeOrientSet>(set);
  // An assertion, not an expectation, because the lines below read two records laid end to end
  // from the start of the request array.
  ASSERT_EQ(uint16_t(s.request_count), 2);
  const auto& aim = At<characters::NodeOrientRequest>(s.requests);
  const auto& move = At<characters::NodeOrientRequest>(s.requests + sizeof(characters::NodeOrientRequest));
  EXPECT_EQ(aim.variant, characters::NodeOrientVariant::kAimTwoAxes);
  EXPECT_EQ(uint32_t(aim.callback), TARN_GUEST_ADDRESS(OrientAimTwoAxes));
  EXPECT_EQ(uint16_t(aim.axis_code), math::kAxisCodeKeep);
  EXPECT_EQ(aim.flags, characters::kNodeOrientSubtree);
  EXPECT_EQ(move.variant, characters::NodeOrientVariant::kMoveToPoint);
  EXPECT_EQ(uint32_t(move.callback), TARN_GUEST_ADDRESS(NodeMoveToPoint));
  // At speed 0 the single pass below already puts the node on its point.
  EXPECT_EQ(float(move.speed), 0.0f);
  ExpectMatrix(Posed(render, 0), Translation(0, 0, 0), 0);

  characters::NodeOrientPass(set, object, 0);
  // Y along the frame's X, Z along its Y, X = Y × Z; at the frame's point in object space; the
  // child carried along.
  const math::Mat4f node0 = {{{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {2, 2, 0, 1}}};
  // The child sits 5 along node 0's Z row, at (-3, 2, 0); its inverse bind of -5 along that row
  // brings the translation back to (2, 2, 0).
  const math::Mat4f skin1 = {{{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {2, 2, 0, 1}}};
  ExpectMatrix(Posed(render, 0), node0, 1e-6f);
  ExpectMatrix(Posed(render, 1), skin1, 1e-6f);  // inverse bind × object: the child's offset undone
  ExpectMatrix(At<math::Matrix44>(link_target), node0, 1e-6f);
  EXPECT_EQ(uint16_t(At<characters::AnimRecord>(record).orientation_head), characters::kNodeOrientEnd);
  // The global is cleared along with the set, so that it doesn't go on naming freed memory.
  characters::NodeOrientSetFree(set);
  *characters::g_node_orient_set = 0;
}

}  // namespace
}  // namespace tarn::physics
