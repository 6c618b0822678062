// Physics representations and bodies: creation by kind, the variant build and what it posts, the
// release in place and the tear-down, the report block's modes, the small records and the
// collector's walk over a body.
#include "game/physics/physics_body.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "game/core/byte_array.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/vectors.h"
#include "game/physics/body_definitions.h"
#include "game/physics/driven_body.h"
#include "game/physics/joint_records.h"
#include "game/physics/link_records.h"
#include "game/physics/physics_rep.h"
#include "game/physics/physics_shape_record.h"
#include "game/physics/physics_shape_records.h"
#include "game/physics/physics_side_record.h"
#include "game/physics/report_blocks.h"
#include "game/physics/trigger_report.h"
#include "tests/game/physics/actor_record_fixture.h"

namespace tarn::physics {
namespace {

using orvix::be;
using Words = std::vector<uint32_t>;
using Id = PhysicsCommandId;

class PhysicsBodyTest : public ActorRecordTest {
 protected:
  void SetUp() override {
    ActorRecordTest::SetUp();
    // A failed assertion in the base set-up returns from that function alone, so this check stops
    // the rest from using a heap or system that was not made.
    if (HasFatalFailure()) return;
    // Allocated before any measurement, so the summary record itself never appears as a difference
    // in used bytes.
    summary_ = NewZeroed(sizeof(core::HeapSummaryRecord));
    object_ = NewObject(objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform);
  }
  void TearDown() override {
    ActorRecordTest::TearDown();
  }

  // A definition of one variant with the given entries; actor entry 0 kinematic when asked.
  uint32_t Definition(uint8_t actors, uint8_t shapes = 0, uint8_t joints = 0, bool first_kinematic = true) {
    const uint32_t d = Entry20ArrayCreate(1);
    EXPECT_NE(d, 0u);
    VariantRecordInit(At<BodyDefinition>(d).variants, actors, shapes, joints);
    // The flag goes into entry 0, so the write is skipped for a definition without actors, which
    // has no such entry.
    if (first_kinematic && actors != 0) At<ActorDescriptor>(Variant(d).actor_entries).flags |= ActorDescriptorFlags::kKinematic;
    return d;
  }
  // The reference points into the collected heap. After a collection it has to be fetched again
  // from the definition's new address.
  BodyVariant& Variant(uint32_t definition) { return At<BodyVariant>(At<BodyDefinition>(definition).variants); }
  // The description is a separate zeroed block whose kind of 0 selects a body; the creation
  // returns a new record and takes the definition from the description.
  uint32_t Body(uint32_t definition) {
    const uint32_t description = NewZeroed(sizeof(PhysicsBody));
    At<PhysicsBody>(description).definition = definition;
    const uint32_t body = PhysicsRepCreate(description);
    EXPECT_NE(body, 0u);
    return body;
  }
  PhysicsBody& B(uint32_t body) { return At<PhysicsBody>(body); }
  // The build and free functions take the address of the variant slots inside the body, not that
  // of the body itself.
  static uint32_t State(uint32_t body) { return body + kBodyVariantSlotsOffset; }
  uint32_t Slot(uint32_t array, uint32_t i) { return At<be<uint32_t>>(array + 4 * i); }

  // The commands posted while the list records, then emptied.
  Words Recorded() {
    core::U32Vector& v = List().words;
    Words out;
    for (uint32_t i = 0; i < uint32_t(v.count); ++i) out.push_back(At<be<uint32_t>>(v.data + 4 * i));
    // Sets the count back but keeps the storage, so the next reading sees just the commands posted
    // since.
    v.count = 0;
    return out;
  }
  // The last n commands of the recording, each {id, payload words...}, then the recording emptied:
  // the start commands follow whatever the record creators post.
  std::vector<Words> LastCommands(size_t n) {
    // Splitting needs the payload length of each id: a command with two payload words at index 0
    // ends at 3, where the next id stands. The clamp to the size keeps a shortened last command
    // from being read past the end.
    const Words words = Recorded();
    std::vector<Words> commands;
    for (size_t i = 0; i < words.size();) {
      const size_t end = i + 1 + PhysicsCommandWords(words[i]);
      commands.emplace_back(words.begin() + long(i), words.begin() + long(std::min(end, words.size())));
      i = end;
    }
    // Removes from the front, so the commands that remain are the latest ones, still in posting
    // order.
    if (commands.size() > n) commands.erase(commands.begin(), commands.end() - long(n));
    return commands;
  }
  // Counts the slots of the pool the fixture made, even when a test has pointed the system at
  // another one.
  uint16_t FreeSlots() { return At<FixedPool>(pool_).free_count; }
  uint32_t UsedBytes() {
    // The record is a snapshot, so it is refreshed on each call before being read.
    core::HeapSummary(summary_);
    return At<core::HeapSummaryRecord>(summary_).used_bytes;
  }

