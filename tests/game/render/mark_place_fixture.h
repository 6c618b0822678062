// Surface marks on fixture objects: the mark manager behind the global pointer, a current world
// whose box-query list holds the test's objects, marked game objects with their render objects,
// models whose parts lead to kit triangle meshes, and physics bodies whose shape slots hold kit
// shapes on posed actors.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "game/app/world_record.h"
#include "game/core/game_random.h"
#include "game/core/heap.h"
#include "game/core/shape_manager.h"
#include "game/math/matrix_point.h"
#include "game/objects/game_object.h"
#include "game/objects/object_model.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_shapes.h"
#include "game/render/device_lock.h"
#include "game/render/marks/mark_place.h"
#include "game/render/render_object.h"
#include "game/scene/record_vector.h"
#include "orvix/physics/kit.h"
#include "tests/support/kit_scene.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::render::test {

using math::Vec3f;

// A host-side description of a mesh. Each index is a zero-based place in positions, and a count
// that is not a multiple of three loses its remainder when the triangles are counted.
struct MeshSpec {
  std::vector<Vec3f> positions;
  std::vector<uint32_t> indices;  // three per triangle
};

// Tests build upwards: actor, kit shape, object with owner, model or body, then a hit that refers
// to the object by its guest address. The helpers return guest addresses, which At turns into
// references.
class MarkPlaceTest : public tarn::test::GameObjectTest {
 protected:
  // A fixed seed lets a test predict drawn values, and count the draws made, by stepping the same
  // generator.
  static constexpr uint32_t kSeed = 12345;

  void SetUp() override {
    GameObjectTest::SetUp();
    DeviceLockStaticInit();
    // The reset has to come before the scene is made, so that the scene belongs to the fresh kit
    // state; TearDown resets once more for the next test.
    orvix::physics::KitReset();
    scene_ = ::tarn::test::NewKitScene();
    manager_ = core::NewLockedZeroed(sizeof(core::ShapeManager));
    // Stops here when the allocation failed, before the manager is initialised at address 0.
    ASSERT_NE(manager_, 0u);
    core::ShapeManagerInit(manager_);
    *core::g_shape_manager_instance = manager_;
    *core::kGameRandomSeed = kSeed;
    *g_mark_dimming_floor = 0.0f;
    auto& tolerance = At<math::RowScaleTolerance>(math::kRowScaleToleranceAddress);
    for (auto& row : tolerance.row) row = 1.0e-3f;
    // Commits the whole 64 KiB block around the pointer: the mask clears the low 16 bits, so an
    // address ending in 0x1234 starts its block at 0x0000. This must come before the pointer is
    // written.
    CommitOrFail(app::kCurrentWorld.address() & ~0xFFFFu, 0x10000);
    world_ = NewZeroed(sizeof(app::WorldRecord));
    *app::kCurrentWorld = world_;
  }
  void TearDown() override {
    *app::kCurrentWorld = 0;
    *core::g_shape_manager_instance = 0;
    // Released only after the global pointer is cleared, so the pointer never names a released
    // manager. The base class comes last.
    core::ShapeManagerRelease(manager_);
    orvix::physics::KitReset();
    GameObjectTest::TearDown();
  }

  core::ShapeManager& Mgr() { return At<core::ShapeManager>(manager_); }
  // The index is not checked. Tests first make sure that a chain head is not negative, since any
  // other value would address memory outside the pool.
  core::ShapeNode& Node(int32_t i) { return At<core::ShapeNode>(Mgr().nodes.data + uint32_t(i) * sizeof(core::ShapeNode)); }
  // Gives the quad at the head of the node's list, so the node must have at least one.
  core::ShapeBlock& QuadOf(int32_t node) {
    return At<core::ShapeBlock>(Mgr().blocks.data + uint32_t(int32_t(Node(node).blocks)) * sizeof(core::ShapeBlock));
  }
  // Looks up the table's address on every call, because adding a class may move the table. A
  // reference should not be kept across AddClass.
  core::ShapeDrawEntry& Class(uint32_t i) {
    return At<core::ShapeDrawEntry>(Mgr().entries.data + i * sizeof(core::ShapeDrawEntry));
  }
  // Pass 3 for a triangle, whose fourth vertex is not drawn.
  std::vector<Vec3f> Positions(const core::ShapeBlock& q, int n = 4) {
    std::vector<Vec3f> out;
    for (int i = 0; i < n; ++i) out.push_back(math::Load(q.vertices[i].position));
    return out;
  }
  // Masks out the drawn alpha in the top byte: 0x00FF0000 and 0x80FF0000 both give 255.
  uint32_t BaseAlpha(const core::MarkVertex& v) { return (uint32_t(v.colour) >> 16) & 0xFF; }

