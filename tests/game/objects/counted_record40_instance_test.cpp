// Instancing and area membership of the counted records: the clone from a template and what it
// does to the instance's objects, the clone under the collector, the reset of defaults and of the
// area's per-frame parts, the choice of the enclosing record and the containment test.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "game/areas/area_vectors.h"
#include "game/areas/link_tables.h"
#include "game/areas/table_record.h"
#include "game/core/core_roots.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/step_order_log.h"
#include "game/objects/counted_record40.h"
#include "game/objects/flag_byte.h"
#include "game/objects/game_object.h"
#include "game/objects/object_area.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::objects {
namespace {

using Bits = ObjectTypeBits;
using Flags = RecordFlagBits;
using State = ObjectStateBits;

// Builds records, entries, objects and areas by hand in guest memory, runs one record operation
// and reads the same memory back. An owner's area_link names its area, while a borrower's names an
// owning record through which the area is reached; many cases turn on that difference. The clone
// tests pair a template's objects with instance objects through parallel key and value arrays. The
// later fixture adds two nested squares, on which the choice of an enclosing record and the
// containment test run.
constexpr uint8_t kOwner = Flags::kLinked | Flags::kOwnArea;
// In a borrower, area_link must hold a record address; an area address there would be read as a
// record.
constexpr uint8_t kBorrower = Flags::kLinked | Flags::kSharedArea;

struct XY {
  float x, y;
};

class CountedRecordInstanceTest : public test::GameObjectTest {
 protected:
  void SetUp() override {
    GameObjectTest::SetUp();
    // Allocated once up front, so that taking a usage figure in the middle of a test does not
    // itself change the bytes in use.
    summary_ = NewZeroed(sizeof(core::HeapSummaryRecord));
    // The heap must be set up before this point. The installed log points into this fixture, so
    // the previous one is kept for TearDown to put back.
    previous_log_ = core::StepOrderLogInstall(&calls_);
  }
  void TearDown() override {
    // Done before the base teardown and before calls_ is destroyed; otherwise the log would keep
    // pointing at a dead vector.
    core::StepOrderLogInstall(previous_log_);
    GameObjectTest::TearDown();
  }

  CountedRecord40& R(uint32_t record) { return At<CountedRecord40>(record); }
  // Follows the 4-byte entry address in slot i. The slot must not be null, so a test that adds a
  // null slot skips its index here.
  CountedRecord40Entry& EntryOf(uint32_t record, uint32_t i) {
    return At<CountedRecord40Entry>(At<be<uint32_t>>(R(record).edges.data + 4 * i));
  }
  areas::TableRecord& Area(uint32_t area) { return At<areas::TableRecord>(area); }

  uint32_t NewRecord(uint8_t flags, uint16_t mask = 1, uint32_t area_link = 0) {
    const uint32_t record = CountedRecord40Create();
    EXPECT_NE(record, 0u);
    R(record).flags = flags;
    R(record).mask = mask;
    R(record).area_link = area_link;
    return record;
  }
  // Object 0 pushes a null slot, not an entry whose object is null; the reset test uses this to
  // put a gap between two real entries.
  void AddEntry(uint32_t record, uint32_t object, uint16_t word = 0, uint16_t default_state = 0,
                uint16_t current_state = 0) {
    uint32_t entry = 0;
    if (object != 0) {
      entry = NewZeroed(sizeof(CountedRecord40Entry));
      CountedRecord40Entry& e = At<CountedRecord40Entry>(entry);
      e.entry_word = word;
      e.default_state = default_state;
      e.current_state = current_state;
      e.object = object;
    }
    EXPECT_TRUE(core::ShortArrayPushWord(record + uint32_t(offsetof(CountedRecord40, edges)), entry));
  }