  uint32_t object_ = 0, summary_ = 0;
};

// Creation. --------------------------------------------------------------------------------------

TEST_F(PhysicsBodyTest, ARepresentationIsMadeByTheDescriptionsKind) {
  const uint32_t definition = Definition(1);
  const uint32_t body = Body(definition);
  const PhysicsBody& b = B(body);
  EXPECT_EQ(b.kind, PhysicsRepKind::kBody);
  EXPECT_EQ(b.variant, 0);
  EXPECT_EQ(b.moved, 1) << "the drive flag";
  // Or-ing the words gives 0 just when each of them is 0, so one check covers all six.
  EXPECT_EQ(b.actor_slots | b.shape_slots | b.joint_slots | b.extra_actor | b.part | b.controller, 0u);
  EXPECT_EQ(b.contact_kind, ReportMode::kNone);
  EXPECT_EQ(b.report_marker, kReportMarkerNone);
  EXPECT_EQ(b.contacts | b.word32, 0u);
  EXPECT_EQ(b.definition, definition);
  EXPECT_EQ(b.flags, 0);
  ASSERT_NE(b.trigger_events, 0u);
  const core::U32Vector& events = At<core::U32Vector>(b.trigger_events);
  EXPECT_EQ(events.data | uint32_t(events.capacity) | uint32_t(events.count), 0u) << "an empty vector";
  // The definition counts its bodies: the first creation makes it 1, the second below 2, and a
  // tear-down takes one off.
  EXPECT_EQ(At<BodyDefinition>(definition).user_count, 1);
  Body(definition);
  EXPECT_EQ(At<BodyDefinition>(definition).user_count, 2) << "one count per body";

  // Kind 1: one count of the source record per representation.
  const uint32_t source = NewZeroed(sizeof(ControllerLinkRecord));
  At<ControllerLinkRecord>(source).count = 1;
  const uint32_t description = NewZeroed(sizeof(PhysicsControllerRep));
  At<PhysicsControllerRep>(description).kind = PhysicsRepKind::kController;
  At<PhysicsControllerRep>(description).source = source;
  // The source starts with a count of 1 for its existing holder, so two representations bring it
  // to 2 and then 3.
  for (uint16_t expected : {2, 3}) {
    const uint32_t rep = PhysicsRepCreate(description);
    ASSERT_NE(rep, 0u);
    EXPECT_NE(rep, description);
    EXPECT_EQ(At<PhysicsControllerRep>(rep).kind, PhysicsRepKind::kController);
    EXPECT_EQ(float(At<PhysicsControllerRep>(rep).value), 0.0f);
    EXPECT_EQ(At<PhysicsControllerRep>(rep).source, source);
    EXPECT_EQ(At<ControllerLinkRecord>(source).count, expected);
  }

  // Other kinds and no description make none and count nothing.
  At<PhysicsControllerRep>(description).kind = 2;
  EXPECT_EQ(PhysicsRepCreate(description), 0u);
  EXPECT_EQ(PhysicsRepCreate(0), 0u);
  // Still 3: the failed creations return before taking a reference on the source.
  EXPECT_EQ(At<ControllerLinkRecord>(source).count, 3);
}

// The variant build. -----------------------------------------------------------------------------

TEST_F(PhysicsBodyTest, TheBuildMakesARecordPerEntryAndPostsEachActorsStart) {
  // Entry 0 kinematic, entries 1 and 2 moved by the simulation.
  const uint32_t definition = Definition(3, 2, 2);
  const uint32_t body = Body(definition);
  // With recording on, the commands stay in the list as words and can be compared instead of being
  // carried out.
  List().recording = 1;
  PhysicsBodyBuildVariant(State(body), definition, 0, object_);
  const PhysicsBody& b = B(body);
  // The variant remembers the slots it was last built into, by the address of that part of the
  // body.
  EXPECT_EQ(Variant(definition).last_built, State(body));
  EXPECT_EQ(b.variant, 0);
  ASSERT_NE(b.actor_slots, 0u);
  ASSERT_NE(b.shape_slots, 0u);
  ASSERT_NE(b.joint_slots, 0u);
  Words actors;
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t record = Slot(b.actor_slots, i);
    ASSERT_NE(record, 0u) << i;
    // slot_index was 0xFF after the record's creation; the build sets it to the entry's index and
    // fills in the owner.
    EXPECT_EQ(Rec(record).slot_index, i);
    EXPECT_EQ(Rec(record).owner, object_);
    actors.push_back(Rec(record).actor);
  }
  // Without a shape list and an element pool the creators give none: the slots stay 0.
  EXPECT_EQ(Slot(b.shape_slots, 0) | Slot(b.shape_slots, 1), 0u);
  EXPECT_EQ(Slot(b.joint_slots, 0) | Slot(b.joint_slots, 1), 0u);

