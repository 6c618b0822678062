// Object parameter lists: creation and clone (each definition referenced once more), release of
// the definitions and values, the hand-over of the definitions to the handle table when the
// object leaves the world, and the collector's step over a record whose blocks move.
#include "game/objects/locked_vector.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/game/objects/param_test_support.h"

namespace tarn::objects {
namespace {

// Builds parameter lists by hand and follows their definitions' reference counts through clone,
// release, hand-over and collection. Each nonzero definition in a list stands for one counted
// reference: a clone adds another, and a release gives its own back. Leaving the world empties the
// values but keeps the definitions listed, while the handle table gets entries with references of
// their own. Values are plain words, except that the collector follows one that is a block's
// address.
class LockedVectorTest : public test::ParamTest {
 protected:
  LockedVector& List(uint32_t list) { return At<LockedVector>(list); }
  // A record holding defs and values, as a loaded object's.
  uint32_t Filled(const std::vector<uint32_t>& defs, const std::vector<uint32_t>& values) {
    const uint32_t list = LockedVectorCreate();
    EXPECT_NE(list, 0u);
    // The reference is taken before the push, as the list's own. A zero is pushed without one and
    // leaves a hole that still takes up an index.
    for (const uint32_t d : defs) {
      if (d != 0) RefCounted16AddRefLocked(d);
      EXPECT_TRUE(physics::SmallVectorPush8(list + uint32_t(offsetof(LockedVector, defs)), d));
    }
    for (const uint32_t v : values) EXPECT_TRUE(core::ShortArrayPushWord(list + uint32_t(offsetof(LockedVector, values)), v));
    return list;
  }
  // Reads the storage directly, so holes show up as zeros in their places.
  std::vector<uint32_t> Defs(uint32_t list) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < List(list).defs.count; ++i) out.push_back(Word(List(list).defs.data + 4 * i));
    return out;
  }
  // Goes through the list's own count and item functions, so these are tested along with the
  // contents.
  std::vector<uint32_t> Values(uint32_t list) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < LockedVectorCount(list); ++i) out.push_back(LockedVectorItem(list, i));
    return out;
  }
};

TEST_F(LockedVectorTest, ACloneReferencesEachDefinitionOnceMoreAndCopiesTheValues) {
  const uint32_t a = BuildDef({}), b = BuildDef({}), c = BuildDef({});
  const uint32_t src = Filled({a, b, c}, {7, 0x12345678, 8191});
  EXPECT_EQ(sizeof(LockedVector), 20u);
  const uint32_t clone = LockedVectorClone(src);
  ASSERT_NE(clone, 0u);
  EXPECT_EQ(Defs(clone), (std::vector<uint32_t>{a, b, c}));
  // One reference belongs to the source list and one to the clone. Releasing the clone below
  // brings each count back to 1.
  for (const uint32_t d : {a, b, c}) EXPECT_EQ(Def(d).count, 2);
  EXPECT_EQ(Values(clone), (std::vector<uint32_t>{7, 0x12345678, 8191}));
  // Separate storage is what lets the clone be released without taking the source's values away.
  EXPECT_NE(List(clone).values.data, List(src).values.data);
  EXPECT_EQ(List(clone).pending, 0u);

  ObjectRecord44Release(clone);
  for (const uint32_t d : {a, b, c}) EXPECT_EQ(Def(d).count, 1);
  EXPECT_EQ(List(clone).defs.data, 0u);
  EXPECT_EQ(List(clone).values.data, 0u);
  EXPECT_EQ(LockedVectorIsIdle(clone), 1);
  EXPECT_EQ(LockedVectorIsIdle(src), 0) << "listed definitions are not idle";
}

TEST_F(LockedVectorTest, ReleaseWithoutDefinitionStorageStillEmptiesTheValues) {
  // With no definition pushed the list has no definition storage, and the release must still go on
  // to the values.
  const uint32_t list = Filled({}, {1, 2});
  ObjectRecord44Release(list);
  EXPECT_EQ(List(list).values.data, 0u);
  EXPECT_EQ(List(list).values.count, 0);
  EXPECT_EQ(List(list).values.capacity, 0);
}

