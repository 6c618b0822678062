// Tagging and sliced compaction of the world lists: whole-list compaction at 100 percent with holes
// and tagged entries, pair entries and the second group's index field, a cycle spread over slices
// with entries tagged behind the write index, the empty list, the window past 32 bits, and damaged
// or refused arguments.
#include "game/characters/world_object_lists.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "tests/game/app/world_list_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::characters {
namespace {

using app::kPairEntry;
using app::kWordEntry;
using app::kWorldListTag;
using app::test::Words;

constexpr uint16_t kNoIndex = 0xFFFF;

class WorldObjectListsTest : public app::test::WorldListTest {
 protected:
  uint32_t NewListed() {
    const uint32_t object = NewObject(0);
    Obj(object).activity_index = kNoIndex;
    Obj(object).view_index = kNoIndex;
    return object;
  }
  // A pointer list of the first group holding the words in order.
  uint32_t BandOf(const Words& words) {
    const uint32_t list = Band(0);
    for (uint32_t w : words) PushWord(list, w);
    return list;
  }
  // Each untagged, non-zero object of a pointer list with the number of times a walk meets it.
  std::map<uint32_t, int> Walk(uint32_t list) {
    std::map<uint32_t, int> met;
    app::WorldListForEachWord(list, [&met](uint32_t object) { ++met[object]; });
    return met;
  }
};

TEST_F(WorldObjectListsTest, AWholeSliceDropsTaggedEntriesKeepsHolesAndTellsMovedObjects) {
  const uint32_t a = NewListed(), b = NewListed(), c = NewListed(), d = NewListed(), e = NewListed();
  const uint32_t list = BandOf({a, b, 0, c, d, e});
  TaggedListRemove(list, 1, kWordEntry);
  TaggedListRemove(list, 4, kWordEntry);
  EXPECT_EQ(Record(list).tagged_count, 2u);

  TaggedListCompact(list, kWordEntry, kFirstGroupIndexField, 100);
  const app::WorldListRecord& l = Record(list);
  EXPECT_EQ(Entries(list, kWordEntry), (Words{a, 0, c, e})) << "the hole stays, as an entry";
  EXPECT_EQ(At<orvix::be<uint32_t>>(l.data + 4 * kWordEntry), d | kWorldListTag) << "a skipped entry stays";
  EXPECT_EQ(At<orvix::be<uint32_t>>(l.data + 5 * kWordEntry), e | kWorldListTag) << "e's old slot, tagged";
  EXPECT_EQ(l.tagged_count, 0u);
  EXPECT_EQ(l.sweep_read + l.sweep_write + l.tagged_below_write, 0u);
  struct Told {
    uint32_t object;
    uint16_t index;
  } told[] = {{a, kNoIndex}, {b, kNoIndex}, {c, 2}, {d, kNoIndex}, {e, 3}};
  for (const Told& t : told) {
    EXPECT_EQ(Obj(t.object).activity_index, t.index) << std::hex << t.object;
    EXPECT_EQ(Obj(t.object).view_index, kNoIndex) << "the other group's field is not touched";
  }
}

TEST_F(WorldObjectListsTest, PairEntriesMoveWholeAndTellTheSecondGroupsField) {
  const uint32_t a = NewListed(), b = NewListed(), c = NewListed();
  const uint32_t list = Shown();
  PushPair(list, a, 0x11);
  PushPair(list, b, 0x22);
  PushPair(list, c, 0x33);
  TaggedListRemove(list, 0, kPairEntry);

  TaggedListCompact(list, kPairEntry, kSecondGroupIndexField, 100);
  EXPECT_EQ(Entries(list, kPairEntry), (Words{b, c}));
  const uint32_t data = Record(list).data;
  EXPECT_EQ(At<app::WorldListPair>(data).type_word, 0x22u);
  EXPECT_EQ(At<app::WorldListPair>(data + kPairEntry).type_word, 0x33u);
  EXPECT_EQ(Obj(b).view_index, 0u);
  EXPECT_EQ(Obj(c).view_index, 1u);
  EXPECT_EQ(Obj(b).activity_index, kNoIndex);
}

TEST_F(WorldObjectListsTest, ACycleOverSlicesNeverShowsAnObjectTwiceAndCountsLateTagsNextCycle) {
  Words objects;
  for (int i = 0; i < 10; ++i) objects.push_back(NewListed());
  const uint32_t list = BandOf(objects);
  TaggedListRemove(list, 0, kWordEntry);
  TaggedListRemove(list, 5, kWordEntry);
  // 20 percent of 10 entries: a window of 2, so each slice reads 3 entries.
  struct Slice {
    uint32_t read, write;
  } expected[] = {{3, 2}, {6, 4}, {9, 7}, {0, 0}};
  std::set<uint32_t> live(objects.begin(), objects.end());
  live.erase(objects[0]);
  live.erase(objects[5]);
  for (size_t s = 0; s < std::size(expected); ++s) {
    SCOPED_TRACE(s);
    if (s == 2) {
      // Behind the write index (4): counted for the next cycle, not compacted in this one.
      TaggedListRemove(list, 1, kWordEntry);
      live.erase(objects[2]);  // index 1 holds the moved objects[2]
      EXPECT_EQ(Record(list).tagged_below_write, 1u);
    }
    TaggedListCompact(list, kWordEntry, kFirstGroupIndexField, 20);
    EXPECT_EQ(Record(list).sweep_read, expected[s].read);
    EXPECT_EQ(Record(list).sweep_write, expected[s].write);
    const std::map<uint32_t, int> met = Walk(list);
    EXPECT_EQ(met.size(), live.size());
    for (const auto& [object, times] : met) {
      EXPECT_EQ(times, 1) << std::hex << object;
      EXPECT_TRUE(live.count(object)) << std::hex << object;
    }
  }
  const app::WorldListRecord& l = Record(list);
  EXPECT_EQ(l.count, 8u) << "the late tag stays until the next cycle";
  EXPECT_EQ(l.tagged_count, 1u) << "the tagged count is the tagged-behind count";
  EXPECT_EQ(l.tagged_below_write, 0u);

  TaggedListCompact(list, kWordEntry, kFirstGroupIndexField, 100);
  EXPECT_EQ(l.count, 7u);
  EXPECT_EQ(l.tagged_count, 0u);
  const Words kept = Entries(list, kWordEntry);
  for (uint32_t i = 0; i < kept.size(); ++i) EXPECT_EQ(Obj(kept[i]).activity_index, i) << "every index told";
}

TEST_F(WorldObjectListsTest, AnEmptyListEndsItsCycleAtOnce) {
  const uint32_t list = Band(1);
  Record(list).tagged_count = 5;
  Record(list).tagged_below_write = 3;
  TaggedListCompact(list, kWordEntry, kFirstGroupIndexField, 2);
  const app::WorldListRecord& l = Record(list);
  EXPECT_EQ(l.count, 0u);
  EXPECT_EQ(l.tagged_count, 3u);
  EXPECT_EQ(l.tagged_below_write, 0u);
  EXPECT_EQ(l.sweep_read, 0u);
  EXPECT_EQ(l.sweep_write, 0u);
}

TEST_F(WorldObjectListsTest, TheWindowIsTakenIn64Bits) {
  // 10 x 429,496,730 wraps to 4 in 32 bits (a window of 0, one entry read); in 64 bits the slice
  // reaches the end of the list.
  Words objects;
  for (int i = 0; i < 10; ++i) objects.push_back(NewListed());
  const uint32_t list = BandOf(objects);
  TaggedListRemove(list, 0, kWordEntry);
  TaggedListCompact(list, kWordEntry, kFirstGroupIndexField, 429496730);
  EXPECT_EQ(Record(list).count, 9u);
  EXPECT_EQ(Record(list).sweep_read, 0u) << "the cycle closed";
}

TEST(TaggedListSliceEndTest, ASliceReadsTheWindowPlusOneUpToTheEnd) {
  struct Case {
    uint32_t read, count, percent, end;
  } cases[] = {
      {0, 0, 100, 0},                       // empty: at the end at once
      {0, 10, 100, 10},                     // the whole list
      {0, 10, 2, 1},                        // a window of 0 still reads one entry
      {6, 10, 20, 9},                       {9, 10, 20, 10},  // the last slice stops at the count
      {0, 42949673, 100, 42949673},         // the first count whose product wraps 32 bits
      {0, 4000000000u, 100, 4000000000u},   //
      {100, 4000000000u, 5, 200000101},     // 5 percent of a long list
      {4000000000u, 4000000000u, 100, 4000000000u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TaggedListSliceEnd(c.read, c.count, c.percent), c.end) << c.read << " " << c.count << " " << c.percent;
  }
}

TEST_F(WorldObjectListsTest, DamagedIndicesAndRefusedEntrySizesChangeNothingPastTheList) {
  const uint32_t a = NewListed(), b = NewListed();
  const uint32_t list = BandOf({a, b});
  {
    orvix::test::LogCapture log;
    TaggedListCompact(list, 12, kFirstGroupIndexField, 100);
    EXPECT_EQ(log.Count("no compaction of 12-byte entries"), 1u);
    EXPECT_EQ(Entries(list, kWordEntry), (Words{a, b}));
  }
  Record(list).sweep_read = 40;
  Record(list).sweep_write = 50;
  orvix::test::LogCapture log;
  TaggedListCompact(list, kWordEntry, kFirstGroupIndexField, 100);
  EXPECT_EQ(log.Count("do not fit 2 entries"), 1u);
  EXPECT_EQ(Record(list).count, 2u) << "the cycle closes on what the list holds";
  EXPECT_EQ(Record(list).sweep_read, 0u);
  EXPECT_EQ(Record(list).sweep_write, 0u);
}

TEST_F(WorldObjectListsTest, TaggingAListWithoutStorageCountsOnlyBehindTheWriteIndex) {
  const uint32_t list = Band(2);
  Record(list).sweep_write = 3;
  TaggedListRemove(list, 1, kWordEntry);
  TaggedListRemove(list, 3, kWordEntry);
  EXPECT_EQ(Record(list).tagged_below_write, 1u);
  EXPECT_EQ(Record(list).tagged_count, 0u);
  EXPECT_EQ(Record(list).data, 0u);
}

}  // namespace
}  // namespace tarn::characters
