// The world services: list walks by guest callback, keyed-entry removal, palette colours, the box
// query over list 16, the pair array's collector step, unique appends and the area pass.
#include "game/app/world_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "bridge/module.h"
#include "game/app/world_record.h"
#include "game/areas/link_tables.h"
#include "game/areas/table_record.h"
#include "game/core/short_array.h"
#include "game/objects/flag_byte.h"
#include "game/core/core_roots.h"
#include "game/core/heap.h"
#include "game/core/step_order_log.h"
#include "game/core/vectors.h"
#include "game/math/shapes.h"
#include "game/objects/game_object.h"
#include "game/objects/counted_record40.h"
#include "game/objects/object_area.h"
#include "game/render/render_object.h"
#include "orvix/console/virtual_memory.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::app {
namespace {

using core::StepOrderEntry;
using objects::GameObject;
using objects::ObjectLinkBits;
using objects::OwnerLinkHead;
using orvix::be;

// Runs the services against a zeroed world record on the collector fixture's guest heap. The world
// is published through kCurrentWorld, which is where the services look for it, so a test can take
// the world away by clearing that word. List walks call back through a guest address, and a
// trampoline registered there records the visits.
class WorldServicesTest : public test::CollectorTest {
 protected:
  // A guest address one instruction below the roots routine, so registering the test's callback
  // does not replace that routine.
  static constexpr uint32_t kCallback = kRootsRoutine - 4;

  void SetUp() override {
    CollectorTest::SetUp();
    tarnbrumo_RegisterFunctions(&function_table());
    function_table().RegisterFunction(kCallback, &CallbackTrampoline);
    // Visits and OnVisit are static and outlive a test, so what an earlier test left there has to
    // go.
    Visits().clear();
    OnVisit() = nullptr;
    // The word behind kCurrentWorld needs committed memory before it can be written. The mask
    // rounds its address down to a 64 KiB boundary, for instance from an ending of 0x1234 to
    // 0x0000, and the block from there covers it.
    CommitOrFail(kCurrentWorld.address() & ~0xFFFFu, 0x10000);
    world_ = Zeroed(sizeof(WorldRecord));
    *kCurrentWorld = world_;
    // Installed last, so calls_ starts without steps from the set-up.
    core::StepOrderLogInstall(&calls_);
  }
  void TearDown() override {
    // The log points at a member of this fixture and must be let go before the fixture is
    // destroyed.
    core::StepOrderLogInstall(nullptr);
    *kCurrentWorld = 0;
    CollectorTest::TearDown();
  }

  // Clears the block itself, as a heap block may hold old data, and the tests count on unset
  // fields reading 0.
  uint32_t Zeroed(uint32_t size) {
    const uint32_t block = core::NewLocked(size);
    EXPECT_NE(block, 0u);
    std::memset(memory().TranslateVirtual(block), 0, size);
    return block;
  }
  WorldRecord& World() { return At<WorldRecord>(world_); }
  uint32_t Word(uint32_t address) { return At<be<uint32_t>>(address); }

  // Fills per-kind list k with entries (capacity = count = their number).
  void SetList(uint32_t k, const std::vector<uint32_t>& entries) {
    WorldListRecord& list = World().kind_lists[k];
    // Takes at least one word, so that an empty list still has a data address and differs from a
    // list without storage.
    list.data = Zeroed(uint32_t(std::max<size_t>(entries.size(), 1)) * 4);
    for (size_t i = 0; i < entries.size(); ++i) At<be<uint32_t>>(list.data + uint32_t(i) * 4) = entries[i];
    // Capacity equals the number of entries, so a test can put a list beyond its capacity just by
    // raising the count.
    list.capacity = uint32_t(entries.size());
    list.count = uint32_t(entries.size());
  }

