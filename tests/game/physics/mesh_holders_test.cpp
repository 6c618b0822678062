// Mesh holders made by the registry's loader from cooked streams in archives: a box dropped on the
// cooked mesh comes to rest on it in either byte order, damaged streams and geometry the kit cannot
// collide with make no kit mesh, the geometry buffers' counts, the triangles' materials and the
// mesh shape's material, and the release of each kind of kit mesh.
#include "game/physics/mesh_holders.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/app/world_controller.h"
#include "game/characters/physics_mesh_source.h"
#include "game/core/heap.h"
#include "game/core/resource_registry.h"
#include "game/core/short_array.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_material_entry.h"
#include "game/physics/physics_materials.h"
#include "game/physics/physics_system.h"
#include "orvix/console/heaps.h"
#include "orvix/physics/kit.h"
#include "tests/support/data_archive_fixture.h"
#include "tests/support/kit_scene.h"
#include "tools/physics_meshes/cooked_mesh_writer.h"

namespace tarn::physics {
namespace {

namespace kit = orvix::physics;
using characters::MeshSurfaceRecord;
using characters::MeshTriangleEntry;
using characters::PhysicsMeshSource;

// The stream type shared by both ends of a load: the tests store their cooked streams under it and
// OpenArchive registers MeshHolderCreate for it, so a stream added under another type would not
// reach that loader.
constexpr uint16_t kCookedMeshType = 0x7B01;

// Three vertex indices and an index into the surface records, not a material id. NewSource copies
// it field by field into an eight-byte MeshTriangleEntry.
struct Triangle {
  uint16_t a, b, c, surface;
};

// Fixture whose uint32_t members and return values are guest addresses, with 0 for none; At turns
// them into references. The code under test finds the system, the kit and the controller through
// globals, so SetUp has to publish them before a test loads or builds anything.
class MeshHoldersTest : public test::DataArchiveTest {
 protected:
  void SetUp() override {
    DataArchiveTest::SetUp();
    // The kit's live object counts are compared with absolute numbers such as 0 and 1, so a mesh
    // left by an earlier test must not survive into this one.
    kit::KitReset();
    *g_kit_sdk = kit::KitSdkGetSingleton();
    system_ = core::NewLockedZeroed(sizeof(PhysicsSystem));
    scene_ = test::NewKitScene();
    At<PhysicsSystem>(system_).scene = scene_;
    *g_physics_system = system_;
    *g_physics_command_list = 0;
    controller_ = core::NewLockedZeroed(sizeof(app::WorldController));
    *app::kWorldController = controller_;
    // The cache is not held by the fixture's own records. Indices remembered for one test's
    // material ids must not answer for the next test's list.
    PhysicsMaterialIndexCacheClear();
  }
  // The kit is reset and the globals are zeroed before the base fixture goes down, so none of them
  // names a record of a finished test. The command list is not cleared here: SetUp zeroes it, and
  // the test that sets it clears it at its end.
  void TearDown() override {
    kit::KitReset();
    *g_physics_system = 0;
    *g_kit_sdk = 0;
    *app::kWorldController = 0;
    DataArchiveTest::TearDown();
  }
  // The streams must be in the writer before this call, and Load works only after it, since the
  // handler table lies inside the registry that Open makes available. A failed ASSERT in here
  // returns from this helper and not from the calling test.
  void OpenArchive(tools::DataArchiveWriter& w) {
    ASSERT_TRUE(Open(w));
    const uint32_t loads = registry() + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
    ASSERT_TRUE(core::ResourceHandlerRegister(loads, kCookedMeshType, TARN_GUEST_ADDRESS(MeshHolderCreate)));
  }
  // A mesh source of the vertices, triangles and surface records' material ids.
  uint32_t NewSource(const std::vector<float>& vertices, const std::vector<Triangle>& triangles,
                     const std::vector<uint16_t>& surfaces = {}, bool convex = false) {
    const uint32_t source = core::NewLockedZeroed(sizeof(PhysicsMeshSource));
    PhysicsMeshSource& s = At<PhysicsMeshSource>(source);
    // Vertices are flat triples of floats, so the square's 12 floats give a count of 4.
    s.vertex_count = uint16_t(vertices.size() / 3);
    s.triangle_count = uint16_t(triangles.size());
    s.convex = convex ? 1 : 0;
    // The spare element keeps the size above zero for an empty list; 12 floats take 52 bytes. The
    // be<float> writes below store the values in the guest's big-endian order.
    const uint32_t v = core::NewLockedZeroed(uint32_t(4 * vertices.size() + 4));
    for (size_t i = 0; i < vertices.size(); ++i) At<be<float>>(v + 4 * uint32_t(i)) = vertices[i];
    const uint32_t t = core::NewLockedZeroed(uint32_t(8 * triangles.size() + 8));
    for (size_t i = 0; i < triangles.size(); ++i) {
      MeshTriangleEntry& e = At<MeshTriangleEntry>(t + 8 * uint32_t(i));
      e.index[0] = triangles[i].a;
      e.index[1] = triangles[i].b;
      e.index[2] = triangles[i].c;
      e.surface = triangles[i].surface;
    }
    // The source is addressed afresh after the two allocations, so nothing here relies on the
    // reference taken before them.
    At<PhysicsMeshSource>(source).vertices = v;
    At<PhysicsMeshSource>(source).triangles = t;
    // Without surfaces the source's surface_records stays 0, which is a different input from a
    // list that exists but is empty. A test that wants the empty list has to set it by hand.
    if (!surfaces.empty()) {
      const uint32_t records = core::NewLockedZeroed(sizeof(core::ShortArray));
      for (uint16_t id : surfaces) {
        // The append returns the address of the new record. It is given default values first, so
        // that the id is the one field a test chooses.
        const uint32_t r = core::ShortArrayAppend(records, sizeof(MeshSurfaceRecord));
        At<MeshSurfaceRecord>(r) = MeshSurfaceRecord{};
        At<MeshSurfaceRecord>(r).material_id = id;
      }
      At<PhysicsMeshSource>(source).surface_records = records;
    }
    return source;
  }
  // The square's source: four vertices, two triangles.
  uint32_t SquareSource() { return NewSource({-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0}, {{0, 1, 2, 0}, {1, 3, 2, 0}}); }
  // The holder the registry's loader makes for the stored stream id, stored in the source.
  uint32_t Load(uint32_t id, uint32_t source) {
    // The loader writes its result through this address, straight into the source's mesh_holder
    // field. The acquire leaves the work pending, so the field is read after RegistryRunPending. A
    // refused acquire gives 0, which callers assert against.
    const uint32_t slot = source + uint32_t(offsetof(PhysicsMeshSource, mesh_holder));
    if (core::RegistryAcquireById(registry(), id, 0, source, slot) != 1) return 0;
    core::RegistryRunPending(registry());
    return At<PhysicsMeshSource>(source).mesh_holder;
  }
  MeshHolder& H(uint32_t holder) { return At<MeshHolder>(holder); }
  // Gives 0 both for a holder without a description and for a description without a mesh. A test
  // that must tell these apart checks the description first.
  uint32_t KitMesh(uint32_t holder) {
    const uint32_t d = H(holder).description;
    return d != 0 ? uint32_t(At<MeshShapeDesc>(d).mesh) : 0;
  }
  // A material list of entries (id, kind) as the world controller's.
  void SetMaterials(const std::vector<std::pair<uint16_t, uint8_t>>& entries) {
    // The order of the entries matters: the indices the tests expect count the physical entries
    // from 1 and pass over filters. With 21 physical, 22 filter and 23 physical, id 21 has index 1
    // and id 23 has index 2.
    const uint32_t list = core::NewLockedZeroed(sizeof(core::ShortArray));
    for (const auto& [id, kind] : entries) {
      const uint32_t entry = MaterialEntryCreate(kind);
      At<PhysicsMaterialEntry>(entry).id = id;
      core::ShortArrayPushWord(list, entry);
    }
    At<app::WorldController>(controller_).physics_record = list;
  }
  // SetUp does not set these checks, so a test whose result depends on them sets both, even when
  // one is to be 0.
  void SetChecks(uint8_t first_record, uint8_t per_triangle) {
    MeshMaterialChecks& c = *g_mesh_material_checks;
    c.first_record = first_record;
    c.per_triangle = per_triangle;
  }

