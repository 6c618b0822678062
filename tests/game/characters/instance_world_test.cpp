// Tracked instances on worlds written by the level-record tool and built through the registry as
// the game builds them: sources in full mode, instances in template mode naming their source, and
// composite data (child objects, counted records and their link elements) read with the objects.
// The world controller's tracking byte is on, so the world's instance phases reach them.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

#include "bridge/guest_function.h"
#include "game/app/world_controller.h"
#include "game/app/world_record.h"
#include "game/characters/instance_composite.h"
#include "game/characters/instance_links.h"
#include "game/core/short_array.h"
#include "game/objects/counted_record40.h"
#include "game/core/resource_registry.h"
#include "game/math/types.h"
#include "game/objects/creation/counted_record_loads.h"
#include "game/objects/creation/game_object_load.h"
#include "game/objects/game_object.h"
#include "game/objects/object_release.h"
#include "game/render/render_object.h"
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

GameObjectDesc Object(uint32_t type, math::Vec3 at, uint16_t state = 0) {
  GameObjectDesc d;
  d.type = type;
  d.state = state;
  d.transform.assign((type & Bits::kFullTransform) ? 16 : 3, 0.0f);
  if (type & Bits::kFullTransform) {
    for (const size_t diagonal : {0, 5, 10, 15}) d.transform[diagonal] = 1.0f;
  }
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

  static constexpr uint32_t kRoom = kInstanceTableCapacity;  // as the world loaders make them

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

  std::vector<uint32_t> Children(uint32_t object) {
    const uint32_t t = ChildTable(object);
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < At<objects::ObjectChildTable>(t).count; ++i) {
      out.push_back(At<orvix::be<uint32_t>>(objects::ObjectChildAddress(t, i)));
    }
    return out;
  }
  uint32_t RecordAt(uint32_t object, uint32_t k) {
    const uint32_t t = ChildTable(object);
    return At<orvix::be<uint32_t>>(objects::ObjectChildAddress(t, At<objects::ObjectChildTable>(t).count + k));
  }
  std::vector<uint32_t> Elements(uint32_t record) {
    const core::ShortArray& a = At<objects::CountedRecord40>(record).links;
    std::vector<uint32_t> out;
    for (uint16_t i = 0; i < a.count; ++i) out.push_back(At<orvix::be<uint32_t>>(a.data + 4u * i));
    return out;
  }

  // A composite object at id: placed children at the given x under id + 0x10.., one counted record
  // (id + 0x20) attaching them all, with an element joining its first two children (id + 0x30) and
  // the extra elements given (id + 0x31..).
  struct ExtraElement {
    uint32_t child;    // index of the child at its first end
    uint32_t outside;  // the object id at its other end
  };
  // Children of an instance are instances of the source's children (source_children of them).
  GameObjectDesc Composite(uint32_t id, const std::vector<float>& xs, const std::vector<ExtraElement>& extra = {},
                           uint32_t source = 0, size_t source_children = 0) {
    const uint32_t record = id + 0x20;
    tools::CountedRecordDesc r;
    GameObjectDesc d = Object(kPlacedMatrix | Bits::kChildTable, {0, 0, 0});
    for (uint32_t i = 0; i < xs.size(); ++i) {
      GameObjectDesc child = Object(Bits::kPlaced, {xs[i], 0, 0});
      child.bound_flag = 1;  // a child of counted data names its record
      child.bound_id = record;
      if (i < source_children) child = InstanceOf(source + 0x10 + i, child);
      AddObject(id + 0x10 + i, child);
      d.composite.child_ids.push_back(id + 0x10 + i);
      r.entries.push_back({0, 0, id + 0x10 + i});
    }
    Add(id + 0x30, tools::kPairRecordTypeCode, tools::WritePairRecord({0, id + 0x10, id + 0x11}));
    r.objects.push_back(id + 0x30);
    for (uint32_t k = 0; k < extra.size(); ++k) {
      Add(id + 0x31 + k, tools::kPairRecordTypeCode, tools::WritePairRecord({0, id + 0x10 + extra[k].child, extra[k].outside}));
      r.objects.push_back(id + 0x31 + k);
    }
    Add(record, tools::kCountedRecordTypeCode, tools::WriteCountedRecord(r));
    d.composite.record_ids.push_back(record);
    return d;
  }

  struct Record {
    uint32_t id;
    uint16_t kind;
    MaterialStream stream;
  };
  uint32_t controller_ = 0;
  uint32_t world_ = 0;
  std::vector<Record> records_;
};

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

