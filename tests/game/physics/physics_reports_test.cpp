// The report objects the kit calls during a step: contacts into the collecting bodies' lists and
// the objects' touch links, trigger events into the trigger's body, the mark of a broken joint's
// record, and the overlap collector's items. Each runs once through a stepped Bullet scene and
// then on hand-made kit records for the cases a scene does not produce at will.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "game/core/byte_array.h"
#include "game/core/vectors.h"
#include "game/objects/game_object.h"
#include "game/objects/object_extension.h"
#include "game/physics/contact_report.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/joint_records.h"
#include "game/physics/overlap_collector.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_reports.h"
#include "game/physics/trigger_report.h"
#include "bridge/guest_function.h"
#include "orvix/registration/module.h"
#include "tests/game/physics/fuzz/contact_stream_input.h"
#include "tests/game/physics/shape_record_fixture.h"
#include "tests/support/fuzz_seeds.h"
#include "tests/support/kit_scene.h"

namespace tarn::physics {
namespace {

namespace kit = orvix::physics;
using core::ByteArray;
using test::F;

// One step of a sixtieth of a second, so the stepped tests advance the scene by at most a few
// hundredths of a second and a box has no time to drift far.
constexpr float kFrame = 1.0f / 60.0f;
constexpr uint32_t kAllMask = 0xFFFFFFFF;

// What a test names a side by: its object, body, kit actor and shape, and the records behind them.
struct Side {
  // The members are 32-bit guest addresses or kit handles, with 0 for none. Copying a Side
  // therefore copies only the names: writes made through a copy reach the same guest records.
  uint32_t object = 0;
  uint32_t body = 0;
  uint32_t actor = 0;
  uint32_t shape = 0;
  uint32_t actor_record = 0;
  uint32_t shape_record = 0;
};

// The defaults give a dynamic half-unit box at the origin whose idle body collects contacts and
// whose object has a touch record. Tests fill this with designated initializers, which C++20
// accepts only in declaration order, so moving a member breaks the calls that name it together
// with its neighbours.
struct SideDesc {
  kit::KitVec3 position{};
  bool dynamic = true;
  uint8_t contact_kind = kContactKindCollects;
  bool touch_record = true;
  uint16_t group = kActorGroupReporting;
  // The four small values below come back under other names in the reports. This one goes to the
  // actor record's slot_index and is read as actor_tags; shape_entry goes to the shape record's
  // slot_index, shape_tag to list_entry and shape_key to mesh_index. Tests give them different
  // values so that a swapped field shows.
  uint8_t actor_tag = 0;
  uint8_t shape_entry = 0;
  // The default 0 is a real tag. Only kShapeTagUnset makes a report fall back to shape_key.
  uint8_t shape_tag = 0;
  uint8_t shape_key = 0;
  uint32_t shape_flags = 0;
  // An index into g_physics_material_map, not the id that ends up in a contact record.
  uint16_t material = 0;
  uint32_t object = 0;  // an existing object to add the actor to; 0: a new one
};

class ReportsTest : public test::ShapeRecordTest {
 protected:
  // A failed ASSERT inside the base set-up returns only from the base, so the fatal state has to
  // be tested here before anything is registered on top of a half-built fixture.
  void SetUp() override {
    ShapeRecordTest::SetUp();
    if (HasFatalFailure()) return;
    tarnbrumo_RegisterFunctions(&function_table());
  }

  // The dimensions are half extents: {5, 5, 0.5} is a slab 10 by 10 and 1 high, so centred at z =
  // -0.5 it has its top at z = 0.
  static kit::KitShapeDesc Box(kit::KitVec3 half = {0.5f, 0.5f, 0.5f}) {
    kit::KitShapeDesc box;
    box.type = kit::KitShapeType::kBox;
    box.dimensions = half;
    return box;
  }