  uint32_t system_ = 0, scene_ = 0, controller_ = 0;
};

TEST_F(MeshHoldersTest, ABoxDroppedOnTheCookedMeshRestsOnItInEitherByteOrder) {
  tools::DataArchiveWriter w;
  for (bool little : {true, false}) {
    tools::CookedTriangleMesh m = tools::CookedSquare(4.0f, 0.0f);
    // The stream and the model inside it get opposite byte orders, so a reader that took one order
    // for both would fail on either stream. The index width changes along with them, which covers
    // word and byte indices in the same two loads.
    m.little = little;
    m.model_little = !little;
    m.flags = little ? tools::CookedMeshFlag::kWordIndices : tools::CookedMeshFlag::kByteIndices;
    w.Add(little ? 0x80 : 0x81, kCookedMeshType, {}, tools::WriteCookedTriangleMesh(m));
  }
  OpenArchive(w);
  std::vector<float> rests;
  // The second ground and box stand 20 units along x in the same scene. The squares reach 4 to
  // each side, covering -4 to 4 and 16 to 24, so the two drops cannot touch each other.
  float x = 0;
  for (uint32_t id : {0x80u, 0x81u}) {
    SCOPED_TRACE(id);
    const uint32_t source = SquareSource();
    const uint32_t holder = Load(id, source);
    ASSERT_NE(holder, 0u);
    EXPECT_EQ(H(holder).vertex_count, 4u) << "the source's geometry gives the counts";
    EXPECT_EQ(H(holder).index_count, 6u);
    EXPECT_EQ(H(holder).convex, 0);
    EXPECT_EQ(H(holder).scratch1, 0u);
    EXPECT_EQ(H(holder).scratch2, 0u);
    kit::KitShapeDesc shape;
    ASSERT_TRUE(kit::KitShapeDescRead(H(holder).description, &shape));
    EXPECT_EQ(shape.type, kit::KitShapeType::kMesh);
    ASSERT_NE(shape.mesh, 0u);
    kit::KitTriangleMeshArrays arrays;
    ASSERT_TRUE(kit::KitTriangleMeshBase(shape.mesh, &arrays));
    EXPECT_EQ(arrays.triangle_count, 2u);
    // The source's triangles are reduced to their surface indices.
    EXPECT_EQ(At<be<uint16_t>>(At<PhysicsMeshSource>(source).triangles + 2), 0);

    kit::KitActorDesc ground;
    // The ground has no body and so stays fixed, while the box below gets one with mass 1. The
    // shape is the one read back from the holder's description, so the drop tests what the loader
    // built.
    ground.global_pose.position = {x, 0, 0};
    ground.shapes = {shape};
    ASSERT_NE(kit::KitSceneCreateActor(scene_, ground), 0u);
    kit::KitShapeDesc box;
    box.type = kit::KitShapeType::kBox;
    box.dimensions = {0.5f, 0.5f, 0.5f};
    kit::KitActorDesc falling;
    // The box has half size 0.5 and its centre starts at z 2, so its underside is 1.5 above the
    // mesh and it should come to rest with its centre at 0.5.
    falling.global_pose.position = {x, 0, 2};
    falling.shapes = {box};
    falling.body = kit::KitBodyDesc{};
    falling.body->mass = 1;
    const uint32_t actor = kit::KitSceneCreateActor(scene_, falling);
    ASSERT_NE(actor, 0u);
    // 150 steps of 1/60 make 2.5 seconds, time to fall and settle. The blocking fetch ends each
    // step before the next one starts.
    for (int i = 0; i < 150; ++i) {
      kit::KitSceneSimulate(scene_, 1.0f / 60.0f);
      ASSERT_TRUE(kit::KitSceneFetchResults(scene_, kit::kKitRigidBodyFinished, true));
    }
    const float z = kit::KitActorGetGlobalPosition(actor).z;
    EXPECT_NEAR(z, 0.5f, 0.05f) << "resting on the mesh at z 0";
    // The height alone could be met by a box passing through 0.5 at that moment; a vertical speed
    // near zero shows that it lies still.
    EXPECT_NEAR(kit::KitActorGetLinearVelocity(actor).z, 0.0f, 0.05f);
    rests.push_back(z);
    x += 20;
  }
  ASSERT_EQ(rests.size(), 2u);
  EXPECT_NEAR(rests[0], rests[1], 1e-4f) << "both byte orders make the same mesh";
}

TEST_F(MeshHoldersTest, DamagedStreamsMakeAHolderWithoutAKitMesh) {
  const std::vector<uint8_t> good = tools::WriteCookedTriangleMesh(tools::CookedSquare(1.0f, 0.0f));
  std::vector<uint8_t> tag = good;
  tag[1] = 'Y';
  tools::CookedTriangleMesh index = tools::CookedSquare(1.0f, 0.0f);
  // The square has vertices 0 to 3, so 4 is the first index out of range.
  index.indices[5] = 4;
  tools::CookedTriangleMesh leaf = tools::CookedSquare(1.0f, 0.0f);
  // The square has triangles 0 and 1, so a leaf naming triangle 2 is one past the end while the
  // other leaf stays valid.
  leaf.links = {tools::CookedLeaf(2), tools::CookedLeaf(0)};
  tools::CookedConvexMesh no_hull = tools::CookedUnitCube();
  no_hull.hull_flag = 0;
  tools::CookedConvexMesh point;
  // Eight copies of one point give enough vertices by number but a hull with no extent.
  for (int i = 0; i < 8; ++i) point.vertices.insert(point.vertices.end(), {0.5f, 0.5f, 0.5f});
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool convex;
  } cases[] = {
      {"a wrong tag", tag, false},
      {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 4), false},
      {"an index past the vertices", tools::WriteCookedTriangleMesh(index), false},
      {"a leaf past the triangles", tools::WriteCookedTriangleMesh(leaf), false},
      {"a convex stream for a triangle mesh", tools::WriteCookedConvexMesh(tools::CookedUnitCube()), false},
      {"no hull", tools::WriteCookedConvexMesh(no_hull), true},
      // What the kit cannot collide with: a box falls through either.
      {"a square of half size 1e10", tools::WriteCookedTriangleMesh(tools::CookedSquare(1.0e10f, 0.0f)), false},
      {"a hull of one point", tools::WriteCookedConvexMesh(point), true},
      {"empty", {}, true},
  };
  tools::DataArchiveWriter w;
  uint32_t id = 0x90;
  for (const auto& c : cases) w.Add(id++, kCookedMeshType, {}, c.bytes);
  OpenArchive(w);
  // The ids restart so that this loop meets the cases in the order in which they were added; both
  // loops must go on counting in step.
  id = 0x90;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t source = SquareSource();
    // The source's flag, not the stream, decides which kind is read. This is how a sound cube
    // stream becomes a failing case when its source asks for triangles.
    At<PhysicsMeshSource>(source).convex = c.convex ? 1 : 0;
    const uint32_t holder = Load(id++, source);
    ASSERT_NE(holder, 0u);
    // A failed stream still yields a holder and a description of the right shape type, with mesh
    // 0. Code that uses a holder must therefore test the mesh, since a nonzero holder says nothing
    // about success.
    ASSERT_NE(H(holder).description, 0u);
    EXPECT_EQ(KitMesh(holder), 0u);
    EXPECT_EQ(At<MeshShapeDesc>(H(holder).description).shape.type,
              c.convex ? kit::KitShapeType::kConvex : kit::KitShapeType::kMesh);
    MeshHolderDestroy(holder);
  }
  // Nothing may be left over from the failed builds, including a mesh that was made and then
  // turned down.
  EXPECT_EQ(kit::KitLiveObjectCount(orvix::physics::KitObjectKind::kTriangleMesh), 0u);
  EXPECT_EQ(kit::KitLiveObjectCount(orvix::physics::KitObjectKind::kConvexMesh), 0u);
}

