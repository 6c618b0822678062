// The node natives through the VM's native-call path on a hand-made node table: the count, ids,
// bounds taken from the last entry of a node's id, and kZero outputs for nodes past the count,
// node 255, objects without a node table and outputs that cannot be written.
#include "game/natives/node_frame_natives.h"

#include <gtest/gtest.h>

#include <cmath>

#include "bridge/guest_function.h"
#include "game/math/matrix_axes.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using Bits = objects::ObjectTypeBits;
using math::Vec3f;

// Lays out a render object, its mesh set and a node table in guest memory, then checks what the
// node natives answer from them. NodeFrameTest hangs that chain off current_; BoneCrossingTest
// adds parents, bind matrices, a pose and a world matrix on top. Outputs are filled beforehand
// with -7, or 0xEE for bytes, so a native that wrote zeros can be told from one that wrote
// nothing. Several tests edit the shared table as they go, so the order of steps inside a test
// matters.
constexpr Vec3f kZeros = {kZero, kZero, kZero};

class NodeFrameTest : public test::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    // Room for the header and exactly three records, so node 3 is both the first index past the
    // count and outside the block.
    table_ = NewZeroed(render::kNodeTableHeaderSize + 3 * uint32_t(sizeof(render::NodeRecord)));
    render::NodeTable& t = At<render::NodeTable>(table_);
    t.node_count = 3;
    // Nodes 0 and 2 share an id, which lets the tests tell a lookup by id from a lookup by index.
    const uint32_t ids[3] = {0x100, 0x200, 0x100};
    for (uint32_t i = 0; i < 3; ++i) At<render::NodeRecord>(render::NodeRecordAddress(table_, i)).id = ids[i];
    t.items = NewZeroed(3 * sizeof(render::NodeItem));
    t.item_count = 3;
    // Item() finds the array through t.items, so that field has to be set first. Id 0x200 stands
    // on both sides of 0x100 and no two entries share a value, so a result shows which entry it
    // came from.
    Item(0, 0x200, {1, 1, 1}, {2, 2, 2});
    Item(1, 0x100, {3, 3, 3}, {4, 4, 4});
    Item(2, 0x200, {5, 5, 5}, {6, 6, 6});
    const uint32_t set = NewZeroed(render::kMeshSetHeaderSize);
    At<render::MeshSet>(set).node_table = table_;
    const uint32_t ro = NewZeroed(sizeof(render::RenderObject));
    At<render::RenderObject>(ro).mesh_set = set;
    Object(current_).render = ro;
    // The natives read the render chain only with this bit set; the last test clears it and
    // expects neutral answers.
    Object(current_).type = Object(current_).type | Bits::kRenderObject;
  }
  void Item(uint32_t i, uint32_t id, Vec3f a, Vec3f b) {
    // 28 is the byte stride of an entry and has to agree with sizeof(render::NodeItem), which
    // SetUp uses for the allocation.
    render::NodeItem& item = At<render::NodeItem>(At<render::NodeTable>(table_).items + 28 * i);
    item.id = id;
    math::Store(item.a, a);
    math::Store(item.b, b);
  }
  // Allocates fresh outputs on each call, so the results of two calls can be compared with each
  // other.
  std::pair<Vec3f, Vec3f> Bounds(uint32_t node) {
    const uint32_t lo = NewVec({-7, -7, -7}), hi = NewVec({-7, -7, -7});
    Call(TARN_GUEST_ADDRESS(NativeGetNodeBounds), {node, lo, hi});
    return {Vec(lo), Vec(hi)};
  }
  uint32_t table_ = 0;
};

TEST_F(NodeFrameTest, CountIdsAndBounds) {
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetNodeCount), {}), 3u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeFindNodeById), {0x100u}), 0u) << "the first of two";
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeFindNodeById), {0x200u}), 1u);
  // 255 is the not-found answer, and the loop below checks that handing it on as a node gives
  // zeros.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeFindNodeById), {0x300u}), 255u);
  EXPECT_EQ(Bounds(1), (std::pair<Vec3f, Vec3f>{{5, 5, 5}, {6, 6, 6}})) << "the later entry of the id";
  // Node 2 has id 0x100, which only item 1 holds; taking item 2 by index would give 5s and 6s.
  EXPECT_EQ(Bounds(2), (std::pair<Vec3f, Vec3f>{{3, 3, 3}, {4, 4, 4}})) << "by the node's id, not its index";
  for (const uint32_t node : {3u, 255u}) {
    const auto b = Bounds(node);
    EXPECT_TRUE(b.first == kZeros && b.second == kZeros) << node;
  }
  EXPECT_EQ(Bounds(0x101), Bounds(1)) << "the node is the argument's low byte";
  // Renames the one entry with id 0x100. Node 0 is still a valid node, so the zeros now come from
  // the missing entry and not from the count.
  Item(1, 0x999, {3, 3, 3}, {4, 4, 4});
  EXPECT_EQ(Bounds(0), (std::pair<Vec3f, Vec3f>{kZeros, kZeros})) << "no entry for the id";
  // Nothing is asserted here: the call only has to return.
  Call(TARN_GUEST_ADDRESS(NativeGetNodeBounds), {1u, 0u, 0x10u});  // unwritable outputs
}

