// A started physics system over the kit stand-in for the tests of shape records: objects with a
// matrix and a ShapeList, shape entries of each kind, mesh sources with a kit triangle mesh behind
// their holder, the world's material list, and the words a recording command list holds.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "game/app/world_controller.h"
#include "game/characters/physics_mesh_source.h"
#include "game/core/game_clock.h"
#include "game/core/short_array.h"
#include "game/core/vectors.h"
#include "game/math/types.h"
#include "game/objects/game_object.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/mesh_holders.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_material_entry.h"
#include "game/physics/physics_shape_record.h"
#include "game/physics/physics_system.h"
#include "game/physics/shape_entry.h"
#include "game/physics/shape_list.h"
#include "orvix/physics/kit.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::physics::test {

namespace kit = orvix::physics;
using orvix::be;

inline uint32_t F(float f) { return std::bit_cast<uint32_t>(f); }
inline constexpr uint16_t kNoMaterialId = 0xFFFF;  // an entry id that names no material

class ShapeRecordTest : public tarn::test::GameObjectTest {
 protected:
  void SetUp() override {
    GameObjectTest::SetUp();
    kit::KitReset();
    clock_ = NewZeroed(sizeof(core::GameClock));
    At<core::GameClock>(clock_).frame_delta = 1.0f / 30.0f;
    *core::g_game_clock = clock_;
    *app::kWorldController = NewZeroed(sizeof(app::WorldController));
    list_ = NewZeroed(sizeof(PhysicsCommandList));
    *g_physics_command_list = list_;
    system_ = PhysicsSystemCreate(kActorPoolSlots, kShapePoolSlots, kElementPoolSlots);
    ASSERT_NE(system_, 0u);
    *g_physics_system = system_;
    scene_ = At<PhysicsSystem>(system_).scene;
  }
  void TearDown() override {
    kit::KitReset();
    *g_physics_system = 0;
    *g_physics_command_list = 0;
    *g_kit_sdk = 0;
    *g_kit_foundation = 0;
    *g_kit_foundation_live = 0;
    *app::kWorldController = 0;
    *core::g_game_clock = 0;
    GameObjectTest::TearDown();
  }

  PhysicsShapeRecord& R(uint32_t record) { return At<PhysicsShapeRecord>(record); }
  uint32_t NewRecord() { return PoolAlloc108(At<PhysicsSystem>(system_).shape_pool); }
  // Takes every free slot of the shape pool.
  void FillShapePool() {
    while (NewRecord() != 0) {
    }
  }

  // A Matrix44 in the game heap from its rows.
  uint32_t NewMatrix(std::initializer_list<std::initializer_list<float>> rows) {
    const uint32_t m = NewZeroed(sizeof(math::Matrix44));
    int r = 0;
    for (const auto& row : rows) {
      int c = 0;
      for (float v : row) At<math::Matrix44>(m).m[r][c++] = v;
      ++r;
    }
    return m;
  }

  // A placed object with a full matrix (rows as given, else the identity) and an empty ShapeList.
  uint32_t NewShapedObject(std::initializer_list<std::initializer_list<float>> rows = {}) {
    const uint32_t object = NewObject(objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform);
    math::Matrix44& m = Matrix(object);
    int r = 0;
    for (const auto& row : rows) {
      int c = 0;
      for (float v : row) m.m[r][c++] = v;
      ++r;
    }
    Object(object).type = Object(object).type | objects::ObjectTypeBits::kPhysicsSide;
    const uint32_t list = NewZeroed(sizeof(ShapeList));
    Extension(object).physics_side = list;
    return object;
  }
  // Appends an entry of kind with the seven geometry floats to the object's list; its index.
  uint8_t AddEntry(uint32_t object, uint8_t kind, std::vector<float> geometry, uint16_t flags = 0) {
    const uint32_t entry = NewZeroed(sizeof(ShapeEntry));
    ShapeEntry& e = At<ShapeEntry>(entry);
    e.kind = kind;
    e.flags = flags;
    for (auto& id : e.ids) id = kNoMaterialId;
    for (size_t i = 0; i < geometry.size(); ++i) e.geometry[i] = F(geometry[i]);
    entries_.push_back(entry);
    ShapeList& l = At<ShapeList>(Extension(object).physics_side);
    const uint32_t array = NewZeroed(uint32_t(4 * (l.entry_count + 1)));
    for (uint32_t i = 0; i < l.entry_count; ++i) At<be<uint32_t>>(array + 4 * i) = At<be<uint32_t>>(l.entries + 4 * i);
    At<be<uint32_t>>(array + 4 * l.entry_count) = entry;
    l.entries = array;
    return l.entry_count++;
  }
  ShapeEntry& Entry(uint32_t object, uint8_t index) { return At<ShapeEntry>(ShapeListEntry(ObjectShapeList(object), index)); }