  // Entry 0 gets two commands and entries 1 and 2 three each, 2 + 3 + 3 = 8. The collision command
  // names the record's address, while the others name the kit actor.
  const std::vector<Words> expected{{Id::kActorRaiseBodyFlag, actors[0], kit::KitBodyFlag::kKinematic},
                                    {Id::kActorSetCollision, Slot(b.actor_slots, 0), 0x01000000},
                                    {Id::kActorClearBodyFlag, actors[1], kit::KitBodyFlag::kKinematic},
                                    {Id::kActorSetCollision, Slot(b.actor_slots, 1), 0x01000000},
                                    {Id::kActorRecomputeMass, actors[1]},
                                    {Id::kActorClearBodyFlag, actors[2], kit::KitBodyFlag::kKinematic},
                                    {Id::kActorSetCollision, Slot(b.actor_slots, 2), 0x01000000},
                                    {Id::kActorRecomputeMass, actors[2]}};
  EXPECT_EQ(LastCommands(expected.size()), expected)
      << "only the actors the simulation moves take their inertia from shapes";
}

TEST_F(PhysicsBodyTest, BuildCommandsAreRecordedWhileTheListDefersThemAndRunOnReplay) {
  const uint32_t definition = Definition(2);
  const uint32_t body = Body(definition);
  // Recording itself is off here. The build turns it on for its own commands and restores the
  // earlier 0 afterwards.
  List().defer_build_commands = 1;
  PhysicsBodyBuildVariant(State(body), definition, 0, object_);
  EXPECT_EQ(List().recording, 0) << "put back";
  const uint32_t kinematic = Rec(Slot(B(body).actor_slots, 0)).actor;
  const uint32_t dynamic = Rec(Slot(B(body).actor_slots, 1)).actor;
  // New actors start kinematic and without collision until the recorded commands run.
  EXPECT_TRUE(kit::KitActorReadBodyFlag(dynamic, kit::KitBodyFlag::kKinematic)) << "recorded, not run";
  EXPECT_TRUE(kit::KitActorReadActorFlag(dynamic, kit::KitActorFlag::kDisableCollision));
  // The replay carries out the start commands: the first actor stays kinematic, the second is let
  // go, and both get their collision.
  PhysicsCommandReplay(0);
  EXPECT_TRUE(kit::KitActorReadBodyFlag(kinematic, kit::KitBodyFlag::kKinematic));
  EXPECT_FALSE(kit::KitActorReadBodyFlag(dynamic, kit::KitBodyFlag::kKinematic));
  for (const uint32_t actor : {kinematic, dynamic}) {
    EXPECT_FALSE(kit::KitActorReadActorFlag(actor, kit::KitActorFlag::kDisableCollision));
  }
}

TEST_F(PhysicsBodyTest, AVariantPastTheDefinitionsBuildsNothingAndPostsNothing) {
  const uint32_t definition = Definition(2);
  const uint32_t body = Body(definition);
  List().recording = 1;
  // The definition has one variant, index 0, so index 1 is the first one past the end.
  PhysicsBodyBuildVariant(State(body), definition, 1, object_);
  EXPECT_EQ(B(body).actor_slots | B(body).shape_slots | B(body).joint_slots, 0u);
  // The requested index is stored even though nothing was built, so a variant number alone does
  // not prove that slots exist.
  EXPECT_EQ(B(body).variant, 1);
  EXPECT_EQ(Variant(definition).last_built, 0u);
  EXPECT_EQ(Recorded(), Words{});
  EXPECT_EQ(FreeSlots(), kPoolSlots);
}

TEST_F(PhysicsBodyTest, AnActorSlotWithoutARecordPostsNothing) {
  // Two entries, one free slot: the second actor gets none.
  PoolAlloc24(pool_);
  // The pool has three slots, so one is left after these two.
  PoolAlloc24(pool_);
  // Entry 0 is not made kinematic, so its actor gets the full set of three start commands, the
  // mass one included.
  const uint32_t definition = Definition(2, 0, 0, false);
  const uint32_t body = Body(definition);
  List().recording = 1;
  PhysicsBodyBuildVariant(State(body), definition, 0, object_);
  const uint32_t first = Slot(B(body).actor_slots, 0);
  ASSERT_NE(first, 0u);
  // The array still has two slots. The one without a record holds 0, and code that walks the array
  // has to skip it.
  EXPECT_EQ(Slot(B(body).actor_slots, 1), 0u);
  const std::vector<Words> start{{Id::kActorClearBodyFlag, Rec(first).actor, kit::KitBodyFlag::kKinematic},
                                 {Id::kActorSetCollision, first, 0x01000000},
                                 {Id::kActorRecomputeMass, Rec(first).actor}};
  EXPECT_EQ(LastCommands(3), start) << "the last three, all for the first actor";
}

// Release and tear-down. -------------------------------------------------------------------------

TEST_F(PhysicsBodyTest, FreeingTheVariantReturnsEveryRecordAndARebuildRemakesIt) {
  const uint32_t shapes = FixedPoolCreate(2, kShapePoolSlotBytes);
  ASSERT_NE(shapes, 0u);
  System().shape_pool = shapes;
  // The element pool is made now but given to the system after the build, so the build creates no
  // joint records and both joint slots stay 0.
  const uint32_t elements = FixedPoolCreate(2, kElementPoolSlotBytes);
  ASSERT_NE(elements, 0u);
  const uint32_t definition = Definition(3, 1, 2);
  const uint32_t body = Body(definition);
  PhysicsBodyBuildVariant(State(body), definition, 0, object_);
  EXPECT_EQ(FreeSlots(), 0);
  // What the creators of shapes and joints would have stored: a shape record and, in slot 1, a
  // joint record without a kit joint.
  const uint32_t shape = PoolAlloc108(shapes);
  At<be<uint32_t>>(B(body).shape_slots) = shape;
  System().element_pool = elements;
  const uint32_t joint = FixedPoolTake(elements, kElementPoolSlotBytes);
  ASSERT_NE(joint, 0u);
  // The second slot, 4 bytes in. Slot 0 is left null, so the release has to step over it to reach
  // this one.
  At<be<uint32_t>>(B(body).joint_slots + 4) = joint;
  // The handles are read before the release, which zeroes the actor words of the records it frees.
  const Words actors{Rec(Slot(B(body).actor_slots, 0)).actor, Rec(Slot(B(body).actor_slots, 1)).actor,
                     Rec(Slot(B(body).actor_slots, 2)).actor};

  List().recording = 1;
  PhysicsBodyRelease(body);
  // One command per actor, in slot order. The shape record and the joint record without a kit
  // joint go back to their pools without posting anything.
  EXPECT_EQ(Recorded(), (Words{Id::kActorRelease, actors[0], Id::kActorRelease, actors[1], Id::kActorRelease, actors[2]}));
  EXPECT_EQ(FreeSlots(), kPoolSlots) << "every actor slot back";
  EXPECT_EQ(At<FixedPool>(shapes).free_count, 2);
  EXPECT_EQ(At<FixedPool>(elements).free_count, 2) << "the joint record back; the null slot skipped";
  const PhysicsBody& b = B(body);
  EXPECT_EQ(b.actor_slots | b.shape_slots | b.joint_slots, 0u);
  EXPECT_EQ(b.flags, PhysicsBodyFlags::kRebuild);
  EXPECT_EQ(b.definition, definition) << "kept";
  EXPECT_NE(b.trigger_events, 0u) << "kept";

  // Released again: nothing left to free; the flag is set again.
  B(body).flags = PhysicsBodyFlags::kJointsPending;
  PhysicsBodyRelease(body);
  EXPECT_EQ(Recorded(), Words{});
  EXPECT_EQ(B(body).flags, PhysicsBodyFlags::kRebuild) << "joint re-initialisation not pending";

  // The rebuild takes the same slots again.
  List().recording = 0;
  PhysicsBodyBuildVariant(State(body), definition, 0, object_);
  EXPECT_EQ(FreeSlots(), 0);
  // The records may come back in another order than before, so each one is checked by the index
  // the build gave it.
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Rec(Slot(B(body).actor_slots, i)).slot_index, i);
}