  // A class of its own batch: base size, variation 0 (untwisted axes, size factor one).
  uint32_t AddClass(float size, float variation = 0.0f) {
    // The new record goes to the end, so the count before the push is its index.
    const uint32_t index = Mgr().entries.count;
    const uint32_t at = scene::RecordVectorPush60(manager_ + uint32_t(offsetof(core::ShapeManager, entries)));
    // A function that returns a value cannot use ASSERT, which returns without one; hence EXPECT
    // here and in the mesh helper.
    EXPECT_NE(at, 0u);
    core::ShapeDrawEntry& c = At<core::ShapeDrawEntry>(at);
    c = core::ShapeDrawEntry{};
    // A class that names itself as head is its own batch.
    c.head = index;
    c.p[core::MarkClassParameter::kBaseSize] = size;
    c.p[core::MarkClassParameter::kSizeVariation] = variation;
    c.p[core::MarkClassParameter::kInitialLife] = 10.0f;
    c.p[core::MarkClassParameter::kFadeStart] = 1.0f;
    return index;
  }

  uint32_t NewMatrix(const math::Mat4f& m) {
    const uint32_t at = NewZeroed(sizeof(math::Matrix44));
    math::Store(At<math::Matrix44>(at), m);
    return at;
  }
  // The move sits in the last row, which matches positions multiplied as row vectors.
  static math::Mat4f Translation(Vec3f t) {
    math::Mat4f m = math::kIdentity;
    m[3] = {t.x, t.y, t.z, 1};
    return m;
  }

  // A render object drawn at the world matrix, its box around the origin of that matrix.
  uint32_t NewOwner(const math::Mat4f& world = math::kIdentity, uint8_t visibility = 255) {
    const uint32_t o = NewZeroed(sizeof(RenderObject));
    RenderObject& r = At<RenderObject>(o);
    // Must be set explicitly: the zero left by the allocation is a valid node index and would hang
    // the pool's first node on this owner.
    r.shape_chain = kNoShapeChain;
    r.visible_mark = visibility;
    r.transform = NewMatrix(world);
    r.bounds = NewZeroed(sizeof(math::Aabb));
    // Only the matrix's move is used, so the box stays aligned to the axes under any rotation. A
    // move of 10 along x gives −40 to 60.
    At<math::Aabb>(r.bounds) = {{world[3][0] - 50, world[3][1] - 50, world[3][2] - 50},
                                {world[3][0] + 50, world[3][1] + 50, world[3][2] + 50}};
    return o;
  }
  // A game object that takes marks, with a full transform (or a position only) and the owner.
  uint32_t NewMarkedObject(uint32_t owner, const math::Mat4f& transform = math::kIdentity, bool full = true) {
    const uint32_t object = NewZeroed(sizeof(objects::GameObject));
    objects::GameObject& o = Object(object);
    // The bits must agree with what transform points to: with kFullTransform it is read as a
    // matrix, without it as a bare position. Tests clear kRenderObject to get an object that takes
    // no marks.
    o.type = objects::ObjectTypeBits::kRenderObject | (full ? objects::ObjectTypeBits::kFullTransform : 0);
    o.render = owner;
    if (full) {
      o.transform = NewMatrix(transform);
    } else {
      // Only the last row of the matrix is kept; a rotation passed in along with full = false is
      // dropped.
      o.transform = NewZeroed(sizeof(math::Vec3));
      math::Store(At<math::Vec3>(o.transform), {transform[3][0], transform[3][1], transform[3][2]});
    }
    return object;
  }

