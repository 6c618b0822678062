// An instance's composite data following its source's: kept when equal, rebuilt with the kept
// children when the source gains one, left in place when the heap cannot supply the new data,
// outside link elements moved or dropped, and every count given back once.
#include "game/characters/instance_composite.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/app/grow_vector.h"
#include "game/app/world_controller.h"
#include "game/app/world_list_entries.h"
#include "game/app/world_record.h"
#include "game/characters/instance_links.h"
#include "game/core/heap.h"
#include "game/core/resource_registry.h"
#include "game/core/short_array.h"
#include "game/objects/counted_record40.h"
#include "game/objects/game_object.h"
#include "game/objects/object_release.h"
#include "orvix/console/virtual_memory.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::characters {
namespace {

using Bits = objects::ObjectTypeBits;
using core::RefCounted16Add;
using objects::CountedRecord40;
using objects::CountedRecord40Entry;
using objects::ObjectChildTable;

class InstanceCompositeTest : public test::GameObjectTest {
 protected:
  void SetUp() override {
    GameObjectTest::SetUp();
    controller_ = NewZeroed(sizeof(app::WorldController));
    *app::kWorldController = controller_;
    links_ = NewZeroed(uint32_t(sizeof(InstanceLink)) * kLinks);
    At<app::WorldController>(controller_).alias_table = links_;
  }
  void TearDown() override {
    *app::kWorldController = 0;
    GameObjectTest::TearDown();
  }

  uint32_t UsedBytes() {
    const uint32_t record = NewZeroed(sizeof(core::HeapSummaryRecord));
    core::HeapSummary(record);
    const uint32_t used = At<core::HeapSummaryRecord>(record).used_bytes;
    core::HeapFreeLocked(record);
    return used;
  }

  // A placed child at x, held once (by the table it goes into).
  uint32_t Child(float x, uint8_t kind = 0) {
    const uint32_t child = NewObject(Bits::kPlaced);
    Object(child).count = 1;
    Object(child).kind = kind;
    At<math::Vec3>(Object(child).transform) = math::Vec3{x, 0.0f, 0.0f};
    return child;
  }
  // A record attaching the given children (entries whose object is the child), held once.
  uint32_t Record(const std::vector<uint32_t>& attached) {
    const uint32_t record = objects::CountedRecord40Create();
    for (const uint32_t child : attached) {
      const uint32_t entry = NewZeroed(sizeof(objects::CountedRecord40Entry));
      At<objects::CountedRecord40Entry>(entry).object = child;
      EXPECT_TRUE(core::ShortArrayPushWord(record + uint32_t(offsetof(CountedRecord40, edges)), entry));
    }
    return record;
  }
  uint32_t Element(uint32_t record, uint32_t a, uint32_t b) {
    const uint32_t e = NewZeroed(sizeof(LinkElement));
    At<LinkElement>(e) = LinkElement{1, 0, a, b};
    EXPECT_TRUE(core::ShortArrayPushWord(record + uint32_t(offsetof(CountedRecord40, links)), e));
    return e;
  }
  // A composite owner of the given children and records.
  uint32_t Owner(const std::vector<uint32_t>& children, const std::vector<uint32_t>& records) {
    const uint32_t object = NewObject(Bits::kPlaced | Bits::kExtension);
    Object(object).count = 1;
    const uint32_t table =
        NewZeroed(uint32_t(sizeof(ObjectChildTable)) + 4u * uint32_t(children.size() + records.size()));
    At<ObjectChildTable>(table).count = uint16_t(children.size());
    At<ObjectChildTable>(table).counted = uint8_t(records.size());
    uint32_t i = 0;
    for (const auto* list : {&children, &records}) {
      for (const uint32_t slot : *list) At<orvix::be<uint32_t>>(objects::ObjectChildAddress(table, i++)) = slot;
    }
    objects::GameObjectApplyTypeWord(object, Object(object).type | kCompositeTypeBit);
    Extension(object).child_table = table;
    return object;
  }
  void Link(uint32_t instance, uint32_t source) {
    app::WorldController& c = At<app::WorldController>(controller_);
    InstanceLink& l = At<InstanceLink>(links_ + uint32_t(sizeof(InstanceLink)) * c.alias_count);
    l.instance = instance;
    l.source = source;
    c.alias_count = c.alias_count + 1;
  }
  uint32_t Data(uint32_t object) { return Extension(object).child_table; }
  std::vector<uint32_t> Children(uint32_t object) {
    std::vector<uint32_t> out;
    const uint32_t t = Data(object);
    for (uint32_t i = 0; i < At<ObjectChildTable>(t).count; ++i) out.push_back(At<orvix::be<uint32_t>>(objects::ObjectChildAddress(t, i)));
    return out;
  }
  uint32_t RecordAt(uint32_t object, uint32_t k) {
    const uint32_t t = Data(object);
    return At<orvix::be<uint32_t>>(objects::ObjectChildAddress(t, At<ObjectChildTable>(t).count + k));
  }
  std::vector<uint32_t> Elements(uint32_t record) {
    const core::ShortArray& a = At<CountedRecord40>(record).links;
    std::vector<uint32_t> out;
    for (uint16_t i = 0; i < a.count; ++i) out.push_back(At<orvix::be<uint32_t>>(a.data + 4u * i));
    return out;
  }
  // Drops the composite owners with their records.
  void ReleaseAll(const std::vector<uint32_t>& owners) {
    for (const uint32_t o : owners) objects::GameObjectRelease(o, 1);
    At<app::WorldController>(controller_).alias_count = 0;
  }

