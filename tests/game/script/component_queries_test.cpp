/*
 * Checks how component queries are built, cloned, freed and relocated within one table of records.
 * Built queries take positions upward from 0 and keep their results as runs in the table's shared
 * object words, while clones take positions downward from the top and carry private lists. An
 * owner of 0 marks a free record, and built_count and clone_mark bound the two groups. Typically a
 * test puts objects into the lists of a world record, claims a position, lets ComponentQueryBuild
 * fill it and reads the result back through List.
 */
#include "game/app/script_runtime.h"
#include "game/script/component_queries.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/app/world_record.h"
#include "game/core/heap.h"
#include "game/objects/game_object.h"
#include "game/script/component_set.h"
#include "game/script/script_vm.h"
#include "tests/support/script_objects_fixture.h"

namespace tarn::script {
namespace {

using Words = std::vector<uint32_t>;

class ComponentQueriesTest : public test::ScriptObjectsTest {
 protected:
  static constexpr uint32_t kKindA = 0x00010000;
  static constexpr uint32_t kKindB = 0x00020000;

  void SetUp() override {
    ScriptObjectsTest::SetUp();
    // The word at kCurrentWorld needs committed memory before it is written; the mask rounds its
    // address down to a 64 KB boundary.
    CommitOrFail(app::kCurrentWorld.address() & ~0xFFFFu, 0x10000);
    world_ = NewZeroed(sizeof(app::WorldRecord));
    *app::kCurrentWorld = world_;
    *g_component_query_table = ComponentQueryTableCreate();
    ASSERT_NE(table(), 0u);
    cls_ = NewClass(16);
    other_ = NewClass(16);
  }
  void TearDown() override {
    *app::kCurrentWorld = 0;
    ScriptObjectsTest::TearDown();
  }
  // Reads the global at each call instead of keeping the address, because the collector can move
  // the table.
  uint32_t table() { return *g_component_query_table; }
  ComponentQueryTable& Table() { return At<ComponentQueryTable>(table()); }
  app::WorldRecord& World() { return At<app::WorldRecord>(world_); }

  // A game object of the kind bits whose set carries a component of cls.
  uint32_t Object(uint32_t cls, uint32_t kind = 0) {
    const uint32_t set = ComponentSetCreate(1);
    EXPECT_NE(set, 0u);
    EXPECT_EQ(ComponentSetFindOrAdd(set, cls, 0), 0);
    const uint32_t object = NewGameObject(set);
    At<objects::GameObject>(object).type = objects::ObjectTypeBits::kComponentSet | kind;
    return object;
  }
  // Fills a world list with entries of stride bytes, the object words first.
  void Fill(app::WorldListRecord& list, const Words& objects, uint32_t stride = 4) {
    // The 4 spare bytes keep the size above 0 for an empty list. Two objects at a stride of 8 take
    // 20 bytes, and the second word of each entry stays 0.
    const uint32_t data = NewZeroed(uint32_t(stride * objects.size() + 4));
    for (size_t i = 0; i < objects.size(); ++i) At<orvix::be<uint32_t>>(data + uint32_t(stride * i)) = objects[i];
    list.data = data;
    list.count = uint32_t(objects.size());
  }
  // Claims the next built record for owner, as the creating native does.
  uint16_t Claim(uint32_t owner) {
    const uint16_t p = Table().built_count;
    Table().queries[p].owner = owner;
    Table().queries[p].private_words = 0;
    Table().queries[p].flags = 0;
    Table().built_count = uint16_t(p + 1);
    return p;
  }
  Words List(uint16_t p) {
    const ComponentQuery& q = Table().queries[p];
    Words words;
    for (uint32_t i = 0; i < q.count; ++i) {
      // A clone reads its private words, a built query its run in the shared words. An empty clone
      // has no private list either, but with a count of 0 the loop never gets here.
      words.push_back(q.private_words != 0 ? uint32_t(At<orvix::be<uint32_t>>(q.private_words + 4 * i))
                                           : uint32_t(Table().object_words[q.start + i]));
    }
    return words;
  }