  // An area of one counter-clockwise polygon at height 0.
  uint32_t NewArea(const std::vector<XY>& polygon, uint16_t area_id = 0xFFFF) {
    const uint32_t area = areas::TableRecordCreate();
    EXPECT_NE(area, 0u);
    for (const XY& p : polygon) {
      const math::Vec3 v{p.x, p.y, 0.0f};
      EXPECT_TRUE(areas::Vec3VectorPush(area + uint32_t(offsetof(areas::AreaOutline, vertices)), &v));
    }
    // Vertices are stored as one flat run, and this count tells how many belong to the polygon, 4
    // for a square.
    EXPECT_TRUE(areas::U16VectorPush(area + uint32_t(offsetof(areas::AreaOutline, polygon_sizes)),
                                     uint16_t(polygon.size())));
    Area(area).area_id = area_id;
    return area;
  }
  // Corners run lower left, lower right, upper right, upper left, which gives the
  // counter-clockwise order NewArea asks for.
  static std::vector<XY> Square(float lo, float hi) { return {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}}; }

  // A placed object at (x, y, 0): a position, or with full a matrix whose translation row it is.
  uint32_t ObjectAt(float x, float y, bool full = false) {
    const uint32_t object = NewObject(Bits::kPlaced | (full ? Bits::kFullTransform : 0u));
    // A full transform holds its position in the translation row, so the offset is added; the
    // short form starts with the position itself.
    const uint32_t at = full ? uint32_t(kMatrixTranslationOffset) : 0u;
    At<math::Vec3>(Object(object).transform + at) = {x, y, 0.0f};
    return object;
  }
  // An object that already has its extension, as the instance creation hands them over.
  uint32_t ObjectWithExtension(uint16_t state) {
    const uint32_t object = NewObject(Bits::kPlaced);
    Object(object).state = state;
    Object(object).type = Object(object).type | Bits::kExtension;
    // The result is dropped on purpose: the call is there so that the extension exists before the
    // object is handed to a clone.
    Extension(object);
    return object;
  }
  uint32_t Words(std::vector<uint32_t> words) {
    // An empty list still gets one word, so no block of size zero is requested.
    const uint32_t array = NewZeroed(4 * uint32_t(std::max<size_t>(words.size(), 1)));
    for (size_t i = 0; i < words.size(); ++i) At<be<uint32_t>>(array + 4 * uint32_t(i)) = words[i];
    return array;
  }
  uint32_t Candidates(std::vector<uint32_t> records) {
    // Takes the words as given, so null and tagged values can stand among the candidates.
    const uint32_t vector = NewZeroed(sizeof(core::GrowVector));
    core::GrowVector& v = At<core::GrowVector>(vector);
    v.data = Words(records);
    v.capacity = uint32_t(records.size());
    v.count = uint32_t(records.size());
    return vector;
  }
  // Keeps order and duplicates, so a record that joined the same area twice is listed twice.
  std::vector<uint32_t> Occupants(uint32_t area) {
    std::vector<uint32_t> out;
    const areas::AreaVector& v = Area(area).link_tables;
    for (uint32_t i = 0; i < v.count; ++i) out.push_back(At<be<uint32_t>>(v.data + 4 * i));
    return out;
  }
  uint32_t UsedBytes() {
    core::HeapSummary(summary_);
    return At<core::HeapSummaryRecord>(summary_).used_bytes;
  }

  uint32_t summary_ = 0;
  std::vector<core::StepOrderEntry> calls_;
  std::vector<core::StepOrderEntry>* previous_log_ = nullptr;
};