// Shapes on a variant actor, on the shared extra actor and on a static actor of their own: each
// actor record goes back once, the shape's own with the shape.
TEST_F(PhysicsBodyTest, AShapeMadeWithoutAnActorTakesItsOwnActorAlong) {
  const uint32_t shapes = FixedPoolCreate(3, kShapePoolSlotBytes);
  ASSERT_NE(shapes, 0u);
  System().shape_pool = shapes;
  const uint32_t definition = Definition(1, 3);
  const uint32_t body = Body(definition);
  PhysicsBodyBuildVariant(State(body), definition, 0, object_);
  const uint32_t actor = Slot(B(body).actor_slots, 0);
  // Takes a second slot for the extra actor, which leaves the last of the three for the shape's
  // own.
  B(body).extra_actor = PhysicsActorRecordCreateBare(0, 0);
  *g_shape_shared_actor = 0;
  const uint32_t records[3] = {PoolAlloc108(shapes), PoolAlloc108(shapes), PoolAlloc108(shapes)};
  ShapeRecordCreateSphere(records[0], system_, 0, object_, actor, 0.5f);
  ShapeRecordCreateSphere(records[1], system_, 0, object_, B(body).extra_actor, 0.5f);
  // Given no actor record, this shape makes one for itself, and freeing the shape has to return
  // it. The first two borrow a record that somebody else frees.
  ShapeRecordCreateSphere(records[2], system_, 0, object_, 0, 0.5f);
  const uint32_t own = At<PhysicsShapeRecord>(records[2]).actor_record;
  ASSERT_NE(own, 0u);
  ASSERT_EQ(FreeSlots(), 0) << "the variant's actor, the extra one and the shape's own";
  for (uint32_t j = 0; j < 3; ++j) At<be<uint32_t>>(B(body).shape_slots + 4 * j) = records[j];
  // The expected order of release: the shapes go first, taking the third one's own actor along,
  // then the variant's actor slots, then the extra actor.
  const Words actors{Rec(own).actor, Rec(actor).actor, Rec(B(body).extra_actor).actor};

  List().recording = 1;
  PhysicsBodyFreeVariant(State(body), definition);
  // Three commands for three actors: freeing a borrowed actor with its shape as well would post
  // more of them or change the order.
  EXPECT_EQ(Recorded(), (Words{Id::kActorRelease, actors[0], Id::kActorRelease, actors[1], Id::kActorRelease, actors[2]}));
  EXPECT_EQ(FreeSlots(), kPoolSlots) << "no static actor left behind";
  EXPECT_EQ(At<FixedPool>(shapes).free_count, 3);
}