  uint32_t world_ = 0;
  uint32_t cls_ = 0;
  uint32_t other_ = 0;
};

TEST_F(ComponentQueriesTest, BuildWalksTheWorldListsInOrderAndMatchesClassAndKind) {
  const uint32_t a = Object(cls_, kKindA);
  const uint32_t b = Object(cls_, kKindB);
  const uint32_t c = Object(cls_, kKindA);
  const uint32_t d = Object(cls_);
  const uint32_t foreign = Object(other_, kKindA);
  const uint32_t unscripted = Object(cls_, kKindA);
  At<objects::GameObject>(unscripted).type = kKindA;
  Fill(World().shown_list, {a, b | app::kWorldListTag}, 8);  // the second of each pair is 0
  // foreign has the wrong class, unscripted lacks the component set bit and the 0 entry names no
  // object, so these are passed over. b is listed twice, once tagged, and is expected once.
  Fill(World().hidden_list, {foreign, 0, b});
  Fill(World().view_bands[0], {unscripted, c});
  Fill(World().view_bands[2], {d});

  struct Case {
    uint32_t kind_mask;
    Words expected;
  };
  // A kind mask of 0 accepts objects of any kind, even d without kind bits, and the last mask
  // matches none. The four runs start at words 0, 4, 6 and 7, and the last one is empty.
  const Case cases[] = {{0, {a, b, c, d}}, {kKindA, {a, c}}, {kKindB, {b}}, {0x00040000, {}}};
  uint32_t end = 0;
  for (const Case& k : cases) {
    const uint16_t p = Claim(0x7000);
    end = ComponentQueryBuild(table(), p, cls_, k.kind_mask);
    EXPECT_EQ(List(p), k.expected) << "kind mask " << k.kind_mask;
    EXPECT_EQ(Table().queries[p].cursor, 0) << "the cursor counts places in the list";
    EXPECT_EQ(end, uint32_t(Table().queries[p].start) + uint32_t(k.expected.size()));
  }
  EXPECT_EQ(Table().queries[1].start, 4) << "runs lie one after the other";
  EXPECT_EQ(Table().object_word_count, end);

  // Freeing a lower query moves nothing; freeing the highest lowers builtCount past free records.
  ComponentQueryFree(table(), 1);
  EXPECT_EQ(Table().built_count, 4);
  EXPECT_EQ(List(2), (Words{b}));
  ComponentQueryFree(table(), 2);
  EXPECT_EQ(Table().built_count, 4);
  // Records 1 and 2 are free already, so freeing 3 lowers the count past all three and stops above
  // record 0, which is still in use.
  ComponentQueryFree(table(), 3);
  EXPECT_EQ(Table().built_count, 1);
}

TEST_F(ComponentQueriesTest, ABuildStopsAtTheEndOfTheObjectWords) {
  Words many;
  for (uint32_t i = 0; i < 60; ++i) many.push_back(Object(cls_));
  Fill(World().hidden_list, many);
  // Leaves room for 50 words, so 10 of the 60 matching objects find no place and the run is cut
  // short.
  Table().object_word_count = kQueryObjectWords - 50;
  const uint16_t p = Claim(0x7000);
  EXPECT_EQ(ComponentQueryBuild(table(), p, cls_, 0), kQueryObjectWords);
  EXPECT_EQ(Table().queries[p].count, 50);
  EXPECT_EQ(Table().object_word_count, kQueryObjectWords);
}

TEST_F(ComponentQueriesTest, ClonesTakeRecordsFromTheTopAndGiveTheMarkBack) {
  const uint32_t a = Object(cls_);
  const uint32_t b = Object(cls_);
  Fill(World().hidden_list, {a, b});
  const uint16_t full = Claim(0x7000);
  ComponentQueryBuild(table(), full, cls_, 0);
  const uint16_t empty = Claim(0x7000);
  ComponentQueryBuild(table(), empty, other_, 0);

  EXPECT_EQ(ComponentQueryClone(table(), 0x7100, full), 99);
  EXPECT_EQ(Table().clone_mark, 98);
  EXPECT_EQ(List(99), (Words{a, b}));
  EXPECT_NE(Table().queries[99].private_words, 0u);
  EXPECT_EQ(ComponentQueryClone(table(), 0x7200, empty), 98);
  EXPECT_EQ(Table().queries[98].private_words, 0u) << "an empty clone has no list";
  EXPECT_EQ(Table().queries[98].count, 0);
  EXPECT_EQ(ComponentQueryClone(table(), 0x7300, 99), 97) << "a clone of a clone";
  EXPECT_EQ(List(97), (Words{a, b}));

  // Positions 97 to 99 are in use and the mark is 96. Freeing 98 cannot raise it past 97; freeing
  // 97 then clears the way past 97 and 98, and freeing 99 brings it back to the top.
  ComponentQueryFree(table(), 98);
  EXPECT_EQ(Table().clone_mark, 96) << "a clone in use above a free one holds the mark";
  ComponentQueryFree(table(), 97);
  ComponentQueryFree(table(), 99);
  EXPECT_EQ(Table().clone_mark, 99);

  // The clone search stops at the built queries instead of running below position 0.
  for (uint32_t p = 2; p < kQueryRecords; ++p) Claim(0x7000);
  EXPECT_EQ(ComponentQueryClone(table(), 0x7100, full), -1);
  EXPECT_EQ(ComponentQueryClone(table(), 0x7100, kQueryRecords), -1) << "no such query";
}

TEST_F(ComponentQueriesTest, ATableFullToPositionZeroKeepsItsClonesInView) {
  // Clones reach down to the built query at 0 (or, with none built, take position 0 itself); the
  // mark below them may not wrap past the top, or the scans from it skip every clone.
  const uint32_t a = Object(cls_);
  const uint32_t set_a = objects::GameObjectComponentSet(a);
  Fill(World().hidden_list, {a});
  const uint16_t p = Claim(0x7000);
  ComponentQueryBuild(table(), p, cls_, 0);
  const uint32_t owner = Object(other_);
  // p holds position 0, so the clones fill the rest down to 1, after which the mark has no free
  // position to name.
  for (int32_t c = kLastQueryPosition; c >= 1; --c) ASSERT_EQ(ComponentQueryClone(table(), owner, p), c);
  ComponentQueryFree(table(), 50);
  EXPECT_LE(Table().clone_mark, kLastQueryPosition);
  ComponentQueriesDropSet(set_a);
  EXPECT_EQ(List(99), (Words{0})) << "a clone above the freed one";
  EXPECT_EQ(List(1), (Words{0})) << "a clone below the freed one";

  ComponentQueryFree(table(), p);
  EXPECT_EQ(Table().built_count, 0);
  // Writing an owner marks 50 as in use without a clone call, which leaves position 0 as the only
  // free one. The next clone copies from 99 because p has been freed.
  Table().queries[50].owner = owner;  // taken again
  EXPECT_EQ(ComponentQueryClone(table(), owner, 99), 0);
  EXPECT_LE(Table().clone_mark, kLastQueryPosition);
}

TEST_F(ComponentQueriesTest, DroppingASetClearsItsObjectsAndFreesTheClonesItOwns) {
  const uint32_t a = Object(cls_);
  const uint32_t b = Object(cls_);
  // a is listed twice and takes two places in the run. Dropping its set writes 0 into both and
  // closes no gap, so b keeps its place.
  Fill(World().hidden_list, {a, b, a});
  const uint16_t p = Claim(b);
  ComponentQueryBuild(table(), p, cls_, 0);
  ASSERT_EQ(ComponentQueryClone(table(), b, p), 99);
  ASSERT_EQ(ComponentQueryClone(table(), a, p), 98);
  const uint32_t set_a = objects::GameObjectComponentSet(a);

  ComponentQueriesDropSet(set_a);
  EXPECT_EQ(List(p), (Words{0, b, 0}));
  EXPECT_EQ(List(99), (Words{0, b, 0}));
  EXPECT_EQ(Table().queries[98].owner, 0u) << "the clone owned by the set's object is freed";
  EXPECT_EQ(Table().queries[p].owner, b) << "built queries stay in place";
}

TEST_F(ComponentQueriesTest, CollectorRelocatesTheTableOwnersAndPrivateLists) {
  const uint32_t gap = core::NewLocked(8000);
  ASSERT_NE(gap, 0u);
  *g_component_query_table = ComponentQueryTableCreate();
  const uint32_t old_table = table();
  const uint32_t owner = NewObject(1, 32);
  const uint32_t member = NewObject(2, 32);
  const uint16_t p = Claim(owner);
  Table().queries[p].start = 0;
  Table().queries[p].count = 2;
  Table().object_words[0] = member;
  Table().object_words[1] = 77;  // a number
  Table().object_word_count = 2;
  ASSERT_EQ(ComponentQueryClone(table(), owner, p), 99);
  const uint32_t old_list = Table().queries[99].private_words;
  core::HeapFreeLocked(gap);

  SetRoots([] { app::ScriptRuntimeRelocate(); });
  core::GcCollect();

  ASSERT_LT(table(), old_table);
  EXPECT_EQ(At<test::FixtureObject>(Table().object_words[0]).id, 2u);
  // 77 is not the address of a heap object, so the relocation has to leave it unchanged.
  EXPECT_EQ(uint32_t(Table().object_words[1]), 77u);
  EXPECT_EQ(At<test::FixtureObject>(Table().queries[p].owner).id, 1u);
  EXPECT_EQ(At<test::FixtureObject>(Table().queries[99].owner).id, 1u);
  EXPECT_LT(Table().queries[99].private_words, old_list);
  EXPECT_EQ(At<test::FixtureObject>(List(99)[0]).id, 2u);
  EXPECT_TRUE(test::CheckHeapInvariants());
}

}  // namespace
}  // namespace tarn::script