TEST_F(CountedRecordInstanceTest, CloneGivesEachTemplateEntryTheInstanceObjectAtTheKeysPosition) {
  const uint32_t enclosing = NewRecord(kOwner, 1, NewArea(Square(0, 10)));
  // The extra 0x40 must not reach the instance, and the mask has bits in both bytes so that a copy
  // of only one byte would show.
  const uint32_t t = NewRecord(kBorrower | 0x40, 0x0102, enclosing);
  CountedRecord40& tr = R(t);
  tr.current_byte = 3;
  tr.default_byte = 4;
  tr.word6 = 0x1234;
  tr.current_word = 5;
  tr.default_word = 6;
  const uint32_t k0 = NewObject(0), k1 = NewObject(0), k2 = NewObject(0);
  AddEntry(t, k0, 0x11, 0x21, 0x31);
  AddEntry(t, k1, 0x12, 0x22, 0x32);
  // One bit that must survive the clone and one that must be cleared, so wiping the whole state
  // word would fail.
  const uint16_t kept_state = State::kCreated | State::kUnbounded;
  const uint32_t v0 = ObjectWithExtension(kept_state), v1 = ObjectWithExtension(kept_state);
  const uint32_t v2 = ObjectWithExtension(kept_state);
  const uint32_t v2_type = Object(v2).type;
  // Starts with a bit of its own and a made-up nonzero link, so that a link set to 0 can be told
  // from one never written.
  const uint32_t dest = NewRecord(0x20, 1, 0x40005000);

  // The keys stand in another order than the template's entries. Entry 0 names k0, found at index
  // 1, and so takes v0; pairing by entry index would give it v1.
  CountedRecord40CloneFrom(dest, t, Words({k1, k0, k2}), Words({v1, v0, v2}), 3);

  const CountedRecord40& d = R(dest);
  EXPECT_EQ(d.flags, kBorrower | 0x20) << "the template's flags with the instance's own bits";
  EXPECT_EQ(d.current_byte, 3);
  EXPECT_EQ(d.default_byte, 4);
  EXPECT_EQ(d.word6, 0x1234);
  EXPECT_EQ(d.current_word, 5u);
  EXPECT_EQ(d.default_word, 6u);
  EXPECT_EQ(d.mask, 0x0102);
  EXPECT_EQ(d.area_link, 0u) << "a borrower waits for its enclosing record";
  ASSERT_EQ(d.edges.count, 2);
  struct Expected {
    uint32_t object;
    uint16_t word, default_state, current_state;
  } expected[] = {{v0, 0x11, 0x21, 0x31}, {v1, 0x12, 0x22, 0x32}};
  for (uint32_t i = 0; i < 2; ++i) {
    const CountedRecord40Entry& e = EntryOf(dest, i);
    EXPECT_EQ(e.object, expected[i].object) << i;
    EXPECT_EQ(e.entry_word, expected[i].word) << i;
    EXPECT_EQ(e.default_state, expected[i].default_state) << i;
    EXPECT_EQ(e.current_state, expected[i].current_state) << i;
    const GameObject& o = Object(e.object);
    EXPECT_EQ(o.state, State::kCreated) << i << ": only the unbounded bit is cleared";
    EXPECT_TRUE(o.type & Bits::kAreaQuery) << i;
    // The link runs both ways: the entry names the object, and the object's extension names the
    // record.
    EXPECT_EQ(Extension(e.object).counted_record, dest) << i;
  }
  EXPECT_EQ(Object(v2).type, v2_type) << "a value no template entry names is left alone";
  EXPECT_EQ(Object(v2).state, kept_state);
  EXPECT_EQ(Extension(v2).counted_record, 0u);
}

TEST_F(CountedRecordInstanceTest, CloneKeepsOnlyTheInstanceBitsOfItsOwnFlags) {
  struct Case {
    // Bits 0x20 and 0x40 stay as the instance had them, and the rest comes from the template. In
    // the first case the template's 0x40 is dropped and the instance's 0x20 stays, giving 0x20
    // with the borrower bits.
    uint8_t dest, templ, result;
  } cases[] = {
      {0x20, 0x40 | kBorrower, 0x20 | kBorrower},
      {0x60, Flags::kUnlinked, 0x60 | Flags::kUnlinked},
      {0x00, 0x60 | Flags::kLinked, Flags::kLinked},
  };
  for (const Case& c : cases) {
    const uint32_t dest = NewRecord(c.dest);
    // These templates have no entries, so nothing is looked up and null arrays with a count of 0
    // are enough.
    CountedRecord40CloneFrom(dest, NewRecord(c.templ), 0, 0, 0);
    EXPECT_EQ(R(dest).flags, c.result) << std::hex << int(c.dest) << " from " << int(c.templ);
  }
}

