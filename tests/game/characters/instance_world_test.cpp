// Tracked instances on worlds written by the level-record tool and built through the registry as
// the game builds them: sources in full mode, instances in template mode naming their source, and
// composite data (child objects, counted records and their link elements) read with the objects.
// The world controller's tracking byte is on, so the world's instance phases reach them.
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "bridge/guest_function.h"
#include "game/app/world_controller.h"
#include "game/app/world_record.h"
#include "game/characters/instance_links.h"
#include "game/core/resource_registry.h"
#include "game/math/types.h"
#include "game/objects/creation/counted_record_loads.h"
#include "game/objects/creation/game_object_load.h"
#include "game/objects/game_object.h"
#include "tests/game/objects/registered_record_fixture.h"
#include "tools/level_records/game_object_writer.h"
#include "tools/level_records/level_record_writer.h"

namespace tarn::objects {
namespace {

// The creation routines of the records a world of tracked instances holds.
bool WorldLoadersRegister(uint32_t loads) {
  return core::ResourceHandlerRegister(loads, kGameObjectLoadKind, TARN_GUEST_ADDRESS(GameObjectLoad)) &&
         core::ResourceHandlerRegister(loads, kCountedRecord40Kind, TARN_GUEST_ADDRESS(CountedRecord40Load)) &&
         core::ResourceHandlerRegister(loads, kPairRecordKind, TARN_GUEST_ADDRESS(PairRecordLoad));
}

}  // namespace
}  // namespace tarn::objects

namespace tarn::characters {
namespace {

using Bits = objects::ObjectTypeBits;
using tools::GameObjectDesc;
using tools::MaterialStream;

constexpr uint16_t kProbeState = 0x0100;  // copied from source to instance by a refresh
constexpr uint32_t kRoot = 0x200, kMiddle = 0x201, kLeaf = 0x202;
constexpr uint32_t kPlacedMatrix = Bits::kPlaced | Bits::kFullTransform;

class InstanceWorldTest : public test::RegisteredRecordTest {
 protected:
  void SetUp() override {
    RegisteredRecordTest::SetUp();
    ASSERT_TRUE(env_->memory().Commit(app::kWorldController.address() & ~0xFFFFu, 0x10000));
    controller_ = core::NewLockedZeroed(sizeof(app::WorldController));
    ASSERT_NE(controller_, 0u);
    *app::kWorldController = controller_;
    app::WorldController& c = Controller();
    c.record_word_c = 1;
    c.alias_table = core::NewLockedZeroed(uint32_t(sizeof(InstanceLink)) * kRoom);
    c.keyed_table = core::NewLockedZeroed(uint32_t(sizeof(SourceRecord)) * kRoom);
    c.tables_byte = 1;
    c.keyed_tables_present = 1;  // tracking on
    world_ = core::NewLockedZeroed(sizeof(app::WorldRecord));
  }
  void TearDown() override {
    *app::kWorldController = 0;
    RegisteredRecordTest::TearDown();
  }

  static constexpr uint32_t kRoom = 64;

  void Add(uint32_t id, uint16_t kind, const MaterialStream& s) { records_.push_back({id, kind, s}); }
  void AddObject(uint32_t id, const GameObjectDesc& d) { Add(id, objects::kGameObjectLoadKind, tools::WriteGameObject(d)); }

  // Writes the world's records into the archive and registers their creation routines.
  bool Write() {
    tools::DataArchiveWriter w;
    for (const Record& r : records_) w.Add(r.id, r.kind, r.stream.words, r.stream.bytes);
    if (!Open(w)) return false;
    RegisterHandlers();
    const uint32_t loads = core::ResourceHandlerTableAddress(registry(), core::HandlerTable::kLoad);
    return objects::WorldLoadersRegister(loads);
  }
  // Loads the objects in the given order (each one's sources and parts come with it).
  std::vector<uint32_t> Load(std::initializer_list<uint32_t> ids) {
    std::vector<uint32_t> built;
    for (const uint32_t id : ids) built.push_back(Acquire(id));
    return built;
  }
  uint32_t Built(uint32_t id) {
    const int32_t e = core::DirectoryFindId(dir(), id);
    return e < 0 ? 0 : uint32_t(entry(uint32_t(e)).object);
  }

