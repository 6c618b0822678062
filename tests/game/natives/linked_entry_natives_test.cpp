// The linked entry collection over the trigger events of the owner's body: the status bit and tag
// filters, each delivery with its lists, objects listed once (also against what an earlier native
// left in list 2), the limit of 64, and owners without a usable body or events.
#include "game/natives/linked_entry_natives.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/vectors.h"
#include "game/physics/physics_body.h"
#include "game/physics/trigger_report.h"
#include "tests/game/natives/thread_native_fixture.h"

namespace tarn::natives {
namespace {

using Bits = objects::ObjectTypeBits;
using physics::TriggerEvent;
using physics::TriggerStatus;

// Drives three collecting routines that take no script arguments and find their input through the
// message being delivered. The fixture builds an owner whose body points at a vector of trigger
// events, which Events fills. Run stages the group and delivery as message ints, posts the message
// to the owner and calls the routine. The answer is the return value plus the board's gate lists:
// Words reads list 0 and Objects list 2. Those lists survive between calls, so what one call
// leaves behind shapes the next, and SetLists sets the starting counts.
class LinkedEntryTest : public test::ThreadNativeTest {
 protected:
  void SetUp() override {
    ThreadNativeTest::SetUp();
    owner_ = NewObject(Bits::kPlaced);
    // The routines answer 0 for an owner without this bit, even when the body and its events are
    // in place.
    Object(owner_).type = Object(owner_).type | Bits::kPhysicsRep;
    body_ = NewZeroed(sizeof(physics::PhysicsBody));
    Object(owner_).physics = body_;
    vector_ = NewZeroed(sizeof(core::U32Vector));
    // The vector starts zeroed, so an owner has no events until a test calls Events.
    At<physics::PhysicsBody>(body_).trigger_events = vector_;
  }
  // Host-side form of one trigger event. The tag is matched against the group, status against the
  // routine's bit, other_tag and shape are what deliveries 2 and 3 answer, and is_tag 0 adds
  // 0x1000 to the code of delivery 2.
  struct Event {
    uint32_t object;
    uint8_t tag, other_tag, shape, status, is_tag;
  };
  void Events(const std::vector<Event>& events) {
    // The extra four bytes keep the request above zero when the event list is empty.
    const uint32_t data = NewZeroed(uint32_t(events.size() * sizeof(TriggerEvent)) + 4);
    for (size_t i = 0; i < events.size(); ++i) {
      TriggerEvent& e = At<TriggerEvent>(data + uint32_t(i * sizeof(TriggerEvent)));
      e.object = events[i].object;
      e.trigger_tag = events[i].tag;
      e.other_tag = events[i].other_tag;
      e.other_shape_entry = events[i].shape;
      e.status = events[i].status;
      e.other_is_tag = events[i].is_tag;
    }
    core::U32Vector& v = At<core::U32Vector>(vector_);
    v.data = data;
    v.capacity = int32_t(events.size());
    v.count = int32_t(events.size());
  }
  // Group -1 matches any tag, and delivery -1 reads as not given, which selects the object
  // delivery. The object argument is there only to show that the events come from the recipient
  // and not from the message's arguments.
  uint32_t Run(uint32_t routine, int32_t group, int32_t delivery, uint32_t object_arg = 0) {
    script::MessageSetInts(group, delivery, -1, -1, -1, -1);
    script::MessageSetObjects(object_arg, 0, 0, 0, 0, 0);
    PostAndDeliver(owner_);
    return Call(routine, {});
  }
  std::vector<uint32_t> Words() {
    std::vector<uint32_t> out;
    // Only entries below the count belong to the answer; values behind it may be left from earlier
    // calls.
    for (uint32_t i = 0; i < Board().gate_counts.ints; ++i) out.push_back(Board().gate_values.ints[i]);
    return out;
  }
  std::vector<uint32_t> Objects() {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < Board().gate_counts.objects; ++i) out.push_back(Board().gate_values.objects[i]);
    return out;
  }
  // Changes the counts alone. Setting a count to 0 forgets the listed entries without wiping their
  // values.
  void SetLists(uint8_t words, uint8_t objects) {
    Board().gate_counts.ints = words;
    Board().gate_counts.objects = objects;
  }