TEST_F(PhysicsBodyTest, AnIndexPastTheVariantsFreesTheArraysWithoutVisitingThem) {
  const uint32_t definition = Definition(2);
  const uint32_t body = Body(definition);
  PhysicsBodyBuildVariant(State(body), definition, 0, object_);
  // With one variant in the definition, index 4 finds no entry and so no count of slots to walk;
  // the arrays themselves can still be freed.
  B(body).variant = 4;
  B(body).extra_actor = PhysicsActorRecordCreateBare(0, 0);
  // Set to 0 so that the return to 1, the value of a new body, can be seen.
  B(body).moved = 0;
  List().recording = 1;
  PhysicsBodyFreeVariant(State(body), definition);
  const Words posted = Recorded();
  // A release command is two words, the id and the actor.
  EXPECT_EQ(posted.size(), 2u) << "only the extra actor's release";
  EXPECT_EQ(B(body).actor_slots, 0u);
  EXPECT_EQ(B(body).extra_actor, 0u);
  EXPECT_EQ(B(body).variant, 0);
  EXPECT_EQ(B(body).moved, 1);
  // Three slots were taken and the extra actor's came back, so the two records from the freed
  // array remain in use.
  EXPECT_EQ(FreeSlots(), kPoolSlots - 2) << "the array's records were not visited";
}

TEST_F(PhysicsBodyTest, AReleaseGivesBackTheDrivenPartAndTheControllerRecord) {
  // A definition without actors, so the controller's command is the one thing the release posts.
  const uint32_t definition = Definition(0);
  const uint32_t body = Body(definition);
  const uint32_t controller = NewZeroed(sizeof(ControllerRecord));
  // The command carries this index rather than the record's address, so it stays valid after the
  // record is freed.
  At<ControllerRecord>(controller).index = 17;
  const uint32_t part = DrivenBodyCreate(0);
  B(body).controller = controller;
  B(body).part = part;
  const uint32_t summary = NewZeroed(sizeof(core::HeapSummaryRecord));
  core::HeapSummary(summary);
  // Measured after the part, the controller record and the summary are allocated, so what follows
  // shows the effect of the release.
  const uint32_t used = At<core::HeapSummaryRecord>(summary).used_bytes;
  List().recording = 1;
  PhysicsBodyRelease(body);
  EXPECT_EQ(Recorded(), (Words{Id::kControllerRelease, 17}));
  EXPECT_EQ(B(body).controller | B(body).part, 0u);
  core::HeapSummary(summary);
  // Less what the recorded command's words took.
  EXPECT_GE(used - At<core::HeapSummaryRecord>(summary).used_bytes, sizeof(DrivenBodyRecord) - 64)
      << "the driven part's block went back to the heap";
}

TEST_F(PhysicsBodyTest, ASynchronousReleaseFinishesTheRunningStepFirst) {
  const uint32_t definition = Definition(1);
  const uint32_t body = Body(definition);
  PhysicsBodyBuildVariant(State(body), definition, 0, object_);
  // Busy is the synchronous mode: the step has to be finished before actors are released from the
  // scene.
  List().busy = 1;
  System().simulation_running = 1;
  PhysicsBodyRelease(body);
  EXPECT_EQ(System().simulation_running, 0);
  EXPECT_EQ(FreeSlots(), kPoolSlots);
  List().busy = 0;
  // Outside the synchronous mode a running step is left to the frame.
  System().simulation_running = 1;
  // The body was released before, so the call has nothing left to free. It shows that the wait
  // depends on the busy flag.
  PhysicsBodyRelease(body);
  EXPECT_EQ(System().simulation_running, 1);
  System().simulation_running = 0;
}

