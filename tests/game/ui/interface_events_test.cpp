// The interface event queue: records copied to the end of a doubling queue, the event kinds'
// table (source types, codes and values), and the full queue that drops a push.
#include "game/ui/interface_events.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <map>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/float_util.h"
#include "game/render/frame_step_records.h"
#include "orvix/registration/guest_function.h"
#include "tests/support/element_tree.h"
#include "tests/support/log_capture.h"

namespace tarn::ui {

namespace {
// Keyed by the guest address of a source. operator[] adds a zero entry for an address no test has
// stored, so an unknown source reads as type 0.
std::map<uint32_t, uint32_t> g_source_types;
}  // namespace

// Plays the type method of a source: SetUp puts its guest address in the source class table, so
// code that asks a source for its type through the table gets what NewEvent stored for that
// address. It has external linkage, outside the unnamed namespaces, and is registered as a guest
// function.
uint32_t TestEventSourceType(uint32_t source) { return g_source_types[source]; }
TARN_GUEST_FUNCTION(TestEventSourceType);

namespace {

using core::GuestRef;
using Record = std::array<uint32_t, 4>;

class InterfaceEventsTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    if (HasFatalFailure()) return;
    *render::g_record_list16 = core::ShortArray{};
    g_source_types.clear();
    // The table ends with the type slot, hence the + 1. Its other slots stay zero, so the type
    // slot is the one method a source offers here.
    source_table_ = core::NewLockedZeroed(4 * (kEventSourceSlotType + 1));
    GuestRef<orvix::be<uint32_t>>(source_table_ + 4 * kEventSourceSlotType) = TARN_GUEST_ADDRESS(TestEventSourceType);
  }
  void TearDown() override {
    // The queue's storage comes from the heap that ElementTreeTest looks after, so it is given
    // back before the base teardown. Clearing the array afterwards leaves no stale address for the
    // next test.
    if (render::g_record_list16->data != 0) core::HeapFreeLocked(render::g_record_list16->data);
    *render::g_record_list16 = core::ShortArray{};
    ElementTreeTest::TearDown();
  }
  // An event {reference, source, value} from a source of the type.
  uint32_t NewEvent(uint32_t type, uint8_t state, int16_t index, float value) {
    const uint32_t source = core::NewLockedZeroed(sizeof(ElementEventSource));
    ElementEventSource& s = GuestRef<ElementEventSource>(source);
    s.class_table = source_table_;
    s.state = state;
    s.index = index;
    s.value = value;
    // The type is not a field of the source. It must be stored under the source's address before
    // an event is pushed, or the type method answers 0.
    g_source_types[source] = type;
    const uint32_t event = core::NewLockedZeroed(sizeof(ElementEvent));
    GuestRef<ElementEvent>(event) = {kReference, source, kValueWord};
    return event;
  }
  // Copies the records out in the order kind, code, value, source, which is the order of the
  // Record literals in the tests; index 2 is therefore the value.
  std::vector<Record> Queue() const {
    std::vector<Record> out;
    const core::ShortArray& q = *render::g_record_list16;
    for (uint32_t i = 0; i < q.count; ++i) {
      const auto& r = GuestRef<InterfaceEventRecord>(q.data + 16 * i);
      out.push_back({r.kind, r.code, r.value, r.source});
    }
    return out;
  }
  // Two different words, so a record that took the event's value word in place of its reference,
  // or the reverse, fails its comparison.
  static constexpr uint32_t kReference = 0x11110000, kValueWord = 0x22220000;
  uint32_t source_table_ = 0;
};

