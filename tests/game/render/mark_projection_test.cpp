// Projected marks on the meshes of the objects near a hit: a node per object, per mesh part on a
// physics-driven body (sharing one serial), whole triangles with the square's texture coordinates.
#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "bridge/module.h"
#include "game/core/game_random.h"
#include "game/natives/shape_chain_natives.h"
#include "game/render/marks/mark_projection.h"
#include "tests/game/render/mark_place_fixture.h"
#include "tests/support/native_call.h"
#include "orvix/ppc/conventions.h"
#include "orvix/runtime/function_table.h"

namespace tarn::render::test {
namespace {

// A square of two triangles at height z, wound so that its normal points down (−z).
MeshSpec SquareFacingDown(float z, float half = 1.0f) {
  // Both triangles run the same way round: with half = 1 the first has edges (0, 2, 0) and (2, 2,
  // 0), whose cross product is (0, 0, −4). Reversing an index triple would turn that triangle's
  // normal up, and it would no longer be marked.
  return {{{-half, -half, z}, {-half, half, z}, {half, half, z}, {half, -half, z}}, {0, 1, 2, 0, 2, 3}};
}

class MarkProjectionTest : public MarkPlaceTest {
 protected:
  void SetUp() override {
    MarkPlaceTest::SetUp();
    cls_ = AddClass(1.0f);
  }
  // Projects straight down onto the hit.
  uint32_t Project(Vec3f hit) {
    // The routine takes guest addresses, so both points go into one block: the hit first, then a
    // point one unit above it. The direction runs from the second to the first, here (0, 0, −1),
    // and triangles whose normal points along it are the ones marked.
    const uint32_t points = NewZeroed(2 * sizeof(math::Vec3));
    math::Store(At<math::Vec3>(points), hit);
    math::Store(At<math::Vec3>(points + sizeof(math::Vec3)), {hit.x, hit.y, hit.z + 1});
    return MarkProjectOnMeshes(manager_, points, points + uint32_t(sizeof(math::Vec3)), cls_, 4);
  }
  std::vector<int32_t> Chain(uint32_t owner) {
    std::vector<int32_t> out;
    // The walk ends at the first negative index. The cap of 64 ends it too if the links ever form
    // a ring, so a broken chain fails a test instead of hanging it.
    for (int32_t n = At<RenderObject>(owner).shape_chain; n >= 0 && out.size() < 64; n = Node(n).next) out.push_back(n);
    return out;
  }
  std::vector<int32_t> Quads(int32_t node) {
    std::vector<int32_t> out;
    // A node's blocks field is the index of its first quad, negative for none; an index becomes an
    // address by scaling it with the block size from the pool's data.
    for (int32_t q = Node(node).blocks; q >= 0 && out.size() < 64;
         q = At<core::ShapeBlock>(Mgr().blocks.data + uint32_t(q) * sizeof(core::ShapeBlock)).next) {
      out.push_back(q);
    }
    return out;
  }
  core::ShapeBlock& Quad(int32_t q) { return At<core::ShapeBlock>(Mgr().blocks.data + uint32_t(q) * sizeof(core::ShapeBlock)); }

