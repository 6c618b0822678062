// Explicit registration in the world's lists: the per-kind selection, removal by tagging, the
// rebuild from the active list, refused growth and group bytes, and the unlisting of an object
// that carries a light.
#include "game/app/world_lists.h"

#include <gtest/gtest.h>

#include <map>

#include "game/render/loaded_record.h"
#include "game/render/object_light_links.h"
#include "game/render/render_object.h"
#include "tests/game/app/world_list_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::app {
namespace {

using test::Words;
using test::Bits;
using Flags = objects::ObjectFlagBits;

// Compares the per-kind lists as a whole through Filled(), so a test names the lists it expects
// and any other list with content fails the comparison.
class WorldListsTest : public test::WorldListTest {
 protected:
  // The per-kind lists that hold something, by index.
  std::map<uint32_t, Words> Filled() {
    // Empty lists get no key, which lets an empty map stand for "no kind list took anything". A
    // list that holds only tagged entries still counts as filled.
    std::map<uint32_t, Words> filled;
    for (uint32_t k = 0; k < kWorldKindListCount; ++k) {
      if (Words w = KindEntries(k); !w.empty()) filled[k] = w;
    }
    return filled;
  }
};

// Each type bit picks its own list, and an object with several bits joins several. The type word
// also goes into the registration entry next to the object.
TEST_F(WorldListsTest, AddingSelectsTheKindListsByTypeWord) {
  struct Case {
    const char* name;
    uint32_t type;
    uint8_t group;
    // A component set goes to list 8 plus its group byte: group 0 to 8, group 2 to 10, group 7 to
    // 15. Group 8 would need list 16, so it is refused with a warning, though the object is still
    // registered.
    std::vector<uint32_t> lists;
    // Number of captured log lines that contain "group lists".
    size_t warnings;
  } cases[] = {
      {"character", Bits::kAnimation, 0, {6}, 0},
      {"physics", Bits::kPhysicsRep, 0, {0}, 0},
      {"light", Bits::kLoadedRecord, 0, {3}, 0},
      {"sound", Bits::kSoundRecord, 0, {7}, 0},
      {"group 2", Bits::kComponentSet, 2, {10}, 0},
      {"group 7", Bits::kComponentSet, 7, {15}, 0},
      {"group 8 has no list", Bits::kComponentSet, 8, {}, 1},
      {"group 10 would reach the view lists", Bits::kComponentSet, 10, {}, 1},
      {"every kind", Bits::kAnimation | Bits::kPhysicsRep | Bits::kLoadedRecord | Bits::kSoundRecord |
                         Bits::kComponentSet, 0, {0, 3, 6, 7, 8}, 0},
      {"kinds the refill alone fills", Bits::kRenderObject | Bits::kContactsEnabled | Bits::kAreaQuery |
                                           Bits::kPartsObject | Bits::kEffectTree, 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one world, so the lists are emptied first; otherwise entries of the case
    // before would show up in Filled().
    for (uint32_t k = 0; k < kWorldKindListCount; ++k) WorldListReset(Kind(k));
    WorldListReset(Registration());
    const uint32_t object = NewObject(c.type, c.group);
    // A bit set beforehand shows that listing adds kListed to the flags and keeps what was there.
    Obj(object).flags8 = Flags::kBoundsEligible;
    // Made anew in each round, so the count below covers this case alone.
    orvix::test::LogCapture log;
    WorldAddObjectToLists(world_, object);
    EXPECT_EQ(Entries(Registration(), kPairEntry), Words{object});
    // The first pair lies at the start of the list's storage, and the reset above makes this
    // object's pair the first.
    EXPECT_EQ(At<WorldListPair>(Record(Registration()).data).type_word, c.type);
    std::map<uint32_t, Words> expected;
    for (uint32_t k : c.lists) expected[k] = Words{object};
    EXPECT_EQ(Filled(), expected);
    EXPECT_EQ(Obj(object).flags8, Flags::kBoundsEligible | Flags::kListed);
    EXPECT_EQ(log.Count("group lists"), c.warnings);
  }
}

// The missing class record costs the object its group list only: the animation bit still puts it
// in list 6.
TEST_F(WorldListsTest, AGroupKindWithoutAClassRecordJoinsNoGroupList) {
  const uint32_t object = NewObject(Bits::kAnimation);
  // The component bit is added after creation because NewObject would otherwise have made the
  // class record this test needs to be absent.
  Obj(object).type = Bits::kAnimation | Bits::kComponentSet;
  orvix::test::LogCapture log;
  WorldAddObjectToLists(world_, object);
  EXPECT_EQ(Filled(), (std::map<uint32_t, Words>{{6, {object}}}));
  EXPECT_EQ(log.Count("no class record"), 1u);
}

// Follows the registration list through three removals: a listed object, the same object once its
// mark is gone, and the object marked by hand again. Tagging keeps positions and the count, so an
// index held by a sweep stays valid.
TEST_F(WorldListsTest, RemovalTagsTheFirstRegistrationOnlyAndLeavesTheKindLists) {
  const uint32_t a = NewObject(Bits::kAnimation);
  const uint32_t b = NewObject(Bits::kAnimation);
  WorldAddObjectToLists(world_, a);
  WorldAddObjectToLists(world_, b);
  WorldAddObjectToLists(world_, a);  // a second registration is not refused
  EXPECT_EQ(KindEntries(6), (Words{a, b, a}));
  // Stands for a sweep that has written one entry so far. An entry tagged below that index has to
  // be counted separately, in tagged_below_write.
  Record(Registration()).sweep_write = 1;

  WorldRemoveObjectFromLists(world_, a);
  // Object a sits at index 0 and 2; only the first match is tagged, and the entry stays in place.
  EXPECT_EQ(Entries(Registration(), kPairEntry), (Words{a | kWorldListTag, b, a}));
  EXPECT_EQ(Record(Registration()).tagged_count, 1u);
  EXPECT_EQ(Record(Registration()).tagged_below_write, 1u) << "index 0 lies below the sweep's write index";
  EXPECT_EQ(Record(Registration()).count, 3u);
  EXPECT_EQ(Obj(a).flags8 & Flags::kListed, 0);
  EXPECT_EQ(KindEntries(6), (Words{a, b, a})) << "the refill drops the kind entries";

  // The first removal cleared kListed, and that mark is what lets a removal go ahead. Without it
  // the second registration at index 2 stays untagged.
  const std::vector<uint8_t> before = Snapshot();
  WorldRemoveObjectFromLists(world_, a);
  EXPECT_EQ(Snapshot(), before) << "an unlisted object is left alone";

  // Setting the mark by hand gets past that check, so the search reaches the entry at index 2.
  Obj(a).flags8 = Flags::kListed;
  Record(Registration()).sweep_write = 2;
  WorldRemoveObjectFromLists(world_, a);
  EXPECT_EQ(Entries(Registration(), kPairEntry), (Words{a | kWorldListTag, b, a | kWorldListTag}))
      << "the tagged entry never matches again";
  EXPECT_EQ(Record(Registration()).tagged_count, 2u);
  // The comparison is strict: 2 is not below 2, so the counter keeps the 1 from the first removal
  // while tagged_count rises to 2.
  EXPECT_EQ(Record(Registration()).tagged_below_write, 1u) << "index 2 is the write index, not below it";

  // No entry matches this object, so the counters must stand still. kMarked is there to show that
  // only kListed is cleared.
  const uint32_t stray = NewObject(Bits::kAnimation);
  Obj(stray).flags8 = Flags::kListed | Flags::kMarked;
  WorldRemoveObjectFromLists(world_, stray);
  EXPECT_EQ(Obj(stray).flags8, Flags::kMarked) << "listed but never registered: only the mark goes";
  EXPECT_EQ(Record(Registration()).tagged_count, 2u);
}

// Registration comes first and decides the rest: if the pair cannot be stored, neither the kind
// lists nor the listed mark may change.
TEST_F(WorldListsTest, ARegistrationTheListCannotTakeLeavesTheObjectUnlisted) {
  // With a factor of 1.0 the new capacity would equal the old one. The first
  // kGrowVectorFirstCapacity entries fit, and the next one is refused.
  Record(Registration()).growth = 1.0f;
  for (uint32_t i = 0; i < kGrowVectorFirstCapacity; ++i) PushPair(Registration(), 0x1000 + 4 * i, 0);
  const uint32_t object = NewObject(Bits::kAnimation | Bits::kPhysicsRep);
  orvix::test::LogCapture log;
  WorldAddObjectToLists(world_, object);
  EXPECT_EQ(Record(Registration()).count, kGrowVectorFirstCapacity);
  // The object has two kinds, so a refusal that came after the kind selection would leave entries
  // in lists 0 and 6.
  EXPECT_TRUE(Filled().empty());
  EXPECT_EQ(Obj(object).flags8 & Flags::kListed, 0);
  EXPECT_EQ(log.Count("does not enlarge"), 1u);
}

// The kind lists are filled from registrations first, then must end up holding what the active
// list says. The outcome depends on the stored type words, on tags and on empty entries, which
// each have an entry here.
TEST_F(WorldListsTest, RebuildLeavesRegistrationAndRefillsFromTheActiveListsStoredTypeWords) {
  const uint32_t registered = NewObject(Bits::kAnimation);
  const uint32_t removed = NewObject(Bits::kPhysicsRep);
  // Puts the world in explicit registration by hand; the rebuild acts only while this mode is set.
  W().registration_mode = 1;
  W().source_pair_list = Registration();
  WorldAddObjectToLists(world_, registered);
  WorldAddObjectToLists(world_, removed);
  WorldRemoveObjectFromLists(world_, removed);
  // The removal cleared this mark. It is set again so that the check after the rebuild can tell
  // whether the tagged entry was followed to its object.
  Obj(removed).flags8 = Flags::kListed;  // a tagged entry's object is not touched
  PushPair(Registration(), 0, Bits::kAnimation);  // an entry of no object is skipped

  const uint32_t character = NewObject(Bits::kAnimation);
  const uint32_t relabelled = NewObject(Bits::kAnimation);  // stored as 0x80 when it entered
  const uint32_t grouped = NewObject(Bits::kComponentSet, 3);
  const uint32_t dead = NewObject(Bits::kPhysicsRep);
  PushPair(Active(), character, Bits::kAnimation);
  // The object's own word says animation, the stored word physics. It must land in list 0, which
  // shows that the stored word selects the list.
  PushPair(Active(), relabelled, Bits::kPhysicsRep);
  PushTagged(Active(), dead, Bits::kPhysicsRep);
  PushPair(Active(), 0, Bits::kPhysicsRep);
  // The stored word adds a light bit the object lacks, giving list 3. The group number still comes
  // from the object's class record: 8 + 3 gives list 11.
  PushPair(Active(), grouped, Bits::kComponentSet | Bits::kLoadedRecord);
  // Also registered, so it is in list 6 before the rebuild. Finding it there just once afterwards
  // shows that the lists are emptied before the refill.
  PushPair(Active(), registered, Bits::kAnimation);
  const Words registration = Entries(Registration(), kPairEntry);

  WorldRestoreMainObjectSet(world_);
  EXPECT_EQ(W().registration_mode, 0);
  EXPECT_EQ(W().source_pair_list, Active());
  EXPECT_EQ(Obj(registered).flags8 & Flags::kListed, 0);
  EXPECT_EQ(Obj(removed).flags8, Flags::kListed);
  EXPECT_EQ(Obj(character).flags8, 0) << "the refill sets no listed mark";
  // The order within a list follows the active list, hence character before registered. The
  // removed, tagged and null entries leave no trace.
  EXPECT_EQ(Filled(), (std::map<uint32_t, Words>{
                          {0, {relabelled}}, {3, {grouped}}, {6, {character, registered}}, {11, {grouped}}}));
  EXPECT_EQ(Entries(Registration(), kPairEntry), registration) << "the stale entries stay";

  // The first call reset registration_mode to 0, so the second must return without touching the
  // record.
  const std::vector<uint8_t> before = Snapshot();
  WorldRestoreMainObjectSet(world_);
  EXPECT_EQ(Snapshot(), before) << "outside explicit registration nothing changes";
}

// Gives a light a place in the renderer's slot table and links it into render objects, so that
// unlisting can be checked at three ends: the kind list, the carriers' links and the slot.
// NewAttachable must run before NewCarrier, which links whatever light_ holds at that moment.
class UnlistAttachableTest : public WorldListsTest {
 protected:
  static constexpr uint16_t kSlot = 2;

  void SetUp() override {
    WorldListsTest::SetUp();
    // Four words of storage with count 4 make indices 0 to 3 valid, and kSlot 2 lies at byte
    // offset 8.
    core::ShortArray& table = *render::g_record_slot_table;
    table.data = NewZeroed(4 * sizeof(uint32_t));
    table.capacity = 4;
    table.count = 4;
  }
  // The slot tables are globals that outlive the test while their storage is in the game heap, so
  // they are reset before the base class tears the heap down.
  void TearDown() override {
    *render::g_record_slot_table = {};
    *render::g_record_slot_free_list = {};
    WorldListsTest::TearDown();
  }

  // An attachable object whose light has the type and flags and holds kSlot.
  uint32_t NewAttachable(uint8_t light_type, uint16_t light_flags) {
    // Each call replaces light_, so carriers made earlier keep their link to the former light.
    const uint32_t object = NewObject(Bits::kLoadedRecord);
    light_ = NewZeroed(64);
    render::LoadedRecord& head = At<render::LoadedRecord>(light_);
    head.type = light_type;
    head.flags = light_flags;
    head.slot = kSlot;
    // The slot number in the light and the table entry must agree, since releasing the slot clears
    // both.
    At<orvix::be<uint32_t>>(render::g_record_slot_table->data + kSlot * 4) = light_;
    Holder(object).loaded_record = light_;
    return object;
  }
  // A carrier of the type word whose render object holds the light.
  uint32_t NewCarrier(uint32_t type) {
    const uint32_t carrier = NewObject(type);
    const uint32_t node = NewZeroed(sizeof(render::RenderObject));
    render::RenderObject& r = At<render::RenderObject>(node);
    // Room for eight links, of which one is in use; light_count tells how many are valid.
    r.lights = NewZeroed(8 * sizeof(render::LightLink));
    At<render::LightLink>(r.lights).light = light_;
    r.light_count = 1;
    Obj(carrier).render = node;
    return carrier;
  }
  uint32_t Links(uint32_t carrier) { return At<render::RenderObject>(Obj(carrier).render).light_count; }

  uint32_t light_ = 0;
};

// A placed carrier loses the light only if its entry is untagged and both type words qualify, the
// one stored in the list and the object's current one. Each of the other carriers breaks one of
// these conditions or is in another list.
TEST_F(UnlistAttachableTest, ALightOfThePlacedKindLeavesThePlacedCarriersThatStillAttach) {
  const uint32_t object = NewAttachable(render::kPlacedLightType, 0);
  const uint32_t attach = Bits::kRenderObject | Bits::kAttachable;
  const uint32_t carrier = NewCarrier(attach);
  const uint32_t no_longer = NewCarrier(Bits::kRenderObject);  // placed while it attached
  const uint32_t stored_without = NewCarrier(attach);           // became attachable after placing
  const uint32_t dead = NewCarrier(attach);
  const uint32_t banded = NewCarrier(attach);  // only in a band
  PushPair(Placed(), carrier, attach);
  PushPair(Placed(), no_longer, attach);
  // The stored word lacks kRenderObject although the object has it now, so the carrier is passed
  // over.
  PushPair(Placed(), stored_without, Bits::kAttachable);
  PushTagged(Placed(), dead, attach);
  PushWord(Band(0), banded);
  // Another object goes first, so the one to be unlisted must be found by search, at index 1.
  PushWord(Kind(3), NewObject(Bits::kLoadedRecord));
  PushWord(Kind(3), object);

  WorldUnlistAttachable(world_, object);
  EXPECT_EQ(Links(carrier), 0u);
  EXPECT_EQ(Links(no_longer), 1u);
  EXPECT_EQ(Links(stored_without), 1u);
  EXPECT_EQ(Links(dead), 1u);
  EXPECT_EQ(Links(banded), 1u);
  EXPECT_EQ(KindEntries(3)[1], object | kWorldListTag);
  EXPECT_EQ(Record(Kind(3)).tagged_count, 1u);
  // Releasing the slot takes three steps: the light forgets its number, the table entry becomes 0
  // and the slot goes on the free list.
  EXPECT_EQ(At<render::LoadedRecord>(light_).slot, render::kNoRecordSlot);
  EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(render::g_record_slot_table->data + kSlot * 4)), 0u);
  EXPECT_EQ(render::g_record_slot_free_list->count, 1);
}

