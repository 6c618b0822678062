// The counted area-membership record: its flag byte and owner link, creation, the entry lookups,
// the comparison, the release and its order, and the collector's step over a record that moves
// with its arrays, entry blocks, parts and area.
#include "game/objects/counted_record40.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <string_view>
#include <vector>

#include "game/areas/area_agent.h"
#include "game/areas/area_vectors.h"
#include "game/areas/link_tables.h"
#include "game/areas/table_record.h"
#include "game/core/heap.h"
#include "game/core/step_order_log.h"
#include "game/math/aabb.h"
#include "game/objects/game_object.h"
#include "game/objects/flag_byte.h"
#include "game/objects/object_area.h"
#include "orvix/console/virtual_memory.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::objects {
namespace {

using Flags = RecordFlagBits;

// Fixture for the record tests. Records live in guest memory and are named by 32-bit addresses, so
// the helpers take and return addresses and read through At or R at the moment of use. While a
// test runs, the step log writes into calls_, which lets a test state that a release ran no logged
// step.
class CountedRecord40Test : public test::GameObjectTest {
 protected:
  void SetUp() override {
    GameObjectTest::SetUp();
    previous_log_ = core::StepOrderLogInstall(&calls_);
  }
  void TearDown() override {
    // calls_ is a member and dies with the fixture, so the earlier log has to be back in place
    // before the object goes; otherwise the logger would keep a pointer to a destroyed vector.
    core::StepOrderLogInstall(previous_log_);
    GameObjectTest::TearDown();
  }

  // The reference is bound to the address given. After a collection has moved the record, call
  // this again with the address read back from a root, not with the old one.
  CountedRecord40& R(uint32_t record) { return At<CountedRecord40>(record); }

  // Appends an entry block for object (0: a null slot) with the given current state.
  uint32_t AddEntry(uint32_t record, uint32_t object, uint16_t state = 0) {
    // The value that asks for a null slot is ~0u: entry then stays 0 and that 0 is pushed. An
    // object of 0 still gets a block of its own, whose object word is 0.
    uint32_t entry = 0;
    if (object != ~0u) {
      entry = NewZeroed(sizeof(CountedRecord40Entry));
      At<CountedRecord40Entry>(entry).object = object;
      At<CountedRecord40Entry>(entry).current_state = state;
    }
    // The edges array holds addresses of separate entry blocks, not the entries themselves. A null
    // slot is pushed like any other and so counts in edges.count and takes up an index.
    EXPECT_TRUE(core::ShortArrayPushWord(record + uint32_t(offsetof(CountedRecord40, edges)), entry));
    return entry;
  }
  uint32_t NewPart(uint16_t count) {
    // The first halfword of a part is its reference count. The release tests rely on it: a part
    // with 2 drops to 1 and stays, a part with 1 goes away with the record.
    const uint32_t part = NewZeroed(12);
    At<be<uint16_t>>(part) = count;
    return part;
  }
  uint32_t AddPart(uint32_t record, uint32_t part) {
    EXPECT_TRUE(core::ShortArrayPushWord(record + uint32_t(offsetof(CountedRecord40, links)), part));
    return part;
  }
  // Freed small blocks keep their in-use bit on the fast lists: the heap's totals tell.
  uint32_t UsedBytes() {
    // The summary is written to stack memory rather than to a heap block, so taking the
    // measurement does not change the total it reports.
    const uint32_t summary = kStackLimit + kStackSize - 0x100;  // scratch at the stack's far end
    core::HeapSummary(summary);
    return At<core::HeapSummaryRecord>(summary).used_bytes;
  }
  std::vector<std::string_view> Routines() {
    std::vector<std::string_view> names;
    for (const auto& call : calls_) names.push_back(call.step);
    return names;
  }