TEST_F(LockedVectorTest, LeavingTheWorldHandsEachDefinitionOverAsARampingEntry) {
  tools::ParamDefDesc d;
  d.groups.push_back({0, {{0, 0, 0, {{0, 0.0f, 1.0f}}}}});
  const uint32_t a = BuildDef(d), b = BuildDef(d);
  const uint32_t object = NewObject();
  // The zero in the middle checks that a hole is passed over without ending the walk: b, behind
  // it, must still be handed over.
  const uint32_t list = Filled({a, 0, b}, {5, 6});
  ObjectRecord44Reset(list, object);
  EXPECT_EQ(Defs(list), (std::vector<uint32_t>{a, 0, b})) << "the definitions stay";
  EXPECT_EQ(List(list).values.data, 0u);
  EXPECT_EQ(List(list).values.capacity, 0);
  ASSERT_EQ(Table().pairs.count, 2) << "a missing definition is skipped";
  for (uint32_t i = 0; i < 2; ++i) {
    const ParamEntry& e = Entry(At<physics::EntryHandlePair>(Table().pairs.data + 8 * i).entry);
    EXPECT_EQ(e.handed_off, 1);
    EXPECT_EQ(e.ramping, 1);
    EXPECT_EQ(e.direction, 0);
    EXPECT_EQ(e.owner, object);
  }
  // One reference is the list's, which keeps its definitions, and one is the new table entry's.
  EXPECT_EQ(Def(a).count, 2);
  // Steps the table until the ramps end and the entries are gone. The limit of 40 steps of 0.1,
  // 4.0 in all, keeps the loop finite if an entry never finishes.
  for (int frame = 0; frame < 40 && Table().pairs.count != 0; ++frame) physics::EntryHandleTableFrameStep(table(), 0.1f);
  EXPECT_EQ(Table().pairs.count, 0) << "finished handed-off entries are destroyed";
  // The destroyed entry has given its reference back, and the one left is the list's.
  EXPECT_EQ(Def(a).count, 1);
  EXPECT_EQ(Def(b).count, 1);
}

TEST_F(LockedVectorTest, TheCollectorRelocatesTheRecordItsDefinitionsAndItsValues) {
  // Freed before the collection to leave a hole below the other blocks, without which the checks
  // for lower addresses could not hold.
  const uint32_t gap = Zeroed(4096);
  tools::ParamDefDesc d;
  d.groups.push_back({0, {{0, 0, 0, {{0, 0.25f, 0.5f}}}}});
  const uint32_t def = BuildDef(d);
  const uint32_t value_block = Zeroed(16);
  At<be<uint32_t>>(value_block) = 0xC0FFEE;
  // The first value is a heap address that must be rewritten when its block moves; the second, 12,
  // must pass through unchanged.
  const uint32_t list = Filled({def}, {value_block, 12});
  {
    core::HeapLockScope lock;
    core::HeapFree(gap);
  }
  be<uint32_t> root = list;
  SetRoots([&] {
    // Order matters: the root gives the list's new address, marking the list relocates its words,
    // and only then is the definition's address read from it.
    const uint32_t moved = core::GcRelocateField(root);
    GcMarkRecord44(moved);
    // The definitions are relocated by the list, marked by their own holders.
    GcMarkObjectKind19633(Word(List(moved).defs.data));
  });
  core::GcCollect();
  const uint32_t moved = root;
  EXPECT_LT(moved, list);
  const uint32_t moved_def = Defs(moved).at(0);
  EXPECT_LT(moved_def, def);
  EXPECT_EQ(Def(moved_def).ports.count, 1);
  // The upper bound of 0.5 was given in the description above, so reading it here shows that the
  // port storage moved along with the definition.
  EXPECT_EQ(float(At<ParamPort>(Port(moved_def, 0)).upper), 0.5f);
  const std::vector<uint32_t> values = Values(moved);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_LT(values[0], value_block);
  // The new address alone proves little; the word 0xC0FFEE shows that the block's contents came
  // along.
  EXPECT_EQ(Word(values[0]), 0xC0FFEEu);
  EXPECT_EQ(values[1], 12u) << "a small number stays";
}

}  // namespace
}  // namespace tarn::objects