TEST_F(CountedRecordInstanceTest, CloneOfAnAreaOwnerMakesItsOwnAreaWithTheTemplateAreasId) {
  const uint32_t area = NewArea(Square(0, 4), 0x1234);
  const uint32_t t = NewRecord(kOwner, 1, area);
  const uint32_t k = NewObject(0), v = ObjectWithExtension(0);
  AddEntry(t, k);
  const uint32_t dest = NewRecord(0);
  CountedRecord40CloneFrom(dest, t, Words({k}), Words({v}), 1);
  const uint32_t made = R(dest).area_link;
  ASSERT_NE(made, 0u);
  EXPECT_NE(made, area);
  EXPECT_EQ(Area(made).area_id, 0x1234);
  EXPECT_EQ(Area(made).derived, made) << "a fresh area is its own outline";
  // The template's area has four vertices and the new one has none: the id is carried over, the
  // shape is not.
  EXPECT_EQ(Area(made).outline.vertices.count, 0u);
  EXPECT_EQ(R(dest).edges.count, 1);
  RefCounted16ReleaseH(dest);
}

// Without its objects among the keys the clone ends with what it made, before any area.
TEST_F(CountedRecordInstanceTest, CloneStopsAtTheFirstTemplateObjectMissingFromTheKeys) {
  const uint32_t t = NewRecord(kOwner, 1, NewArea(Square(0, 4), 7));
  const uint32_t k0 = NewObject(0), k1 = NewObject(0), k2 = NewObject(0);
  AddEntry(t, k0);
  AddEntry(t, k1);
  AddEntry(t, k2);
  const uint32_t v0 = ObjectWithExtension(State::kUnbounded), v2 = ObjectWithExtension(State::kUnbounded);
  struct Case {
    const char* name;
    // In the second case k0 is found and makes one entry, then k1 is not found and the clone ends,
    // although k2 is among the keys.
    std::vector<uint32_t> keys, values;
    uint16_t entries;
  } cases[] = {
      {"no keys", {}, {}, 0},
      {"the second missing", {k0, k2}, {v0, v2}, 1},
  };
  for (const Case& c : cases) {
    const uint32_t dest = NewRecord(0, 1, 0x40005000);
    CountedRecord40CloneFrom(dest, t, Words(c.keys), Words(c.values), uint32_t(c.keys.size()));
    EXPECT_EQ(R(dest).edges.count, c.entries) << c.name;
    EXPECT_EQ(R(dest).area_link, 0x40005000u) << c.name << ": no area made, the link not cleared";
    // The flags are written before the entries are walked, so even a clone that makes no entry
    // already shows the template's.
    EXPECT_EQ(R(dest).flags, kOwner) << c.name;
  }
  EXPECT_EQ(Object(v2).state, State::kUnbounded) << "the entry past the gap was never made";
  EXPECT_FALSE(Object(v2).type & Bits::kAreaQuery);
}

// Objects handed over without an extension get one from their type word, and only then learn
// the record.
TEST_F(CountedRecordInstanceTest, CloneWritesTheRecordIntoTheExtensionTheTypeWordMade) {
  const uint32_t t = NewRecord(kBorrower);
  // Has no extension bit in its type word, unlike the objects of the other clone tests.
  const uint32_t k = NewObject(0), v = NewObject(Bits::kPlaced);
  AddEntry(t, k);
  const uint32_t dest = NewRecord(0);
  CountedRecord40CloneFrom(dest, t, Words({k}), Words({v}), 1);
  ASSERT_EQ(R(dest).edges.count, 1);
  ASSERT_TRUE(Object(v).type & Bits::kExtension);
  ASSERT_NE(Object(v).ext, 0u);
  // Reads through the object's own ext word, not the Extension helper, which other tests call to
  // supply an extension and which could hide a missing one.
  EXPECT_EQ(At<ObjectExtension>(Object(v).ext).counted_record, dest);
}