TEST_F(MeshHoldersTest, DestroyReleasesTheKitMeshOfItsKind) {
  tools::DataArchiveWriter w;
  w.Add(0xA0, kCookedMeshType, {}, tools::WriteCookedConvexMesh(tools::CookedUnitCube()));
  w.Add(0xA1, kCookedMeshType, {}, tools::WriteCookedTriangleMesh(tools::CookedSquare(1.0f, 0.0f)));
  OpenArchive(w);
  const uint32_t hull_source = SquareSource();
  // The geometry is still the square's; the flag alone makes the loader take the stream as a hull.
  // One mesh of each kind is then alive, so a release of the wrong kind would show in the counts
  // below.
  At<PhysicsMeshSource>(hull_source).convex = 1;
  const uint32_t hull = Load(0xA0, hull_source);
  const uint32_t square = Load(0xA1, SquareSource());
  ASSERT_NE(KitMesh(hull), 0u);
  ASSERT_NE(KitMesh(square), 0u);
  EXPECT_EQ(H(hull).convex, 1);
  ASSERT_NE(core::DirectoryFindObject(dir(), hull), -1);
  MeshHolderDestroy(hull);
  EXPECT_EQ(kit::KitLiveObjectCount(orvix::physics::KitObjectKind::kConvexMesh), 0u) << "the convex release";
  EXPECT_EQ(kit::KitLiveObjectCount(orvix::physics::KitObjectKind::kTriangleMesh), 1u);
  EXPECT_EQ(H(hull).description, 0u);
  EXPECT_EQ(core::DirectoryFindObject(dir(), hull), -1) << "the holder left the registry";
  MeshHolderDestroy(square);
  EXPECT_EQ(kit::KitLiveObjectCount(orvix::physics::KitObjectKind::kTriangleMesh), 0u);
}