  uint32_t owner_ = 0, body_ = 0, vector_ = 0;
};

// The status bit is fixed by the routine and is not an argument: these three collect the events
// with kEnter, kLeave and kStay set, in that order.
const uint32_t kEnter = TARN_GUEST_ADDRESS(NativeCollectLinked1);
const uint32_t kLeave = TARN_GUEST_ADDRESS(NativeCollectLinked2);
const uint32_t kStay = TARN_GUEST_ADDRESS(NativeCollectLinked4);

TEST_F(LinkedEntryTest, ObjectsGoToListTwoOnceWithTheCountInListZero) {
  Events({{0xA0, 3, 7, 1, TriggerStatus::kEnter, 1},
          {0xB0, 3, 8, 2, TriggerStatus::kEnter | TriggerStatus::kStay, 0},
          {0xA0, 3, 9, 3, TriggerStatus::kEnter, 1},  // the same object again: not collected
          {0xC0, 5, 1, 4, TriggerStatus::kEnter, 1},
          {0xD0, 3, 1, 5, TriggerStatus::kLeave, 1}});
  // Stale counts that the call has to replace: afterwards list 0 holds one word and list 2 two
  // objects, not five and nine.
  SetLists(5, 9);
  EXPECT_EQ(Run(kEnter, 3, -1), 1u) << "delivery missing: objects";
  EXPECT_EQ(Objects(), (std::vector<uint32_t>{0xA0, 0xB0}));
  EXPECT_EQ(Words(), (std::vector<uint32_t>{2}));
  // Any group, a delivery past 3 (objects): 0xA0 and 0xB0 are still listed from the last call.
  EXPECT_EQ(Run(kEnter, -1, 7), 1u);
  // 0xA0 and 0xB0 are skipped while the count is still 2; 0xC0 is then the first one stored, so it
  // takes slot 0 and the count drops to 1.
  EXPECT_EQ(Objects(), (std::vector<uint32_t>{0xC0}));
  EXPECT_EQ(Words(), (std::vector<uint32_t>{1}));
  // With list 2 emptied, the same call finds nothing listed and collects the three entering
  // objects.
  SetLists(0, 0);
  EXPECT_EQ(Run(kEnter, -1, 7), 1u);
  EXPECT_EQ(Objects(), (std::vector<uint32_t>{0xA0, 0xB0, 0xC0}));
  EXPECT_EQ(Words(), (std::vector<uint32_t>{3}));
  SetLists(0, 0);
  // The status is tested as a bit, not compared whole: 0xB0 carries kEnter and kStay and so
  // answers to both routines.
  EXPECT_EQ(Run(kStay, -1, 0), 1u);
  EXPECT_EQ(Objects(), (std::vector<uint32_t>{0xB0}));
  EXPECT_EQ(Run(kLeave, -1, 1), 1u);
  EXPECT_EQ(Words(), (std::vector<uint32_t>{1})) << "count only";
  EXPECT_EQ(Objects(), (std::vector<uint32_t>{0xB0})) << "list 2 untouched by the count delivery";
}

TEST_F(LinkedEntryTest, ObjectsAlreadyInListTwoAreSkippedAndDoNotCount) {
  Events({{0xA0, 0, 0, 0, TriggerStatus::kEnter, 1}, {0xB0, 0, 0, 0, TriggerStatus::kEnter, 1}});
  Board().gate_values.objects[0] = 0xB0;  // left by an earlier native
  // The count must cover slot 0, or 0xB0 would not be seen as listed.
  SetLists(0, 1);
  EXPECT_EQ(Run(kEnter, -1, 0), 1u);
  // 0xA0 stored over word 0 (count 1); 0xB0 is no longer listed, so it is stored too.
  EXPECT_EQ(Objects(), (std::vector<uint32_t>{0xA0, 0xB0}));
  Board().gate_values.objects[0] = 0xA0;
  Board().gate_values.objects[1] = 0xB0;
  SetLists(0, 2);
  EXPECT_EQ(Run(kEnter, -1, 0), 0u) << "both listed already";
  // An object delivery that finds nothing new still writes its count, so list 0 goes from empty to
  // the single word 0.
  EXPECT_EQ(Words(), (std::vector<uint32_t>{0}));
}

TEST_F(LinkedEntryTest, CodeDeliveriesFillListZeroAndLeaveItAloneWhenNothingMatches) {
  Events({{0xA0, 1, 7, 11, TriggerStatus::kEnter, 0},
          {0xB0, 1, 8, 12, TriggerStatus::kEnter, 1},
          {0xC0, 2, 9, 13, TriggerStatus::kEnter, 0}});
  SetLists(0, 4);
  EXPECT_EQ(Run(kEnter, 1, 2), 1u);
  // The first event has is_tag 0, giving 0x1000 | 7 = 0x1007; the second has is_tag 1 and gives a
  // plain 8. The third has tag 2 and fails group 1.
  EXPECT_EQ(Words(), (std::vector<uint32_t>{0x1007, 8})) << "bit 0x1000 when the tag holds the key";
  EXPECT_EQ(Board().gate_counts.objects, 4u);
  EXPECT_EQ(Run(kEnter, -1, 3), 1u);
  // Delivery 3 answers the shape entries as they are, without the 0x1000 bit, and in event order.
  EXPECT_EQ(Words(), (std::vector<uint32_t>{11, 12, 13}));
  SetLists(2, 4);
  // No event has the kLeave bit, so delivery 2 has nothing to write and the two stale words stay
  // counted.
  EXPECT_EQ(Run(kLeave, -1, 2), 0u);
  EXPECT_EQ(Board().gate_counts.ints, 2u) << "a code delivery that collects nothing changes no list";
  EXPECT_EQ(Run(kLeave, -1, 1), 0u);
  EXPECT_EQ(Words(), (std::vector<uint32_t>{0})) << "the count delivery still answers [0]";
}

TEST_F(LinkedEntryTest, AtMostSixtyFourAreCollected) {
  std::vector<Event> events;
  // The objects are distinct, so only the limit can stop the collection. The loop index goes into
  // other_tag, which lets the code delivery show which events were taken.
  for (uint32_t i = 0; i < 100; ++i) events.push_back({0x1000 + i, 0, uint8_t(i), 0, TriggerStatus::kEnter, 1});
  Events(events);
  EXPECT_EQ(Run(kEnter, -1, 0), 1u);
  EXPECT_EQ(Objects().size(), kLinkedCollectLimit);
  EXPECT_EQ(Words(), (std::vector<uint32_t>{kLinkedCollectLimit}));
  // List 2 still holds the first 64 objects here, yet their codes are collected again: being
  // listed does not hold back a code delivery.
  EXPECT_EQ(Run(kEnter, -1, 2), 1u);
  EXPECT_EQ(Words().size(), kLinkedCollectLimit);
  // Codes 0 to 63 are the first 64 events, so collecting stops at the limit and does not keep the
  // latest.
  EXPECT_EQ(Words().back(), 63u);
}

TEST_F(LinkedEntryTest, OwnersWithoutAUsableBodyOrEventsAnswerZeroAndChangeNoList) {
  Events({{0xA0, 0, 0, 0, TriggerStatus::kEnter, 1}});
  const uint32_t argument = NewObject(Bits::kPlaced);  // object argument 0 is not the owner
  // Each case breaks one link on the way from the owner to its events, starting from a state in
  // which kEnter would collect 0xA0.
  struct Case {
    const char* what;
    std::function<void()> spoil;
  } cases[] = {
      {"no representation bit", [this] { Object(owner_).type = Object(owner_).type & ~Bits::kPhysicsRep; }},
      {"no body", [this] { Object(owner_).physics = 0; }},
      {"a busy body", [this] { At<physics::PhysicsBody>(body_).kind = 1; }},
      {"no event vector", [this] { At<physics::PhysicsBody>(body_).trigger_events = 0; }},
      {"no events", [this] { At<core::U32Vector>(vector_).count = 0; }},
      {"a negative count", [this] { At<core::U32Vector>(vector_).count = -5; }},
      {"a count past the storage", [this] { At<core::U32Vector>(vector_).count = 0x7FFFFFFF; }},
      {"storage outside memory", [this] { At<core::U32Vector>(vector_).data = 0xFFFFFFF0u; }},
  };
  for (const Case& c : cases) {
    const uint32_t type = Object(owner_).type, physics = Object(owner_).physics;
    const core::U32Vector saved = At<core::U32Vector>(vector_);
    c.spoil();
    // Non-zero counts make a write visible. Even deliveries 0 and 1, which write a zero count when
    // nothing matches, must leave them at 3.
    SetLists(3, 3);
    for (uint32_t native : {kEnter, kLeave, kStay}) {
      for (int32_t d : {0, 1, 2, 3}) EXPECT_EQ(Run(native, -1, d, argument), 0u) << c.what;
    }
    EXPECT_EQ(Board().gate_counts.ints, 3u) << c.what;
    EXPECT_EQ(Board().gate_counts.objects, 3u) << c.what;
    Object(owner_).type = type;
    Object(owner_).physics = physics;
    // Clearing the whole body undoes the busy kind but also drops the vector address, so that is
    // put back right after.
    At<physics::PhysicsBody>(body_) = {};
    At<physics::PhysicsBody>(body_).trigger_events = vector_;
    At<core::U32Vector>(vector_) = saved;
  }
  // Once the delivery ends there is no recipient to take a body from, although the owner is intact
  // again.
  EndDelivery();
  EXPECT_EQ(Call(kEnter, {}), 0u) << "outside a delivery";
}

}  // namespace
}  // namespace tarn::natives