  // An object with a physics body (its contact list and trigger event list empty) and a kit actor
  // with one half-unit box, their records linked as the game links them.
  Side NewSide(const SideDesc& d, kit::KitShapeDesc shape = Box()) {
    Side s;
    s.object = d.object;
    // With a given object no second body, contact list, event list or touch record is made, and
    // d.contact_kind and d.touch_record have no effect. Both sides then write to the same lists.
    if (s.object == 0) {
      s.object = NewZeroed(sizeof(objects::GameObject));
      s.body = NewZeroed(sizeof(PhysicsBody));
      PhysicsBody& b = At<PhysicsBody>(s.body);
      b.contact_kind = d.contact_kind;
      b.contacts = NewZeroed(sizeof(ByteArray));
      b.trigger_events = NewZeroed(sizeof(RecordVector));
      Object(s.object).physics = s.body;
      Object(s.object).type = objects::ObjectTypeBits::kPhysicsRep;
      if (d.touch_record) {
        // The type bit and the record's address in the extension are set together, so an object
        // never announces a touch record it does not have.
        Object(s.object).type = Object(s.object).type | objects::ObjectTypeBits::kRecord216;
        Extension(s.object).record216 = NewZeroed(sizeof(objects::ObjectRecord216));
      }
    } else {
      s.body = Object(s.object).physics;
    }
    // Flags and material from the description replace whatever the passed shape held; only its
    // type and dimensions are the caller's choice.
    shape.flags = d.shape_flags;
    shape.material = d.material;
    shape.groups_mask = {kAllMask, kAllMask, kAllMask, kAllMask};
    kit::KitActorDesc desc;
    desc.global_pose.position = d.position;
    desc.shapes = {shape};
    // Without a body description the kit actor is static. Tests that hand-make their notifications
    // use static sides, since nothing has to move.
    if (d.dynamic) {
      desc.body = kit::KitBodyDesc{};
      desc.body->mass = 1.0f;
    }
    desc.group = d.group;
    s.actor = kit::KitSceneCreateActor(scene_, desc);
    // A non-fatal check, because gtest's ASSERT macros need a function returning void and this one
    // returns the Side.
    EXPECT_NE(s.actor, 0u);
    s.shape = kit::KitActorGetShapes(s.actor).at(0);
    kit::KitActorSetGroup(s.actor, d.group);
    s.actor_record = NewZeroed(sizeof(PhysicsActorRecord));
    // The links run both ways: the kit actor's user data gives the record, and the record gives
    // the kit actor and the owning object. A report is handed only kit handles, so without the
    // user data it cannot reach the object; some tests cut that link on purpose.
    At<PhysicsActorRecord>(s.actor_record).actor = s.actor;
    At<PhysicsActorRecord>(s.actor_record).owner = s.object;
    At<PhysicsActorRecord>(s.actor_record).slot_index = d.actor_tag;
    kit::KitActorSetUserData(s.actor, s.actor_record);
    s.shape_record = NewZeroed(sizeof(PhysicsShapeRecord));
    PhysicsShapeRecord& r = R(s.shape_record);
    r.kit_shape = s.shape;
    r.actor_record = s.actor_record;
    // The shape record names the object directly as well as through its actor record, so a test
    // can clear this one link and leave the actor side whole.
    r.object = s.object;
    r.slot_index = d.shape_entry;
    r.list_entry = d.shape_tag;
    r.mesh_index = d.shape_key;
    kit::KitShapeSetUserData(s.shape, s.shape_record);
    return s;
  }

  // The ASSERT leaves only Step, not the test that called it, so the caller's own checks still run
  // after a failed fetch.
  void Step(int frames) {
    for (int i = 0; i < frames; ++i) {
      kit::KitSceneSimulate(scene_, kFrame);
      ASSERT_TRUE(kit::KitSceneFetchResults(scene_, kit::kKitRigidBodyFinished, true));
    }
  }

  ByteArray& Contacts(const Side& s) { return At<ByteArray>(At<PhysicsBody>(s.body).contacts); }
  // Computes the address from the list's current data address at each call, so it stays right
  // after the list has grown. The index is not checked: assert the count first, as an empty list
  // may have no storage.
  ContactRecord& Contact(const Side& s, uint32_t i) {
    return At<ContactRecord>(Contacts(s).data + uint32_t(sizeof(ContactRecord)) * i);
  }
  // Dereferences the result at once, so it is only for sides made with touch_record left true.
  objects::ObjectRecord216& Touch(const Side& s) { return *ObjectTouchRecord(s.object); }
  RecordVector& Events(const Side& s) { return At<RecordVector>(At<PhysicsBody>(s.body).trigger_events); }
  TriggerEvent& Event(const Side& s, uint32_t i) {
    return At<TriggerEvent>(Events(s).data + uint32_t(sizeof(TriggerEvent)) * i);
  }