// The clone's blocks are the collector's as the template's are: its entries, their objects and
// its own area move with it.
TEST_F(CountedRecordInstanceTest, ACloneMovesUnderTheCollectorWithItsEntriesAndArea) {
  // Freed just before the collection, this block leaves a gap ahead of the records. Without it
  // nothing would have to move, and the check that the record's address changed could fail.
  const uint32_t hole = core::NewLocked(4096);
  const uint32_t t = NewRecord(kOwner, 1, NewArea(Square(0, 4), 9));
  const uint32_t k0 = NewObject(0), k1 = NewObject(0);
  AddEntry(t, k0, 1, 2, 3);
  AddEntry(t, k1, 4, 5, 6);
  const uint32_t v0 = ObjectWithExtension(0), v1 = ObjectWithExtension(0);
  const uint32_t dest = NewRecord(0);
  CountedRecord40CloneFrom(dest, t, Words({k0, k1}), Words({v0, v1}), 2);
  // Saved before the collection so that the area's new address can be compared with it.
  const uint32_t area = R(dest).area_link;
  core::HeapFreeLocked(hole);
  const size_t root = AddRoot(dest, test::FieldKind::kWord);
  const size_t r0 = AddRoot(v0, test::FieldKind::kWord), r1 = AddRoot(v1, test::FieldKind::kWord);
  // The entries and the area have no root of their own; they are reached only by marking from the
  // record, which the second call does.
  SetRoots([&] {
    MarkRootArray();
    GcMarkObjectKind23609(Root(root));
  });
  core::GcCollect();
  // From here on dest, v0 and v1 hold old addresses, so the record and its objects are read
  // through their root slots.
  const uint32_t moved = Root(root);
  ASSERT_NE(moved, dest);
  ASSERT_EQ(R(moved).edges.count, 2);
  EXPECT_EQ(EntryOf(moved, 0).object, Root(r0));
  EXPECT_EQ(EntryOf(moved, 1).object, Root(r1));
  EXPECT_EQ(EntryOf(moved, 1).current_state, 6);
  EXPECT_NE(uint32_t(R(moved).area_link), area);
  EXPECT_EQ(Area(R(moved).area_link).area_id, 9);
  RefCounted16ReleaseH(moved);
}

TEST_F(CountedRecordInstanceTest, ResetRestoresTheDefaultsAndDropsTheAreasPerFrameParts) {
  const uint32_t area = NewArea(Square(0, 4));
  const uint32_t record = NewRecord(kOwner, 1, area);
  CountedRecord40& r = R(record);
  r.current_byte = 9;
  r.default_byte = 2;
  r.current_word = 0x77;
  r.default_word = 0x10;
  AddEntry(record, NewObject(0), 0, 3, 8);
  // A null slot between two entries: the reset must step over it and still reach the third.
  AddEntry(record, 0);
  AddEntry(record, NewObject(0), 0, 0, 5);
  // Taken after the entries but before the change entries and the separate outline are allocated,
  // so an equal figure at the end means both were given back.
  const uint32_t before = UsedBytes();
  areas::TableRecord& a = Area(area);
  a.change_entries = {NewZeroed(16), 2, 2};
  const uint32_t outline = areas::OutlineCreate();
  areas::TableRecordInit(outline, 4, 1);
  // The area normally names itself here. Pointing it at another outline gives the reset something
  // to free and a link to turn back.
  a.derived = outline;
  a.queued = 1;

  CountedRecord40ResetState(record);

  EXPECT_EQ(r.current_byte, 2);
  EXPECT_EQ(r.current_word, 0x10u);
  // The first entry goes from 8 to its default 3 and the third from 5 to 0, so a default of 0 is
  // restored like any other value.
  EXPECT_EQ(EntryOf(record, 0).current_state, 3);
  EXPECT_EQ(EntryOf(record, 2).current_state, 0);
  EXPECT_EQ(a.change_entries.data, 0u);
  EXPECT_EQ(a.change_entries.capacity, 0u);
  EXPECT_EQ(a.change_entries.count, 0u);
  EXPECT_EQ(a.derived, area);
  EXPECT_EQ(a.queued, 0);
  EXPECT_EQ(UsedBytes(), before) << "the link entries and the separate outline are freed";
}

