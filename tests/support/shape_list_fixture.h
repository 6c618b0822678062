// Shape entries and shape lists in the game heap, the registry that lists are keyed in, and a
// render object with a node table and a pose record whose node frames the shape routines read.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/id_hash_index.h"
#include "game/core/object_directory.h"
#include "game/math/types.h"
#include "game/physics/shape_entry.h"
#include "game/physics/shape_list.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"
#include "tests/support/game_object_fixture.h"
#include "tests/support/heap_walker.h"

namespace tarn::test {

// Matrices by rows, row-vector convention.
inline math::Mat4f Translation(float x, float y, float z) {
  math::Mat4f m = math::kIdentity;
  m[3] = {x, y, z, 1};
  return m;
}
// A quarter turn about z (x to y) moved to (x, y, z).
inline math::Mat4f TurnZ(float x, float y, float z) { return {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}}}; }

class ShapeListTest : public GameObjectTest {
 protected:
  static constexpr uint32_t kRegistryEntries = 16;

  void SetUp() override {
    GameObjectTest::SetUp();
    directory_ = NewZeroed(sizeof(core::IdRegistry));
    const uint32_t entries = NewZeroed(kRegistryEntries * sizeof(core::IdRegistryEntry));
    core::IdRegistry& d = At<core::IdRegistry>(directory_);
    d.entries = entries;
    d.entry_count = kRegistryEntries;
    ASSERT_TRUE(core::IdHashInit(directory_ + uint32_t(offsetof(core::IdRegistry, id_index)), entries,
                                 kRegistryEntries, sizeof(core::IdRegistryEntry), core::kEntryIdOffset));
    ASSERT_TRUE(core::IdHashInit(directory_ + uint32_t(offsetof(core::IdRegistry, address_index)), entries,
                                 kRegistryEntries, sizeof(core::IdRegistryEntry), core::kEntryObjectOffset));
    *core::g_object_directory = directory_;
  }
  void TearDown() override {
    *core::g_object_directory = 0;
    GameObjectTest::TearDown();
  }

  // An entry of kind with its volume data (floats from word 0) and count.
  uint32_t NewEntry(uint8_t kind, std::initializer_list<float> data, uint16_t flags = 0, uint16_t count = 0) {
    const uint32_t entry = NewZeroed(sizeof(physics::ShapeEntry));
    physics::ShapeEntry& e = At<physics::ShapeEntry>(entry);
    e.kind = kind;
    e.flags = flags;
    e.reference_count = count;
    uint32_t i = 0;
    for (float f : data) At<orvix::be<float>>(entry + physics::kShapeVolumeOffset + 4 * i++) = f;
    return entry;
  }
  physics::ShapeEntry& Entry(uint32_t entry) { return At<physics::ShapeEntry>(entry); }
  float Volume(uint32_t entry, uint32_t word) {
    return At<orvix::be<float>>(entry + physics::kShapeVolumeOffset + 4 * word);
  }
  float Initial(uint32_t entry, uint32_t word) {
    return At<orvix::be<float>>(entry + physics::kShapeVolumeInitialOffset + 4 * word);
  }

  // A list holding the entries (0 for an empty slot), its packed count giving every slot.
  uint32_t NewList(std::initializer_list<uint32_t> entries, uint16_t count = 0) {
    const uint32_t list = NewZeroed(sizeof(physics::ShapeList));
    physics::ShapeList& l = List(list);
    l.reference_count = count;
    l.entry_count = uint8_t(entries.size());
    l.packed_count = uint8_t(entries.size() << physics::kShapeListPackedShift);
    l.entries = NewZeroed(uint32_t(4 * std::max<size_t>(entries.size(), 1)));
    uint32_t i = 0;
    for (uint32_t e : entries) Slot(list, i++) = e;
    return list;
  }
  physics::ShapeList& List(uint32_t list) { return At<physics::ShapeList>(list); }
  orvix::be<uint32_t>& Slot(uint32_t list, uint32_t i) { return At<orvix::be<uint32_t>>(List(list).entries + 4 * i); }
  uint16_t Count(uint32_t record) { return At<orvix::be<uint16_t>>(record); }

  // Keys record in the registry under its own address, as the loader does.
  void Register(uint32_t record, uint32_t element) {
    core::DirectoryEntry(directory_, element)->id = 100 + element;
    core::RegistryEntrySetObject(directory_, element, record);
  }
  bool Registered(uint32_t record) { return core::DirectoryFindObject(directory_, record) >= 0; }