// For these types the kLightsAttached flag decides: it detaches with type 1 and type 2 and with
// another bit set beside it, while 0x40 alone detaches nothing.
TEST_F(UnlistAttachableTest, AnAttachedLightLeavesTheCarriersOfEveryBand) {
  struct Case {
    uint8_t type;
    uint16_t flags;
    bool detached;
  } cases[] = {{1, render::LoadedRecordFlags::kLightsAttached, true},
               {2, render::LoadedRecordFlags::kLightsAttached | 0x40, true},
               {1, 0x40, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.type) << " " << c.flags);
    // Carriers of an earlier case hold that case's light, so the bands and the placed list start
    // empty each time.
    for (uint32_t band = 0; band < kWorldBandCount; ++band) WorldListReset(Band(band));
    WorldListReset(Placed());
    const uint32_t object = NewAttachable(c.type, c.flags);
    const uint32_t attach = Bits::kRenderObject | Bits::kAttachable;
    // One carrier per band, indexed by the band below; the array has to grow along with
    // kWorldBandCount.
    const uint32_t carriers[] = {NewCarrier(attach), NewCarrier(attach), NewCarrier(attach)};
    const uint32_t plain = NewCarrier(Bits::kRenderObject);
    const uint32_t dead = NewCarrier(attach);
    const uint32_t placed = NewCarrier(attach);
    for (uint32_t band = 0; band < kWorldBandCount; ++band) PushWord(Band(band), carriers[band]);
    // Band entries are single words with no stored type, so the object's own type word has to rule
    // this one out.
    PushWord(Band(1), plain);
    PushWord(Band(2), dead | kWorldListTag);
    PushPair(Placed(), placed, attach);
    WorldUnlistAttachable(world_, object);
    for (const uint32_t carrier : carriers) EXPECT_EQ(Links(carrier), c.detached ? 0u : 1u);
    EXPECT_EQ(Links(plain), 1u);
    EXPECT_EQ(Links(dead), 1u);
    EXPECT_EQ(Links(placed), 1u) << "the placed list is the third kind's";
  }
}