  static constexpr uint32_t kLinks = 16;
  uint32_t controller_ = 0;
  uint32_t links_ = 0;
};

TEST_F(InstanceCompositeTest, AnEqualInstanceKeepsItsDataAndChildren) {
  const uint32_t s0 = Child(1.0f), s1 = Child(2.0f);
  const uint32_t source = Owner({s0, s1}, {Record({s0})});
  const uint32_t i0 = Child(1.0f), i1 = Child(2.0f);
  const uint32_t instance = Owner({i0, i1}, {Record({i0})});
  Link(i0, s0);
  Link(i1, s1);
  const uint32_t before = Data(instance);
  InstanceCompositeSync(instance, source, 0);
  EXPECT_EQ(Data(instance), before);
  EXPECT_EQ(Children(instance), (std::vector<uint32_t>{i0, i1}));
}

// Children are placed where the source's stand relative to the source, carried to the instance.
TEST_F(InstanceCompositeTest, ChildrenArePlacedRelativeToTheInstance) {
  const uint32_t s0 = Child(1.0f);
  At<math::Vec3>(Object(s0).transform) = math::Vec3{1.0f, 2.0f, 3.0f};
  const uint32_t source = Owner({s0}, {});
  At<math::Vec3>(Object(source).transform) = math::Vec3{0.5f, 0.0f, 0.0f};
  const uint32_t i0 = Child(0.0f);
  const uint32_t instance = Owner({i0}, {});
  At<math::Vec3>(Object(instance).transform) = math::Vec3{10.0f, 20.0f, 30.0f};
  Link(i0, s0);
  InstanceCompositeSync(instance, source, 0);
  ASSERT_EQ(Children(instance), std::vector<uint32_t>{i0});
  const math::Vec3f p = Position(i0);
  EXPECT_FLOAT_EQ(p.x, 10.5f);
  EXPECT_FLOAT_EQ(p.y, 22.0f);
  EXPECT_FLOAT_EQ(p.z, 33.0f);
  EXPECT_FLOAT_EQ(Position(s0).x, 1.0f) << "the source child stays";
}

// In matrix form the instance's turn relative to the source turns the children's offsets and
// their matrices.
TEST_F(InstanceCompositeTest, ChildrenTakeTheInstancesTurn) {
  const auto matrix_form = [this](uint32_t object, float x, bool turned) {
    objects::GameObjectApplyTypeWord(object, Object(object).type | Bits::kFullTransform);
    math::Matrix44& m = Matrix(object);
    math::Store(m, math::kIdentity);
    if (turned) {
      m.m[0][0] = 0.0f, m.m[0][1] = 1.0f, m.m[1][0] = -1.0f, m.m[1][1] = 0.0f;
    }
    m.m[3][0] = x;
  };
  const uint32_t s0 = Child(0.0f);
  matrix_form(s0, 1.0f, false);
  const uint32_t source = Owner({s0}, {});
  matrix_form(source, 0.0f, false);
  const uint32_t i0 = Child(0.0f);
  matrix_form(i0, 0.0f, false);
  const uint32_t instance = Owner({i0}, {});
  matrix_form(instance, 5.0f, true);
  Link(i0, s0);
  InstanceCompositeSync(instance, source, 0);
  const math::Vec3f p = Position(i0);
  EXPECT_NEAR(p.x, 5.0f, 1e-6f);
  EXPECT_NEAR(p.y, 1.0f, 1e-6f);
  EXPECT_NEAR(Matrix(i0).m[0][1], 1.0f, 1e-6f);
  EXPECT_NEAR(Matrix(i0).m[1][0], -1.0f, 1e-6f);
}

// Children kept from unchanged source children stay the same objects; counts 0, 1 and 3.
TEST_F(InstanceCompositeTest, ASourceThatChangesItsChildrenRebuildsWithTheKeptOnes) {
  for (const uint32_t n : {0u, 1u, 3u}) {
    SCOPED_TRACE(n);
    const uint32_t used = UsedBytes();
    std::vector<uint32_t> source_children;
    for (uint32_t j = 0; j < n; ++j) source_children.push_back(Child(float(j)));
    const uint32_t source = Owner(source_children, {Record(source_children)});
    const uint32_t kept = n > 0 ? Child(0.0f) : 0u;
    const uint32_t instance =
        Owner(n > 0 ? std::vector<uint32_t>{kept, Child(9.0f)} : std::vector<uint32_t>{Child(9.0f)}, {Record({})});
    if (n > 0) Link(kept, source_children[0]);
    InstanceCompositeSync(instance, source, 0);
    const std::vector<uint32_t> children = Children(instance);
    ASSERT_EQ(children.size(), n);
    EXPECT_EQ(At<ObjectChildTable>(Data(instance)).counted, 1u);
    for (uint32_t j = 0; j < n; ++j) {
      EXPECT_NE(children[j], 0u);
      if (j == 0) {
        EXPECT_EQ(children[j], kept);
      } else {
        EXPECT_NE(children[j], source_children[j]);
      }
    }
    // The new record attaches the new children, not the source's.
    const uint32_t record = RecordAt(instance, 0);
    ASSERT_NE(record, 0u);
    EXPECT_EQ(At<CountedRecord40>(record).edges.count, n);
    ReleaseAll({instance, source});
    EXPECT_EQ(UsedBytes(), used) << "every count given back once";
  }
}

// The instance on the world's new-object list: children and records that come and go are tracked
// there, each list entry holding one count; an instance that is not listed changes no list.
TEST_F(InstanceCompositeTest, APendingInstanceTracksItsChildrenAndRecordsOnTheWorldLists) {
  const uint32_t world = NewZeroed(sizeof(app::WorldRecord));
  const uint32_t pairs = world + uint32_t(offsetof(app::WorldRecord, active_list));
  const uint32_t records = world + uint32_t(offsetof(app::WorldRecord, area_list));
  const uint32_t s0 = Child(0.0f), s1 = Child(1.0f);
  const uint32_t source = Owner({s0, s1}, {Record({s0, s1})});
  const uint32_t kept = Child(0.0f), dropped = Child(7.0f);
  const uint32_t old_record = Record({kept});
  Element(old_record, kept, dropped);
  const uint32_t instance = Owner({kept, dropped}, {old_record});
  Link(kept, s0);
  for (const uint32_t o : {instance, kept, dropped}) {
    ASSERT_TRUE(app::GrowVectorPushPair(pairs, o, Object(o).type));
    Object(o).count = Object(o).count + 1;
  }
  ASSERT_TRUE(app::GrowVectorPush(records, old_record));
  RefCounted16Add(dropped);  // kept alive to read its list state
  Extension(dropped).counted_record = old_record;
  InstanceCompositeSync(instance, source, world);
  EXPECT_EQ(Extension(dropped).counted_record, 0u) << "a survivor names no freed record";

  const std::vector<uint32_t> children = Children(instance);
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[0], kept);
  EXPECT_EQ(app::WorldListFind(pairs, dropped, app::kPairEntry), app::kNoListEntry);
  EXPECT_EQ(Object(dropped).count, 1u) << "its table's and its list entry's counts given back";
  EXPECT_NE(app::WorldListFind(pairs, kept, app::kPairEntry), app::kNoListEntry);
  EXPECT_EQ(Object(kept).count, 2u);
  EXPECT_NE(app::WorldListFind(pairs, children[1], app::kPairEntry), app::kNoListEntry);
  EXPECT_EQ(Object(children[1]).count, 2u) << "the table and the list entry";
  // The old record's entry is tagged (its block may already hold the new record).
  EXPECT_EQ(At<orvix::be<uint32_t>>(At<app::WorldListRecord>(records).data) & app::kWorldListTag, app::kWorldListTag);
  EXPECT_EQ(app::WorldListFind(records, RecordAt(instance, 0), app::kWordEntry), 1u);
  EXPECT_EQ(At<app::WorldRecord>(world).link_work & LinkWorkBits::kElements, LinkWorkBits::kElements);