  bool Freed(uint32_t payload) {
    HeapWalk walk;
    EXPECT_TRUE(CheckHeapInvariants(&walk));
    const WalkedBlock* block = walk.Find(core::BlockOfPayload(payload));
    return block == nullptr || !block->in_use || block->fast;
  }

  static constexpr uint32_t kFramed = objects::ObjectTypeBits::kFullTransform | objects::ObjectTypeBits::kRenderObject;
  // Rows scaled by 2, moved to (100, 0, 0): its largest scale is 2.
  static constexpr math::Mat4f kDoubled = {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {100, 0, 0, 1}}};

  // An object of type whose matrix (or position) is given, with render as its render object.
  uint32_t NewFramed(uint32_t type, const math::Mat4f& matrix, uint32_t render = 0) {
    const uint32_t object = NewZeroed(sizeof(objects::GameObject));
    Object(object).type = type;
    Object(object).transform = NewZeroed(sizeof(math::Matrix44));
    if (type & objects::ObjectTypeBits::kFullTransform) {
      math::Store(Matrix(object), matrix);
    } else {
      math::Store(At<math::Vec3>(Object(object).transform), {matrix[3][0], matrix[3][1], matrix[3][2]});
    }
    Object(object).render = render;
    return object;
  }
  void GiveList(uint32_t object, uint32_t list) {
    Object(object).type = Object(object).type | objects::ObjectTypeBits::kPhysicsSide;
    Extension(object).physics_side = list;
  }

  // A render object whose node table has the rest matrices, and a pose record with one matrix
  // per entry of poses (given untransposed; stored transposed) when poses is not empty.
  uint32_t NewPosedRender(const std::vector<math::Mat4f>& rests, const std::vector<math::Mat4f>& poses) {
    const uint32_t table = NewZeroed(uint32_t(render::kNodeTableHeaderSize + rests.size() * sizeof(render::NodeRecord)));
    At<render::NodeTable>(table).node_count = uint8_t(rests.size());
    for (uint32_t n = 0; n < rests.size(); ++n) {
      math::Store(At<render::NodeRecord>(render::NodeRecordAddress(table, n)).bind_matrix, rests[n]);
    }
    const uint32_t set = NewZeroed(render::kMeshSetHeaderSize);
    At<render::MeshSet>(set).node_table = table;
    const uint32_t object = NewZeroed(sizeof(render::RenderObject));
    At<render::RenderObject>(object).mesh_set = set;
    if (!poses.empty()) {
      const uint32_t pose = NewZeroed(sizeof(render::PoseRecord));
      const uint32_t matrices = NewZeroed(uint32_t(poses.size() * render::kPoseMatrixSize));
      At<render::PoseRecord>(pose).node_count = uint8_t(poses.size());
      At<render::PoseRecord>(pose).node_matrices = matrices;
      for (uint32_t n = 0; n < poses.size(); ++n) {
        math::Mat4f t;
        for (int r = 0; r < 4; ++r)
          for (int c = 0; c < 4; ++c) t[r][c] = poses[n][c][r];
        math::Store(At<math::Matrix44>(matrices + n * render::kPoseMatrixSize), t);
      }
      At<render::RenderObject>(object).pose = pose;
    }
    return object;
  }

  uint32_t directory_ = 0;
};

inline void ExpectBox(const math::Aabb& box, math::Vec3f min, math::Vec3f max, float tolerance = 1e-5f) {
  const math::Vec3f lo = math::Load(box.min), hi = math::Load(box.max);
  EXPECT_NEAR(lo.x, min.x, tolerance);
  EXPECT_NEAR(lo.y, min.y, tolerance);
  EXPECT_NEAR(lo.z, min.z, tolerance);
  EXPECT_NEAR(hi.x, max.x, tolerance);
  EXPECT_NEAR(hi.y, max.y, tolerance);
  EXPECT_NEAR(hi.z, max.z, tolerance);
}

inline void ExpectMatrix(const math::Matrix44& m, const math::Mat4f& want, float tolerance = 1e-5f) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(float(m.m[r][c]), want[r][c], tolerance) << "element " << r << c;
  }
}

}  // namespace tarn::test