TEST_F(MeshHoldersTest, InTheSynchronousModeBuildAndDestroyFinishTheRunningStepFirst) {
  tools::DataArchiveWriter w;
  w.Add(0xB0, kCookedMeshType, {}, tools::WriteCookedTriangleMesh(tools::CookedSquare(1.0f, 0.0f)));
  OpenArchive(w);
  const uint32_t list = core::NewLockedZeroed(sizeof(PhysicsCommandList));
  *g_physics_command_list = list;
  // Starts a real kit step and sets the flag that records it, leaving the results unfetched. Both
  // are needed: the flag is what the holder code changes, and the open step is what it has to
  // finish.
  auto running = [&] {
    kit::KitSceneSimulate(scene_, 1.0f / 60.0f);
    At<PhysicsSystem>(system_).simulation_running = 1;
  };
  running();
  const uint32_t holder = Load(0xB0, SquareSource());
  ASSERT_NE(KitMesh(holder), 0u);
  EXPECT_EQ(At<PhysicsSystem>(system_).simulation_running, 1) << "not busy: the step goes on";
  // With the list set, busy decides whether the step is finished first. The load above ran with
  // busy 0 and left the step going; from here on the destroy and the second load must end it.
  At<PhysicsCommandList>(list).busy = 1;
  MeshHolderDestroy(holder);
  EXPECT_EQ(At<PhysicsSystem>(system_).simulation_running, 0);
  EXPECT_FALSE(kit::KitSceneFetchResults(scene_, kit::kKitRigidBodyFinished, true)) << "its results were fetched";
  // The destroy ended the first step, so a new one is needed for the load to have something to
  // finish. The same id can be built again because destroying the holder took it out of the
  // registry.
  running();
  EXPECT_NE(KitMesh(Load(0xB0, SquareSource())), 0u);
  EXPECT_EQ(At<PhysicsSystem>(system_).simulation_running, 0);
  *g_physics_command_list = 0;
}