  uint32_t NewGameObject() { return Zeroed(sizeof(GameObject)); }
  // The world's entry vector holds entries; link_work is its dirty byte.
  uint32_t SetAreaList(const std::vector<uint32_t>& entries, uint8_t link_work) {
    WorldListRecord& list = World().area_list;
    list.data = Zeroed(uint32_t(std::max<size_t>(entries.size(), 1)) * 4);
    for (size_t i = 0; i < entries.size(); ++i) At<be<uint32_t>>(list.data + uint32_t(i) * 4) = entries[i];
    // As with the per-kind lists there is no spare room. The returned data address lets a test
    // read back the order after a sort.
    list.capacity = list.count = uint32_t(entries.size());
    World().link_work = link_work;
    return list.data;
  }
  // An object whose render object has the box [min, max].
  uint32_t BoxedObject(math::Aabb box) {
    const uint32_t object = NewGameObject();
    const uint32_t node = Zeroed(sizeof(render::RenderObject));
    const uint32_t bounds = Zeroed(sizeof(math::Aabb));
    At<math::Aabb>(bounds) = box;
    At<render::RenderObject>(node).bounds = bounds;
    At<GameObject>(object).render = node;
    return object;
  }

  // Static, because the trampoline is a plain function that the guest call reaches without a
  // fixture pointer.
  static std::vector<std::pair<uint32_t, uint32_t>>& Visits() {
    static std::vector<std::pair<uint32_t, uint32_t>> visits;
    return visits;
  }
  static std::function<void()>& OnVisit() {
    static std::function<void()> on_visit;
    return on_visit;
  }
  // r3 and r4 carry the first two arguments of a guest call: the visited entry and the caller's
  // word. The visit is recorded before OnVisit runs, so a hook that changes the list cannot lose
  // it.
  static void CallbackTrampoline(PPCContext& ctx, uint8_t*) {
    Visits().push_back({ctx.r3.u32, ctx.r4.u32});
    if (OnVisit()) OnVisit()();
  }