  // Not listed: the same rebuild leaves the lists alone.
  const uint32_t other = Owner({Child(0.0f)}, {});
  const uint32_t pair_count = At<app::WorldListRecord>(pairs).count;
  const uint32_t record_count = At<app::WorldListRecord>(records).count;
  InstanceCompositeSync(other, source, world);
  EXPECT_EQ(Children(other).size(), 2u);
  EXPECT_EQ(At<app::WorldListRecord>(pairs).count, pair_count);
  EXPECT_EQ(At<app::WorldListRecord>(records).count, record_count);
}

// The source losing its composite data takes the instance's away; gaining it gives the instance
// its own copy. Either way nothing is left over once both are gone.
TEST_F(InstanceCompositeTest, CompositeDataFollowsTheSourceOnAndOff) {
  const uint32_t used = UsedBytes();
  const uint32_t s0 = Child(0.0f);
  const uint32_t source = Owner({s0}, {Record({s0})});
  const uint32_t plain = NewObject(Bits::kPlaced | Bits::kExtension);
  Object(plain).count = 1;
  InstanceCompositeSync(plain, source, 0);
  ASSERT_NE(Object(plain).type & kCompositeTypeBit, 0u);
  ASSERT_EQ(Children(plain).size(), 1u);
  EXPECT_NE(Children(plain)[0], s0);
  EXPECT_EQ(At<CountedRecord40Entry>(At<orvix::be<uint32_t>>(At<CountedRecord40>(RecordAt(plain, 0)).edges.data)).object,
            Children(plain)[0]);

  const uint32_t bare = NewObject(Bits::kPlaced | Bits::kExtension);
  Object(bare).count = 1;
  InstanceCompositeSync(plain, bare, 0);
  EXPECT_EQ(Object(plain).type & kCompositeTypeBit, 0u);
  ReleaseAll({plain, source, bare});
  EXPECT_EQ(UsedBytes(), used);
}