// Without a light there is nothing to detach or release, whether the holder is missing or merely
// empty. The carrier and light_ belong to a third object and must stay as they are.
TEST_F(UnlistAttachableTest, AnObjectWithoutALightOnlyLeavesListThree) {
  const uint32_t carrier_light_holder = NewAttachable(render::kPlacedLightType, 0);
  const uint32_t carrier = NewCarrier(Bits::kRenderObject | Bits::kAttachable);
  PushPair(Placed(), carrier, Bits::kRenderObject | Bits::kAttachable);
  const uint32_t bare = NewObject(Bits::kLoadedRecord);    // no holder record
  const uint32_t empty = NewObject(Bits::kLoadedRecord);  // a holder without a light
  // Calling Holder() is what creates the record; bare is kept away from it so that its ext stays
  // 0.
  Holder(empty).loaded_record = 0;
  PushWord(Kind(3), bare);
  PushWord(Kind(3), carrier_light_holder);
  WorldUnlistAttachable(world_, bare);
  // This object was not pushed into list 3, so its unlisting has no entry to tag.
  WorldUnlistAttachable(world_, empty);
  EXPECT_EQ(KindEntries(3), (Words{bare | kWorldListTag, carrier_light_holder}));
  EXPECT_EQ(Links(carrier), 1u);
  EXPECT_EQ(At<render::LoadedRecord>(light_).slot, kSlot);
}

}  // namespace
}  // namespace tarn::app