  uint32_t cls_ = 0;
};

TEST_F(MarkProjectionTest, TwoPartsOfOneBodyGetNodesThatShareASerial) {
  const uint32_t owner = NewOwner();
  const uint32_t object = NewMarkedObject(owner);
  const uint32_t actor = NewActor();
  const uint32_t lower = NewMeshShape(actor, SquareFacingDown(0.0f));
  const uint32_t upper = NewMeshShape(actor, SquareFacingDown(0.05f));
  SetModel(object, {lower, upper});
  // The body lists the shapes in the opposite order to the model: slots[0] holds the upper mesh,
  // part 1, and slots[1] the lower one, part 0. Matching by position instead would swap the two
  // handles and fail the check below.
  const std::vector<uint32_t> slots = SetBody(object, {upper, lower}, {1, 0});  // found by their part byte
  SetQueryList({object});

  const uint32_t serial = Project({0, 0, 0});
  const std::vector<int32_t> nodes = Chain(owner);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_NE(serial, 0u);
  const uint32_t part_slot[2] = {slots[0], slots[1]};  // newest first: part 1's node, then part 0's
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const core::ShapeNode& node = Node(nodes[i]);
    EXPECT_EQ(uint32_t(node.serial), serial);
    EXPECT_EQ(node.flags, core::MarkNodeFlags::kAttached | core::MarkNodeFlags::kProtected);
    EXPECT_EQ(node.tag, 4);
    EXPECT_EQ(uint32_t(node.physics_handle), part_slot[i]);
    const std::vector<int32_t> quads = Quads(nodes[i]);
    ASSERT_EQ(quads.size(), 2u);
    // The triangles in the mesh's own space, the later one first.
    const float z = i == 0 ? 0.05f : 0.0f;
    EXPECT_EQ(uint32_t(Quad(quads[0]).kind), core::MarkQuadKind::kTriangle);
    // The square's second triangle uses corners 0, 2 and 3, its first corners 0, 1 and 2; each
    // quad keeps its corners in mesh order.
    ExpectNear(Positions(Quad(quads[0]), 3), {{-1, -1, z}, {1, 1, z}, {1, -1, z}});
    ExpectNear(Positions(Quad(quads[1]), 3), {{-1, -1, z}, {-1, 1, z}, {1, 1, z}});
  }
  EXPECT_EQ(uint32_t(Mgr().live_count), 2u);
}

// A script projects the mark through its native (positions 1 to 4; the first and last words are
// not read); points that cannot be read project nothing.
TEST_F(MarkProjectionTest, TheScriptsNativeProjectsTheMarkOfItsTwoPoints) {
  // The native is called through the VM's path: the program's routines are registered.
  orvix::runtime::FunctionTable table;
  ASSERT_TRUE(table.Initialize(memory(), {orvix::ppc::kCodeBase, orvix::ppc::kCodeSize, orvix::ppc::kImageBase,
                                          orvix::ppc::kImageSize, nullptr, 0, nullptr}));
  tarnbrumo_RegisterFunctions(&table);
  const uint32_t owner = NewOwner(Translation({10, 0, 0}));
  const uint32_t object = NewMarkedObject(owner, Translation({10, 0, 0}));
  SetModel(object, {NewMeshShape(NewActor(), SquareFacingDown(0.0f, 0.25f))});
  SetQueryList({object});
  const uint32_t hit = NewZeroed(sizeof(math::Vec3)), above = NewZeroed(sizeof(math::Vec3));
  math::Store(At<math::Vec3>(hit), {10, 0, 0});
  math::Store(At<math::Vec3>(above), {10, 0, 1});
  // 0xDEAD and 0xBEEF fill the two words that are ignored. Word 4 is 0x106 and the node's tag is
  // expected to be 6, so the 0x100 bit must not reach the tag.
  const auto project = [&](uint32_t a, uint32_t b) {
    return tarn::test::CallNative(TARN_GUEST_ADDRESS(NativeBuildChainShapeB), {0xDEADu, a, b, cls_, 0x106u, 0xBEEFu});
  };
  constexpr uint32_t kUnmapped = 0x60020000;
  // If this address could be read, the zero results below would say nothing about unreadable
  // points.
  ASSERT_FALSE(core::GuestReadable(kUnmapped, 4));
  EXPECT_EQ(project(kUnmapped, above), 0u);
  EXPECT_EQ(project(hit, kUnmapped), 0u);
  EXPECT_TRUE(Chain(owner).empty());
  const uint32_t serial = project(hit, above);
  const std::vector<int32_t> nodes = Chain(owner);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(uint32_t(Node(nodes[0]).serial), serial);
  EXPECT_EQ(Node(nodes[0]).tag, 6);
  EXPECT_EQ(Quads(nodes[0]).size(), 2u);
}

TEST_F(MarkProjectionTest, AStaticObjectGetsOneNodeInWorldSpaceWithTheSquaresCoordinates) {
  const uint32_t owner = NewOwner(Translation({10, 0, 0}));
  const uint32_t object = NewMarkedObject(owner, Translation({10, 0, 0}));
  // The object gets no body, so it counts as static: a square of half size 0.25 placed at x = 10
  // is stored with corners from 9.75 to 10.25, and its node lacks kAttached.
  SetModel(object, {NewMeshShape(NewActor(), SquareFacingDown(0.0f, 0.25f))});
  SetQueryList({object});
  const uint32_t serial = Project({10, 0, 0});
  const std::vector<int32_t> nodes = Chain(owner);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(uint32_t(Node(nodes[0]).serial), serial);
  EXPECT_EQ(Node(nodes[0]).flags, core::MarkNodeFlags::kProtected);
  const std::vector<int32_t> quads = Quads(nodes[0]);
  ASSERT_EQ(quads.size(), 2u);
  const core::ShapeBlock& first = Quad(quads[1]);
  ExpectNear(Positions(first, 3), {{9.75f, -0.25f, 0}, {9.75f, 0.25f, 0}, {10.25f, 0.25f, 0}});
  // Looking down, the first axis is −x and the second +y; the hit is the square's centre.
  const float uv[3][2] = {{0.75f, 0.25f}, {0.75f, 0.75f}, {0.25f, 0.75f}};
  // Each coordinate is 0.5 plus the offset from the hit along its axis. Corner (9.75, −0.25) lies
  // 0.25 along −x and −0.25 along +y, which gives (0.75, 0.25).
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(float(first.vertices[k].u), uv[k][0], 1e-6f) << k;
    EXPECT_NEAR(float(first.vertices[k].v), uv[k][1], 1e-6f) << k;
    EXPECT_EQ(uint32_t(first.vertices[k].colour), uint32_t(Quad(quads[0]).vertices[0].colour)) << k;
  }
  EXPECT_EQ(uint32_t(first.vertices[0].colour) & 0xFF0000u, 0xFF0000u);
}