  // A kit triangle mesh made from guest arrays, as a shape on actor.
  uint32_t NewMeshShape(uint32_t actor, const MeshSpec& mesh) {
    orvix::physics::KitTriangleMeshArrays arrays;
    arrays.triangle_count = uint32_t(mesh.indices.size() / 3);
    arrays.vertex_count = uint32_t(mesh.positions.size());
    // Guest layout: 4 bytes per index and 12 per position, tightly packed.
    arrays.indices = NewZeroed(uint32_t(4 * mesh.indices.size()));
    arrays.positions = NewZeroed(uint32_t(12 * mesh.positions.size()));
    // Written through the big-endian type, the byte order in which guest memory is read.
    for (size_t i = 0; i < mesh.indices.size(); ++i) At<orvix::be<uint32_t>>(arrays.indices + uint32_t(4 * i)) = mesh.indices[i];
    for (size_t i = 0; i < mesh.positions.size(); ++i) {
      math::Store(At<math::Vec3>(arrays.positions + uint32_t(12 * i)), mesh.positions[i]);
    }
    orvix::physics::KitShapeDesc shape;
    shape.type = orvix::physics::KitShapeType::kMesh;
    shape.mesh = orvix::physics::KitTriangleMeshCreate(arrays);
    EXPECT_NE(shape.mesh, 0u);
    return orvix::physics::KitActorCreateShape(actor, shape);
  }
  // A kit box shape of half extents on actor.
  static uint32_t NewBoxShape(uint32_t actor, orvix::physics::KitVec3 half) {
    orvix::physics::KitShapeDesc shape;
    shape.type = orvix::physics::KitShapeType::kBox;
    // Half extents, so 0.3 makes a box from −0.3 to 0.3 in the shape's own frame.
    shape.dimensions = half;
    return orvix::physics::KitActorCreateShape(actor, shape);
  }
  // The object's model record with one part per kit shape (0: a part without a collision record),
  // each taking projected marks unless told otherwise.
  void SetModel(uint32_t object, const std::vector<uint32_t>& kit_shapes, uint32_t part_flags = 1) {
    const uint32_t model = NewZeroed(sizeof(objects::ObjectModelRecord));
    objects::ObjectModelRecord& m = At<objects::ObjectModelRecord>(model);
    m.part_count = uint16_t(kit_shapes.size());
    // The extra four bytes keep the allocation from being empty when there are no parts.
    m.parts = NewZeroed(uint32_t(4 * kit_shapes.size() + 4));
    for (size_t i = 0; i < kit_shapes.size(); ++i) {
      const uint32_t part = NewZeroed(sizeof(objects::ModelMeshPart));
      At<objects::ModelMeshPart>(part).flags = part_flags;
      // A part's place in the list is what a hit's part number selects, so a part for shape 0
      // still takes its place, with its collision address left at zero.
      if (kit_shapes[i] != 0) {
        const uint32_t collision = NewZeroed(sizeof(physics::CollisionRecord));
        At<physics::CollisionRecord>(collision).kit_shape = kit_shapes[i];
        At<objects::ModelMeshPart>(part).collision = collision;
      }
      At<orvix::be<uint32_t>>(m.parts + uint32_t(4 * i)) = part;
    }
    Object(object).owner = model;
    // The link bit goes with the pointer set above it; the two are changed together.
    Object(object).type = Object(object).type | objects::ObjectTypeBits::kOwnerLink;
  }

  // A physics body on the object whose current variant has one actor and these shape slots.
  std::vector<uint32_t> SetBody(uint32_t object, const std::vector<uint32_t>& kit_shapes,
                                const std::vector<uint8_t>& parts = {}) {
    const uint32_t body = NewZeroed(sizeof(physics::PhysicsBody));
    const uint32_t definition = NewZeroed(sizeof(physics::BodyDefinition));
    const uint32_t variant = NewZeroed(sizeof(physics::BodyVariant));
    // The body's zeroed fields select the first variant, the only one the definition has.
    At<physics::BodyDefinition>(definition).variant_count = 1;
    At<physics::BodyDefinition>(definition).variants = variant;
    At<physics::BodyVariant>(variant).actor_count = 1;
    // Held in a byte, so a body can take at most 255 shapes.
    At<physics::BodyVariant>(variant).shape_count = uint8_t(kit_shapes.size());
    physics::PhysicsBody& b = At<physics::PhysicsBody>(body);
    b.definition = definition;
    // Room for the one actor, left at zero. The shapes are reached through the slots, and each kit
    // shape already belongs to its own actor.
    b.actor_slots = NewZeroed(4);
    b.shape_slots = NewZeroed(uint32_t(4 * kit_shapes.size() + 4));
    std::vector<uint32_t> slots;
    for (size_t i = 0; i < kit_shapes.size(); ++i) {
      const uint32_t slot = NewZeroed(sizeof(physics::PhysicsShapeRecord));
      physics::PhysicsShapeRecord& r = At<physics::PhysicsShapeRecord>(slot);
      r.kit_shape = kit_shapes[i];
      // Without an entry in parts, slot i stands for model part i; parts = {2} would make slot 0
      // stand for part 2.
      r.mesh_index = i < parts.size() ? parts[i] : uint8_t(i);
      r.flags = physics::ShapeRecordFlags::kEnabled;
      At<orvix::be<uint32_t>>(b.shape_slots + uint32_t(4 * i)) = slot;
      // The slot addresses are returned because a mark keeps the address of its slot as its
      // physics handle, which tests compare.
      slots.push_back(slot);
    }
    Object(object).physics = body;
    Object(object).type = Object(object).type | objects::ObjectTypeBits::kPhysicsRep;
    return slots;
  }