  std::vector<core::StepOrderEntry> calls_;
  std::vector<core::StepOrderEntry>* previous_log_ = nullptr;
};

TEST_F(CountedRecord40Test, FlagByteKeepsTheLinkKindsExclusive) {
  // Bits 0x02 and 0x04 name the two link kinds and bring the linked bit 0x01 with them, while 0x08
  // stands for no link. Asking for 0x0104 on an empty byte keeps only 0x04, which adds 0x01 and
  // gives 0x05. Asking for 0x02 on 0x05 drops 0x04 and gives 0x03.
  struct Case {
    uint8_t before;
    uint16_t asked;
    uint8_t after;
  } cases[] = {
      {0x05, 0x02, 0x03},   // own area replaces the borrowed one
      {0x07, 0x08, 0x08},   // unlinked clears all three
      {0x08, 0x01, 0x01},
      {0x03, 0x40, 0x43},   // higher bits are only set
      {0x00, 0x06, 0x01},   // both kinds at once cancel, the linked bit stays
      {0x0F, 0x09, 0x00},   // unlinked with linked clears the four low bits
      {0x00, 0x0104, 0x05}, // only the low byte reaches the record
  };
  const uint32_t record = CountedRecord40Create();
  for (const Case& c : cases) {
    // The starting byte is stored directly, not through the setter, so that mixed states such as
    // 0x07 or 0x0F can be tried as well.
    R(record).flags = c.before;
    FlagByteSetExclusive(record, c.asked);
    EXPECT_EQ(R(record).flags, c.after) << std::hex << int(c.before) << " with " << c.asked;
  }
}

TEST_F(CountedRecord40Test, OwnerLinkIsTheOwnedOrTheEnclosingRecordsArea) {
  // A borrowed link takes two steps: the record names the enclosing record, and that record's own
  // link names the area. With the shared flag the expected answer is therefore 0x40005000, not the
  // address of the enclosing record.
  const uint32_t enclosing = CountedRecord40Create();
  R(enclosing).flags = Flags::kLinked | Flags::kOwnArea;
  R(enclosing).area_link = 0x40005000;
  struct Case {
    uint8_t flags;
    uint32_t link;
    uint32_t area;
  } cases[] = {
      {Flags::kOwnArea, 0x40006000, 0x40006000},
      {Flags::kOwnArea | Flags::kSharedArea, 0x40006000, 0x40006000},  // the own link is tested first
      {Flags::kSharedArea, enclosing, 0x40005000},
      {Flags::kSharedArea, 0, 0},
      {Flags::kUnlinked, 0x40006000, 0},
      {0, 0x40006000, 0},
  };
  const uint32_t record = CountedRecord40Create();
  for (const Case& c : cases) {
    R(record).flags = c.flags;
    // The link is set in every case, also where the flags give it no meaning. The last two cases
    // show that a non-zero link without an own or shared flag still yields 0.
    R(record).area_link = c.link;
    EXPECT_EQ(objects::GetOwnerLink(record), c.area) << int(c.flags);
  }
}

TEST_F(CountedRecord40Test, CreationGivesOneReferenceAndTheInitialWords) {
  const uint32_t record = CountedRecord40Create();
  ASSERT_NE(record, 0u);
  const CountedRecord40& r = R(record);
  EXPECT_EQ(r.count, 1);
  // Joining the fields with OR tests them in one go: the result is 0 only if every one of them is
  // 0. The array checks below work the same way.
  EXPECT_EQ(r.flags | r.current_byte | r.default_byte, 0);
  EXPECT_EQ(r.word6, 0);
  EXPECT_EQ(r.edges.data | r.edges.capacity | r.edges.count, 0u);
  EXPECT_EQ(r.links.data | r.links.capacity | r.links.count, 0u);
  EXPECT_EQ(r.area_link, 0u);
  EXPECT_EQ(r.current_word, kCountedRecordInitialWord);
  EXPECT_EQ(r.default_word, kCountedRecordInitialWord);
  EXPECT_EQ(r.mask, 1);
}

TEST_F(CountedRecord40Test, CreationReportsAHeapWithoutRoom) {
  ReserveFreeSpace(orvix::console::kUserRangeStart, orvix::console::kUserRangeEnd);
  // Sizes run from 16 MiB down to 8 bytes, and each size is taken until it fails. Large requests
  // use up the big blocks first and the smaller ones then fill the gaps left between them, so no
  // hole remains that could take a new record.
  for (uint32_t size = 0x1000000; size >= 8; size /= 2) {
    while (core::NewLocked(size) != 0) {
    }
  }
  EXPECT_EQ(CountedRecord40Create(), 0u);
}

TEST_F(CountedRecord40Test, LookupsFindTheFirstEntryOfAnObject) {
  const uint32_t record = CountedRecord40Create();
  EXPECT_EQ(FindChildIndexById(record, 0x40001000), kNoChildIndex) << "no entries";
  EXPECT_EQ(FindChildById(record, 0x40001000), 0u);
  EXPECT_EQ(CountedRecord40FirstObject(record), 0u);

  AddEntry(record, ~0u);  // a null slot first
  // Only entry 0 is looked at. The function does not go on to a later entry when the first slot is
  // null, so callers get 0 even if the record has other objects.
  EXPECT_EQ(CountedRecord40FirstObject(record), 0u) << "entry 0 is null";
  const uint32_t first = AddEntry(record, 0x40001000);
  AddEntry(record, 0x40002000);
  AddEntry(record, 0x40001000);
  // The null slot keeps index 0, so the first entry of this object is at index 1 and its duplicate
  // at index 3. The search must pass over a null slot without reading through it.
  EXPECT_EQ(FindChildIndexById(record, 0x40001000), 1u) << "the lower of two";
  EXPECT_EQ(FindChildById(record, 0x40001000), first);
  EXPECT_EQ(FindChildIndexById(record, 0x40002000), 2u);
  EXPECT_EQ(FindChildIndexById(record, 0x40003000), kNoChildIndex);

  const uint32_t other = CountedRecord40Create();
  AddEntry(other, 0x40002000);
  EXPECT_EQ(CountedRecord40FirstObject(other), 0x40002000u);
}

TEST_F(CountedRecord40Test, MatchesIgnoresOnlyTheInstanceBits) {
  struct Case {
    const char* name;
    // Each case changes a pair of fresh, equal records, so a result of 0 can come only from the
    // field the case touches.
    void (*change)(CountedRecord40& a, CountedRecord40& b);
    uint32_t result;
  } cases[] = {
      {"equal", [](CountedRecord40&, CountedRecord40&) {}, 1},
      {"instance bits", [](CountedRecord40& a, CountedRecord40& b) { a.flags = 0x20; b.flags = 0x40; }, 1},
      {"a flag", [](CountedRecord40& a, CountedRecord40&) { a.flags = 0x01; }, 0},
      {"current byte", [](CountedRecord40& a, CountedRecord40&) { a.current_byte = 1; }, 0},
      {"default byte", [](CountedRecord40& a, CountedRecord40&) { a.default_byte = 1; }, 0},
      {"current word", [](CountedRecord40& a, CountedRecord40&) { a.current_word = 1; }, 0},
      {"default word", [](CountedRecord40& a, CountedRecord40&) { a.default_word = 1; }, 0},
      {"mask", [](CountedRecord40& a, CountedRecord40&) { a.mask = 2; }, 0},
      {"entry count", [](CountedRecord40& a, CountedRecord40&) { a.edges.count = 1; }, 0},
      {"word6 is not compared", [](CountedRecord40& a, CountedRecord40&) { a.word6 = 7; }, 1},
      {"both borrow, other enclosing records",
       [](CountedRecord40& a, CountedRecord40& b) {
         // When both records borrow, their links name enclosing records and are left out of the
         // comparison. Two different links still match here.
         a.flags = b.flags = Flags::kSharedArea;
         a.area_link = 0x40001000;
         b.area_link = 0x40002000;
       },
       1},
      {"one link", [](CountedRecord40& a, CountedRecord40&) { a.area_link = 0x40001000; }, 0},
      {"both own an area",
       [](CountedRecord40& a, CountedRecord40& b) {
         // Two records that both own an area never count as equal in this check, not even with the
         // same link value and all other fields alike.
         a.flags = b.flags = Flags::kOwnArea;
         a.area_link = b.area_link = 0x40001000;
       },
       0},
  };
  const uint32_t a = CountedRecord40Create(), b = CountedRecord40Create();
  for (const Case& c : cases) {
    // Both records are overwritten from a newly created one in every pass. Without this, a change
    // such as the mask of 2 would carry over into the following cases.
    R(a) = R(b) = At<CountedRecord40>(CountedRecord40Create());
    c.change(R(a), R(b));
    EXPECT_EQ(CountedRecord40Matches(a, b), c.result) << c.name;
  }
}

TEST_F(CountedRecord40Test, ReleaseAboveOneOnlyDrops) {
  const uint32_t record = CountedRecord40Create();
  AddEntry(record, 0x40001000);
  R(record).count = 2;
  // Measured after the entry has been added, so an unchanged total shows that the entry block, the
  // edges array and the record are all still allocated.
  const uint32_t before = UsedBytes();
  RefCounted16ReleaseH(record);
  EXPECT_EQ(R(record).count, 1);
  EXPECT_EQ(UsedBytes(), before);
  EXPECT_TRUE(calls_.empty());
}

TEST_F(CountedRecord40Test, LastReleaseFreesAreaPartsEntriesAndRecordInOrder) {
  const uint32_t object = NewZeroed(64);
  // This part and the object are allocated before the measurement and have to outlive the record.
  // The count of 2 stands for one holder outside and one reference that the record gives up,
  // leaving 1.
  const uint32_t shared_part = NewPart(2);
  // Everything allocated from here on belongs to the record. Its last release must bring the total
  // back to exactly this figure, so a forgotten block shows as a difference.
  const uint32_t before = UsedBytes();
  const uint32_t record = CountedRecord40Create();
  const uint32_t area = areas::TableRecordCreate();
  areas::TableRecordInit(area, 8, 2);
  R(record).flags = Flags::kLinked | Flags::kOwnArea;
  R(record).area_link = area;
  AddPart(record, shared_part);
  AddPart(record, NewPart(1));  // freed with the record
  AddPart(record, 0);  // a null slot
  AddEntry(record, object);
  AddEntry(record, ~0u);

  RefCounted16ReleaseH(record);
  EXPECT_EQ(At<be<uint16_t>>(shared_part), 1) << "the shared part lost the record's reference";
  EXPECT_EQ(UsedBytes(), before) << "area, arrays, own part, entry blocks and record all freed";
  // The object was zeroed, so its count began at 0. A release that touched the objects of its
  // entries would leave some other number here.
  EXPECT_EQ(At<GameObject>(object).count, 0) << "the entries' objects are not the record's";
}

TEST_F(CountedRecord40Test, LastReleaseOfABorrowerLeavesTheEnclosingRecord) {
  const uint32_t enclosing = CountedRecord40Create();
  const uint32_t area = areas::TableRecordCreate();
  R(enclosing).flags = Flags::kLinked | Flags::kOwnArea;
  R(enclosing).area_link = area;
  // Taken once the enclosing record and its area exist, so the balance covers the borrower alone.
  // If its release also freed the borrowed area, the total would fall below this figure.
  const uint32_t before = UsedBytes();
  const uint32_t record = CountedRecord40Create();
  R(record).flags = Flags::kLinked | Flags::kSharedArea;
  R(record).area_link = enclosing;
  RefCounted16ReleaseH(record);
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(UsedBytes(), before);
  EXPECT_EQ(R(enclosing).count, 1);
  EXPECT_EQ(R(enclosing).area_link, area);
}

// A hole in front of everything, so that the collection moves every block down.
TEST_F(CountedRecord40Test, CollectorMovesTheRecordWithWhatItReaches) {
  // The hole has to be allocated before the other blocks and freed only after they are all built.
  // Freed earlier, it could be reused by one of them and there would be no gap left to close.
  const uint32_t hole = core::NewLocked(4096);
  const uint32_t record = CountedRecord40Create();
  const uint32_t area = areas::TableRecordCreate();
  areas::TableRecordInit(area, 4, 1);
  R(record).flags = Flags::kLinked | Flags::kOwnArea;
  R(record).area_link = area;
  // The first entry's object stands in no other list; its bounds box is its own part.
  const uint32_t object = NewZeroed(sizeof(GameObject));
  const uint32_t box = NewZeroed(sizeof(math::Aabb));
  At<math::Aabb>(box).max.x = 3.5f;
  At<GameObject>(object).type = ObjectTypeBits::kBoundsBox;
  At<GameObject>(object).bounds = box;
  AddEntry(record, object, 7);
  // 100 is not the address of a heap block. The collector has to leave such a word as it stands,
  // which is checked after the move.
  AddEntry(record, 100);  // its object word is a plain number to the collector
  const uint32_t part = NewPart(1);
  AddPart(record, part);
  const uint32_t borrower = CountedRecord40Create();
  R(borrower).flags = Flags::kLinked | Flags::kSharedArea;
  R(borrower).area_link = record;
  // Kept now because the area's own word is rewritten by the collection. Afterwards this is the
  // only trace of where the vertices were.
  const uint32_t old_vertices = At<areas::TableRecord>(area).outline.vertices.data;
  core::HeapFreeLocked(hole);

  // The roots hold the two addresses across the collection and are updated with them. The local
  // variables keep the old addresses and serve afterwards only for comparison.
  const size_t root = AddRoot(borrower, test::FieldKind::kWord);
  const size_t second = AddRoot(record, test::FieldKind::kWord);
  // The callback passes the current root values to the marker. The record is reached through the
  // borrower as well as by its own root, so it must cope with being met several times.
  SetRoots([&] {
    MarkRootArray();
    GcMarkObjectKind23609(Root(root));
    GcMarkObjectKind23609(Root(second));
    GcMarkObjectKind23609(Root(second));  // a second holder: marked once
  });
  core::GcCollect();
  const uint32_t moved = Root(second);
  ASSERT_NE(moved, record);
  EXPECT_EQ(R(Root(root)).area_link, moved) << "the borrowed link follows the enclosing record";
  const CountedRecord40& r = R(moved);
  ASSERT_EQ(r.edges.count, 2);
  // Two steps lead to an entry: the array's data address gives a word, and that word gives the
  // entry block. Both have to be relocated for the state of 7 to be readable below.
  const uint32_t e0 = At<be<uint32_t>>(r.edges.data), e1 = At<be<uint32_t>>(r.edges.data + 4);
  const uint32_t moved_object = At<CountedRecord40Entry>(e0).object;
  EXPECT_NE(moved_object, object) << "the entry's object moved with what the record reaches";
  const uint32_t moved_box = At<GameObject>(moved_object).bounds;
  EXPECT_NE(moved_box, box) << "and its bounds box with it";
  EXPECT_FLOAT_EQ(float(At<math::Aabb>(moved_box).max.x), 3.5f);
  EXPECT_EQ(At<CountedRecord40Entry>(e0).current_state, 7);
  EXPECT_EQ(At<CountedRecord40Entry>(e1).object, 100u);
  EXPECT_EQ(At<be<uint16_t>>(At<be<uint32_t>>(r.links.data)), 1);
  ASSERT_NE(uint32_t(r.area_link), area);
  const areas::TableRecord& a = At<areas::TableRecord>(r.area_link);
  EXPECT_NE(uint32_t(a.outline.vertices.data), old_vertices);
  EXPECT_EQ(a.outline.vertices.capacity, 4u);
  // The derived word names the area itself. It points back into the block that holds it, so it
  // must be rewritten to the new address along with the links from outside.
  EXPECT_EQ(a.derived, r.area_link) << "the area is still its own outline";
  EXPECT_NE(At<be<uint32_t>>(r.links.data), part) << "the part follows its block";
  RefCounted16ReleaseH(Root(root));
  RefCounted16ReleaseH(moved);
}

// An owned area's link tables stand in no world's list: the collection reaches them through the
// area, with their edge lists, corners and links. Before, it relocated the area's words naming them
// but left their own lists naming the blocks it had moved.
TEST_F(CountedRecord40Test, CollectorMovesAnOwnedAreasLinkTablesWithWhatTheyReach) {
  const uint32_t hole = core::NewLocked(4096);
  const uint32_t record = CountedRecord40Create();
  const uint32_t area = areas::TableRecordCreate();
  R(record).flags = Flags::kLinked | Flags::kOwnArea;
  R(record).area_link = area;
  // A link table is itself a counted record. It borrows its area through the enclosing record, so
  // record, area and table form a ring: record to area, area to table, table back to record.
  const uint32_t table = CountedRecord40Create();
  R(table).flags = Flags::kLinked | Flags::kSharedArea;
  R(table).area_link = record;
  const uint32_t corner = NewZeroed(sizeof(GameObject));
  AddEntry(table, corner, 0x8000);
  const uint32_t link = NewPart(1);
  AddPart(table, link);
  // The call makes room for one 4-byte word in the area's vector and returns its address, or 0 on
  // failure. The table's address is then stored there by hand.
  const uint32_t slot = areas::AreaVectorEmplace(area + uint32_t(offsetof(areas::TableRecord, link_tables)), 4);
  ASSERT_NE(slot, 0u);
  At<be<uint32_t>>(slot) = table;
  const uint32_t old_edges = R(table).edges.data;
  core::HeapFreeLocked(hole);

  // Only the enclosing record is a root. The table, its entry, the corner and the link can survive
  // and be updated only if the marker follows the area to them.
  const size_t root = AddRoot(record, test::FieldKind::kWord);
  SetRoots([&] {
    MarkRootArray();
    GcMarkObjectKind23609(Root(root));
  });
  core::GcCollect();
  const uint32_t moved = Root(root);
  ASSERT_NE(moved, record);
  const areas::TableRecord& a = At<areas::TableRecord>(R(moved).area_link);
  ASSERT_EQ(a.link_tables.count, 1u);
  const uint32_t moved_table = At<be<uint32_t>>(a.link_tables.data);
  ASSERT_NE(moved_table, table);
  const CountedRecord40& t = R(moved_table);
  // This closes the ring: the table's link back must name the new place of the record, although
  // the record was already being marked when the table was reached.
  EXPECT_EQ(t.area_link, moved) << "the table's enclosing record follows";
  ASSERT_NE(uint32_t(t.edges.data), old_edges) << "its edge list moved with it";
  ASSERT_EQ(t.edges.count, 1);
  const CountedRecord40Entry& e = At<CountedRecord40Entry>(At<be<uint32_t>>(t.edges.data));
  EXPECT_EQ(e.current_state, 0x8000);
  EXPECT_NE(uint32_t(e.object), corner) << "the corner moved, and its entry names where";
  ASSERT_EQ(t.links.count, 1);
  EXPECT_NE(At<be<uint32_t>>(t.links.data), link) << "the link follows its block";
  EXPECT_EQ(At<be<uint16_t>>(At<be<uint32_t>>(t.links.data)), 1);
  RefCounted16ReleaseH(moved_table);
  RefCounted16ReleaseH(moved);
}

// An area of three outlines: a square (outline 0), a triangle (1) and a small square (2), with
// two degenerate vertices in the triangle's place of a fourth outline (3). Occupants [occupant,
// null]; link entries [a linked object]. The queried record owns the area.
class EdgeQueryTest : public CountedRecord40Test {
 protected:
  void SetUp() override {
    CountedRecord40Test::SetUp();
    record_ = CountedRecord40Create();
    area_ = areas::TableRecordCreate();
    R(record_).flags = Flags::kLinked | Flags::kOwnArea;
    R(record_).area_link = area_;
    // Each possible source of the neighbour byte gets its own value: 0x11 for the queried record,
    // 0x22 for an occupant and 0x33 for a linked object. The byte in the result therefore tells
    // where it was read.
    R(record_).current_byte = 0x11;
    // Entry i carries state 0x100 + i and belongs to the edge that starts at vertex i, so the
    // state in a result shows which edge was chosen.
    for (uint16_t i = 0; i < 4; ++i) AddEntry(record_, 0x40001000 + i, uint16_t(0x100 + i));
    AddOutline({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
    AddOutline({{10, 0}, {12, 0}, {10, 3}});
    AddOutline({{20, 0}, {21, 0}, {21, 1}, {20, 1}});
    AddOutline({{30, 0}, {30, 0}, {31, 1}});
    // The query writes its result through a guest address, so the result block is taken from the
    // guest heap. Successive queries overwrite it.
    out_ = NewZeroed(sizeof(AreaEdgeInfo));
  }

  struct XY {
    float x, y;
  };
  void AddOutline(std::vector<XY> vertices) {
    // The area's own address serves as the base of its outline. All vertices go into one shared
    // vector and only polygon_sizes divides them: with sizes 4, 3, 4 and 3, outline 2 begins at
    // element 4 + 3 = 7, the point (20, 0).
    const uint32_t outline = area_;
    for (const XY& v : vertices) {
      const math::Vec3 vertex{v.x, v.y, 5.0f};
      ASSERT_TRUE(areas::Vec3VectorPush(outline + uint32_t(offsetof(areas::AreaOutline, vertices)), &vertex));
    }
    ASSERT_TRUE(areas::U16VectorPush(outline + uint32_t(offsetof(areas::AreaOutline, polygon_sizes)),
                                     uint16_t(vertices.size())));
  }
  uint32_t AddOccupant(uint32_t occupant) {
    const uint32_t slot = areas::AreaVectorEmplace(area_ + uint32_t(offsetof(areas::TableRecord, link_tables)), 4);
    At<be<uint32_t>>(slot) = occupant;
    return occupant;
  }
  uint32_t AddLinkedObject(uint32_t type, uint8_t side_byte, bool with_side = true) {
    const uint32_t object = NewZeroed(sizeof(GameObject));
    Object(object).type = type;
    // Without this step the object has the type bits but no area-side record, which is a refusal
    // case of its own.
    if (with_side) {
      Extension(object).area_side = NewZeroed(sizeof(areas::AreaAgent));
      At<areas::AreaAgent>(Extension(object).area_side).parameter_byte = side_byte;
    }
    const uint32_t entry = areas::U32VectorPush64(area_ + uint32_t(offsetof(areas::TableRecord, change_entries)));
    At<areas::AreaChangeEntry>(entry).object = object;
    return object;
  }
  uint32_t Query(uint32_t k, uint32_t a, uint32_t b) { return CountedRecord40EdgeQuery(record_, k, a, b, out_); }
  AreaEdgeInfo& Out() { return At<AreaEdgeInfo>(out_); }
  std::array<float, 3> Normal() { return {Out().normal[0], Out().normal[1], Out().normal[2]}; }
  std::array<float, 3> Position() {
    std::array<float, 3> p;
    // The position fields hold the bits of a float in an integer word. A plain conversion would
    // turn 0x40800000 into a number above one billion, while the bit cast gives 4.0.
    for (int i = 0; i < 3; ++i) p[i] = std::bit_cast<float>(uint32_t(Out().position[i]));
    return p;
  }

  uint32_t record_ = 0, area_ = 0, out_ = 0;
};

TEST_F(EdgeQueryTest, OutlineZeroWithoutOccupantsStandsForTheRecordItself) {
  ASSERT_EQ(Query(0, 0, 1), 1u);
  EXPECT_EQ(Out().valid, 1);
  EXPECT_EQ(Out().record, record_);
  EXPECT_EQ(Out().neighbour, 0u);
  EXPECT_EQ(Out().vertex, 0);
  EXPECT_EQ(Out().neighbour_byte, 0x11);
  EXPECT_EQ(Out().from_occupant, 1);
  EXPECT_EQ(Out().entry_state, 0x100);
  EXPECT_EQ(Position(), (std::array<float, 3>{0, 0, 5}));
  // The normal is the edge direction turned a quarter to the left and scaled to length one. From
  // (0, 0) to (4, 0) the direction is (4, 0), turned it is (0, 4), scaled it is (0, 1), which
  // points into the square.
  EXPECT_EQ(Normal(), (std::array<float, 3>{0, 1, 0}));
  EXPECT_EQ(Out().normal_w, 0.0f);
}

// The direction follows the outline, not the order of the arguments: the same normal and entry,
// the position of the vertex asked for first.
TEST_F(EdgeQueryTest, EdgesFollowTheOutlineWhicheverWayTheyAreAsked) {
  // Asked as 1-0, the edge still runs from vertex 0 to vertex 1: normal (0, 1) and entry 0x100,
  // but the position is that of vertex 1. For 3-0 the ring closes, so the edge starts at 3 and
  // uses entry 0x103 instead of entry 0.
  struct Case {
    uint32_t a, b;
    std::array<float, 3> position, normal;
    uint16_t entry;
  } cases[] = {
      {0, 1, {0, 0, 5}, {0, 1, 0}, 0x100},
      {1, 0, {4, 0, 5}, {0, 1, 0}, 0x100},
      {1, 2, {4, 0, 5}, {-1, 0, 0}, 0x101},
      {3, 0, {0, 4, 5}, {1, 0, 0}, 0x103},  // the edge that closes the ring
      {0, 3, {0, 0, 5}, {1, 0, 0}, 0x103},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Query(0, c.a, c.b), 1u) << c.a << "-" << c.b;
    EXPECT_EQ(Out().vertex, c.a);
    EXPECT_EQ(Position(), c.position) << c.a << "-" << c.b;
    EXPECT_EQ(Normal(), c.normal) << c.a << "-" << c.b;
    EXPECT_EQ(Out().entry_state, c.entry) << c.a << "-" << c.b;
  }
}

TEST_F(EdgeQueryTest, OccupantOutlinesReportTheOccupantOrTheRecordForANullSlot) {
  const uint32_t occupant = AddOccupant(CountedRecord40Create());
  R(occupant).current_byte = 0x22;
  AddEntry(occupant, 0x40009000, 0x200);
  AddEntry(occupant, 0x40009001, 0x201);
  AddOccupant(0);
  ASSERT_EQ(Query(0, 1, 0), 1u);
  EXPECT_EQ(Out().neighbour_byte, 0x22);
  // The edge asked as 1-0 starts at vertex 0, so the state comes from the occupant's entry 0 and
  // not from the queried record's entry, which would be 0x100.
  EXPECT_EQ(Out().entry_state, 0x200);
  // Outline 1, a triangle: the edge from 2 back to 0, normal of a 3-long edge scaled to unit length.
  ASSERT_EQ(Query(1, 2, 0), 1u);
  EXPECT_EQ(Out().neighbour, 1u);
  EXPECT_EQ(Out().neighbour_byte, 0x11) << "the null slot's place is the record's";
  // The entry index counts within the outline. The edge starts at vertex 2 of the triangle, hence
  // 0x102, although that vertex is element 4 + 2 = 6 of the shared vector.
  EXPECT_EQ(Out().entry_state, 0x102);
  EXPECT_EQ(Position(), (std::array<float, 3>{10, 3, 5}));
  EXPECT_EQ(Normal(), (std::array<float, 3>{1, 0, 0}));
  // An occupant with fewer entries than its outline has vertices reports no state past them.
  ASSERT_EQ(Query(0, 2, 3), 1u);
  // The edge starts at vertex 2, but the occupant has only entries 0 and 1. The query still
  // succeeds and gives 0 instead of reading past the array.
  EXPECT_EQ(Out().entry_state, 0);
  EXPECT_EQ(Out().from_occupant, 1);
}

TEST_F(EdgeQueryTest, LinkOutlinesReportTheLinkedObjectsAreaSide) {
  // Occupants take the first outline numbers and links follow them. With two slots filled, even by
  // nulls, outline 2 is the first link entry.
  AddOccupant(0);
  AddOccupant(0);
  const uint32_t bits = ObjectTypeBits::kAreaQuery | ObjectTypeBits::kExtension;
  const uint32_t linked = AddLinkedObject(bits, 0x33);
  ASSERT_EQ(Query(2, 0, 1), 1u);
  // For a link the neighbour is the address of the linked object, whereas for an occupant it is
  // the outline number.
  EXPECT_EQ(Out().neighbour, linked);
  EXPECT_EQ(Out().neighbour_byte, 0x33);
  EXPECT_EQ(Out().from_occupant, 0);
  EXPECT_EQ(Out().entry_state, 0);
  EXPECT_EQ(Position(), (std::array<float, 3>{20, 0, 5}));
}

// Each refusal clears the valid and occupant bytes and leaves the rest as it was.
TEST_F(EdgeQueryTest, UnusableNeighboursOutlinesAndEdgesAreRefused) {
  // One occupant and four links make the numbers 0 to 4 usable, so 5 is the first past the end.
  // Outline 0 has vertices 0 to 3, so vertex 4 is refused in either position. Vertices 0 and 1 of
  // outline 3 are the same point, which leaves no direction to scale to length one.
  struct Case {
    const char* name;
    uint32_t k, a, b;
  } cases[] = {
      {"past the occupants and links", 5, 0, 1},
      {"a link without the area-side bits", 1, 0, 1},
      {"a link without an area-side record", 2, 0, 1},
      {"a vertex past its outline", 0, 4, 0},
      {"a neighbour vertex past its outline", 0, 3, 4},
      {"an edge without length", 3, 0, 1},
      {"an outline the area lacks", 4, 0, 1},
  };
  AddOccupant(0);
  AddLinkedObject(ObjectTypeBits::kAreaQuery, 0x33);
  AddLinkedObject(ObjectTypeBits::kAreaQuery | ObjectTypeBits::kExtension, 0, false);
  // Usable links for outlines 3 (degenerate) and 4 (none in the area).
  for (int i = 0; i < 2; ++i) AddLinkedObject(ObjectTypeBits::kAreaQuery | ObjectTypeBits::kExtension, 0x44);
  for (const Case& c : cases) {
    // The result is filled with 0xAB before each query. Zeros in the two cleared bytes then prove
    // a write, and 0xAB elsewhere proves that nothing was stored.
    std::vector<uint8_t> before(sizeof(AreaEdgeInfo), 0xAB);
    std::memcpy(memory().TranslateVirtual(out_), before.data(), before.size());
    EXPECT_EQ(Query(c.k, c.a, c.b), 0u) << c.name;
    EXPECT_EQ(Out().valid, 0) << c.name;
    EXPECT_EQ(Out().from_occupant, 0) << c.name;
    EXPECT_EQ(Out().record, 0xABABABABu) << c.name << ": nothing else written";
    EXPECT_EQ(Out().entry_state, 0xABAB) << c.name;
  }
}

TEST_F(EdgeQueryTest, ARecordWithoutAnAreaIsRefused) {
  // A new record has flags 0 and link 0, so there is no owned or borrowed area to look up,
  // whatever outline and vertices are asked for.
  const uint32_t loose = CountedRecord40Create();
  EXPECT_EQ(CountedRecord40EdgeQuery(loose, 0, 0, 1, out_), 0u);
  EXPECT_EQ(Out().valid, 0);
}

}  // namespace
}  // namespace tarn::objects