TEST_F(InterfaceEventsTest, RecordsAreCopiedToTheEndOfADoublingQueue) {
  const uint32_t record = core::NewLockedZeroed(16);
  // Capacity after each push: the first makes room for 1, the second doubles to 2, the third to 4,
  // the fourth still fits and the fifth doubles to 8.
  const uint16_t expected_capacity[] = {1, 2, 4, 4, 8};
  for (uint32_t n = 0; n < 5; ++n) {
    // Record n is filled with the bytes 16n to 16n + 15. The same block is refilled for every
    // push, so an entry that pointed at the block instead of copying it would show the last
    // pattern.
    for (uint32_t b = 0; b < 16; ++b) GuestRef<uint8_t>(record + b) = uint8_t(n * 16 + b);
    ASSERT_TRUE(RecordListPush16(record));
    EXPECT_EQ(render::g_record_list16->count.get(), n + 1);
    EXPECT_EQ(render::g_record_list16->capacity.get(), expected_capacity[n]);
  }
  // Fetched after the last push, because growth may move the storage. The five records must then
  // read as the bytes 0 to 79 without a gap, which also shows that earlier records survive each
  // growth.
  const uint32_t data = render::g_record_list16->data;
  for (uint32_t i = 0; i < 5 * 16; ++i) ASSERT_EQ(GuestRef<uint8_t>(data + i), uint8_t(i)) << i;
}

TEST_F(InterfaceEventsTest, AFullQueueDropsThePushAndLogs) {
  core::ShortArray& q = *render::g_record_list16;
  // Room for a single record, while count and capacity claim 65535, the largest value of their 16
  // bits.
  q.data = core::NewLockedZeroed(16);
  q.capacity = 0xFFFF;  // as if grown to the limit: nothing may be written past data
  q.count = 0xFFFF;
  const uint32_t record = core::NewLockedZeroed(16);
  orvix::test::LogCapture log;
  EXPECT_FALSE(RecordListPush16(record));
  EXPECT_EQ(q.count.get(), 0xFFFF);
  EXPECT_EQ(q.capacity.get(), 0xFFFF);
  EXPECT_EQ(log.Count("dropped"), 1u);
  // Drops the claim of 65535 records, which the 16-byte block does not hold, before the teardown.
  q.count = 0;
}

// Marks a row in the code column; the row's value column is then not looked at.
constexpr uint32_t kNoRecord = 0xFFFFFFFF;

struct SourceCase {
  const char* name;
  uint32_t kind;
  uint32_t type;
  uint32_t code;   // kNoRecord: the type makes no record
  uint32_t value;  // of the record
};