// More distinct elements than children: each is copied; one element in two records is copied once
// and held by both.
TEST_F(InstanceCompositeTest, EveryDistinctSourceElementIsCopiedOnce) {
  const uint32_t s0 = Child(0.0f), s1 = Child(1.0f);
  const uint32_t first = Record({s0}), second = Record({s1});
  std::vector<uint32_t> made;
  for (int i = 0; i < 3; ++i) made.push_back(Element(first, i % 2 ? s1 : s0, i % 2 ? s0 : s1));
  ASSERT_TRUE(core::ShortArrayPushWord(second + uint32_t(offsetof(CountedRecord40, links)), made[1]));
  const uint32_t source = Owner({s0, s1}, {first, second});
  const uint32_t instance = Owner({Child(0.0f)}, {});
  InstanceCompositeSync(instance, source, 0);
  const std::vector<uint32_t> a = Elements(RecordAt(instance, 0));
  const std::vector<uint32_t> b = Elements(RecordAt(instance, 1));
  ASSERT_EQ(a.size(), 3u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_TRUE(a[0] != a[1] && a[1] != a[2] && a[0] != a[2]);
  EXPECT_EQ(b[0], a[1]);
  EXPECT_EQ(At<LinkElement>(a[1]).count, 2u);
  EXPECT_EQ(At<LinkElement>(a[1]).end_a, Children(instance)[1]);
  EXPECT_EQ(At<LinkElement>(a[0]).count, 1u);
}

TEST_F(InstanceCompositeTest, AFailedRebuildLeavesTheOldDataInPlace) {
  const uint32_t s0 = Child(0.0f), s1 = Child(1.0f);
  const uint32_t source = Owner({s0, s1}, {});
  const uint32_t i0 = Child(0.0f);
  const uint32_t old_record = Record({i0});
  const uint32_t instance = Owner({i0}, {old_record});
  const uint32_t before = Data(instance);
  std::vector<uint32_t> filler;
  ReserveFreeSpace(orvix::console::kUserRangeStart, orvix::console::kUserRangeEnd);
  for (uint32_t size = 0x100000; size >= 16; size /= 2) {
    for (uint32_t b = core::NewLocked(size); b != 0; b = core::NewLocked(size)) filler.push_back(b);
  }
  InstanceCompositeSync(instance, source, 0);
  for (const uint32_t b : filler) core::HeapFreeLocked(b);
  UnblockFreeSpace();
  EXPECT_EQ(Data(instance), before);
  EXPECT_EQ(Children(instance), std::vector<uint32_t>{i0});
  EXPECT_EQ(RecordAt(instance, 0), old_record);
  EXPECT_EQ(Object(i0).count, 1u);
}

// A source element whose ends are both source children is copied once per record; an outside
// element of an old child moves to the nearest free new child within reach, or is dropped.
TEST_F(InstanceCompositeTest, OutsideElementsMoveToTheNearestFreeChildOrAreDropped) {
  const uint32_t outside = Child(50.0f);
  const uint32_t s0 = Child(0.0f, objects::GameObjectKind::kCountedEntry);
  const uint32_t s1 = Child(1.0f, objects::GameObjectKind::kCountedEntry);
  const uint32_t s2 = Child(5.0f, objects::GameObjectKind::kCountedEntry);
  const uint32_t source_record = Record({s0, s1, s2});
  const uint32_t inner = Element(source_record, s0, s1);
  Element(source_record, s0, outside);  // not copied: one end outside the source's children
  const uint32_t source = Owner({s0, s1, s2}, {source_record});
  // Old children stand at 0.2 (near new child 0, taken by the copied element), 4.5 (near 2) and
  // 40 (out of reach).
  const uint32_t o0 = Child(0.2f), o1 = Child(4.5f), o2 = Child(40.0f);
  const uint32_t old_record = Record({o0});
  const uint32_t near_free = Element(old_record, o1, outside);
  const uint32_t far = Element(old_record, outside, o2);
  const uint32_t instance = Owner({o0, o1, o2}, {old_record});
  At<LinkElement>(far).count = 2;  // still held elsewhere, so it outlives the drop
  InstanceCompositeSync(instance, source, 0);
  const std::vector<uint32_t> children = Children(instance);
  ASSERT_EQ(children.size(), 3u);
  const std::vector<uint32_t> elements = Elements(RecordAt(instance, 0));
  ASSERT_EQ(elements.size(), 2u);
  EXPECT_NE(elements[0], inner);
  EXPECT_EQ(At<LinkElement>(elements[0]).end_a, children[0]);
  EXPECT_EQ(At<LinkElement>(elements[0]).end_b, children[1]);
  EXPECT_EQ(elements[1], near_free);
  EXPECT_EQ(At<LinkElement>(near_free).end_a, children[2]) << "the nearest child no copied element uses";
  EXPECT_EQ(At<LinkElement>(near_free).count, 1u);
  EXPECT_EQ(At<LinkElement>(far).count, 1u) << "dropped: only its other holder's count is left";
  EXPECT_EQ(At<LinkElement>(far).end_b, o2);
}

}  // namespace
}  // namespace tarn::characters