TEST_F(MeshHoldersTest, GeometryBuffersSplitALoneTriangleAroundAFourthPoint) {
  bridge::GuestStackFrame frame;
  // Four guest words that receive, in order, the vertex count, the triangle count, the address of
  // the points and the address of the triangles.
  auto out = frame.Local<std::array<be<uint32_t>, 4>>();
  const uint32_t o = out.address();
  // P is (1, 0, 0), Q is (0, 2, 0) and R is (0, 0, 4). Half of P + R is (0.5, 0, 2), the middle of
  // the edge from R to P, stored as the fourth point at byte 36, after three points of 12 bytes.
  const uint32_t lone = NewSource({1, 0, 0, 0, 2, 0, 0, 0, 4}, {{0, 1, 2, 0}});
  MeshGeometryBuild(lone, o, o + 4, o + 8, o + 12);
  ASSERT_EQ((*out)[0], 4u);
  ASSERT_EQ((*out)[1], 2u);
  const uint32_t points = (*out)[2], triangles = (*out)[3];
  const float fourth[3] = {0.5f, 0.0f, 2.0f};  // K (P + R), K one half
  for (int k = 0; k < 3; ++k) EXPECT_EQ(float(At<be<float>>(points + 36 + 4 * k)), fourth[k]);
  EXPECT_EQ(float(At<be<float>>(points + 4 * 4)), 2.0f) << "Q copied";
  // The halves P Q M and Q R M, with M the new point 3, keep the winding of P Q R, so both face
  // the way the lone triangle did.
  const uint32_t split[6] = {0, 1, 3, 1, 2, 3};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(At<be<uint32_t>>(triangles + 4 * i), split[i]) << i;
  // The two buffers belong to the caller, who frees them here.
  orvix::console::GuestFree(points);
  orvix::console::GuestFree(triangles);

  // With three triangles nothing is split and the counts stay 5 and 3. The nine 16-bit indices
  // become 32-bit words, so word 8 is the last index of {4, 0, 1}.
  const uint32_t five = NewSource(std::vector<float>(15, 1.0f), {{0, 1, 2, 0}, {2, 3, 4, 0}, {4, 0, 1, 0}});
  MeshGeometryBuild(five, o, o + 4, o + 8, o + 12);
  EXPECT_EQ((*out)[0], 5u);
  EXPECT_EQ((*out)[1], 3u);
  EXPECT_EQ(At<be<uint32_t>>((*out)[3] + 4 * 8), 1u) << "the last index, widened";
  orvix::console::GuestFree((*out)[2]);
  orvix::console::GuestFree((*out)[3]);

  // The output words still hold the results of the call before, so the zeros show that a refused
  // triangle clears them. There is nothing to free afterwards.
  const uint32_t outside = NewSource({1, 0, 0, 0, 2, 0, 0, 0, 4}, {{0, 1, 7, 0}});
  MeshGeometryBuild(outside, o, o + 4, o + 8, o + 12);
  EXPECT_EQ((*out)[0], 0u) << "a lone triangle naming no vertex builds nothing";
  EXPECT_EQ((*out)[2], 0u);
}