// Each row is one pair of event kind and source type. The same type can give another code by kind:
// type 10 is code 0 on kinds 0 and 3, code 5 on kind 1 and no record on kind 2.
TEST_F(InterfaceEventsTest, KindsZeroToThreeReportTheSourceTypes) {
  using Push = uint32_t (*)(uint32_t, uint32_t);
  const Push pushes[] = {InterfaceEventPush0, InterfaceEventPush1, InterfaceEventPush2, InterfaceEventPush3};
  // Both constants have their sign bit set, to tell the two widenings apart: the state must arrive
  // as 0x000000C3, the index -7 as 0xFFFFFFF9.
  constexpr uint8_t kState = 0xC3;
  constexpr int16_t kIndex = -7;
  const SourceCase cases[] = {
      {"button", 0, 2, 0, 0},
      {"toggle state", 0, 3, 1, kState},
      {"choice state", 0, 4, 2, kState},
      {"list index, sign-extended", 0, 10, 0, uint32_t(int32_t(kIndex))},
      {"slider", 0, 12, 3, 3},
      {"toggle, no value", 1, 3, 1, 0},
      {"list on kind 1 is code 5", 1, 10, 5, uint32_t(int32_t(kIndex))},
      {"list on kind 2 makes none", 2, 10, kNoRecord, 0},
      {"slider on kind 2", 2, 12, 3, 0},
      {"list on kind 3 is code 0", 3, 10, 0, uint32_t(int32_t(kIndex))},
      {"type 7 makes none", 0, 7, kNoRecord, 0},
      {"type 1 makes none", 1, 1, kNoRecord, 0},
      {"type 11 makes none", 3, 11, kNoRecord, 0},
      {"type 13 makes none", 0, 13, kNoRecord, 0},
  };
  for (const SourceCase& c : cases) {
    // Only the count goes back to zero; the storage is kept and reused, so each row sees just its
    // own record.
    render::g_record_list16->count = 0;
    const uint32_t event = NewEvent(c.type, kState, kIndex, 3.2f);  // 3.2 + 0.5 is cut to 3
    // The push returns 1 whether or not a record was made, so the queue's length is what tells the
    // two outcomes apart.
    EXPECT_EQ(pushes[c.kind](0, event), 1u) << c.name;
    const std::vector<Record> q = Queue();
    if (c.code == kNoRecord) {
      EXPECT_TRUE(q.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(q.size(), 1u) << c.name;
    EXPECT_EQ(q[0], (Record{c.kind, c.code, c.value, kReference})) << c.name;
  }
}

TEST_F(InterfaceEventsTest, AnEventWithoutItsSourceMakesNoRecord) {
  const uint32_t event = core::NewLockedZeroed(sizeof(ElementEvent));
  // The reference and value words are still set, so a record made from them alone would show up in
  // the queue.
  GuestRef<ElementEvent>(event) = {kReference, 0u, kValueWord};
  using Push = uint32_t (*)(uint32_t, uint32_t);
  for (Push push : {InterfaceEventPush0, InterfaceEventPush1, InterfaceEventPush2, InterfaceEventPush3}) {
    EXPECT_EQ(push(0, event), 1u);
  }
  EXPECT_TRUE(Queue().empty());
}

TEST_F(InterfaceEventsTest, SliderValuesAreCutTowardZeroAndSaturate) {
  const struct {
    float value;
    // A half is added before the cut: -3.2 becomes -2.7 and then -2, where plain truncation would
    // give -3. Values past the 32-bit signed range, infinity included, stop at its nearest end.
    uint32_t expected;
  } cases[] = {{3.2f, 3}, {-3.2f, uint32_t(-2)}, {3.0e9f, 0x7FFFFFFF}, {-3.0e9f, 0x80000000},
               {std::numeric_limits<float>::infinity(), 0x7FFFFFFF}};
  for (const auto& c : cases) {
    render::g_record_list16->count = 0;
    InterfaceEventPush0(0, NewEvent(kSourceTypeSlider, 0, 0, c.value));
    ASSERT_EQ(Queue().size(), 1u);
    EXPECT_EQ(Queue()[0][2], c.expected) << c.value;
  }
}

TEST_F(InterfaceEventsTest, KindsFiveToElevenAlwaysPushTheirSourceWord) {
  // Type 7 makes no record on kind 0, so the records expected here show that these kinds push
  // without regard to the source type.
  const uint32_t event = NewEvent(7, 0, 0, 0.0f);
  using Push = uint32_t (*)(uint32_t, uint32_t);
  const std::pair<Push, uint32_t> pushes[] = {{InterfaceEventPush5, 5}, {InterfaceEventPush6, 6},
                                              {InterfaceEventPush7, 7}, {InterfaceEventPush8, 8},
                                              {InterfaceEventPush9, 9}, {InterfaceEventPush10, 10}};
  for (const auto& [push, kind] : pushes) EXPECT_EQ(push(0, event), 1u) << kind;
  // Kind 11 takes a float as a third argument and so does not fit the Push signature of the loop.
  // The record's value is the bit pattern of that float, not a converted number.
  EXPECT_EQ(InterfaceEventPush11(0, event, -1.5f), 1u);
  // Kinds 5 and 6 carry the event's reference, kinds 7 to 11 its value word; the source address
  // itself goes into none of them.
  EXPECT_EQ(Queue(), (std::vector<Record>{{5, 0, 0, kReference},
                                          {6, 0, 0, kReference},
                                          {7, 0, 0, kValueWord},
                                          {8, 0, 0, kValueWord},
                                          {9, 0, 0, kValueWord},
                                          {10, 0, 0, kValueWord},
                                          {11, 0, math::FloatBits(-1.5f), kValueWord}}));
}

}  // namespace
}  // namespace tarn::ui