  uint32_t world_ = 0;
  std::vector<core::StepOrderEntry> calls_;
};

TEST_F(WorldServicesTest, ListWalksVisitLiveEntriesInOrderOverTheCountReadOnce) {
  const uint32_t a = NewGameObject(), b = NewGameObject(), c = NewGameObject();
  SetList(9, {a, 0, b | kWorldListTag, c});
  // Runs at the first visit, when the walk still has indexes 1 to 3 ahead. That c at index 3 is
  // visited all the same shows that the count was read before the walk began.
  OnVisit() = [this] { World().kind_lists[9].count = 1; };  // a callback that shrinks the list
  // The first argument is no world at all, yet the walk works: it goes by kCurrentWorld. The last
  // call of this test shows the reverse, a valid first argument with no current world and no
  // visits.
  WorldListForEach(0x1234, 9, kCallback, 77);
  EXPECT_EQ(Visits(), (std::vector<std::pair<uint32_t, uint32_t>>{{a, 77}, {c, 77}}));

  Visits().clear();
  World().kind_lists[9].count = 9;  // past the capacity of 4: held to it
  orvix::test::LogCapture log;
  WorldListForEach(0, 9, kCallback, 1);
  // Held to 4 entries, the walk finds the same two live ones. Without the limit it would read five
  // words past the array.
  EXPECT_EQ(Visits().size(), 2u);
  EXPECT_EQ(log.Count("beyond its capacity"), 1u);

  Visits().clear();
  // The first index past the per-kind lists must be refused, not read as whatever follows them in
  // the world record.
  WorldListForEach(0, kWorldKindListCount, kCallback, 1);
  *kCurrentWorld = 0;
  WorldListForEach(world_, 9, kCallback, 1);
  EXPECT_TRUE(Visits().empty());
}

// A fault that every frame repeats is written once, then counted: its first and its tenth
// occurrence, not ten lines. In a child process, where the line's count starts at 0.
TEST_F(WorldServicesTest, AListThatIsNotThereIsLoggedOnceWithACount) {
  // This style starts the test program afresh for the child. A plain fork would inherit the
  // message counts that earlier tests have run up, and the first occurrence here would then not be
  // number 1.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Expectations that fail in the child would not reach the parent, so the outcome is folded into
  // the exit code. Ten walks must give two lines, the one seen 1 time and the one seen 10 times.
  EXPECT_EXIT(
      {
        orvix::test::LogCapture log;
        *kCurrentWorld = 0;
        for (int frame = 0; frame < 10; ++frame) WorldListForEach(world_, 9, kCallback, 1);
        const bool ok = Visits().empty() && log.Count("WorldListForEach: no list") == 2 &&
                        log.Count("(seen 1 times)") == 1 && log.Count("(seen 10 times)") == 1;
        std::_Exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// The count is taken as between 0 and 16 before the search: -3 finds nothing, and 40 is read as
// 16, so removing key 16 at index 15 leaves 15 entries. With two equal keys just the first goes:
// {5, 7, 5} becomes {7, 5}. A key that sits in the table but past the count is not found.
TEST_F(WorldServicesTest, KeyedEntryRemoval) {
  struct Case {
    const char* name;
    std::vector<uint32_t> keys;
    int32_t count;  // as stored; the table holds 16
    uint32_t key;
    uint32_t result;
    std::vector<uint32_t> left;  // keys of the entries below the new count
  } cases[] = {
      {"first of two equal keys", {5, 7, 5}, 3, 5, 1, {7, 5}},
      {"the last entry", {5, 7, 9}, 3, 9, 1, {5, 7}},
      {"absent", {5, 7}, 2, 8, 0, {5, 7}},
      {"beyond the count", {5, 7, 9}, 2, 9, 0, {5, 7}},
      {"negative count", {5}, -3, 5, 0, {}},
      {"count past the table", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 40, 16, 1,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
  };
  for (const Case& c : cases) {
    // Entries and counts of the case before would otherwise still be in the table and could be
    // found.
    std::memset(&World(), 0, sizeof(WorldRecord));
    for (size_t i = 0; i < c.keys.size(); ++i) World().sources[i] = {c.keys[i], float(i)};
    World().source_count = c.count;
    // A marker outside the sources table. The entries move down on a removal, and a move that ran
    // on past the table's end could change it.
    World().second_source_count = 0x5A5A;
    EXPECT_EQ(WorldKeyedEntryRemove(world_, c.key), c.result) << c.name;
    const int32_t count = World().source_count;
    std::vector<uint32_t> left;
    // Bounded on both sides, as the stored count may be negative or larger than the table if the
    // removal leaves it as it was.
    for (int32_t i = 0; i < std::max(count, 0) && i < int32_t(kWorldSourceCount); ++i) {
      left.push_back(World().sources[i].object);
    }
    EXPECT_EQ(left, c.left) << c.name;
    EXPECT_EQ(World().second_source_count, 0x5A5A) << c.name << ": nothing past the table is touched";
  }
  // The entries after the removed one moved with their radii; the old last entry stays behind.
  std::memset(&World(), 0, sizeof(WorldRecord));
  World().sources[0] = {5, 0.5f};
  World().sources[1] = {7, 1.5f};
  World().source_count = 2;
  ASSERT_EQ(WorldKeyedEntryRemove(world_, 5), 1u);
  EXPECT_EQ(World().sources[0].object, 7u);
  EXPECT_EQ(World().sources[0].radius, 1.5f);
  // Only the count ends the table: slot 1 keeps its old key 7 beside the moved copy in slot 0, so
  // readers must not go by the contents.
  EXPECT_EQ(World().sources[1].object, 7u);
}

// Components are stored red, green, blue, alpha and packed with alpha on top. Slot 3 gives 51,
// 102, 153, 204, in hex 33, 66, 99, CC, hence 0xCC336699. In slot 5, 510 is 0x1FE and keeps FE,
// and -255 keeps 01, so values outside 0 to 1 wrap and are not clamped. Indexes 6 and 0xFFFFFFFF
// come back with the colour of entry 0.
TEST_F(WorldServicesTest, PaletteColoursPackRoundedBytesAndFallBackToEntryZero) {
  const uint32_t colours = Zeroed(sizeof(WorldColourRecord));
  World().lighting.colour = colours;
  WorldColourRecord& r = At<WorldColourRecord>(colours);
  r.slots[0] = {1.0f, 0.0f, 0.5f, 1.0f};            // 0.5 × 255 = 127.5: halves go to even, 128
  r.slots[3] = {0.2f, 0.4f, 0.6f, 0.8f};            // 51, 102, 153, 204
  r.slots[5] = {2.0f, -1.0f, 0.502f, 0.0f};         // 510 and −255 keep their low bytes; 128.01 is 128
  struct Case {
    uint32_t index;
    uint32_t argb;
  } cases[] = {{0, 0xFFFF0080}, {3, 0xCC336699}, {5, 0x00FE0180}, {6, 0xFFFF0080}, {0xFFFFFFFF, 0xFFFF0080}};
  for (const Case& c : cases) EXPECT_EQ(WorldPaletteColor(0, c.index), c.argb) << c.index;

  orvix::test::LogCapture log;
  // A world without a colour record and no world at all both give 0 and log the same message,
  // hence the count of two.
  World().lighting.colour = 0;
  EXPECT_EQ(WorldPaletteColor(0, 0), 0u);
  *kCurrentWorld = 0;
  EXPECT_EQ(WorldPaletteColor(0, 0), 0u);
  EXPECT_EQ(log.Count("has no colour record"), 2u);
}

// An overlap must be more than contact on each axis. The touching boxes share just a face plane
// with the query: x starts at 10, y ends at 0, z starts at 10. The crossing box reaches out of the
// query on two sides and still counts.
TEST_F(WorldServicesTest, TheBoxQueryCollectsStrictOverlapsOfListSixteen) {
  const math::Aabb query{{0, 0, 0}, {10, 10, 10}};
  const uint32_t inside = BoxedObject({{1, 1, 1}, {2, 2, 2}});
  const uint32_t crossing = BoxedObject({{-5, 5, 9}, {1, 6, 20}});
  const uint32_t touching_x = BoxedObject({{10, 1, 1}, {12, 2, 2}});
  const uint32_t touching_y = BoxedObject({{1, -3, 1}, {2, 0, 2}});
  const uint32_t touching_z = BoxedObject({{1, 1, 10}, {2, 2, 11}});
  const uint32_t far = BoxedObject({{20, 20, 20}, {30, 30, 30}});
  const uint32_t no_node = NewGameObject();
  // Mixes the results with what the walk must pass over: a tagged word, a null and an object
  // without a render object. The crossing object is there twice, tagged and live, and may be
  // collected once, after inside, as the results follow list order.
  SetList(kOverlapListIndex, {inside, touching_x, crossing | kWorldListTag, touching_y, no_node, touching_z, far, 0,
                              crossing});
  const uint32_t qmin = Zeroed(12), qmax = Zeroed(12);
  At<math::Vec3>(qmin) = query.min;
  At<math::Vec3>(qmax) = query.max;
  // One word more than the result limit, to hold the marker that the second part checks.
  const uint32_t out = Zeroed(4 * (kOverlapResultLimit + 1));
  OverlapObjectsCollect(0, 0, out, 0, qmin, qmax);
  ASSERT_EQ(*g_overlap_result_count, 2u);
  EXPECT_EQ(Word(out), inside);
  EXPECT_EQ(Word(out + 4), crossing);

  // The walk stops at 256 results and writes nothing past them.
  std::vector<uint32_t> many(kOverlapResultLimit + 5, inside);
  // Replaces the list with 261 entries that all overlap, so nothing but the limit of 256 can end
  // the collecting.
  SetList(kOverlapListIndex, many);
  At<be<uint32_t>>(out + 4 * kOverlapResultLimit) = 0xDEAD;
  OverlapObjectsCollect(0, 0, out, 0, qmin, qmax);
  EXPECT_EQ(*g_overlap_result_count, kOverlapResultLimit);
  EXPECT_EQ(Word(out + 4 * kOverlapResultLimit), 0xDEADu);

  *kCurrentWorld = 0;
  // The count still says 256 from the query before. Without a world it has to go back to 0, or a
  // caller would read old results as new ones.
  OverlapObjectsCollect(0, 0, out, 0, qmin, qmax);
  EXPECT_EQ(*g_overlap_result_count, 0u);
}

TEST_F(WorldServicesTest, UniqueAppendsGrowFromOneAndSkipPresentValues) {
  const uint32_t vector = Zeroed(sizeof(core::U32Vector));
  const uint32_t value = Zeroed(4);
  core::U32Vector& v = At<core::U32Vector>(vector);
  // The append takes the address of the value and not the value, so each push goes through one
  // guest word that is rewritten.
  const auto push = [&](uint32_t x) {
    At<be<uint32_t>>(value) = x;
    VectorPushUnique32(vector, value);
  };
  push(11);
  EXPECT_EQ(v.capacity, 1);
  EXPECT_EQ(v.count, 1);
  // Kept to show that pushing a present value does not reallocate, even though the vector is full
  // at this point.
  const uint32_t data = v.data;
  push(11);
  EXPECT_EQ(v.count, 1) << "a present value leaves the vector unchanged";
  EXPECT_EQ(v.data, data);
  for (const uint32_t x : {22u, 33u, 22u, 44u, 55u}) push(x);
  EXPECT_EQ(v.count, 5);
  // Capacity doubles from 1 when a new value finds the vector full: 22 takes it to 2, 33 to 4, and
  // 55, the fifth value, to 8. The repeated 22 takes no room.
  EXPECT_EQ(v.capacity, 8);
  std::vector<uint32_t> words;
  for (int32_t i = 0; i < v.count; ++i) words.push_back(Word(v.data + uint32_t(i) * 4));
  EXPECT_EQ(words, (std::vector<uint32_t>{11, 22, 33, 44, 55}));
}

// Growth has to get its new block before it gives up the old one. If that fails, address,
// capacity, count and contents stay as they were and the new value is dropped with one log line.
TEST_F(WorldServicesTest, AUniqueAppendOnAFailingHeapKeepsTheVector) {
  const uint32_t vector = Zeroed(sizeof(core::U32Vector));
  const uint32_t value = Zeroed(4);
  core::U32Vector& v = At<core::U32Vector>(vector);
  for (uint32_t x = 1; x <= 4; ++x) {
    At<be<uint32_t>>(value) = x;
    VectorPushUnique32(vector, value);
  }
  // The test needs a full vector: with a free slot the next append would not touch the heap at
  // all.
  ASSERT_EQ(v.capacity, 4);
  const uint32_t data = v.data;
  std::vector<uint32_t> filler;
  // Blocks the address space the heap could grow into. The two loops then use up what the heap
  // already has, large blocks first and 16-byte ones for the remains, until even the smallest
  // request fails.
  ReserveFreeSpace(orvix::console::kUserRangeStart, orvix::console::kUserRangeEnd);
  for (uint32_t block; (block = core::NewLocked(0x10000)) != 0;) filler.push_back(block);
  for (uint32_t block; (block = core::NewLocked(16)) != 0;) filler.push_back(block);
  orvix::test::LogCapture log;
  At<be<uint32_t>>(value) = 99;
  VectorPushUnique32(vector, value);
  EXPECT_EQ(v.data, data);
  EXPECT_EQ(v.capacity, 4);
  EXPECT_EQ(v.count, 4);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(Word(data + i * 4), i + 1);
  EXPECT_EQ(log.Count("could not take"), 1u);
  // Lifts the block on the address range, so the heap can grow again after this test.
  UnblockFreeSpace();
}

// The step has to rewrite three kinds of word: the array's own item pointer, the plain pointers
// and the tagged ones. Each block also has a root of its own, which keeps it alive and tells the
// test its new address.
TEST_F(WorldServicesTest, ThePairArrayStepRelocatesItsPointersAndKeepsTheTag) {
  // Allocated ahead of the others and freed once they exist, which leaves a gap for the collector
  // to close by moving them.
  const uint32_t hole = core::NewLocked(4096);
  const uint32_t array = Zeroed(sizeof(PairArray));
  const uint32_t items = Zeroed(2 * sizeof(PairArrayItem));
  const uint32_t a = Zeroed(64), b = Zeroed(64);
  At<PairArray>(array) = {items, 0x77, 2};
  // The tagged pointer aims 8 bytes into b with the low bit set, so the step has to take the tag
  // off, move the address along with its block and put the tag back.
  At<PairArrayItem>(items) = {1, a, (b + 8) | 1, {3, 4}};
  At<PairArrayItem>(items + sizeof(PairArrayItem)) = {5, 100, b, {6, 7}};  // 100 is a number, never a pointer
  core::HeapFreeLocked(hole);
  const size_t array_root = AddRoot(array, test::FieldKind::kWord);
  const size_t items_root = AddRoot(items, test::FieldKind::kWord);
  const size_t a_root = AddRoot(a, test::FieldKind::kWord);
  const size_t b_root = AddRoot(b, test::FieldKind::kWord);
  SetRoots([&] {
    MarkRootArray();
    // Root is read at each call and not captured, as the array is itself one of the blocks that
    // move.
    PairArrayGcRelocate(Root(array_root));
  });
  core::GcCollect();
  // If nothing had moved, the checks below would hold even with a step that does nothing.
  ASSERT_NE(Root(items_root), items) << "the blocks moved";
  const PairArray& r = At<PairArray>(Root(array_root));
  EXPECT_EQ(r.items, Root(items_root));
  EXPECT_EQ(r.count, 2);
  const PairArrayItem& first = At<PairArrayItem>(r.items);
  const PairArrayItem& second = At<PairArrayItem>(r.items + sizeof(PairArrayItem));
  EXPECT_EQ(first.word0, 1u);
  EXPECT_EQ(first.pointer, Root(a_root));
  EXPECT_EQ(first.tagged_pointer, (Root(b_root) + 8) | 1) << "an address inside a block, tag kept";
  EXPECT_EQ(second.pointer, 100u);
  EXPECT_EQ(second.tagged_pointer, Root(b_root)) << "no tag added";
  EXPECT_TRUE(test::CheckHeapInvariants());

  // An array without storage walks no items, whatever its count says.
  const uint32_t empty = Zeroed(sizeof(PairArray));
  // A count of 3 with no item storage: the step must test the address first, or it would walk
  // items from address 0.
  At<PairArray>(empty) = {0, 0, 3};
  PairArrayGcRelocate(empty);
  EXPECT_EQ(At<PairArray>(empty).items, 0u);
}

TEST_F(WorldServicesTest, TheAreaPassSortsTheEntryVectorAndRunsTheAreaStepsInTheirOrder) {
  using objects::CountedRecord40;
  // The five records cover the flag combinations: area_a and area_b have a link of their own,
  // area_b also an owner's; unlinked_area has the flag without a record; stepped has just an
  // owner's link, to area_a; plain has neither. The log then shows which steps each of them gets.
  const uint32_t link_a = areas::TableRecordCreate(), link_b = areas::TableRecordCreate();
  const auto record = [&](uint8_t flags, uint32_t link) {
    const uint32_t r = Zeroed(sizeof(CountedRecord40));
    At<CountedRecord40>(r).flags = flags;
    At<CountedRecord40>(r).area_link = link;
    return r;
  };
  const uint32_t area_a = record(ObjectLinkBits::kOwnLink, link_a);
  const uint32_t area_b = record(ObjectLinkBits::kOwnLink | ObjectLinkBits::kOwnersLink, link_b);
  const uint32_t unlinked_area = record(ObjectLinkBits::kOwnLink, 0);
  const uint32_t stepped = record(ObjectLinkBits::kOwnersLink, area_a);
  const uint32_t plain = record(0, 0);
  // Deliberately out of order, so the sort is visible. The unlinked area is listed twice, tagged
  // and live, and the tagged word must stay last and get no steps.
  const std::vector<uint32_t> entries = {stepped, area_b, plain, unlinked_area | kWorldListTag, area_a, unlinked_area};
  const uint32_t list = SetAreaList(entries, 0);

  WorldObjectAreaPass(world_);
  EXPECT_TRUE(calls_.empty()) << "a world without link work is left alone";
  EXPECT_EQ(Word(list), stepped) << "and unsorted";

  World().link_work = 2;
  WorldObjectAreaPass(world_);
  EXPECT_EQ(World().link_work, 2) << "the pass leaves the byte to the world";
  // The vector's own order: records with their own area first, then by owner, unlinked, tagged.
  std::vector<uint32_t> after;
  for (size_t i = 0; i < entries.size(); ++i) after.push_back(Word(list + uint32_t(i) * 4));
  const std::vector<uint32_t> own(after.begin(), after.begin() + 3);
  // The order among these three is left open. The test takes the order it finds and builds the
  // expected calls from it.
  EXPECT_TRUE(std::is_permutation(own.begin(), own.end(), std::vector<uint32_t>{area_a, area_b, unlinked_area}.begin()));
  EXPECT_EQ(std::vector<uint32_t>(after.begin() + 3, after.end()),
            (std::vector<uint32_t>{stepped, plain, unlinked_area | kWorldListTag}));

  const auto owner_of = [&](uint32_t o) { return uint32_t(At<CountedRecord40>(o).area_link); };
  std::vector<core::StepOrderEntry> expected;
  // The steps come in rounds over the whole group, not record by record: a rebuild with 1 for the
  // three, then the step for the owner-linked record, then a rebuild with 0, then the edge
  // refresh. The refresh leaves out the area whose link is 0, though both rebuild rounds include
  // it. Plain and the tagged word get nothing.
  for (const uint32_t o : own) expected.push_back({"TableRecordRebuildForObject", {owner_of(o), o, 1}});
  expected.push_back({"ObjectAreaStep", {stepped, 0, 0}});
  for (const uint32_t o : own) expected.push_back({"TableRecordRebuildForObject", {owner_of(o), o, 0}});
  for (const uint32_t o : own) {
    if (owner_of(o) != 0) expected.push_back({"TableRecordRefreshLinkEdges", {owner_of(o), o, 0}});
  }
  // ObjectAreaStep gets the address of the pass's first local list, a local of the guest stack.
  for (core::StepOrderEntry& call : calls_) {
    if (call.step != "ObjectAreaStep") continue;
    // The address itself may differ from run to run, so it is checked against the bounds of the
    // guest stack and then set to 0 to match the expected entry.
    EXPECT_GE(call.words[1], kStackLimit);
    EXPECT_LT(call.words[1], kStackLimit + kStackSize);
    call.words[1] = 0;
  }
  EXPECT_EQ(calls_, expected);
  EXPECT_TRUE(test::CheckHeapInvariants());

  calls_.clear();
  orvix::test::LogCapture log;
  // Six entries of 4 bytes need 0x18 bytes and just 0x10 are left below the 4 GiB end, so the
  // range would wrap round to low addresses. The pass must refuse it before sorting or stepping.
  World().area_list.data = 0xFFFFFFF0u;
  WorldObjectAreaPass(world_);
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(log.Count("leave guest memory"), 1u);
}

// The pass's record steps are the area records' own: a link table that owns its area gets the
// area's outline rebuilt from its corners, and one that only borrows an area is passed by the gate.
TEST_F(WorldServicesTest, TheAreaPassRebuildsTheOutlinesOfTheLinkTablesThatOwnTheirAreas) {
  using areas::LinkTable;
  using areas::LinkTableBits;
  // Builds a link table over a 4 by 4 square at height z, with its own empty area record. Corners
  // come from the objects at the edges' ends, so each needs a position and an edge that names it;
  // the order of the edges gives the order of the outline.
  const auto linked_table = [&](uint8_t flags, float z) {
    const uint32_t record = areas::TableRecordCreate();
    const uint32_t table = Zeroed(sizeof(LinkTable));
    At<LinkTable>(table).flags = flags;
    At<LinkTable>(table).area_link = record;
    for (const auto& [x, y] : std::vector<std::pair<float, float>>{{0, 0}, {4, 0}, {4, 4}, {0, 4}}) {
      const uint32_t corner = NewGameObject();
      At<GameObject>(corner).type = objects::ObjectTypeBits::kPlaced;
      At<GameObject>(corner).transform = Zeroed(sizeof(math::Vec3));
      At<math::Vec3>(At<GameObject>(corner).transform) = {x, y, z};
      const uint32_t edge = Zeroed(sizeof(areas::EdgeRecord));
      At<areas::EdgeRecord>(edge).end = corner;
      EXPECT_TRUE(core::ShortArrayPushWord(table + uint32_t(offsetof(LinkTable, edges)), edge));
    }
    return std::pair{table, record};
  };
  const auto [own, own_area] = linked_table(LinkTableBits::kOwnArea | objects::RecordFlagBits::kLinked, 2.0f);
  // A table whose area is an enclosing table's: its own word names the area, the gate says no.
  const auto [shared, shared_area] =
      linked_table(LinkTableBits::kOwnArea | LinkTableBits::kSharedArea | objects::RecordFlagBits::kLinked, 0.0f);
  // Both tables go through the same pass with link work set. They have the same corners and the
  // same kind of record, so the shared bit accounts for one being rebuilt and the other not.
  SetAreaList({own, shared}, 1);

  WorldObjectAreaPass(world_);

  const areas::AreaOutline& o = At<areas::AreaOutline>(own_area);
  ASSERT_EQ(o.polygon_sizes.count, 1u);
  // One polygon of four vertices: the sizes array holds the vertex number per polygon, and the
  // vertices lie one after another in their own array.
  EXPECT_EQ(uint16_t(At<be<uint16_t>>(o.polygon_sizes.data)), 4);
  ASSERT_EQ(o.vertices.count, 4u);
  // Index 2 is the third corner pushed, (4, 4), with the table's height of 2. This shows that the
  // order of the edges was kept.
  const math::Vec3& third = At<math::Vec3>(o.vertices.data + 2 * uint32_t(sizeof(math::Vec3)));
  EXPECT_EQ(float(third.x), 4.0f);
  EXPECT_EQ(float(third.y), 4.0f);
  EXPECT_EQ(float(third.z), 2.0f);
  EXPECT_EQ(o.vertex_rays.count, 4u);
  // All corners lie at exactly 2, yet the height range reaches past them both ways, so a flat area
  // still has some thickness.
  EXPECT_LT(float(o.min_height), 2.0f);
  EXPECT_GT(float(o.max_height), 2.0f);
  const areas::TableRecord& r = At<areas::TableRecord>(own_area);
  ASSERT_EQ(r.link_tables.count, 1u);
  EXPECT_EQ(Word(r.link_tables.data), own) << "the table is the area's one outline object";
  EXPECT_NE(At<LinkTable>(own).flags & LinkTableBits::kUpdated, 0);

  // The record exists and the table names it, so an empty outline means that the gate held and not
  // that there was nothing to write to.
  EXPECT_EQ(At<areas::AreaOutline>(shared_area).vertices.count, 0u);
  EXPECT_EQ(At<areas::AreaOutline>(shared_area).polygon_sizes.count, 0u);
  EXPECT_TRUE(test::CheckHeapInvariants());
}

}  // namespace
}  // namespace tarn::app