// The slab reaches 1.0 to each side of the hit, so z = ±1.5 is out, while one corner at 0.5 keeps
// a triangle whose others sit at −3. Across the slab the square spans 0.5 to each side: a triangle
// starting at x = 0.7 has u = 0.5 − 0.7 = −0.2 there and misses it.
TEST_F(MarkProjectionTest, TrianglesOutsideTheSlabOrFacingAwayAreNotMarked) {
  struct Case {
    const char* name;
    MeshSpec mesh;
    size_t marked;
  } cases[] = {
      {"facing the direction", SquareFacingDown(0.0f), 2},
      {"facing away", {{{-1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, {0, 1, 2}}, 0},
      {"more than the size behind the hit", SquareFacingDown(-1.5f), 0},
      {"more than the size in front of it", SquareFacingDown(1.5f), 0},
      {"one corner within the slab", {{{-1, -1, -3}, {-1, 1, 0.5f}, {1, 1, -3}}, {0, 1, 2}}, 1},
      {"inside the square", SquareFacingDown(0.0f, 0.2f), 2},
      {"beside the square", {{{0.7f, -0.2f, 0}, {0.7f, 0.2f, 0}, {1.1f, 0.2f, 0}}, {0, 1, 2}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new owner per case keeps earlier marks out of the count.
    const uint32_t owner = NewOwner();
    const uint32_t object = NewMarkedObject(owner);
    SetModel(object, {NewMeshShape(NewActor(), c.mesh)});
    SetQueryList({object});
    Project({0, 0, 0});
    const std::vector<int32_t> nodes = Chain(owner);
    EXPECT_EQ(nodes.empty() ? 0 : Quads(nodes[0]).size(), c.marked);
  }
}

TEST_F(MarkProjectionTest, TheResultIsTheLastObjectsSerialAndRefusedObjectsDrawNoColour) {
  const uint32_t marked = NewMarkedObject(NewOwner());
  SetModel(marked, {NewMeshShape(NewActor(), SquareFacingDown(0.0f))});
  const uint32_t bare = NewMarkedObject(NewOwner());
  SetModel(bare, {NewMeshShape(NewActor(), SquareFacingDown(0.0f))}, 0);  // its part takes no projected marks
  const uint32_t leaving = NewMarkedObject(NewOwner());
  SetModel(leaving, {NewMeshShape(NewActor(), SquareFacingDown(0.0f))});
  Object(leaving).flags8 = 0x10;
  // The bare object is examined and costs a draw although it yields no mark, so {bare, marked}
  // makes 2 + 2 = 4. The leaving object is passed over before its colour is drawn, so that case
  // stays at 2.
  struct Case {
    const char* name;
    std::vector<uint32_t> objects;
    bool marked_last;
    int draws;  // two for the axes, one colour per object examined
  } cases[] = {
      {"no object near", {}, false, 2},
      {"the marked object last", {bare, marked}, true, 4},
      {"a bare object last", {marked, bare}, false, 4},
      {"an object leaving the world draws no colour", {leaving}, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetQueryList(c.objects);
    *core::kGameRandomSeed = kSeed;
    const uint32_t serial = Project({0, 0, 0});
    // Draws are counted by their effect: stepping the starting seed c.draws times must land on the
    // seed the projection left behind.
    EXPECT_EQ(*core::kGameRandomSeed, [&] {
      uint32_t s = kSeed;
      for (int i = 0; i < c.draws; ++i) s = core::GameRandomStep(s);
      return s;
    }());
    if (c.marked_last) {
      // The marked object keeps its marks from case to case, and the newest node heads its chain,
      // so the head carries this call's serial.
      EXPECT_EQ(serial, uint32_t(Node(At<RenderObject>(Object(marked).render).shape_chain).serial));
    } else {
      EXPECT_EQ(serial, 0u);
    }
    EXPECT_EQ(At<RenderObject>(Object(leaving).render).shape_chain, kNoShapeChain);
  }
}

}  // namespace
}  // namespace tarn::render::test