  // A kit contact pair record with the words of its stream after it.
  uint32_t Pair(uint32_t actor0, uint32_t actor1, const std::vector<uint32_t>& stream) {
    // Record and stream share one allocation, with the stream starting directly behind the record.
    // Words are stored big-endian, as guest code reads them. An empty stream leaves p.stream at
    // the end of the allocation, so such a pair needs another stream address before it is walked.
    const uint32_t pair = NewZeroed(uint32_t(sizeof(kit::KitContactPairRecord) + 4 * stream.size()));
    kit::KitContactPairRecord& p = At<kit::KitContactPairRecord>(pair);
    p.actors[0] = actor0;
    p.actors[1] = actor1;
    p.stream = pair + uint32_t(sizeof(kit::KitContactPairRecord));
    for (size_t i = 0; i < stream.size(); ++i) At<be<uint32_t>>(p.stream + uint32_t(4 * i)) = stream[i];
    return pair;
  }
  // The stream of one shape pair with one patch of normal (0, 0, 1) and points at (i, 0, 0).
  static std::vector<uint32_t> OnePatch(uint32_t shape0, uint32_t shape1, uint32_t points, uint32_t flags = 0) {
    // The words are the number of shape pairs, the two shapes, flags in the high half over the
    // patch count in the low half, the normal, the point count, then four words for each point:
    // position and separation. Two points make 8 + 2 * 4 = 16 words. Flags that add words to a
    // point do not fit this builder, which never writes them.
    std::vector<uint32_t> s = {1, shape0, shape1, flags << 16 | 1, F(0), F(0), F(1), points};
    for (uint32_t i = 0; i < points; ++i) s.insert(s.end(), {F(float(i)), F(0), F(0), F(0.25f)});
    return s;
  }
  // Calls the report routine directly, without a step, so the positions of the two actors play no
  // part in which points it sees. Each call makes a fresh pair record.
  void Notify(const Side& a, const Side& b, const std::vector<uint32_t>& stream,
              uint32_t events = kit::KitContactPairFlag::kTouch) {
    ContactReportNotify(g_contact_report.address(), Pair(a.actor, b.actor, stream), events);
  }
};

// ---------------------------------------------------------------------------------------------
// Contact report.

TEST_F(ReportsTest, ABoxRestingOnTheGroundFillsItsBodysContactListAndTheTouchLinks) {
  // The ground's top lies at z = 0 and the box's underside at 0.49 - 0.5 = -0.01, so the two
  // overlap slightly from the first step and no fall has to be waited for.
  const Side ground = NewSide({.position = {0, 0, -0.5f}, .dynamic = false, .contact_kind = 0,
                               .group = kActorGroupDefault, .actor_tag = 7, .shape_entry = 9, .material = 1},
                              Box({5, 5, 0.5f}));
  const Side box = NewSide({.position = {0, 0, 0.49f}, .actor_tag = 3, .shape_entry = 4});
  // Entry 0 serves the box, which keeps the default material index, and entry 1 the ground.
  // Different ids reveal a mix-up of the sides.
  g_physics_material_map->entries[0] = 0x0042;
  g_physics_material_map->entries[1] = 0x0043;
  Step(3);
  // Fatal, because the loop below would pass without checking anything on an empty list.
  ASSERT_GT(Contacts(box).count, 0u);
  EXPECT_LE(Contacts(box).count, kContactListLimit);
  EXPECT_EQ(Contacts(ground).count, 0u) << "the ground's body does not collect";
  for (uint32_t i = 0; i < Contacts(box).count; ++i) {
    const ContactRecord& r = Contact(box, i);
    // The kit orders the pair; every field of a side follows that order.
    const int g = r.objects[0] == ground.object ? 0 : 1;
    EXPECT_EQ(r.objects[1 - g], box.object);
    EXPECT_EQ(r.actor_tags[g], 7);
    EXPECT_EQ(r.actor_tags[1 - g], 3);
    EXPECT_EQ(r.shape_entries[g], 9);
    EXPECT_EQ(r.shape_entries[1 - g], 4);
    EXPECT_EQ(r.materials[g][0], 0x0043);
    EXPECT_EQ(r.materials[1 - g][0], 0x0042);
    for (uint32_t m = 1; m < kContactMaterialIds; ++m) EXPECT_EQ(r.materials[g][m], kNoMaterialId);
    // The sign bit is tested rather than a value below zero, so a separation of -0.0 passes too.
    EXPECT_TRUE(std::signbit(float(r.separation)));
    // The normal may point up or down depending on which actor the kit puts first, hence the
    // absolute value.
    EXPECT_NEAR(std::fabs(float(r.normal.z)), 1.0f, 1e-3f);
    EXPECT_NEAR(float(r.point.z), 0.0f, 0.05f) << "on the ground's top";
    EXPECT_LE(std::fabs(float(r.point.x)), 0.51f);
    EXPECT_NEAR(float(r.velocities[g].z), 0.0f, 1e-6f) << "the ground does not move";
    EXPECT_LT(std::fabs(float(r.velocities[1 - g].z)), 1.0f) << "the box barely moves";
  }
  EXPECT_EQ(Touch(box).touching, 1);
  EXPECT_EQ(Touch(box).touched, ground.object);
  EXPECT_EQ(Touch(ground).touched, box.object);

  // Lifted away: the end of the touch clears both links.
  kit::KitActorSetGlobalPosition(box.actor, {0, 0, 10});
  kit::KitActorSetLinearVelocity(box.actor, {0, 0, 0});
  // One step is enough for the kit to see that the pair has parted and to send the end event.
  Step(1);
  EXPECT_EQ(Touch(box).touching, 0);
  EXPECT_EQ(Touch(box).touched, 0u);
  EXPECT_EQ(Touch(ground).touching, 0);
  EXPECT_EQ(Touch(ground).touched, 0u);
}

TEST_F(ReportsTest, AListTakesAtMost128RecordsAndBothCollectingSidesReceiveEveryPoint) {
  const Side a = NewSide({.position = {0, 0, 0}, .dynamic = false});
  const Side b = NewSide({.position = {0, 0, 5}, .dynamic = false});
  Notify(a, b, OnePatch(a.shape, b.shape, 100));
  EXPECT_EQ(Contacts(a).count, 100u);
  EXPECT_EQ(Contacts(b).count, 100u);
  // OnePatch puts point i at x = i, so the coordinate tells which point a record came from.
  EXPECT_EQ(float(Contact(a, 99).point.x), 99.0f);
  EXPECT_EQ(Contact(b, 0).objects[0], a.object) << "the pair's order on both sides";
  EXPECT_EQ(Contact(b, 0).objects[1], b.object);
  EXPECT_EQ(float(Contact(a, 0).separation), -0.25f) << "the sign forced on";
  // 100 + 29 = 129 points, one more than the list takes. The record at index 127 is the 28th point
  // of this second call, so its x is 27; a list that overwrote old records would show something
  // else.
  Notify(a, b, OnePatch(a.shape, b.shape, 29));
  EXPECT_EQ(Contacts(a).count, 128u) << "the 129th point is not recorded";
  EXPECT_EQ(float(Contact(a, 127).point.x), 27.0f);
  EXPECT_EQ(Contacts(b).count, 128u);
}

TEST_F(ReportsTest, OnlyTheSideWithACollectingBodyGetsRecords) {
  struct Case {
    const char* name;
    uint8_t kind_a, kind_b;
    bool idle_a;  // a's body not busy
    uint32_t expected_a, expected_b;
  };
  // The last row gives side a the nonzero kind 2, which shows that collecting needs the exact kind
  // and not just any value. A busy body drops out even when its kind is right.
  const Case cases[] = {
      {"both", kContactKindCollects, kContactKindCollects, true, 2, 2},
      {"only b", 0, kContactKindCollects, true, 0, 2},
      {"a busy", kContactKindCollects, kContactKindCollects, false, 0, 2},
      {"neither", 2, 0, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Side a = NewSide({.dynamic = false, .contact_kind = c.kind_a});
    const Side b = NewSide({.position = {0, 0, 5}, .dynamic = false, .contact_kind = c.kind_b});
    if (!c.idle_a) At<PhysicsBody>(a.body).kind = 1;
    Notify(a, b, OnePatch(a.shape, b.shape, 2));
    EXPECT_EQ(Contacts(a).count, c.expected_a);
    EXPECT_EQ(Contacts(b).count, c.expected_b);
    // One collecting side is enough for the links of both. In the row "only b", a gets no records
    // but its link still names b.
    EXPECT_EQ(Touch(a).touched, c.expected_a + c.expected_b != 0 ? b.object : 0u)
        << "touch links only when a side collects";
  }
}

TEST_F(ReportsTest, TouchLinksFollowTheEventsAndTheirPartners) {
  struct Case {
    const char* name;
    uint32_t events;
    bool partner_is_other;  // else a third object, or none when the partner is 0
    bool no_partner;
    uint8_t touching;
    bool touched_other;  // else 0
  };
  // The stored partner decides first. If it is already the other object, an end event clears the
  // link and a touch event leaves everything alone, so the 5 survives. If it is none or a third
  // object, the link is set to the other object with touching 1, and the third row expects this
  // even of an end event.
  const Case cases[] = {
      {"touch, no partner", kit::KitContactPairFlag::kTouch, false, true, 1, true},
      {"end with the partner", kit::KitContactPairFlag::kEndTouch, true, false, 0, false},
      {"end with a third", kit::KitContactPairFlag::kEndTouch, false, false, 1, true},
      {"touch with the partner", kit::KitContactPairFlag::kTouch, true, false, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Side a = NewSide({.dynamic = false});
    const Side b = NewSide({.position = {0, 0, 5}, .dynamic = false});
    const uint32_t third = NewZeroed(sizeof(objects::GameObject));
    // Both directions are prepared and checked, because the report updates each side's record from
    // that side's own stored partner.
    for (const auto& [self, other] : {std::pair{a, b}, std::pair{b, a}}) {
      Touch(self).touching = 5;  // a value no rule writes: shows when nothing changed
      Touch(self).touched = c.no_partner ? 0u : c.partner_is_other ? other.object : third;
    }
    Notify(a, b, OnePatch(a.shape, b.shape, 1), c.events);
    for (const auto& [self, other] : {std::pair{a, b}, std::pair{b, a}}) {
      EXPECT_EQ(Touch(self).touching, c.touching);
      EXPECT_EQ(Touch(self).touched, c.touched_other ? other.object : 0u);
    }
  }
}

TEST_F(ReportsTest, SelfContactRecordsOnBothSidesWithoutTouchLinks) {
  const Side a = NewSide({.dynamic = false});
  // A second actor on the same object: it shares a's body and contact list, so a single point
  // raises one count twice.
  const Side a2 = NewSide({.position = {0, 0, 5}, .dynamic = false, .object = a.object});
  Notify(a, a2, OnePatch(a.shape, a2.shape, 1));
  EXPECT_EQ(Contacts(a).count, 2u) << "once for each side, both the same list";
  EXPECT_EQ(Touch(a).touched, 0u);
  EXPECT_EQ(Touch(a).touching, 0);
}

TEST_F(ReportsTest, TheStreamWalkSkipsInvalidPairsAndOptionalWords) {
  // 300 lies past the 256 entries of the map and 255 is its last one, so the two sides cover both
  // ends of the range check.
  const Side a = NewSide({.dynamic = false, .material = 300});
  const Side b = NewSide({.position = {0, 0, 5}, .dynamic = false, .material = 255});
  g_physics_material_map->entries[255] = 0x0777;
  using Flag = kit::KitContactStreamFlag;
  // With all three flags a point grows from four words to seven, or to eight when its separation
  // has the sign bit set and a second feature word follows.
  const uint32_t all_optional = Flag::kPerPointMaterial | Flag::kPointForce | Flag::kFeatureIndices;
  const uint32_t negative = F(-0.5f);  // sign bit set: two feature words
  // A skipped pair must still be read to its last word, or the next pair's header would be taken
  // from point data. The skipped points have negative coordinates, so one recorded by mistake is
  // easy to recognise.
  const std::vector<uint32_t> stream = {
      3,
      // An invalid pair with a patch of two points: skipped whole.
      a.shape, b.shape, Flag::kInvalidPair << 16 | 1, F(1), F(0), F(0), 2,  //
      F(-1), F(-1), F(-1), F(0.1f), F(-2), F(-2), F(-2), F(0.1f),
      // A pair with a null shape: its point read past, not recorded.
      0, b.shape, 1, F(0), F(1), F(0), 1, F(-3), F(-3), F(-3), F(0.1f),
      // Two points with every optional word.
      a.shape, b.shape, all_optional << 16 | 1, F(0), F(0), F(1), 2,  //
      F(1), F(2), F(3), F(0.5f), 11, 12, 13,                           // one feature word
      F(4), F(5), F(6), negative, 21, 22, 23, 24,                      // two feature words
  };
  Notify(a, b, stream);
  ASSERT_EQ(Contacts(a).count, 2u);
  const ContactRecord& first = Contact(a, 0);
  const ContactRecord& second = Contact(a, 1);
  EXPECT_EQ(math::Load(first.point).x, 1.0f);
  // z is 6 only if the walk consumed exactly seven words for the first point; one word more or
  // less shifts every field of the second.
  EXPECT_EQ(math::Load(second.point).z, 6.0f);
  EXPECT_EQ(float(second.separation), -0.5f);
  EXPECT_EQ(first.materials[0][0], kNoMaterialId) << "a kit material index past 255";
  EXPECT_EQ(first.materials[1][0], 0x0777);
}

TEST_F(ReportsTest, AShapeOfAnotherActorEndsTheNotificationAndKeepsWhatWasAppended) {
  const Side a = NewSide({.dynamic = false});
  const Side b = NewSide({.position = {0, 0, 5}, .dynamic = false});
  const Side c = NewSide({.position = {0, 0, 10}, .dynamic = false});
  std::vector<uint32_t> stream = OnePatch(a.shape, b.shape, 1);
  // The leading word counts shape pairs and must be raised by hand for the pair appended below, or
  // the walk would end before reaching it.
  stream[0] = 2;
  const std::vector<uint32_t> foreign = OnePatch(a.shape, c.shape, 1);
  // Skips the second stream's own pair count, since only one may stand at the head of the joined
  // stream.
  stream.insert(stream.end(), foreign.begin() + 1, foreign.end());
  // The shapes are right but in the wrong order: the pair record still names a's actor first.
  const std::vector<uint32_t> swapped = OnePatch(b.shape, a.shape, 1);
  Notify(a, b, stream);
  EXPECT_EQ(Contacts(a).count, 1u);
  Notify(a, b, swapped);
  EXPECT_EQ(Contacts(a).count, 1u) << "shape 0 must be actor 0's";
}

TEST_F(ReportsTest, RecordsMissingOrAStreamOutsideGuestMemoryAddNothing) {
  const Side a = NewSide({.dynamic = false});
  const Side b = NewSide({.position = {0, 0, 5}, .dynamic = false});
  const uint32_t pair = Pair(a.actor, b.actor, {});
  // The walk reads no word that guest memory does not hold.
  At<kit::KitContactPairRecord>(pair).stream = 0xFFFFFFF8u;
  // From 0xFFFFFFF8 only two 4-byte words fit below the end of the 32-bit address space, so the
  // walk has to stop before completing a pair header. The report object's address is 0 here, and
  // the touch links are still expected.
  ContactReportNotify(0, pair, kit::KitContactPairFlag::kTouch);
  At<kit::KitContactPairRecord>(pair).stream = 0;
  ContactReportNotify(0, pair, kit::KitContactPairFlag::kTouch);
  EXPECT_EQ(Contacts(a).count, 0u);
  EXPECT_EQ(Touch(a).touched, b.object) << "the links come before the walk";
  // Cleared so that the next check can tell a link left over from the earlier calls from one
  // written despite the missing actor record.
  Touch(a).touched = 0;
  kit::KitActorSetUserData(b.actor, 0);
  Notify(a, b, OnePatch(a.shape, b.shape, 1));
  EXPECT_EQ(Contacts(a).count, 0u) << "an actor without record";
  EXPECT_EQ(Touch(a).touched, 0u);
  // A null pair address: the check is simply that the call returns.
  ContactReportNotify(0, 0, kit::KitContactPairFlag::kTouch);
}

TEST(ContactStreamFuzzTest, SeedsAndTheirCutsAreWalkedWithinBounds) {
  // The lower bound on the returned count keeps the test from passing when no seeds were replayed.
  EXPECT_GE(tarn::test::ReplaySeedsAndTheirCuts("contact_stream_fuzz", 48, 16, tarn::test::ContactStreamInputRun), 5u);
}

// ---------------------------------------------------------------------------------------------
// Trigger report and joint-break notice.

TEST_F(ReportsTest, ABoxPassingThroughATriggerGivesEnterStayAndLeave) {
  // The flags go on the zone's shape alone; the box carries none of them and needs none to be
  // reported.
  const uint32_t statuses = kit::KitShapeFlag::kTriggerEnable | kit::kKitTriggerOnEnter | kit::kKitTriggerOnStay |
                            kit::kKitTriggerOnLeave;
  const Side zone = NewSide({.dynamic = false, .shape_tag = 6, .shape_flags = statuses}, Box({2, 2, 2}));
  const Side box = NewSide({.position = {10, 0, 0}, .shape_entry = 2, .shape_tag = 8});
  // A kinematic body is not moved by gravity or collisions, so the box is exactly where the test
  // puts it at every step.
  kit::KitActorRaiseBodyFlag(box.actor, kit::KitBodyFlag::kKinematic);
  Step(1);
  EXPECT_EQ(Events(zone).count, 0);
  kit::KitActorSetGlobalPosition(box.actor, {0, 0, 0});
  // The first of these steps brings the enter event and the second the stay event; the step after
  // the box has moved away brings the leave event, three in all.
  Step(2);
  kit::KitActorSetGlobalPosition(box.actor, {10, 0, 0});
  Step(1);
  ASSERT_EQ(Events(zone).count, 3);
  const uint8_t expected[] = {TriggerStatus::kEnter, TriggerStatus::kStay, TriggerStatus::kLeave};
  for (uint32_t i = 0; i < 3; ++i) {
    const TriggerEvent& e = Event(zone, i);
    EXPECT_EQ(e.status, expected[i]);
    EXPECT_EQ(e.object, box.object);
    EXPECT_EQ(e.trigger_tag, 6);
    EXPECT_EQ(e.other_tag, 8);
    EXPECT_EQ(e.other_is_tag, 1);
    EXPECT_EQ(e.other_shape_entry, 2);
  }
  EXPECT_EQ(Events(box).count, 0) << "the other shape's body gets nothing";
}

TEST_F(ReportsTest, TriggerStatusesCombineAndLeaveWins) {
  const Side zone = NewSide({.dynamic = false});
  const Side other = NewSide({.position = {0, 0, 5}, .dynamic = false});
  struct Case {
    uint32_t status;
    uint8_t expected;
  };
  const uint32_t enter = kit::kKitTriggerOnEnter, stay = kit::kKitTriggerOnStay, leave = kit::kKitTriggerOnLeave;
  // Enter is 1, leave 2 and stay 4. Enter with stay adds up to 5, while leave beside either of
  // them gives a plain 2. A status of 0 still appends an event, so six calls make six events.
  const Case cases[] = {{enter, 1}, {stay, 4}, {enter | stay, 5}, {leave | stay, 2}, {leave | enter, 2}, {0, 0}};
  for (const Case& c : cases) TriggerReportNotify(0, zone.shape, other.shape, c.status);
  ASSERT_EQ(Events(zone).count, int32_t(std::size(cases)));
  // The list starts zeroed, without storage, and has to grow while events are appended.
  EXPECT_GE(Events(zone).capacity, Events(zone).count);
  for (uint32_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(Event(zone, i).status, cases[i].expected) << i;
}

TEST_F(ReportsTest, TriggerEventsNameTheKeyOfAnUntaggedShapeAndNeedAnObjectAndABody) {
  const Side zone = NewSide({.dynamic = false, .shape_tag = 1});
  // With the tag unset the event carries the key 33, and other_is_tag tells the reader which of
  // the two numbers it holds.
  const Side other = NewSide({.position = {0, 0, 5}, .dynamic = false, .shape_tag = kShapeTagUnset, .shape_key = 33});
  TriggerReportNotify(0, zone.shape, other.shape, kit::kKitTriggerOnEnter);
  ASSERT_EQ(Events(zone).count, 1);
  EXPECT_EQ(Event(zone, 0).other_tag, 33);
  EXPECT_EQ(Event(zone, 0).other_is_tag, 0);

  R(other.shape_record).object = 0;
  TriggerReportNotify(0, zone.shape, other.shape, kit::kKitTriggerOnEnter);
  // Each link is restored before the next is cut, so every call has a single reason to drop the
  // event.
  R(other.shape_record).object = other.object;
  kit::KitShapeSetUserData(other.shape, 0);
  TriggerReportNotify(0, zone.shape, other.shape, kit::kKitTriggerOnEnter);
  kit::KitShapeSetUserData(other.shape, other.shape_record);
  EXPECT_EQ(Events(zone).count, 1) << "no object, no record: nothing";
  // A trigger whose body is busy, or has no list, drops the event.
  At<PhysicsBody>(zone.body).kind = 1;
  TriggerReportNotify(0, zone.shape, other.shape, kit::kKitTriggerOnEnter);
  At<PhysicsBody>(zone.body).kind = 0;
  // From here Events(zone) would read a list at address 0, so the zone's count can no longer be
  // checked.
  At<PhysicsBody>(zone.body).trigger_events = 0;
  TriggerReportNotify(0, zone.shape, other.shape, kit::kKitTriggerOnEnter);
  EXPECT_EQ(Events(other).count, 0);
}

TEST_F(ReportsTest, AJointBrokenByForceIsMarkedAndItsRecordNoLongerReleasesIt) {
  const uint32_t pool = At<PhysicsSystem>(system_).actor_pool;
  uint32_t records[2];
  for (int i = 0; i < 2; ++i) {
    records[i] = PoolAlloc24(pool);
    ASSERT_NE(records[i], 0u);
    const uint32_t actor = tarn::test::AddKitDynamicActor(scene_, 1.0f);
    kit::KitActorSetGlobalPosition(actor, {2.0f * float(i), 0, 10});
    // The user data and the record's actor are both set before the joint is made, since the
    // joint's routine is given the actor records and not the kit actors.
    kit::KitActorSetUserData(actor, records[i]);
    At<PhysicsActorRecord>(records[i]).actor = actor;
  }
  const uint32_t record = PoolAlloc84Init(system_, PhysicsJointKind::kSpherical, records[0], records[1]);
  ASSERT_NE(record, 0u);
  PhysicsHandle& h = At<PhysicsHandle>(record);
  // Kept apart because the break clears h.joint, which would leave nothing to make breakable or to
  // compare.
  const uint32_t joint = h.joint;
  ASSERT_NE(joint, 0u);
  kit::KitJointSetBreakable(joint, 1.0f, 1.0f);
  // The speed points away from the other actor. Slowing a mass of 1 from 50 to 25 within a
  // sixtieth of a second takes a force of about 1500, far over the limit of 1.
  kit::KitActorSetLinearVelocity(At<PhysicsActorRecord>(records[1]).actor, {50, 0, 0});
  Step(2);
  EXPECT_EQ(h.released, 1);
  EXPECT_EQ(h.joint, 0u);
  EXPECT_EQ(kit::KitLiveObjectCount(kit::KitObjectKind::kJoint), 0u) << "the kit released it";
  // Empties the call log, so the loop below sees only what freeing the record does. A second
  // release there would hit a joint the kit has already let go.
  kit::KitCallsClear();
  PoolFree84(0, record);
  for (const kit::KitCall& c : kit::KitCalls()) EXPECT_NE(c.call, "SceneReleaseJoint");
}

TEST_F(ReportsTest, AJointBreakWithoutRecordStillLetsTheKitRelease) {
  const uint32_t a = tarn::test::AddKitDynamicActor(scene_, 1.0f);
  const uint32_t b = tarn::test::AddKitDynamicActor(scene_, 1.0f);
  kit::KitJointDesc desc;
  desc.actor[0] = a;
  desc.actor[1] = b;
  const uint32_t joint = kit::KitSceneCreateJoint(scene_, desc);
  ASSERT_NE(joint, 0u);
  // The result 1 tells the kit to go on with its release. It is the same for a joint without user
  // data, for joint 0 and for a record that names a different joint.
  EXPECT_EQ(JointBreakMark(0, 5.0f, joint), 1u);
  EXPECT_EQ(JointBreakMark(0, 5.0f, 0), 1u);
  // A record that names another joint keeps it: only the mark is set.
  const uint32_t record = NewZeroed(sizeof(PhysicsHandle));
  At<PhysicsHandle>(record).joint = 0x1234;
  kit::KitJointSetUserData(joint, record);
  EXPECT_EQ(JointBreakMark(0, 5.0f, joint), 1u);
  EXPECT_EQ(At<PhysicsHandle>(record).released, 1);
  EXPECT_EQ(At<PhysicsHandle>(record).joint, 0x1234u);
}

// ---------------------------------------------------------------------------------------------
// Overlap collector.

class OverlapCollectorTest : public ReportsTest {
 protected:
  SphereReportRecord& C() { return *g_sphere_report; }
  OverlapItem& Item(uint32_t i) { return At<OverlapItem>(C().results.data + uint32_t(sizeof(OverlapItem)) * i); }
  // Both counts must be reset: results.count says how many items are held, while result_count
  // limits the duplicate search. Capacity and data stay, so storage is reused from one query to
  // the next.
  void Clear(uint8_t mode) {
    C().results.count = 0;
    C().result_count = 0;
    C().mode = mode;
  }
};

TEST_F(OverlapCollectorTest, ASphereQueryCollectsEachObjectOnceOrEveryShape) {
  const Side a = NewSide({.dynamic = false, .shape_entry = 1, .shape_tag = 4});
  // A second actor of the same object, also in reach, which is what separates the two modes: mode
  // 0 keeps one item for the object and mode 1 keeps both.
  NewSide({.position = {0.5f, 0, 0}, .dynamic = false, .shape_entry = 2, .shape_tag = 5, .object = a.object});
  const Side b = NewSide({.position = {0, 1, 0}, .dynamic = false, .shape_tag = kShapeTagUnset, .shape_key = 9});
  NewSide({.position = {50, 0, 0}, .dynamic = false});  // out of reach
  for (const uint8_t mode : {0, 1}) {
    SCOPED_TRACE(mode);
    Clear(mode);
    const uint32_t found = kit::KitSceneOverlapSphereShapes(scene_, {{0, 0, 0}, 2.0f}, kit::KitShapesType::kAll, 0, 0,
                                                            g_sphere_report.address(), kAllMask, nullptr);
    // The kit counts the shapes it hands over, so this is 3 in both modes, whatever the collector
    // then drops.
    EXPECT_EQ(found, 3u);
    std::vector<std::pair<uint32_t, uint8_t>> items;
    for (int32_t i = 0; i < C().results.count; ++i) items.push_back({Item(i).object, Item(i).shape_entry});
    EXPECT_EQ(C().result_count, uint32_t(C().results.count));
    EXPECT_EQ(items.size(), mode == 0 ? 2u : 3u);
    const auto count_of = [&](uint32_t object) {
      return std::count_if(items.begin(), items.end(), [&](const auto& p) { return p.first == object; });
    };
    EXPECT_EQ(count_of(a.object), mode == 0 ? 1 : 2);
    EXPECT_EQ(count_of(b.object), 1);
  }
}

TEST_F(OverlapCollectorTest, ItemsCarryTagOrKeyAndSkipWhatCannotBeCollected) {
  // Tag and key are both set, so the item's 4 shows that the tag comes first and the key 7 is used
  // only when the tag is unset.
  const Side tagged = NewSide({.dynamic = false, .shape_entry = 3, .shape_tag = 4, .shape_key = 7});
  const Side untagged = NewSide({.dynamic = false, .shape_entry = 5, .shape_tag = kShapeTagUnset, .shape_key = 7});
  const Side dying = NewSide({.dynamic = false});
  Object(dying.object).flags8 = objects::ObjectFlagBits::kMarked;
  const Side orphan = NewSide({.dynamic = false});
  R(orphan.shape_record).object = 0;
  const Side bare = NewSide({.dynamic = false});
  kit::KitShapeSetUserData(bare.shape, 0);
  Clear(0);
  C().results.capacity = 0;
  C().results.data = 0;
  const uint32_t shapes = NewZeroed(4 * 6);
  // Shapes that must be skipped stand before and between the two good ones, and a null one comes
  // last. This shows that a skipped shape does not end the walk.
  const uint32_t order[] = {dying.shape, tagged.shape, orphan.shape, bare.shape, untagged.shape, 0};
  for (uint32_t i = 0; i < 6; ++i) At<be<uint32_t>>(shapes + 4 * i) = order[i];
  EXPECT_EQ(OverlapCollectorReport(g_sphere_report.address(), 6, shapes), 1u);
  ASSERT_EQ(C().results.count, 2);
  EXPECT_EQ(C().result_count, 2u);
  EXPECT_EQ(Item(0).object, tagged.object);
  EXPECT_EQ(Item(0).tag, 4);
  EXPECT_EQ(Item(0).is_tag, 1);
  EXPECT_EQ(Item(0).shape_entry, 3);
  EXPECT_EQ(Item(1).tag, 7) << "the key of an untagged shape";
  EXPECT_EQ(Item(1).is_tag, 0);
  EXPECT_EQ(Item(1).shape_entry, 5);
  EXPECT_EQ(OverlapCollectorReport(g_sphere_report.address(), 0, 0), 1u);
  // 0x40000001 entries of 4 bytes are 0x100000004 bytes, which wraps to 4 in 32 bits. A size check
  // done in 32 bits would accept the array; the expected outcome is that nothing is added.
  EXPECT_EQ(OverlapCollectorReport(g_sphere_report.address(), 0x40000001u, shapes), 1u) << "an array past memory";
  EXPECT_EQ(C().results.count, 2);
}

TEST_F(OverlapCollectorTest, GrowthStartsAtOneAndTheDuplicateSearchStopsAtTheFoundNumber) {
  const Side a = NewSide({.dynamic = false});
  Clear(0);
  C().results.capacity = 0;
  C().results.data = 0;
  OverlapCollectorAdd(g_sphere_report.address(), a.shape);
  EXPECT_EQ(C().results.capacity, 1);
  OverlapCollectorAdd(g_sphere_report.address(), a.shape);
  EXPECT_EQ(C().results.count, 1) << "found already";
  // Items of an earlier query lie past the found number: the object is collected again.
  C().result_count = 0;
  // The old item stays at index 0 and the new one goes to index 1, so capacity doubles from 1 to 2
  // while the found number counts only this query's item.
  OverlapCollectorAdd(g_sphere_report.address(), a.shape);
  EXPECT_EQ(C().results.count, 2);
  EXPECT_EQ(C().results.capacity, 2);
  EXPECT_EQ(C().result_count, 1u);
  // A found number past the items bounds nothing beyond them.
  C().result_count = 1000;
  // The storage still holds items for this object from the calls above. A search running up to
  // 1000 instead of the item count would find one of them and wrongly skip the object.
  C().results.count = 0;
  OverlapCollectorAdd(g_sphere_report.address(), a.shape);
  EXPECT_EQ(C().results.count, 1);
}

// The kit reaches the report routines through these class tables, so the stepped tests depend on
// this wiring, whereas the tests that call the routines directly would pass without it.
TEST_F(ReportsTest, StartupPointsTheReportObjectsAtTheirRoutines) {
  EXPECT_EQ(g_contact_report->class_table, g_contact_report_class.address());
  EXPECT_EQ(g_contact_report_class->on_contact_notify, TARN_GUEST_ADDRESS(ContactReportNotify));
  EXPECT_EQ(g_trigger_report_class->on_trigger, TARN_GUEST_ADDRESS(TriggerReportNotify));
  EXPECT_EQ(g_physics_notify_class->on_joint_break, TARN_GUEST_ADDRESS(JointBreakMark));
  EXPECT_EQ(g_physics_notify->class_table, g_physics_notify_class.address());
  EXPECT_EQ(g_sphere_report->class_table, g_overlap_collector_class.address());
  EXPECT_EQ(g_overlap_collector_class->on_event, TARN_GUEST_ADDRESS(OverlapCollectorReport));
}

}  // namespace
}  // namespace tarn::physics