  uint32_t NewActor(Vec3f position = {}) {
    const uint32_t actor = orvix::physics::KitSceneCreateActor(scene_, {});
    orvix::physics::KitPose pose;
    pose.position = {position.x, position.y, position.z};
    // The pose is set after creation, and only its position: the rotation keeps the default.
    orvix::physics::KitActorSetGlobalPose(actor, pose);
    return actor;
  }

  // Defaults describe a hit on triangle 0 of part 0 facing +z, so a test names only the fields it
  // varies. The point is in world coordinates.
  struct HitSpec {
    Vec3f point;
    Vec3f normal{0, 0, 1};
    uint32_t triangle = 0;
    uint8_t part = 0;
    uint8_t flags = 0;
    uint8_t slot = 0;
    float dimming = 0.0f;
  };
  uint32_t NewHit(uint32_t object, const HitSpec& h) {
    // The hit is put in guest memory because the placing routine takes its address.
    const uint32_t hit = NewZeroed(sizeof(MarkHit));
    MarkHit& r = At<MarkHit>(hit);
    math::Store(r.point, h.point);
    math::Store(r.normal, h.normal);
    r.object = object;
    r.triangle = h.triangle;
    r.dimming = h.dimming;
    r.part = h.part;
    r.flags = h.flags;
    r.slot = h.slot;
    return hit;
  }

  // The world's box-query list: these objects.
  void SetQueryList(const std::vector<uint32_t>& objects) {
    app::WorldListRecord& list = At<app::WorldRecord>(world_).kind_lists[16];
    list.data = NewZeroed(uint32_t(4 * objects.size() + 4));
    for (size_t i = 0; i < objects.size(); ++i) At<orvix::be<uint32_t>>(list.data + uint32_t(4 * i)) = objects[i];
    // The capacity equals the count, so the list is exactly full; the four spare bytes are not
    // counted.
    list.capacity = uint32_t(objects.size());
    list.count = uint32_t(objects.size());
  }

  uint32_t manager_ = 0;
  uint32_t world_ = 0;
  uint32_t scene_ = 0;
};

// A flat square [0, 2] × [0, 2] at z = 0 (triangles 0 and 1, normal +z) folded at x = 2 into a
// face rising at 45° (triangles 2 and 3), which has its own vertices at the fold.
inline MeshSpec FoldedSheet() {
  // Triangles 0 and 1 share their diagonal by index, but vertices 4 and 7 repeat the positions of
  // 1 and 2. A neighbour across the fold can therefore be found only by comparing positions.
  return {{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {2, 0, 0}, {3, 0, 1}, {3, 2, 1}, {2, 2, 0}},
          {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}};
}

inline void ExpectNear(const std::vector<Vec3f>& got, const std::vector<Vec3f>& want, float tolerance = 1e-5f) {
  // A difference in size ends this helper before it reads past the shorter list, but the calling
  // test goes on.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, tolerance) << "vertex " << i;
    EXPECT_NEAR(got[i].y, want[i].y, tolerance) << "vertex " << i;
    EXPECT_NEAR(got[i].z, want[i].z, tolerance) << "vertex " << i;
  }
}

}  // namespace tarn::render::test
