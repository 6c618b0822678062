// Carrying state across child tables: which fixed slots have their component sets brought in line,
// which entries and children take the source's state, and that a source table is read only as far
// as both tables reach.
#include "game/objects/child_table_sync.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/core/short_array.h"
#include "game/objects/counted_record40.h"
#include "game/objects/game_object.h"
#include "game/script/component_set.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::objects {
namespace {

using Bits = ObjectTypeBits;

constexpr uint8_t kGroupSource = 7;
constexpr uint8_t kGroupTarget = 3;

class ChildTableSyncTest : public test::GameObjectTest {
 protected:
  // A table of fixed slots and counted children, with spare slots past its counts (the memory a
  // table of larger counts would read).
  uint32_t Table(const std::vector<uint32_t>& fixed, const std::vector<uint32_t>& children,
                 const std::vector<uint32_t>& spare = {}) {
    const uint32_t slots = uint32_t(fixed.size() + children.size() + spare.size());
    const uint32_t table = NewZeroed(uint32_t(sizeof(ObjectChildTable)) + 4 * slots);
    At<ObjectChildTable>(table).count = uint16_t(fixed.size());
    At<ObjectChildTable>(table).counted = uint8_t(children.size());
    uint32_t i = 0;
    for (const auto* list : {&fixed, &children, &spare}) {
      for (uint32_t slot : *list) At<orvix::be<uint32_t>>(ObjectChildAddress(table, i++)) = slot;
    }
    return table;
  }
  uint32_t Owner(uint32_t table) {
    const uint32_t object = NewObject(Bits::kExtension | Bits::kChildTable);
    Extension(object).child_table = table;
    return object;
  }
  // An object with a component set of the given group byte; type bits as given.
  uint32_t WithSet(uint32_t type, uint8_t group) {
    const uint32_t object = NewObject(type);
    const uint32_t set = script::ComponentSetCreate(1);
    EXPECT_NE(set, 0u);
    At<script::ComponentSet>(set).group = group;
    Extension(object).component_set = set;
    Object(object).type = type;  // the extension is the fixture's where the type word has none yet
    return object;
  }
  uint8_t Group(uint32_t object) { return At<script::ComponentSet>(Extension(object).component_set).group; }