TEST_F(MeshHoldersTest, TrianglesTakeTheirSurfacesMaterialsWhenTheChecksAskForThem) {
  SetMaterials(
      {{21, PhysicsMaterialKind::kPhysical}, {22, PhysicsMaterialKind::kFilter}, {23, PhysicsMaterialKind::kPhysical}});
  // Surface records 0..2 name ids 21, 22, 23; triangle 3's index 9 is past them: the last record.
  const std::vector<float> v(12, 0.0f);
  // Triangle 0 has surface 0, id 21, index 1; triangle 1 has surface 2, id 23, index 2; triangle 2
  // has surface 1, the filter, so 0; triangle 3 falls back to surface 2 and gets 2. The
  // coordinates can be zero, as the surfaces alone matter here.
  const std::vector<Triangle> t = {{0, 1, 2, 0}, {0, 1, 3, 2}, {0, 2, 3, 1}, {1, 2, 3, 9}};
  bridge::GuestStackFrame frame;
  auto desc = frame.Local<TriangleMeshDesc>();
  SetChecks(0, 0);
  TriangleMeshDescBuild(desc.address(), NewSource(v, t, {21, 22, 23}));
  EXPECT_EQ(desc->material_indices, 0u) << "both checks clear: no per-triangle materials";
  SetChecks(0, 1);
  TriangleMeshDescBuild(desc.address(), NewSource(v, t, {21, 22, 23}));
  ASSERT_NE(desc->material_indices, 0u);
  const uint16_t expected[4] = {1, 2, 0, 2};  // the filter material's surface gets 0
  for (int i = 0; i < 4; ++i) EXPECT_EQ(At<be<uint16_t>>(desc->material_indices + 2 * i), expected[i]) << i;
  EXPECT_EQ(desc->point_stride, kMeshPointStride);
  EXPECT_EQ(desc->height_field_axis, kNotAHeightField);
  // Different surfaces without records: every triangle material 0, nothing read past an array.
  const uint32_t bare = NewSource(v, {{0, 1, 2, 0}, {0, 1, 3, 1}});
  At<PhysicsMeshSource>(bare).surface_records = core::NewLockedZeroed(sizeof(core::ShortArray));
  EXPECT_FALSE(MeshNeedsTriangleMaterials(bare, 0)) << "no record names an id";
}