TEST_F(PhysicsBodyTest, TearDownByKind) {
  struct Case {
    const char* name;
    bool controller;
    Words posted;
  };
  for (const Case& c : {Case{"no controller record: no command", false, {}},
                        Case{"one command 1 with the record's index", true, {Id::kControllerRelease, 9}}}) {
    SCOPED_TRACE(c.name);
    const uint32_t definition = Definition(1);
    const uint32_t body = Body(definition);
    // Raises the definition's count to 2, so the tear-down leaves 1 and the definition can still
    // be read below.
    Body(definition);  // another user
    PhysicsBodyBuildVariant(State(body), definition, 0, object_);
    if (c.controller) {
      B(body).controller = NewZeroed(sizeof(ControllerRecord));
      At<ControllerRecord>(B(body).controller).index = 9;
    }
    // Empties the list before recording starts, so the comparison covers the tear-down alone.
    Recorded();
    List().recording = 1;
    // The body and its slot array are gone after the call, so the actor handle is fetched now.
    const uint32_t actor = Rec(Slot(B(body).actor_slots, 0)).actor;
    const uint32_t used = UsedBytes();
    PhysicsRepDestroy(body);
    // The variant's actor is released first, the controller after it.
    Words expected{Id::kActorRelease, actor};
    expected.insert(expected.end(), c.posted.begin(), c.posted.end());
    EXPECT_EQ(Recorded(), expected);
    EXPECT_EQ(At<BodyDefinition>(definition).user_count, 1) << "the other user keeps it";
    EXPECT_LT(UsedBytes(), used);
    EXPECT_EQ(FreeSlots(), kPoolSlots);
    List().recording = 0;
  }

  const uint32_t source = NewZeroed(sizeof(ControllerLinkRecord));
  // One of two holders goes, so the source keeps a count of 1 and stays readable.
  At<ControllerLinkRecord>(source).count = 2;
  const uint32_t rep = NewZeroed(sizeof(PhysicsControllerRep));
  At<PhysicsControllerRep>(rep).kind = PhysicsRepKind::kController;
  At<PhysicsControllerRep>(rep).source = source;
  const uint32_t used = UsedBytes();
  PhysicsRepDestroy(rep);
  EXPECT_EQ(At<ControllerLinkRecord>(source).count, 1);
  EXPECT_LT(UsedBytes(), used) << "the 12-byte record freed";

  const uint32_t other = NewZeroed(sizeof(PhysicsBody));
  // The kind is the first byte. A 2 matches neither the body nor the controller kind, so the
  // destroy returns without freeing the block.
  At<uint8_t>(other) = 2;
  const uint32_t before = UsedBytes();
  PhysicsRepDestroy(other);
  EXPECT_EQ(UsedBytes(), before) << "another kind is left alive";
}

// Report blocks. ---------------------------------------------------------------------------------

TEST_F(PhysicsBodyTest, ReportModesKeepTheirListsAndMoveTheActorsGroup) {
  const uint32_t block = NewZeroed(sizeof(ReportBlock));
  // Three slots of 4 bytes, with the middle one left 0, so each expected posting names two actors
  // and not three.
  const uint32_t records = NewZeroed(12);
  At<be<uint32_t>>(records) = NewZeroed(sizeof(PhysicsActorRecord));
  At<be<uint32_t>>(records + 8) = NewZeroed(sizeof(PhysicsActorRecord));
  // Made-up handles: the list records and is not replayed, so the kit is not asked to look them
  // up.
  At<PhysicsActorRecord>(Slot(records, 0)).actor = 0x111;
  At<PhysicsActorRecord>(Slot(records, 2)).actor = 0x333;
  struct Step {
    uint8_t mode;
    bool a, b;
    Words posted;
  };
  // A report mode puts the actors in group 2, and mode 0 returns them to group 1, the one they are
  // created in.
  const Words group2{Id::kActorSetGroup, 0x111, 2, Id::kActorSetGroup, 0x333, 2};
  const Words group1{Id::kActorSetGroup, 0x111, 1, Id::kActorSetGroup, 0x333, 1};
  // Each step starts from the lists the one before left. Mode 5 follows mode 1 and so ends with
  // the second list alone, although it posts the group change again.
  const Step steps[] = {
      {2, true, true, group2},  {2, true, true, {}},  // the same mode again does nothing
      {3, true, false, group2}, {0, false, false, group1}, {1, false, true, group2},
      {5, false, true, group2},  // stored; the lists stay as they were
  };
  List().recording = 1;
  uint32_t kept_a = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(int(s.mode));
    ReportBlockSetMode(block, s.mode, 3, records);
    const ReportBlock& r = At<ReportBlock>(block);
    EXPECT_EQ(r.mode, s.mode);
    EXPECT_EQ(r.list_a != 0u, s.a);
    EXPECT_EQ(r.list_b != 0u, s.b);
    // Checked when the step before had a list as well, as in going from mode 2 to 3; after mode 0
    // the remembered address is 0 and there is nothing to keep.
    if (s.a && kept_a != 0) { EXPECT_EQ(r.list_a, kept_a) << "an existing list is kept"; }
    kept_a = r.list_a;
    EXPECT_EQ(Recorded(), s.posted);
  }
}