  // A counted entry object: kind 1, standing as an entry of its own CountedRecord40.
  uint32_t Entry(uint32_t object, uint16_t default_state) {
    Object(object).kind = GameObjectKind::kCountedEntry;
    const uint32_t record = CountedRecord40Create();
    const uint32_t entry = NewZeroed(sizeof(CountedRecord40Entry));
    At<CountedRecord40Entry>(entry).object = object;
    At<CountedRecord40Entry>(entry).default_state = default_state;
    EXPECT_TRUE(core::ShortArrayPushWord(record + uint32_t(offsetof(CountedRecord40, edges)), entry));
    Extension(object).counted_record = record;
    return entry;
  }
  uint32_t Child(uint8_t current, uint8_t default_byte) {
    const uint32_t record = CountedRecord40Create();
    At<CountedRecord40>(record).current_byte = current;
    At<CountedRecord40>(record).default_byte = default_byte;
    return record;
  }
  CountedRecord40& Record(uint32_t record) { return At<CountedRecord40>(record); }
};

TEST_F(ChildTableSyncTest, ComponentSetsFollowOnlyWhereBothSlotsQualify) {
  constexpr uint32_t kSet = Bits::kExtension | Bits::kComponentSet;
  struct Case {
    const char* name;
    uint32_t target_type;
    uint32_t source_type;
    uint8_t expected;
  } cases[] = {
      {"both have sets", kSet, kSet, kGroupSource},
      {"source lacks the extension bit", kSet, Bits::kComponentSet, kGroupTarget},
      {"source lacks the set bit", kSet, Bits::kExtension, kGroupTarget},
      {"target lacks the set bit", Bits::kExtension, kSet, kGroupTarget},
  };
  for (const Case& c : cases) {
    const uint32_t target = WithSet(c.target_type, kGroupTarget);
    const uint32_t source = WithSet(c.source_type, kGroupSource);
    const uint32_t object = Owner(Table({target}, {}));
    ChildTableSyncComponents(object, Table({source}, {}));
    EXPECT_EQ(Group(target), c.expected) << c.name;
  }
}

TEST_F(ChildTableSyncTest, NullSlotsAndMissingSetsAreSkipped) {
  constexpr uint32_t kSet = Bits::kExtension | Bits::kComponentSet;
  const uint32_t lone_target = WithSet(kSet, kGroupTarget);
  const uint32_t lone_source = WithSet(kSet, kGroupSource);
  const uint32_t setless = NewObject(kSet);
  Extension(setless);  // a set bit whose set is missing
  const uint32_t target = WithSet(kSet, kGroupTarget);
  const uint32_t shared = WithSet(kSet, kGroupTarget);
  const uint32_t object = Owner(Table({lone_target, 0, target, setless, shared}, {}));
  ChildTableSyncComponents(object, Table({0, lone_source, setless, lone_source, shared}, {}));
  EXPECT_EQ(Group(lone_target), kGroupTarget);
  EXPECT_EQ(Group(target), kGroupTarget) << "a source whose set is missing brings nothing";
  EXPECT_EQ(Group(shared), kGroupTarget) << "an object both tables hold is not copied onto itself";
}

TEST_F(ChildTableSyncTest, AnObjectWithoutTheChildTableBitIsLeftAloneAndTheSourceUnread) {
  const uint32_t target = WithSet(Bits::kExtension | Bits::kComponentSet, kGroupTarget);
  const uint32_t counted = NewObject(Bits::kExtension);
  Entry(counted, 1);
  const uint32_t child = Child(1, 1);
  const uint32_t object = Owner(Table({target, counted}, {child}));
  Object(object).type = Bits::kExtension;
  // A source table address that lies outside guest memory: reading it would fault.
  constexpr uint32_t kUnmapped = 0xFFFF0000;
  ChildTableSyncComponents(object, kUnmapped);
  ChildTableCopyState(object, kUnmapped);
  ChildTableSyncComponents(Owner(0), kUnmapped);
  EXPECT_EQ(Group(target), kGroupTarget);
  EXPECT_EQ(Record(child).current_byte, 1);
}

TEST_F(ChildTableSyncTest, ChildrenTakeTheSourceCurrentByteAsBothTheirBytes) {
  const uint32_t from = Child(9, 4);
  const uint32_t to = Child(2, 3);
  const uint32_t only_here = Child(5, 6);
  const uint32_t only_there = Child(8, 8);
  // The source has one fixed slot more, so its children start one slot later.
  const uint32_t object = Owner(Table({}, {to, only_here, 0}));
  ChildTableCopyState(object, Table({0}, {from, 0, only_there}));
  EXPECT_EQ(Record(to).current_byte, 9);
  EXPECT_EQ(Record(to).default_byte, 9);
  EXPECT_EQ(Record(from).default_byte, 4) << "the source is not written";
  EXPECT_EQ(Record(only_here).current_byte, 5) << "a child the source lacks is unchanged";
  EXPECT_EQ(Record(only_here).default_byte, 6);
  EXPECT_EQ(Record(only_there).current_byte, 8);
}

TEST_F(ChildTableSyncTest, EntriesTakeTheSourceDefaultStateOnlyForCountedEntrySources) {
  const uint32_t source = NewObject(Bits::kExtension);
  const uint32_t source_entry = Entry(source, 0x1234);
  const uint32_t target = NewObject(Bits::kExtension);
  const uint32_t target_entry = Entry(target, 0x0001);
  const uint32_t plain_source = NewObject(Bits::kExtension);
  Entry(plain_source, 0x5555);
  Object(plain_source).kind = 0;
  const uint32_t plain_target = NewObject(Bits::kExtension);
  const uint32_t plain_target_entry = Entry(plain_target, 0x0002);
  const uint32_t unlisted = NewObject(Bits::kExtension);
  Extension(unlisted).counted_record = CountedRecord40Create();  // has a record, but no entry for itself
  Object(unlisted).kind = GameObjectKind::kCountedEntry;
  const uint32_t third_target = NewObject(Bits::kExtension);
  const uint32_t third_entry = Entry(third_target, 0x0003);

  const uint32_t object = Owner(Table({target, plain_target, third_target}, {}));
  ChildTableCopyState(object, Table({source, plain_source, unlisted}, {}));
  EXPECT_EQ(At<CountedRecord40Entry>(target_entry).default_state, 0x1234);
  EXPECT_EQ(At<CountedRecord40Entry>(source_entry).default_state, 0x1234);
  EXPECT_EQ(At<CountedRecord40Entry>(plain_target_entry).default_state, 0x0002) << "source of kind 0";
  EXPECT_EQ(At<CountedRecord40Entry>(third_entry).default_state, 0x0003) << "source without its own entry";
  EXPECT_EQ(At<CountedRecord40Entry>(target_entry).current_state, 0) << "only the default state moves";
}

// The target's counts are not trusted for the source: a shorter source table is read no further
// than its own counts, whatever lies behind them.
TEST_F(ChildTableSyncTest, AShorterSourceIsNotReadPastItsCounts) {
  constexpr uint32_t kSet = Bits::kExtension | Bits::kComponentSet;
  const uint32_t target0 = WithSet(kSet, kGroupTarget);
  const uint32_t target1 = WithSet(kSet, kGroupTarget);
  const uint32_t source0 = WithSet(kSet, kGroupSource);
  const uint32_t stray = WithSet(kSet, kGroupSource);
  const uint32_t to0 = Child(1, 1);
  const uint32_t to1 = Child(1, 1);
  const uint32_t from0 = Child(6, 6);
  const uint32_t stray_child = Child(9, 9);
  // The spare words are what a table of the target's counts would hold past the source's own.
  const uint32_t fixed_object = Owner(Table({target0, target1}, {}));
  ChildTableSyncComponents(fixed_object, Table({source0}, {}, {stray}));
  const uint32_t child_object = Owner(Table({}, {to0, to1}));
  ChildTableCopyState(child_object, Table({}, {from0}, {stray_child}));
  EXPECT_EQ(Group(target0), kGroupSource);
  EXPECT_EQ(Group(target1), kGroupTarget);
  EXPECT_EQ(Record(to0).current_byte, 6);
  EXPECT_EQ(Record(to1).current_byte, 1);
  EXPECT_EQ(Record(to1).default_byte, 1);
}

}  // namespace
}  // namespace tarn::objects