  app::WorldController& Controller() { return At<app::WorldController>(controller_); }
  objects::GameObject& O(uint32_t object) { return At<objects::GameObject>(object); }
  InstanceLink& Link(uint32_t i) { return At<InstanceLink>(Controller().alias_table + i * uint32_t(sizeof(InstanceLink))); }
  uint32_t LinkOf(uint32_t object) {
    for (uint32_t i = 0; i < Controller().alias_count; ++i) {
      if (Link(i).instance == object) return i;
    }
    return ~0u;
  }
  uint32_t ChildTable(uint32_t object) { return At<objects::ObjectExtension>(O(object).ext).child_table; }
  math::Vec3 Position(uint32_t object) {
    const uint32_t t = O(object).transform;
    return (O(object).type & Bits::kFullTransform) ? At<math::Vec3>(t + objects::kMatrixTranslationOffset) : At<math::Vec3>(t);
  }
  void Run() { InstancePhasesRun(world_, 0); }

  struct Record {
    uint32_t id;
    uint16_t kind;
    MaterialStream stream;
  };
  uint32_t controller_ = 0;
  uint32_t world_ = 0;
  std::vector<Record> records_;
};

GameObjectDesc Object(uint32_t type, math::Vec3 at, uint16_t state = 0) {
  GameObjectDesc d;
  d.type = type;
  d.state = state;
  d.transform.assign((type & Bits::kFullTransform) ? 16 : 3, 0.0f);
  const size_t t = (type & Bits::kFullTransform) ? 12 : 0;
  d.transform[t] = at.x;
  d.transform[t + 1] = at.y;
  d.transform[t + 2] = at.z;
  return d;
}
GameObjectDesc InstanceOf(uint32_t source, GameObjectDesc d) {
  d.template_mode = true;
  d.template_id = source;
  return d;
}

TEST_F(InstanceWorldTest, ASourceIsRefreshedBeforeItsInstancesWhateverTheTableOrder) {
  // root <- middle <- leaf: the leaf sees the probe only when the middle was refreshed first.
  struct Case {
    const char* name;
    std::initializer_list<uint32_t> order;
  };
  for (const Case& c : {Case{"leaf's link first", {kLeaf, kMiddle, kRoot}}, Case{"middle's link first", {kMiddle, kLeaf, kRoot}}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    records_.clear();
    SetUp();
    AddObject(kRoot, Object(kPlacedMatrix, {1, 2, 3}, kProbeState));
    AddObject(kMiddle, InstanceOf(kRoot, Object(kPlacedMatrix, {4, 5, 6})));
    AddObject(kLeaf, InstanceOf(kMiddle, Object(kPlacedMatrix, {7, 8, 9})));
    ASSERT_TRUE(Write());
    Load(c.order);
    const uint32_t middle = Built(kMiddle), leaf = Built(kLeaf);
    ASSERT_NE(middle, 0u);
    ASSERT_NE(leaf, 0u);
    ASSERT_EQ(Controller().alias_count, 2u) << "one link per template-mode object";
    EXPECT_EQ(LinkOf(leaf) < LinkOf(middle), c.order.begin()[0] == kLeaf) << "the table order asked for";
    Run();
    EXPECT_EQ(O(middle).state & kProbeState, kProbeState);
    EXPECT_EQ(O(leaf).state & kProbeState, kProbeState);
    EXPECT_EQ(Link(LinkOf(leaf)).source, middle);
  }
}

TEST_F(InstanceWorldTest, ARefreshKeepsTheInstancesOwnPlacementInEitherTransformForm) {
  struct Case {
    const char* name;
    uint32_t source_type, instance_type;
  };
  const Case cases[] = {
      {"matrix from matrix", kPlacedMatrix, kPlacedMatrix},
      {"position from matrix", kPlacedMatrix, Bits::kPlaced},
      {"position from position", Bits::kPlaced, Bits::kPlaced},
      {"matrix from position", Bits::kPlaced, kPlacedMatrix},
  };
  uint32_t id = kRoot;
  for (const Case& c : cases) {
    AddObject(id, Object(c.source_type, {1, 2, 3}));
    AddObject(id + 1, InstanceOf(id, Object(c.instance_type, {7, 8, 9})));
    id += 2;
  }
  ASSERT_TRUE(Write());
  id = kRoot;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load({id + 1});
    id += 2;
  }
  Run();
  id = kRoot;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t instance = Built(id + 1);
    ASSERT_NE(instance, 0u);
    EXPECT_EQ(O(instance).type & Bits::kFullTransform, c.source_type & Bits::kFullTransform) << "the source's form";
    const math::Vec3 at = Position(instance);
    EXPECT_EQ(at.x, 7.0f);
    EXPECT_EQ(at.y, 8.0f);
    EXPECT_EQ(at.z, 9.0f);
    id += 2;
  }
}

}  // namespace
}  // namespace tarn::characters