TEST_F(PhysicsBodyTest, AReleasedReportBlockPutsItsActorsBackUnlessItsVariantIsGone) {
  const uint32_t definition = Definition(2);
  const uint32_t body = Body(definition);
  PhysicsBodyBuildVariant(State(body), definition, 0, object_);
  // The block lies inside the body, so its words are read back below as contacts, word32,
  // contact_kind and report_marker.
  const uint32_t block = State(body) + kVariantSlotsReportBlockOffset;
  const Words actors{Rec(Slot(B(body).actor_slots, 0)).actor, Rec(Slot(B(body).actor_slots, 1)).actor};
  List().recording = 1;

  // Mode 0: only the marker.
  B(body).report_marker = 3;
  ReportBlockRelease(block, definition, State(body));
  EXPECT_EQ(B(body).report_marker, kReportMarkerNone);
  EXPECT_EQ(Recorded(), Words{});

  ReportBlockSetMode(block, ReportMode::kBoth, 2, B(body).actor_slots);
  // Drops the commands that moved the actors to group 2, leaving the release's own to compare.
  Recorded();
  ReportBlockRelease(block, definition, State(body));
  EXPECT_EQ(B(body).contacts | B(body).word32, 0u);
  EXPECT_EQ(B(body).contact_kind, ReportMode::kNone);
  EXPECT_EQ(Recorded(), (Words{Id::kActorSetGroup, actors[0], 1, Id::kActorSetGroup, actors[1], 1}));

  ReportBlockSetMode(block, ReportMode::kListA, 2, B(body).actor_slots);
  Recorded();
  // Index 1 has no entry in the one-variant definition, so the release cannot tell how many actors
  // to put back and posts nothing.
  B(body).variant = 1;
  ReportBlockRelease(block, definition, State(body));
  EXPECT_EQ(B(body).contacts, 0u) << "the list is freed all the same";
  EXPECT_EQ(Recorded(), Words{});
  // Puts the index back, so that the body agrees with its definition again.
  B(body).variant = 0;
}

// The collector. ---------------------------------------------------------------------------------

// A body with every pointer it holds: its trigger events, its arrays of pool records, both report
// lists with contact records, an extra actor and a driven part. The hole is as large as the block
// after it, so the owner moves exactly onto that block's old start: an owner word relocated twice
// would move on with it.
TEST_F(PhysicsBodyTest, UnderTheCollectorEachPointerFollowsAndNoWordMovesTwice) {
  const uint32_t hole = core::NewLocked(sizeof(objects::GameObject));
  // Once the hole is freed, the spacer moves to the hole's start and the owner to the spacer's old
  // start, each by one object's size.
  const uint32_t spacer = NewZeroed(sizeof(objects::GameObject));
  const uint32_t owner = NewObject(objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform);
  // Room for the three actors of the variant and the extra one.
  const uint32_t pool = FixedPoolCreate(kPoolSlots + 1, kActorPoolSlotBytes);
  ASSERT_NE(pool, 0u);
  System().actor_pool = pool;
  const uint32_t definition = Definition(3);
  const uint32_t body = Body(definition);
  PhysicsBodyBuildVariant(State(body), definition, 0, owner);
  const uint32_t extra = PhysicsActorRecordCreateBare(0, 0);
  Rec(extra).owner = owner;
  B(body).extra_actor = extra;
  B(body).part = DrivenBodyCreate(0);
  At<DrivenBodyRecord>(B(body).part).element_count = 1;
  At<DrivenBodyRecord>(B(body).part).nodes[0] = owner;  // any block: the word must move once
  // With no actor slots passed in, this just makes the two lists; no group changes are posted.
  ReportBlockSetMode(State(body) + kVariantSlotsReportBlockOffset, ReportMode::kBoth, 0, 0);
  const uint32_t contact = ContactRecordAppend(B(body).contacts);
  ASSERT_NE(contact, 0u);
  At<ContactRecord>(contact).objects[0] = owner;
  At<ContactRecord>(contact).objects[1] = 100;  // a script number
  // Gives the second list a block of its own, so the walk has a data pointer to follow there too.
  At<core::ByteArray>(B(body).word32).data = NewZeroed(8);
  const uint32_t events = NewZeroed(2 * sizeof(TriggerEvent));
  core::U32Vector& v = At<core::U32Vector>(B(body).trigger_events);
  v.data = events;
  v.capacity = 2;
  v.count = 5;  // past its storage: only two are walked
  At<TriggerEvent>(events).object = owner;

  // Addresses by what they are, to compare after the move.
  const Words actor_offsets{Slot(B(body).actor_slots, 0) - pool, Slot(B(body).actor_slots, 1) - pool,
                            Slot(B(body).actor_slots, 2) - pool};
  const uint32_t extra_offset = extra - pool;
  const uint32_t kit_extra = Rec(extra).actor;
  core::HeapFreeLocked(hole);

  const size_t body_root = AddRoot(body, test::FieldKind::kWord);
  const size_t pool_root = AddRoot(pool, test::FieldKind::kWord);
  const size_t owner_root = AddRoot(owner, test::FieldKind::kWord);
  const size_t spacer_root = AddRoot(spacer, test::FieldKind::kWord);
  SetRoots([&] {
    MarkRootArray();
    // The pool walk relocates the records' own fields; the body only its pointers, once.
    for (uint32_t offset : {actor_offsets[0], actor_offsets[1], actor_offsets[2], extra_offset}) {
      // The pool's records are relocated here, one call each. If the body's mark moved their owner
      // words as well, those would be relocated a second time.
      GcRelocateActorRecord(Root(pool_root) + offset);
    }
    GcMarkPhysicsRepKind0(Root(body_root));
    GcMarkPhysicsRepKind0(Root(body_root));  // a second holder
  });
  core::GcCollect();
  const uint32_t moved = Root(body_root), moved_pool = Root(pool_root), moved_owner = Root(owner_root);
  ASSERT_NE(moved, body);
  ASSERT_NE(moved_pool, pool);
  // A word relocated once holds the spacer's old address. Relocating it again would treat it as a
  // reference to the spacer and move it on to the hole's start, so the checks below tell one move
  // from two.
  ASSERT_EQ(moved_owner, spacer) << "the owner must land on the spacer's old start for the test to show";
  ASSERT_NE(Root(spacer_root), spacer);
  const PhysicsBody& b = B(moved);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Slot(b.actor_slots, i), moved_pool + actor_offsets[i]) << i;
  EXPECT_EQ(b.extra_actor, moved_pool + extra_offset);
  EXPECT_EQ(Rec(b.extra_actor).owner, moved_owner) << "moved once, by the pool walk";
  // The kit's link back to the extra record was rewritten as well, by the same relocation that
  // handled its owner.
  EXPECT_EQ(kit::KitActorGetUserData(kit_extra), moved_pool + extra_offset);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Rec(Slot(b.actor_slots, i)).owner, moved_owner) << i;
  const ContactRecord& c = At<ContactRecord>(At<core::ByteArray>(b.contacts).data);
  EXPECT_EQ(c.objects[0], moved_owner);
  // The mark leaves a value that is a script number alone, even in a field that can hold a
  // reference.
  EXPECT_EQ(c.objects[1], 100u);
  EXPECT_EQ(At<TriggerEvent>(At<core::U32Vector>(b.trigger_events).data).object, moved_owner);
  EXPECT_NE(At<core::ByteArray>(b.word32).data, 0u);
  EXPECT_EQ(At<DrivenBodyRecord>(b.part).nodes[0], moved_owner) << "the driven part is walked once";
  EXPECT_EQ(At<BodyDefinition>(b.definition).variant_count, 1) << "the definition followed";
  // Variant() reads through the moved definition, so this also shows that its pointer to the
  // variants was updated.
  EXPECT_EQ(Variant(b.definition).actor_count, 3);
}

