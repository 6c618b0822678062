// The object query natives through the VM's native call: lists of a fixture world's objects by
// class and kind, cursors that skip objects that left, copies that outlive their source, and
// indexes past the table or of free entries, a full table and entries handed out from both ends.
#include "game/natives/object_query_natives.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bridge/guest_function.h"
#include "game/app/world.h"
#include "game/app/world_record.h"
#include "game/objects/game_object.h"
#include "game/script/component_queries.h"
#include "game/script/component_set.h"
#include "game/script/native_call.h"
#include "tests/support/native_fixture.h"
#include "tests/support/script_thread_fixture.h"

namespace tarn::natives {
namespace {

using script::ComponentQueryTable;
using script::kQueryRecords;
using test::NativeArg;
using Words = std::vector<uint32_t>;

#define ADDR(name) TARN_GUEST_ADDRESS(name)
// The answer of a query or a copy that got no entry. It cannot be mistaken for an index, since
// indexes start at 0 and 0 is a valid list.
constexpr uint32_t kNone = 0xFFFFFFFFu;
// A kind bit in the type word, carried by a_ and c_ but not by b_. As a query mask it selects
// those two, while a mask of 0 accepts every kind.
constexpr uint32_t kKindA = 0x00010000;

// Builds a small world whose object list the natives search, and publishes it and a new query
// table through the two globals. The tests then call the natives by guest address and check both
// their answers and the table's own records.
class ObjectQueryNativesTest : public test::ScriptThreadTest {
 protected:
  void SetUp() override {
    ScriptThreadTest::SetUp();
    // The global's address is rounded down to a 64 KiB boundary and that block is committed. This
    // has to come before the world pointer is stored there.
    CommitOrFail(app::kCurrentWorld.address() & ~0xFFFFu, 0x10000);
    world_ = NewZeroed(sizeof(app::WorldRecord));
    *app::kCurrentWorld = world_;
    *script::g_component_query_table = script::ComponentQueryTableCreate();
    ASSERT_NE(table(), 0u);
    cls_ = NewClass(16);
    owner_ = Object(NewClass(16));
    // The VM's target becomes the owner written into each query's entry. With a target of 0 a
    // query is refused.
    Vm().target_object = owner_;
    a_ = Object(cls_, kKindA);
    b_ = Object(cls_);
    c_ = Object(cls_, kKindA);
    // The second object has another class, so a walk that gives a_, b_, c_ shows both that the
    // class is filtered and that list order is kept.
    const Words listed{a_, Object(NewClass(16)), b_, c_};
    const uint32_t data = NewZeroed(4 * uint32_t(listed.size()));
    // Guest words are big-endian, so they are written through the be type at a stride of 4 bytes.
    for (size_t i = 0; i < listed.size(); ++i) At<orvix::be<uint32_t>>(data + 4 * uint32_t(i)) = listed[i];
    At<app::WorldRecord>(world_).hidden_list.data = data;
    At<app::WorldRecord>(world_).hidden_list.count = uint32_t(listed.size());
  }
  void TearDown() override {
    *app::kCurrentWorld = 0;
    *script::g_component_query_table = 0;
    ScriptThreadTest::TearDown();
  }
  uint32_t table() { return *script::g_component_query_table; }
  ComponentQueryTable& Table() { return At<ComponentQueryTable>(table()); }
  // Makes an object whose component set holds just the one class. The type word is assigned whole,
  // so it ends up with the component-set bit and the given kind only.
  uint32_t Object(uint32_t cls, uint32_t kind = 0) {
    const uint32_t set = script::ComponentSetCreate(1);
    EXPECT_EQ(script::ComponentSetFindOrAdd(set, cls, 0), 0);
    const uint32_t object = NewGameObject(set);
    At<objects::GameObject>(object).type = objects::ObjectTypeBits::kComponentSet | kind;
    return object;
  }
  uint32_t Call(uint32_t routine, std::vector<NativeArg> args) {
    // The signature code depends on the argument count alone: one argument gives 128 - 4 = 124,
    // two give 128 - 8 = 120. The arguments travel as raw 32-bit words.
    uint32_t code = 128 - (2u << args.size());
    std::vector<uint32_t> words;
    for (const NativeArg& a : args) words.push_back(a.bits);
    return script::NativeCallBySignature(code, words.data(), routine, false);
  }
  uint32_t Query(uint32_t mask = 0) { return Call(ADDR(NativeQueryObjects), {cls_, mask}); }
  // The words a walk from a rewind visits.
  Words Walk(uint32_t list) {
    Words seen;
    Call(ADDR(NativeQueryRewind), {list});
    // The limit of 1000 ends the loop if the cursor ever stops advancing, so the test fails on its
    // words instead of hanging.
    for (uint32_t n = 0; n < 1000 && Call(ADDR(NativeQueryAtEnd), {list}) == 0; ++n) {
      seen.push_back(Call(ADDR(NativeQueryCurrent), {list}));
      Call(ADDR(NativeQueryNext), {list});
    }
    return seen;
  }