// Sources naming each other, and a link count past the tables' room: the phases end, the cycle's
// instances are left unrefreshed, and the links within the room are still walked.
TEST_F(InstanceWorldTest, ACyclicSourceChainAndAnOverfullTableAreRefusedCleanly) {
  constexpr uint32_t kA = 0x300, kB = 0x301;
  AddObject(kA, InstanceOf(kB, Object(kPlacedMatrix, {1, 0, 0}, kProbeState)));
  AddObject(kB, InstanceOf(kA, Object(kPlacedMatrix, {2, 0, 0})));
  AddObject(kRoot, Object(kPlacedMatrix, {3, 0, 0}, kProbeState));
  AddObject(kLeaf, InstanceOf(kRoot, Object(kPlacedMatrix, {4, 0, 0})));
  ASSERT_TRUE(Write());
  Load({kA, kLeaf});
  const uint32_t a = Built(kA), b = Built(kB), leaf = Built(kLeaf);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  ASSERT_NE(leaf, 0u);
  ASSERT_EQ(Link(LinkOf(a)).source, b);
  ASSERT_EQ(Link(LinkOf(b)).source, a) << "the chain closes once both are loaded";
  Controller().alias_count = kInstanceTableCapacity + 1;
  Run();
  EXPECT_EQ(O(b).state & kProbeState, 0u) << "not refreshed from its cycle";
  EXPECT_EQ(O(leaf).state & kProbeState, kProbeState) << "a link within the room";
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

// The composite data of a tool-written instance against its source's: kept as it was when equal,
// rebuilt with the source's new child, and an outside element of an old child moved to the nearest
// free new child or dropped when none is within reach.
TEST_F(InstanceWorldTest, CompositeDataFollowsItsSourceWithOutsideElementsMovedOrDropped) {
  constexpr uint32_t kSource = 0x1000, kInstance = 0x2000, kOutside = 0x3000;
  struct Case {
    const char* name;
    std::vector<float> source_xs, instance_xs;
    bool rebuilt;  // an equal instance's children are instances of the source's
    bool moved;  // the outside element of the instance's third child
  };
  const Case cases[] = {
      {"equal", {0, 1, 5}, {0.2f, 1.2f, 4.5f}, false, true},
      {"source gained a child, element in reach", {0, 1, 5, 8}, {0.2f, 1.2f, 4.5f}, true, true},
      {"source gained a child, element out of reach", {0, 1, 5, 8}, {0.2f, 1.2f, 40.0f}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    records_.clear();
    SetUp();
    AddObject(kOutside, Object(Bits::kPlaced, {50, 0, 0}));
    AddObject(kSource, Composite(kSource, c.source_xs));
    AddObject(kInstance, InstanceOf(kSource, Composite(kInstance, c.instance_xs, {{2, kOutside}}, kSource, c.rebuilt ? 0 : c.source_xs.size())));
    ASSERT_TRUE(Write());
    Load({kOutside, kInstance});
    const uint32_t instance = Built(kInstance), outside = Built(kOutside);
    ASSERT_NE(instance, 0u);
    ASSERT_NE(ChildTable(instance), 0u) << "the composite block was read";
    const uint32_t old_table = ChildTable(instance);
    const std::vector<uint32_t> old_children = Children(instance);
    ASSERT_EQ(old_children.size(), c.instance_xs.size());
    const uint32_t element = Built(kInstance + 0x31);
    ASSERT_NE(element, 0u);
    ASSERT_EQ(Elements(RecordAt(instance, 0)).size(), 2u) << "the record's link elements were bound";

    Run();
    const std::vector<uint32_t> children = Children(instance);
    ASSERT_EQ(children.size(), c.source_xs.size());
    EXPECT_EQ(ChildTable(instance) != old_table, c.rebuilt);
    if (!c.rebuilt) {
      EXPECT_EQ(children, old_children);
      continue;
    }
    // The outside element, if it lives on, is the one of the new record that names the outside object.
    uint32_t moved = 0;
    for (const uint32_t e : Elements(RecordAt(instance, 0))) {
      if (At<LinkElement>(e).end_a == outside || At<LinkElement>(e).end_b == outside) moved = e;
    }
    EXPECT_EQ(moved != 0, c.moved);
    if (moved != 0) {
      EXPECT_EQ(moved, element) << "the element itself moves";
      EXPECT_EQ(At<LinkElement>(moved).end_a, children[2]) << "the nearest child no copied element uses";
    }
  }
}

// The source's variant count as the instance's link sees it: the index kept below the count, the
// mesh set of a variant other than the source's own taken from the source's list, and the
// variant slots the instance entry was given freed by the refresh, once.
TEST_F(InstanceWorldTest, VariantCountsZeroOneAndThree) {
  constexpr uint32_t kMeshes = 0x700;
  struct Case {
    const char* name;
    uint8_t variants, start;
    uint8_t want_index;  // 255: none
  };
  const Case cases[] = {{"none", 0, 0, 255}, {"one", 1, 1, 0}, {"three", 3, 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    records_.clear();
    SetUp();
    for (uint32_t k = 0; k < 3; ++k) {
      MaterialStream blob;
      blob.U8(0);
      Add(kMeshes + k, test::kBlobType, blob);
    }
    // The source shows variant 1 itself (0 without variants).
    auto with_variants = [&](GameObjectDesc d, uint8_t start) {
      d.engine.id = kMeshes;
      d.start_variant = start;
      d.variant_byte = c.variants;
      for (uint32_t k = 1; k < c.variants; ++k) {
        tools::EngineBlockDesc e;
        e.id = kMeshes + k;
        d.variant_engines.push_back(e);
      }
      return d;
    };
    AddObject(kRoot, with_variants(Object(kPlacedMatrix | Bits::kRenderObject, {0, 0, 0}), c.variants != 0 ? 1 : 0));
    AddObject(kLeaf, InstanceOf(kRoot, with_variants(Object(kPlacedMatrix | Bits::kRenderObject, {1, 0, 0}), c.start)));
    ASSERT_TRUE(Write());
    Load({kLeaf});
    const uint32_t leaf = Built(kLeaf);
    ASSERT_NE(leaf, 0u);
    const InstanceLink& link = Link(LinkOf(leaf));
    ASSERT_EQ(link.block_kind, c.variants) << "the instance entry's variant count";
    ASSERT_EQ(link.block != 0, c.variants >= 2) << "its variant slots";
    Run();
    EXPECT_EQ(link.variant_index, c.want_index);
    EXPECT_EQ(link.block, 0u);
    ASSERT_NE(O(leaf).render, 0u);
    const uint32_t shown = At<render::RenderObject>(O(leaf).render).mesh_set;
    const uint32_t want = c.variants >= 2 ? Built(kMeshes + c.want_index) : uint32_t(At<render::RenderObject>(O(Built(kRoot)).render).mesh_set);
    EXPECT_EQ(shown, want);
  }
}

// Dropping every entry and every reference the load made gives back all it took, composite data,
// rebuilt children and records included.
TEST_F(InstanceWorldTest, DeletingEveryInstanceLeavesTheHeapAsBeforeTheLoad) {
  constexpr uint32_t kSource = 0x1000, kInstance = 0x2000;
  AddObject(kSource, Composite(kSource, {0, 1, 5}));
  AddObject(kInstance, InstanceOf(kSource, Composite(kInstance, {0.2f, 1.2f})));
  ASSERT_TRUE(Write());
  const uint32_t used = UsedBytes();
  const uint32_t instance = Acquire(kInstance);
  ASSERT_NE(instance, 0u);
  Run();
  ASSERT_EQ(Children(instance).size(), 3u) << "rebuilt";
  app::WorldController& c = Controller();
  for (uint32_t i = 0; i < c.alias_count; ++i) {
    for (orvix::be<uint32_t>* held : {&Link(i).instance, &Link(i).source}) {
      if (*held != 0) objects::GameObjectRelease(*held, 1);
      *held = 0;
    }
  }
  for (uint32_t i = 0; i < c.keyed_count; ++i) {
    auto& e = At<SourceRecord>(c.keyed_table + i * uint32_t(sizeof(SourceRecord)));
    if (e.source != 0) objects::GameObjectRelease(e.source, 1);
    e.source = 0;
  }
  c.alias_count = 0;
  c.keyed_count = 0;
  objects::GameObjectRelease(instance, 1);  // the reference the acquisition took
  EXPECT_EQ(UsedBytes(), used);
}

}  // namespace
}  // namespace tarn::characters