TEST_F(NodeFrameTest, NodesPastTheCountAnswerZeros) {
  for (const uint32_t node : {3u, 255u}) {
    SCOPED_TRACE(node);
    const uint32_t a0 = NewVec({-7, -7, -7}), a1 = NewVec({-7, -7, -7}), a2 = NewVec({-7, -7, -7}),
                   p = NewVec({-7, -7, -7});
    Call(TARN_GUEST_ADDRESS(NativeGetNodeFrame), {node, uint32_t(math::kAxisCodeKeep), a0, a1, a2, p});
    for (const uint32_t v : {a0, a1, a2, p}) EXPECT_EQ(Vec(v), kZeros);
    const uint32_t pos = NewVec({-7, -7, -7});
    // The output address comes first here and in NativeGetNodeMatrix, while NativeGetNodeFrame
    // takes the node first.
    Call(TARN_GUEST_ADDRESS(NativeGetNodePosition), {pos, node, 1u});
    EXPECT_EQ(Vec(pos), kZeros);
    const uint32_t m = NewZeroed(64);
    // All 16 floats get the marker, so an element the native skips, the fourth column included,
    // fails the loop below.
    for (uint32_t i = 0; i < 16; ++i) At<orvix::be<float>>(m + 4 * i) = -7.0f;
    Call(TARN_GUEST_ADDRESS(NativeGetNodeMatrix), {m, node, uint32_t(math::kAxisCodeKeep)});
    for (uint32_t r = 0; r < 4; ++r) {
      for (uint32_t c = 0; c < 4; ++c) {
        // The answer is not the identity: the diagonal is zero too, except for the last element.
        EXPECT_EQ(float(At<math::Matrix44>(m).m[r][c]), r == 3 && c == 3 ? kOne : kZero) << r << c;
      }
    }
  }
  // A frame with an output the script cannot have written to writes only the others.
  const uint32_t p = NewVec({-7, -7, -7});
  // Node 0 is within the count, but the object has no pose record and the node's matrices are
  // zeroed, so its position is zero as well.
  Call(TARN_GUEST_ADDRESS(NativeGetNodeFrame), {0u, uint32_t(math::kAxisCodeKeep), 0u, 0x10u, 0u, p});
  EXPECT_EQ(Vec(p), kZeros);
  Call(TARN_GUEST_ADDRESS(NativeGetNodeMatrix), {0u, 0u, 0u});
  Call(TARN_GUEST_ADDRESS(NativeGetNodePosition), {0u, 0u, 0u});
}

class BoneCrossingTest : public NodeFrameTest {
 protected:
  // The base SetUp must run first: it makes table_ and the render object that are extended here.
  void SetUp() override {
    NodeFrameTest::SetUp();
    // Node 0 at the origin, node 1 (child of 0) at (0, 0, 4), node 2 (child of 1) at node 1's
    // place: a bone of no length. Identity node matrices; the object stands at (100, 0, 0).
    const float z[3] = {0, 4, 4};
    // kNoNode marks the root, which leaves two bones to test: 0 to 1 and 1 to 2.
    const uint8_t parents[3] = {render::kNoNode, 0, 1};
    for (uint32_t i = 0; i < 3; ++i) {
      render::NodeRecord& r = At<render::NodeRecord>(render::NodeRecordAddress(table_, i));
      r.node_bytes[render::kNodeParentByte] = parents[i];
      math::Mat4f m = math::kIdentity;
      // The move sits in row 3 of the matrix.
      m[3] = {0, 0, z[i], 1};
      math::Store(r.bind_matrix, m);
    }
    const uint32_t pose = NewZeroed(sizeof(render::PoseRecord));
    At<render::PoseRecord>(pose).node_count = 3;
    const uint32_t matrices = NewZeroed(3 * 64);
    // With identity node matrices the nodes stay where their bind matrices put them.
    for (uint32_t i = 0; i < 3; ++i) math::Store(At<math::Matrix44>(matrices + 64 * i), math::kIdentity);
    At<render::PoseRecord>(pose).node_matrices = matrices;
    At<render::RenderObject>(Object(current_).render).pose = pose;
    objects::GameObjectApplyTypeWord(current_, Object(current_).type | Bits::kPlaced | Bits::kFullTransform);
    math::Mat4f t = math::kIdentity;
    // The offset of 100 separates the spaces: a hit left in object space would read (0, 0, 1)
    // instead of (100, 0, 1).
    t[3] = {100, 0, 0, 1};
    math::Store(Matrix(current_), t);
  }
  struct Result {
    uint32_t found;
    Vec3f hit;
    uint8_t parent, node;
  };
  Result Cross(Vec3f point, Vec3f normal) {
    const uint32_t hit = NewVec({-7, -7, -7}), bytes = NewZeroed(4);
    // 0xEE is not the index of a node here, so finding it afterwards means the byte was left
    // alone.
    At<uint8_t>(bytes) = 0xEE;
    At<uint8_t>(bytes + 1) = 0xEE;
    const uint32_t found = Call(TARN_GUEST_ADDRESS(NativeFindBoneCrossingPlane),
                                {NewVec(point), NewVec(normal), hit, bytes, bytes + 1});
    return {found, Vec(hit), At<uint8_t>(bytes), At<uint8_t>(bytes + 1)};
  }
};