TEST_F(MeshHoldersTest, AMeshShapesMaterialIsItsFirstSurfacesBelowTheScenesCount) {
  SetMaterials(
      {{31, PhysicsMaterialKind::kPhysical}, {32, PhysicsMaterialKind::kPhysical}, {33, PhysicsMaterialKind::kFilter}});
  kit::KitMaterialDesc plain;
  // SetMaterials adds no material to the scene, so this one takes index 1 after the default at 0
  // and the count becomes 2. Id 31 with index 1 is then below the count, and id 32 with index 2 is
  // not.
  ASSERT_NE(kit::KitSceneCreateMaterial(scene_, plain), 0u);  // index 1
  const std::vector<float> v(9, 0.0f);
  auto source = [&](uint16_t id) { return NewSource(v, {{0, 1, 2, 0}}, {id}); };
  SetChecks(0, 0);
  EXPECT_EQ(MeshShapeMaterialIndex(source(31)), 0) << "no first id reported without the first-record check";
  SetChecks(1, 0);
  EXPECT_EQ(MeshShapeMaterialIndex(source(31)), 1) << "index 1 = the count - 1 keeps its material";
  EXPECT_EQ(MeshShapeMaterialIndex(source(32)), 0) << "index 2 is past the scene's materials";
  EXPECT_EQ(MeshShapeMaterialIndex(source(33)), 0) << "a filter material";
  EXPECT_EQ(MeshShapeMaterialIndex(source(99)), 0) << "no entry";
  kit::KitMaterialDesc spring;
  spring.flags = kit::KitMaterialFlag::kSpringContact;
  // The count is now 3, so index 2 of id 32 passes the range test that stopped it before. The 0
  // below must therefore come from the material's spring-contact flag.
  ASSERT_NE(kit::KitSceneCreateMaterial(scene_, spring), 0u);  // index 2
  EXPECT_EQ(MeshShapeMaterialIndex(source(32)), 0) << "a spring-contact material";
}

}  // namespace
}  // namespace tarn::physics
