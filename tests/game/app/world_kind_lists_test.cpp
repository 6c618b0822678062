// The per-frame refill of the per-kind lists: what each of the three job functions lists from
// which source, the alternation of lists 1 and 2, the step hold, the shown mark under explicit
// registration, group bytes without a list, and a heap that cannot grow a list.
#include "game/app/world_kind_lists.h"

#include <gtest/gtest.h>

#include <thread>

#include "orvix/console/virtual_memory.h"
#include "tests/game/app/world_list_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::app {
namespace {

using test::Bits;
using test::Words;
using State = objects::ObjectStateBits;
using Flags = objects::ObjectFlagBits;

// The tests call the three refills directly: A fills lists 0 to 5, B lists 6 to 15 and C lists 16
// to 18. Each one resets its own lists before filling them and must leave the others alone.
class WorldKindListsTest : public test::WorldListTest {
 protected:
  // Stale entries in every per-kind list, which a refill must not keep.
  void FillStale() {
    for (uint32_t k = 0; k < kWorldKindListCount; ++k) {
      // The marker serves two checks: it must be gone from every list a refill owns, and it must
      // still be there in every list that belongs to another refill.
      PushWord(Kind(k), 0xDEAD0);
      Record(Kind(k)).tagged_count = 1;
      Record(Kind(k)).sweep_read = 1;
      Record(Kind(k)).sweep_write = 1;
      Record(Kind(k)).tagged_below_write = 1;
    }
  }
  // Checks the four counters that FillStale set to 1. The entries themselves are compared
  // separately through KindEntries.
  void ExpectReset(uint32_t k) {
    const WorldListRecord& l = Record(Kind(k));
    EXPECT_EQ(l.tagged_count, 0u) << k;
    EXPECT_EQ(l.sweep_read, 0u) << k;
    EXPECT_EQ(l.sweep_write, 0u) << k;
    EXPECT_EQ(l.tagged_below_write, 0u) << k;
  }
  // An object of kind 0x80 whose physics representation is free to step.
  uint32_t FreePhysics(uint32_t extra = 0) {
    const uint32_t object = NewObject(Bits::kPhysicsRep | extra);
    // A value of 0 means free to step; the tests use 1 for a busy representation, which keeps an
    // object out of lists 1 and 2.
    SetPhysics(object, 0);
    return object;
  }
};

// List 0 takes every live entry whose stored type word has the physics bit. Lists 1 and 2 share
// out only those free to step, and an object passed over does not use up a turn: first goes to
// list 1, dormant is skipped, second goes to list 2, and third to list 1 again.
TEST_F(WorldKindListsTest, ListsZeroToFiveByIndexWithListsOneAndTwoInTurn) {
  const uint32_t first = FreePhysics(), second = FreePhysics(), third = FreePhysics();
  const uint32_t dormant = FreePhysics(), reset = FreePhysics(), busy = NewObject(Bits::kPhysicsRep);
  const uint32_t without = NewObject(Bits::kPhysicsRep);  // no representation
  const uint32_t relabelled = FreePhysics();                // stored as 0x80, no longer is
  const uint32_t dead = FreePhysics();
  const uint32_t every = FreePhysics(Bits::kLoadedRecord | Bits::kContactsEnabled | Bits::kAreaQuery);
  const uint32_t light = NewObject(Bits::kLoadedRecord);
  Obj(dormant).state = State::kDormant;
  Obj(reset).state = State::kListReset;
  SetPhysics(busy, 1);
  SetPhysics(every, 1);  // three objects alternate: a refill ends on list 2
  // The stored type word still puts it in list 0, while lists 1 and 2 go by the object's present
  // type and leave it out.
  Obj(relabelled).type = 0;
  const uint32_t all = Bits::kPhysicsRep | Bits::kLoadedRecord | Bits::kContactsEnabled | Bits::kAreaQuery;
  for (const uint32_t o : {first, dormant, second, reset, busy, without, relabelled}) PushPair(Active(), o, Bits::kPhysicsRep);
  // The type word matches all the lists, so only the tag on the entry keeps this object out of
  // them.
  PushTagged(Active(), dead, all);
  PushPair(Active(), 0, all);  // names no object
  PushPair(Active(), third, Bits::kPhysicsRep);
  PushPair(Active(), every, all);
  PushPair(Active(), light, Bits::kLoadedRecord);
  FillStale();

  // The second pass catches a turn carried over from the first: after three objects list 2 would
  // be next, and first would land there.
  for (int refill = 0; refill < 2; ++refill) {
    SCOPED_TRACE(refill);
    WorldKindListsRebuildA(0);
    EXPECT_EQ(KindEntries(0), (Words{first, dormant, second, reset, busy, without, relabelled, third, every}));
    EXPECT_EQ(KindEntries(1), (Words{first, third})) << "every refill starts with list 1";
    EXPECT_EQ(KindEntries(2), (Words{second}));
    EXPECT_EQ(KindEntries(3), (Words{every, light}));
    EXPECT_EQ(KindEntries(4), (Words{every}));
    EXPECT_EQ(KindEntries(5), (Words{every}));
    for (uint32_t k = 0; k <= 5; ++k) ExpectReset(k);
    for (uint32_t k = 6; k < kWorldKindListCount; ++k) EXPECT_EQ(KindEntries(k), Words{0xDEAD0}) << k;
  }
}

// Refills A and B read their source through source_pair_list and not from a fixed list, so
// pointing it at the registration list changes what they collect.
TEST_F(WorldKindListsTest, TheRefillFollowsTheSourcePairListPointer) {
  const uint32_t active = NewObject(Bits::kPhysicsRep | Bits::kAnimation);
  const uint32_t registered = NewObject(Bits::kPhysicsRep | Bits::kAnimation);
  PushPair(Active(), active, Bits::kPhysicsRep | Bits::kAnimation);
  PushPair(Registration(), registered, Bits::kPhysicsRep | Bits::kAnimation);
  W().source_pair_list = Registration();
  WorldKindListsRebuildA(0);
  WorldKindListsRebuildB(0);
  EXPECT_EQ(KindEntries(0), Words{registered});
  EXPECT_EQ(KindEntries(6), Words{registered});
  // Both lists still hold an entry from the refill above, so finding them empty shows that they
  // are reset even when there is no source.
  W().source_pair_list = 0;
  WorldKindListsRebuildA(0);
  WorldKindListsRebuildB(0);
  EXPECT_TRUE(KindEntries(0).empty()) << "no source list lists nothing";
  EXPECT_TRUE(KindEntries(6).empty());
}

TEST_F(WorldKindListsTest, WithoutACurrentWorldNothingIsTouched) {
  PushPair(Active(), NewObject(Bits::kPhysicsRep), Bits::kPhysicsRep);
  FillStale();
  // Taken after the stale entries are in place, so a refill that merely reset a list would already
  // change the snapshot.
  const std::vector<uint8_t> before = Snapshot();
  *kCurrentWorld = 0;
  WorldKindListsRebuildA(world_);  // the argument is not read
  WorldKindListsRebuildB(world_);
  WorldKindListsRebuildC(world_);
  EXPECT_EQ(Snapshot(), before);
}

// A character is held when step_hold is set and bit 0 of its flags11 is clear. It then loses its
// links and is left out of its group list, but stays in lists 6 and 7.
TEST_F(WorldKindListsTest, TheStepHoldUnlinksHeldCharactersAndHoldsBackTheirGroups) {
  struct Case {
    uint8_t step_hold;
    uint8_t hold_flags;
    bool unlinked;
    bool grouped;
  } cases[] = {
      {0, 0, false, true},
      {0, objects::ObjectHoldBits::kIgnoresHold, false, true},
      {1, 0, true, false},
      {1, objects::ObjectHoldBits::kIgnoresHold, false, true},
      {1, 0x02, true, false},  // only bit 0 counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.step_hold) << " " << int(c.hold_flags));
    W().step_hold = c.step_hold;
    // The three bits aim at one list each: animation at 6, sound at 7, and the component set with
    // group 5 at list 8 + 5 = 13.
    const uint32_t type = Bits::kAnimation | Bits::kComponentSet | Bits::kSoundRecord;
    const uint32_t paired = NewObject(type, 5), single = NewObject(type, 5);
    Obj(paired).flags11 = c.hold_flags;
    Obj(single).flags11 = c.hold_flags;
    // Starting values 10 and 20 give the link pairs 10, 11 and 20, 21. The 0x80 bit has nothing to
    // do with links and must survive the unlinking.
    objects::CharacterLinkSlots& p = SetCharacterLinks(paired, 10, 20, objects::kSecondLinksInUse | 0x80);
    objects::CharacterLinkSlots& s = SetCharacterLinks(single, 30, 40, 0x80);
    // An animated object without a character record must still be listed, and the hold must cope
    // with having no links to clear.
    const uint32_t bare = NewObject(Bits::kAnimation);  // no character record
    // Without this, objects from the earlier cases would remain in the source and turn up in the
    // expected lists.
    WorldListReset(Active());
    PushPair(Active(), paired, type);
    PushPair(Active(), bare, Bits::kAnimation);
    PushPair(Active(), single, type);
    WorldKindListsRebuildB(0);
    EXPECT_EQ(KindEntries(6), (Words{paired, bare, single}));
    EXPECT_EQ(KindEntries(7), (Words{paired, single}));
    EXPECT_EQ(KindEntries(13), c.grouped ? (Words{paired, single}) : Words{});
    const uint16_t none = objects::kNoCharacterLink;
    if (c.unlinked) {
      EXPECT_EQ((Words{p.links[0], p.links[1], p.second_links[0], p.second_links[1]}), (Words{none, none, none, none}));
      EXPECT_EQ(p.flags, 0x80) << "the second pair is no longer in use";
      EXPECT_EQ((Words{s.links[0], s.links[1], s.second_links[0], s.second_links[1]}), (Words{none, none, 40, 41}))
          << "a second pair not in use is left as it is";
    } else {
      EXPECT_EQ((Words{p.links[0], p.links[1], p.second_links[0], p.second_links[1]}), (Words{10, 11, 20, 21}));
      EXPECT_EQ(p.flags, objects::kSecondLinksInUse | 0x80);
    }
  }
}

// Group g goes to list 8 + g, so 0 lands in list 8, 3 in list 11 and 7 in list 15. A group byte of
// 8 would give list 16, which belongs to refill C, and 255 would give 263, so both are left out
// and logged once each.
TEST_F(WorldKindListsTest, GroupListsByClassRecordAndGroupBytesPastEightJoinNone) {
  const uint32_t g0 = NewObject(Bits::kComponentSet, 0), g7 = NewObject(Bits::kComponentSet, 7);
  const uint32_t g3a = NewObject(Bits::kComponentSet, 3), g3b = NewObject(Bits::kComponentSet, 3);
  const uint32_t g8 = NewObject(Bits::kComponentSet, 8), g255 = NewObject(Bits::kComponentSet, 255);
  // The two objects of group 3 stand at the ends with the others between them, which shows that a
  // list keeps the source order.
  for (const uint32_t o : {g3a, g0, g8, g7, g255, g3b}) PushPair(Active(), o, Bits::kComponentSet);
  FillStale();
  orvix::test::LogCapture log;
  WorldKindListsRebuildB(0);
  EXPECT_EQ(KindEntries(8), Words{g0});
  EXPECT_EQ(KindEntries(11), (Words{g3a, g3b}));
  EXPECT_EQ(KindEntries(15), Words{g7});
  for (uint32_t k : {6u, 7u, 9u, 10u, 12u, 13u, 14u}) EXPECT_TRUE(KindEntries(k).empty()) << k;
  for (uint32_t k = 6; k <= 15; ++k) ExpectReset(k);
  for (uint32_t k : {0u, 5u, 16u, 18u}) EXPECT_EQ(KindEntries(k), Words{0xDEAD0}) << "not B's list " << k;
  EXPECT_EQ(log.Count("group lists"), 2u);
}

// Without explicit registration, refill C reads the shown list and sorts it into render objects
// (16), parts objects (17) and effect trees (18). An object with several of these bits joins
// several lists.
TEST_F(WorldKindListsTest, TheViewListsFollowTheShownList) {
  const uint32_t node = NewObject(Bits::kRenderObject), parts = NewObject(Bits::kPartsObject);
  const uint32_t all = Bits::kRenderObject | Bits::kPartsObject | Bits::kEffectTree;
  const uint32_t every = NewObject(all), hidden = NewObject(Bits::kRenderObject);
  // The hidden state is ignored in this mode: being in the shown list is enough to be listed.
  Obj(hidden).state = State::kHidden;
  PushPair(Shown(), node, Bits::kRenderObject);
  PushPair(Shown(), every, all);
  PushTagged(Shown(), NewObject(all), all);
  PushPair(Shown(), parts, Bits::kPartsObject);
  PushPair(Shown(), hidden, Bits::kRenderObject);
  PushPair(Active(), NewObject(all), all);  // not the view side's source
  FillStale();
  WorldKindListsRebuildC(0);
  EXPECT_EQ(KindEntries(16), (Words{node, every, hidden})) << "the shown list's own membership counts";
  EXPECT_EQ(KindEntries(17), (Words{every, parts}));
  EXPECT_EQ(KindEntries(18), Words{every});
  for (uint32_t k = 16; k <= 18; ++k) ExpectReset(k);
  EXPECT_EQ(Obj(hidden).flags8, 0) << "no shown mark is written";
  EXPECT_EQ(W().lists_ready, 1);
  EXPECT_EQ(KindEntries(15), Words{0xDEAD0});
}

// In registration mode the source holds hidden objects as well, so refill C decides by state: a
// hidden object is not listed and loses its shown bit, any other is listed and gains it. The
// listed bit stays as it was.
TEST_F(WorldKindListsTest, UnderRegistrationHiddenObjectsLoseTheShownMarkUntilShownAgain) {
  W().registration_mode = 1;
  const uint32_t both = Bits::kRenderObject | Bits::kEffectTree;
  const uint32_t object = NewObject(both), other = NewObject(Bits::kPartsObject);
  Obj(object).flags8 = Flags::kShown | Flags::kListed;
  Obj(object).state = State::kHidden;
  PushPair(Registration(), object, both);
  PushPair(Registration(), other, Bits::kPartsObject);
  PushPair(Shown(), NewObject(both), both);  // not the source under registration
  WorldKindListsRebuildC(0);
  EXPECT_TRUE(KindEntries(16).empty());
  EXPECT_TRUE(KindEntries(18).empty());
  EXPECT_EQ(KindEntries(17), Words{other});
  EXPECT_EQ(Obj(object).flags8, Flags::kListed);
  EXPECT_EQ(Obj(other).flags8, Flags::kShown);

  Obj(object).state = 0;
  // Cleared by hand, so that the second refill has to set it again.
  W().lists_ready = 0;
  WorldKindListsRebuildC(0);
  EXPECT_EQ(KindEntries(16), Words{object});
  EXPECT_EQ(KindEntries(18), Words{object});
  EXPECT_EQ(Obj(object).flags8, Flags::kShown | Flags::kListed);
  EXPECT_EQ(W().lists_ready, 1);
}

// The refills may overlap because they write to different places: separate lists, with B changing
// character links and C the shown bit and lists_ready. Results must equal those of a run one after
// the other.
TEST_F(WorldKindListsTest, TheThreeRefillsRunSideBySide) {
  W().registration_mode = 1;
  W().step_hold = 1;
  // Refills A and B follow this pointer while C follows registration_mode, so both are set to make
  // all three read the same list.
  W().source_pair_list = Registration();
  const uint32_t kinds[] = {Bits::kPhysicsRep | Bits::kRenderObject, Bits::kAnimation | Bits::kPartsObject,
                            Bits::kComponentSet | Bits::kLoadedRecord | Bits::kEffectTree,
                            Bits::kSoundRecord | Bits::kRenderObject | Bits::kAreaQuery};
  for (uint32_t i = 0; i < 64; ++i) {
    const uint32_t type = kinds[i % 4];
    const uint32_t object = NewObject(type, uint8_t(i % 8));
    SetPhysics(object, 0);
    SetCharacterLinks(object, 1, 2, objects::kSecondLinksInUse);
    Obj(object).flags11 = uint8_t(i % 2);
    // Hides 22 of the 64 objects (0, 3, up to 63), so refill C both clears and sets shown bits
    // while the others run.
    if (i % 3 == 0) Obj(object).state = State::kHidden;
    PushPair(Registration(), object, type);
  }
  auto refill = [] {
    WorldKindListsRebuildA(0);
    WorldKindListsRebuildB(0);
    WorldKindListsRebuildC(0);
  };
  refill();  // the lists grow here, so that the side-by-side refills need no heap
  // A repeated refill gives the same lists, since the turns restart at list 1, so this one result
  // serves for every round.
  const std::vector<Words> expected = AllKinds();
  // Repeated because a single round might not happen to overlap the threads.
  for (int round = 0; round < 20; ++round) {
    std::thread a([] { WorldKindListsRebuildA(0); });
    std::thread b([] { WorldKindListsRebuildB(0); });
    std::thread c([] { WorldKindListsRebuildC(0); });
    a.join();
    b.join();
    c.join();
    ASSERT_EQ(AllKinds(), expected) << round;
  }
}

TEST_F(WorldKindListsTest, AListTheHeapCannotGrowKeepsWhatItHolds) {
  // With a first capacity of 256 this makes 296 objects: one growth step is needed, and 40 objects
  // are left over when it fails.
  constexpr uint32_t kObjects = kGrowVectorFirstCapacity + 40;
  Words objects;
  for (uint32_t i = 0; i < kObjects; ++i) {
    objects.push_back(NewObject(Bits::kPhysicsRep | Bits::kSoundRecord));
    PushPair(Active(), objects.back(), Bits::kPhysicsRep | Bits::kSoundRecord);
  }
  WorldKindListsRebuildA(0);  // list 0 grows to its first capacity and then to 512
  ASSERT_EQ(KindEntries(0), objects);
  // Has to happen while the heap still has room. Otherwise list 7 would have no storage at all,
  // and the test would cover a failed first allocation instead of a failed growth.
  ASSERT_TRUE(GrowVectorStoreAt(Kind(7), 0, 0));  // list 7 holds 256 and must grow once more
  const uint32_t list0 = Record(Kind(0)).data;

  std::vector<uint32_t> filler;
  // The free address space is blocked before the filler loops, so that the heap cannot extend
  // itself and really runs full.
  ReserveFreeSpace(orvix::console::kUserRangeStart, orvix::console::kUserRangeEnd);
  for (uint32_t block; (block = core::NewLocked(0x10000)) != 0;) filler.push_back(block);
  for (uint32_t block; (block = core::NewLocked(64)) != 0;) filler.push_back(block);
  orvix::test::LogCapture log;
  // A reset empties list 0 but keeps its storage, so the 296 entries fit into the 512 places
  // without asking the heap.
  WorldKindListsRebuildA(0);
  WorldKindListsRebuildB(0);
  EXPECT_EQ(KindEntries(0), objects) << "list 0 needs no more room";
  EXPECT_EQ(Record(Kind(0)).data, list0);
  // The first 256 objects are kept in order and the last 40 are dropped; the count must not
  // include entries that were never stored.
  EXPECT_EQ(KindEntries(7), Words(objects.begin(), objects.begin() + kGrowVectorFirstCapacity))
      << "list 7 counts what it could store";
  EXPECT_EQ(Record(Kind(7)).capacity, kGrowVectorFirstCapacity);
  EXPECT_GE(log.Count("no room"), 1u);
  UnblockFreeSpace();
}

}  // namespace
}  // namespace tarn::app