TEST_F(CountedRecordInstanceTest, ResetReachesTheAreaOnlyThroughAnOwnedOrBorrowedLink) {
  struct Case {
    const char* name;
    uint8_t flags;
    bool through_owner;  // the link names an owning record, not the area
    bool reset;
  } cases[] = {
      {"owner", kOwner, false, true},
      {"borrower", kBorrower, true, true},
      {"no link kind", Flags::kUnlinked, false, false},
  };
  for (const Case& c : cases) {
    const uint32_t area = NewArea(Square(0, 4));
    // Serves as the marker: it drops to 0 only if the reset reached this area.
    Area(area).queued = 1;
    // For the borrower the path has two steps, from the record to the owner and from the owner to
    // the area.
    const uint32_t link = c.through_owner ? NewRecord(kOwner, 1, area) : area;
    CountedRecord40ResetState(NewRecord(c.flags, 1, link));
    EXPECT_EQ(Area(area).queued, c.reset ? 0 : 1) << c.name;
    EXPECT_EQ(Area(area).derived, area) << c.name << ": an area that is its own outline stays so";
  }
  const uint32_t lone = NewRecord(kBorrower, 1, NewRecord(kOwner));  // its enclosing record has no area
  CountedRecord40ResetState(lone);
  // Here the link itself is 0, one step earlier than the missing area above. Neither call has an
  // expectation after it; they pass by returning.
  CountedRecord40ResetState(NewRecord(kBorrower));
}

// Outer square 0..10 holding the inner square 2..5. The record's first object stands at (3, 3),
// the inner record's at (3.5, 3.5), the outer record's at (8, 8).
class EnclosingTest : public CountedRecordInstanceTest {
 protected:
  void SetUp() override {
    CountedRecordInstanceTest::SetUp();
    outer_area_ = NewArea(Square(0, 10));
    inner_area_ = NewArea(Square(2, 5));
    outer_ = NewRecord(kOwner, 1, outer_area_);
    // This point lies outside the inner square, while the inner record's (3.5, 3.5) lies inside
    // the outer one. That difference makes the nesting one-way.
    AddEntry(outer_, ObjectAt(8, 8));
    inner_ = NewRecord(kOwner, 1, inner_area_);
    AddEntry(inner_, ObjectAt(3.5f, 3.5f));
    // Shares bit 0x0001 with the default mask and bit 0x0100 with a candidate used later, so
    // overlap in the low and the high byte can be tested apart.
    record_ = NewRecord(kBorrower, 0x0101);
    AddEntry(record_, ObjectAt(3, 3, /*full=*/true));
  }
  uint32_t outer_area_ = 0, inner_area_ = 0, outer_ = 0, inner_ = 0, record_ = 0;
};