TEST_F(BoneCrossingTest, ThePlaneThroughABoneFindsItInWorldSpace) {
  // The first bone runs from (100, 0, 0) to (100, 0, 4) in the world and the plane is z = 1, so
  // they cross a quarter of the way along.
  const Result r = Cross({100, 0, 1}, {0, 0, 1});
  EXPECT_EQ(r.found, 1u);
  EXPECT_EQ(r.hit, (Vec3f{100, 0, 1}));
  EXPECT_EQ(r.parent, 0);
  EXPECT_EQ(r.node, 1);
}

TEST_F(BoneCrossingTest, PlanesBehindBeyondOrAlongTheBonesFindNone) {
  struct Case {
    Vec3f point, normal;
    Vec3f hit;
    const char* what;
  };
  const Vec3f untouched = {-7, -7, -7};
  // Measured along the first bone, z = -1 lies at -0.25 and z = 10 at 2.5, both outside 0 to 1. A
  // normal along x is at right angles to the bone, so there is no single crossing. The bone of no
  // length must not match in any of the cases.
  const Case cases[] = {
      {{100, 0, -1}, {0, 0, 1}, untouched, "behind the parent"},
      {{100, 0, 10}, {0, 0, 1}, {100, 0, 10}, "past the end: the crossing is left in hit"},
      {{100, 0, 1}, {1, 0, 0}, untouched, "along the bone"},
      {{100, 0, 1}, {std::nanf(""), 0, 1}, untouched, "a NaN normal"},
      {{std::nanf(""), 0, 1}, {0, 0, 1}, untouched, "a NaN point"},
  };
  for (const Case& c : cases) {
    const Result r = Cross(c.point, c.normal);
    EXPECT_EQ(r.found, 0u) << c.what;
    // A changed hit is no sign of success: the plane at z = 10 writes it and still returns 0, so
    // callers must go by the return value.
    EXPECT_EQ(r.hit, c.hit) << c.what;
    EXPECT_EQ(r.parent, 0xEE) << c.what;
    EXPECT_EQ(r.node, 0xEE) << c.what;
  }
}

TEST_F(BoneCrossingTest, UnusableArgumentsFindNoneAndNullOutputsAreSkipped) {
  const uint32_t hit = NewVec({-7, -7, -7}), byte = NewZeroed(4);
  const uint32_t routine = TARN_GUEST_ADDRESS(NativeFindBoneCrossingPlane);
  EXPECT_EQ(Call(routine, {0u, NewVec({0, 0, 1}), hit, 0u, 0u}), 0u);
  EXPECT_EQ(Call(routine, {NewVec({100, 0, 1}), 0x10u, hit, 0u, 0u}), 0u);
  // This plane does cross the bone, so the 0 comes from the null hit address: hit is required, the
  // two byte outputs are optional.
  EXPECT_EQ(Call(routine, {NewVec({100, 0, 1}), NewVec({0, 0, 1}), 0u, byte, byte}), 0u);
  EXPECT_EQ(Vec(hit), (Vec3f{-7, -7, -7}));
  // The expected parent is node 0 and the byte starts out zeroed, so without this marker the last
  // check would pass even if nothing were written.
  At<uint8_t>(byte) = 0xEE;
  EXPECT_EQ(Call(routine, {NewVec({100, 0, 1}), NewVec({0, 0, 1}), hit, byte, 0u}), 1u) << "no node pointer";
  EXPECT_EQ(At<uint8_t>(byte), 0);
}

TEST_F(NodeFrameTest, WithoutANodeTableEveryNativeIsNeutral) {
  // The steps add up: each keeps what the earlier ones took away.
  for (int step = 0; step < 3; ++step) {
    if (step == 0) At<render::MeshSet>(At<render::RenderObject>(Object(current_).render).mesh_set).node_table = 0;
    if (step == 1) Object(current_).type = Object(current_).type & ~Bits::kRenderObject;
    // Comes last because steps 0 and 1 reach the object through current_.
    if (step == 2) SetCurrent(0);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetNodeCount), {}), 0u) << step;
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeFindNodeById), {0x100u}), 255u) << step;
    const auto b = Bounds(0);
    EXPECT_TRUE(b.first == kZeros && b.second == kZeros) << step;
    const uint32_t pos = NewVec({-7, -7, -7});
    Call(TARN_GUEST_ADDRESS(NativeGetNodePosition), {pos, 0u, 1u});
    EXPECT_EQ(Vec(pos), kZeros) << step;
  }
}

}  // namespace
}  // namespace tarn::natives