TEST_F(PhysicsBodyTest, SmallRecordMarksVisitOnceAndLeavePlainNumbers) {
  const uint32_t hole = core::NewLocked(64);
  const uint32_t target = NewZeroed(32);
  const uint32_t link = LinkRecordCreate();
  ASSERT_NE(link, 0u);
  // The first two words hold the same address, so any difference between them afterwards comes
  // from how the mark treats each field.
  At<LinkRecord>(link) = {target, target, 8191};
  const uint32_t source = NewZeroed(sizeof(ControllerLinkRecord));
  At<ControllerLinkRecord>(source).managed = target;
  const uint32_t rep = NewZeroed(sizeof(PhysicsControllerRep));
  At<PhysicsControllerRep>(rep).source = source;
  // A representation with no source, to show that the mark accepts a null reference and leaves it
  // 0.
  const uint32_t empty = NewZeroed(sizeof(PhysicsControllerRep));
  core::HeapFreeLocked(hole);
  const size_t link_root = AddRoot(link, test::FieldKind::kWord);
  const size_t rep_root = AddRoot(rep, test::FieldKind::kWord);
  const size_t empty_root = AddRoot(empty, test::FieldKind::kWord);
  const size_t target_root = AddRoot(target, test::FieldKind::kWord);
  SetRoots([&] {
    MarkRootArray();
    // Two passes stand for two holders of the same record; the second has to leave words alone
    // that the first has already relocated.
    for (int i = 0; i < 2; ++i) {
      GcRelocateLinkRecord(Root(link_root));
      GcMarkControllerRep(Root(rep_root));
    }
    GcMarkControllerRep(Root(empty_root));
  });
  core::GcCollect();
  const LinkRecord& l = At<LinkRecord>(Root(link_root));
  // The block word still has the target's old address, while the next word followed the move.
  EXPECT_EQ(l.block, target) << "the block word is not the mark's";
  EXPECT_EQ(l.first, Root(target_root));
  EXPECT_EQ(l.second, 8191u);
  const uint32_t moved_source = At<PhysicsControllerRep>(Root(rep_root)).source;
  ASSERT_NE(moved_source, source);
  EXPECT_EQ(At<ControllerLinkRecord>(moved_source).managed, Root(target_root));
  EXPECT_EQ(At<PhysicsControllerRep>(Root(empty_root)).source, 0u);
}

}  // namespace
}  // namespace tarn::physics