  uint32_t world_ = 0, cls_ = 0, owner_ = 0, a_ = 0, b_ = 0, c_ = 0;
};

TEST_F(ObjectQueryNativesTest, AQueryListsTheWorldsObjectsOfTheClassAndKind) {
  const uint32_t all = Query();
  EXPECT_EQ(all, 0u);
  EXPECT_EQ(uint32_t(Table().queries[all].owner), owner_);
  EXPECT_EQ(Walk(all), (Words{a_, b_, c_}));
  const uint32_t kind = Query(kKindA);
  EXPECT_EQ(kind, 1u);
  EXPECT_EQ(Walk(kind), (Words{a_, c_}));
  // A class that no listed object has still takes an entry, index 2 after 0 and 1. An empty result
  // is a list, not kNone.
  EXPECT_EQ(Call(ADDR(NativeQueryObjects), {NewClass(8), 0u}), 2u);
  EXPECT_EQ(Call(ADDR(NativeQueryAtEnd), {2u}), 1u) << "an empty list is at its end at once";
  EXPECT_EQ(Call(ADDR(NativeQueryCurrent), {2u}), 0u);
}

TEST_F(ObjectQueryNativesTest, TheCursorSkipsObjectsThatLeftAndStopsAtTheCount) {
  const uint32_t list = Query();
  const uint16_t start = Table().queries[list].start;
  // Lists share one word array, and start is where this list begins in it. A word of 0 marks an
  // object that left, while the count stays 3.
  Table().object_words[start + 1] = 0;  // b left: {a, 0, c}
  Call(ADDR(NativeQueryRewind), {list});
  EXPECT_EQ(Call(ADDR(NativeQueryCurrent), {list}), a_);
  // Slot 1 is 0, so a single step takes the cursor from 0 to 2.
  Call(ADDR(NativeQueryNext), {list});
  EXPECT_EQ(Table().queries[list].cursor, 2);
  EXPECT_EQ(Call(ADDR(NativeQueryCurrent), {list}), c_);
  Call(ADDR(NativeQueryNext), {list});
  Call(ADDR(NativeQueryNext), {list});
  EXPECT_EQ(Table().queries[list].cursor, 3) << "the cursor stays at the count";
  EXPECT_EQ(Call(ADDR(NativeQueryAtEnd), {list}), 1u);
  EXPECT_EQ(Call(ADDR(NativeQueryCurrent), {list}), 0u) << "no word past the count is read";
}

TEST_F(ObjectQueryNativesTest, ACopyKeepsItsWordsWhenItsSourceIsReleased) {
  const uint32_t list = Query();
  const uint32_t copy = Call(ADDR(NativeCopyQuery), {list});
  // Copies are handed out from the top of the table downwards, queries from the bottom upwards.
  EXPECT_EQ(copy, kQueryRecords - 1);
  const uint32_t words = Table().queries[copy].private_words;
  ASSERT_NE(words, 0u);
  Call(ADDR(NativeReleaseQuery), {list});
  EXPECT_EQ(Table().queries[list].owner, 0u);
  // Only built lists are counted, so the count drops to 0 while the copy is still in use.
  EXPECT_EQ(Table().built_count, 0);
  EXPECT_EQ(Walk(copy), (Words{a_, b_, c_}));
  Call(ADDR(NativeReleaseQuery), {copy});
  EXPECT_EQ(Table().queries[copy].owner, 0u);
  EXPECT_EQ(Table().queries[copy].private_words, 0u) << "the copy's words go back to the heap";
}

TEST_F(ObjectQueryNativesTest, IndexesThatNameNoListInUseAreRefused) {
  const uint32_t list = Query();
  const ComponentQueryTable before = Table();
  // 1 and 99 are free entries, 100 and 0xFFFF lie past the table, and 0x10063 shortens to 0x63 =
  // 99, which is free as well.
  for (uint32_t index : {1u, 99u, 100u, 0xFFFFu, 0x10063u}) {
    EXPECT_EQ(Call(ADDR(NativeCopyQuery), {index}), kNone) << index;
    Call(ADDR(NativeQueryRewind), {index});
    Call(ADDR(NativeQueryNext), {index});
    Call(ADDR(NativeReleaseQuery), {index});
    EXPECT_EQ(Call(ADDR(NativeQueryCurrent), {index}), 0u) << index;
    EXPECT_EQ(Call(ADDR(NativeQueryAtEnd), {index}), 1u) << index << ": nothing to walk";
  }
  EXPECT_EQ(std::memcmp(&before, &Table(), sizeof(ComponentQueryTable)), 0) << "nothing was written";
  EXPECT_EQ(Walk(0x10000u + list), (Words{a_, b_, c_})) << "the index is the low 16 bits";
}

TEST_F(ObjectQueryNativesTest, AFullTableRefusesQueriesAndCopiesWithoutHandingOutAnEntryTwice) {
  // Queries take 0 to 96, the two copies take 99 and 98, and one more query takes 97. All 100
  // entries are then in use, 98 of them built lists.
  for (uint32_t i = 0; i < 97; ++i) ASSERT_EQ(Query(), i);
  EXPECT_EQ(Call(ADDR(NativeCopyQuery), {0u}), 99u);
  EXPECT_EQ(Call(ADDR(NativeCopyQuery), {0u}), 98u);
  EXPECT_EQ(Query(), 97u);
  EXPECT_EQ(Query(), kNone) << "entry 98 is a copy in use";
  EXPECT_EQ(Call(ADDR(NativeCopyQuery), {0u}), kNone) << "no entry is free for a copy";
  EXPECT_EQ(Table().built_count, 98);
  // Once the copies are released their entries serve queries too, so the built lists can grow to
  // fill the whole table.
  Call(ADDR(NativeReleaseQuery), {98u});
  Call(ADDR(NativeReleaseQuery), {99u});
  EXPECT_EQ(Query(), 98u);
  EXPECT_EQ(Query(), 99u);
  EXPECT_EQ(Query(), kNone) << "the 101st query";
  Vm().target_object = 0;
  Call(ADDR(NativeReleaseQuery), {99u});
  EXPECT_EQ(Query(), kNone) << "no current object owns a list";
}

}  // namespace
}  // namespace tarn::natives