TEST_F(EnclosingTest, NestedCandidatesGiveTheInnerOneInEitherOrder) {
  CountedRecord40AssignEnclosing(record_, Candidates({outer_, inner_}));
  EXPECT_EQ(R(record_).area_link, inner_);
  CountedRecord40AssignEnclosing(record_, Candidates({inner_, outer_}));
  EXPECT_EQ(R(record_).area_link, inner_);
  // Joining adds the record without looking for an earlier membership, so two runs leave it in the
  // list twice.
  EXPECT_EQ(Occupants(inner_area_), (std::vector<uint32_t>{record_, record_})) << "each run joins once";
  EXPECT_TRUE(Occupants(outer_area_).empty());
  // The borrower's link gives inner_, and that record's own link gives the area.
  EXPECT_EQ(objects::GetOwnerLink(record_), inner_area_);
}

TEST_F(EnclosingTest, CandidatesThatCannotEncloseAreNeverChosen) {
  // Masks 0x0100 and 0x0101 meet only in the high byte, which does not count; the area itself
  // would contain the record's object.
  const uint32_t other_mask = NewRecord(kOwner, 0x0100, NewArea(Square(0, 10)));
  // Its link leads to the outer area, which contains (3, 3), and its mask fits, so being a
  // borrower is the only thing against it.
  const uint32_t borrower = NewRecord(kBorrower, 1, outer_);
  AddEntry(borrower, ObjectAt(3, 3));
  const uint32_t elsewhere = NewRecord(kOwner, 1, NewArea(Square(20, 30)));
  struct Case {
    const char* name;
    // The tagged case is inner_ with its lowest bit set. Untagged, that record would be chosen, so
    // the bit alone rules it out.
    uint32_t candidate;
  } cases[] = {
      {"tagged", inner_ | 1},
      {"no common mask bit in the low byte", other_mask},
      {"a borrower", borrower},
      {"an area elsewhere", elsewhere},
      {"null", 0},
  };
  for (const Case& c : cases) {
    // Set again in each round, because the round before left the link at 0 and a clear would not
    // show.
    R(record_).area_link = outer_;
    CountedRecord40AssignEnclosing(record_, Candidates({c.candidate}));
    EXPECT_EQ(R(record_).area_link, 0u) << c.name << ": the old link is cleared";
  }
  EXPECT_TRUE(Occupants(inner_area_).empty());
  EXPECT_TRUE(Occupants(outer_area_).empty());
  CountedRecord40AssignEnclosing(record_, Candidates({inner_ | 1, outer_}));
  EXPECT_EQ(R(record_).area_link, outer_) << "the untagged one";
}

TEST_F(EnclosingTest, ARecordThatOwnsItsAreaKeepsIt) {
  // The outer record would qualify by mask and position. An owner's link names its own area, so
  // writing a record there would lose that area.
  CountedRecord40AssignEnclosing(inner_, Candidates({outer_}));
  EXPECT_EQ(R(inner_).area_link, inner_area_);
  EXPECT_TRUE(Occupants(outer_area_).empty());
}

TEST_F(EnclosingTest, ContainmentReadsThePositionOfEitherTransformForm) {
  const uint32_t unplaced = NewObject(0);
  // This is the object at (3, 3) whose transform is a full matrix, so the table covers both forms.
  const uint32_t full = CountedRecord40FirstObject(record_);
  struct Case {
    const char* name;
    uint32_t record, object, inside;
  } cases[] = {
      {"a position", inner_, ObjectAt(3, 4), 1},
      {"a matrix's translation row", inner_, full, 1},
      {"outside", inner_, ObjectAt(8, 8), 0},
      {"no object", inner_, 0, 0},
      {"no transform", inner_, unplaced, 0},
      {"a record without an area", NewRecord(0), ObjectAt(3, 4), 0},
      {"a borrower reads its enclosing area", NewRecord(kBorrower, 1, inner_), ObjectAt(3, 4), 1},
  };
  // The inner square spans 2 to 5, so (3, 4) is inside and (8, 8) is not. A missing object,
  // transform or area gives 0, the same answer as being outside.
  for (const Case& c : cases) EXPECT_EQ(CountedRecord40ContainsObject(c.record, c.object), c.inside) << c.name;
}

}  // namespace
}  // namespace tarn::objects