  // A mesh source whose holder's description holds a kit triangle mesh of triangles (two in a
  // unit square at z = 0 when 0), or no mesh at all.
  uint32_t NewMeshSource(uint32_t triangles = 2, bool with_mesh = true) {
    const uint32_t source = NewZeroed(sizeof(characters::PhysicsMeshSource));
    const uint32_t holder = NewZeroed(sizeof(MeshHolder));
    const uint32_t desc = NewZeroed(sizeof(MeshShapeDesc));
    kit::KitShapeDesc d;
    d.type = kit::KitShapeType::kMesh;
    d.mesh = with_mesh ? NewKitMesh(triangles) : 0;
    EXPECT_TRUE(kit::KitShapeDescWrite(desc, d));
    At<MeshHolder>(holder).description = desc;
    At<characters::PhysicsMeshSource>(source).mesh_holder = holder;
    return source;
  }
  // A fan of triangles around the origin at z = 0.
  uint32_t NewKitMesh(uint32_t triangles) {
    const uint32_t vertices = triangles + 2;
    const uint32_t positions = NewZeroed(12 * vertices);
    const uint32_t indices = NewZeroed(12 * triangles);
    for (uint32_t i = 1; i < vertices; ++i) {
      const float a = 0.3f * float(i);
      At<math::Vec3>(positions + 12 * i) = {std::cos(a), std::sin(a), 0.0f};
    }
    for (uint32_t t = 0; t < triangles; ++t) {
      At<be<uint32_t>>(indices + 12 * t) = 0;
      At<be<uint32_t>>(indices + 12 * t + 4) = t + 1;
      At<be<uint32_t>>(indices + 12 * t + 8) = t + 2;
    }
    return kit::KitTriangleMeshCreate({triangles, indices, vertices, positions});
  }

  // The world controller's material list holding entries.
  void SetMaterialList(const std::vector<uint32_t>& entries) {
    const uint32_t list = NewZeroed(sizeof(core::ShortArray));
    const uint32_t data = NewZeroed(uint32_t(4 * entries.size() + 4));
    for (size_t i = 0; i < entries.size(); ++i) At<be<uint32_t>>(data + 4 * uint32_t(i)) = entries[i];
    At<core::ShortArray>(list).data = data;
    At<core::ShortArray>(list).capacity = uint16_t(entries.size());
    At<core::ShortArray>(list).count = uint16_t(entries.size());
    At<app::WorldController>(*app::kWorldController).physics_record = list;
  }
  uint32_t NewPhysicalMaterial(uint16_t id) {
    const uint32_t entry = NewZeroed(sizeof(PhysicalMaterialEntry));
    At<PhysicalMaterialEntry>(entry).head.id = id;
    At<PhysicalMaterialEntry>(entry).head.kind = PhysicsMaterialKind::kPhysical;
    return entry;
  }
  // words in stored order: word 3, word 2, word 1, word 0.
  uint32_t NewFilterMaterial(uint16_t id, std::initializer_list<uint32_t> words) {
    const uint32_t entry = NewZeroed(sizeof(FilterMaterialEntry));
    At<FilterMaterialEntry>(entry).head.id = id;
    At<FilterMaterialEntry>(entry).head.kind = PhysicsMaterialKind::kFilter;
    int i = 0;
    for (uint32_t w : words) At<FilterMaterialEntry>(entry).words[i++] = w;
    return entry;
  }

  // The arguments of the last shape description the kit was handed: flags at 1, radius at 15,
  // dimensions at 16 to 18, height at 19, capsule flags at 20, mesh flags at 26.
  static std::vector<double> LastShapeDesc() {
    std::vector<double> args;
    for (const kit::KitCall& c : kit::KitCalls()) {
      if (std::string(c.call) == "ActorCreateShape" || std::string(c.call) == "SceneCreateActorShape") args = c.args;
    }
    return args;
  }

  // Posts are recorded from now on; the words recorded so far, per command its id and payload.
  void Record() { At<PhysicsCommandList>(list_).recording = 1; }
  std::vector<uint32_t> Recorded() {
    const core::U32Vector& v = At<core::U32Vector>(list_ + offsetof(PhysicsCommandList, words));
    std::vector<uint32_t> out;
    for (int32_t i = 0; i < v.count; ++i) out.push_back(At<be<uint32_t>>(v.data + 4 * uint32_t(i)));
    return out;
  }

  uint32_t clock_ = 0;
  uint32_t list_ = 0;
  uint32_t system_ = 0;
  uint32_t scene_ = 0;
  std::vector<uint32_t> entries_;
};

}  // namespace tarn::physics::test
