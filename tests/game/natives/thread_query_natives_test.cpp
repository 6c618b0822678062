// The object search and key table natives over the message being delivered: the search's cursor
// and found candidate in result lists 0 and 2, a search that ends or names an empty entry, a
// missing type mask; the frame's system events as a word or four bytes, and a kind the frame lacks.
#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "game/core/system_notify.h"
#include "game/natives/contact_search_natives.h"
#include "game/natives/key_table_natives.h"
#include "game/natives/object_search_natives.h"
#include "tests/game/natives/contact_fixture.h"
#include "tests/game/natives/thread_native_fixture.h"

namespace tarn::natives {
namespace {

using orvix::be;

// Holds one placed owner with a sphere of radius 1 at the origin. Each case gives it candidates,
// delivers a message and then searches, because the search works for the object whose message is
// being delivered and takes its inputs from that message.
class ObjectSearchNativesTest : public test::ContactShapes<test::ThreadNativeTest> {
 protected:
  void SetUp() override {
    ContactShapes::SetUp();
    owner_ = NewObject(Bits::kPlaced);
    Shaped(owner_, {0, 0, 0});
    Object(owner_).flags8 = 1;  // searching
    SetShapes(owner_, {Sphere({0, 0, 0}, 1)});
  }
  // The owner's candidates.
  void Candidates(const std::vector<uint32_t>& objects) {
    // One spare word keeps the request above zero bytes: an empty list still asks for 4 bytes and
    // so gets an address, and the count of 0 alone says that nothing is there.
    const uint32_t array = NewZeroed(uint32_t(4 * objects.size() + 4));
    for (size_t i = 0; i < objects.size(); ++i) At<be<uint32_t>>(array + 4 * uint32_t(i)) = objects[i];
    // Array and count belong together: the count must not exceed the words stored above, or a
    // search would run on into unrelated memory.
    Extension(owner_).object_array = array;
    Extension(owner_).object_count = uint16_t(objects.size());
  }
  // The integers have to be set before the post, since they travel with the message. The second
  // one, q, is the type mask; the four unused ones are -1.
  void Deliver(int32_t p, int32_t q) {
    script::MessageSetInts(p, q, -1, -1, -1, -1);
    PostAndDeliver(owner_);
  }
  uint32_t Search() { return Call(TARN_GUEST_ADDRESS(NativeSearchObjects), {}); }
  // List 0 receives the cursor. Its low byte is checked as a position and kContactEnd as the mark
  // of an ended search.
  uint32_t Word0() { return Board().gate_values.ints[0]; }
  uint32_t Object0() { return Board().gate_values.objects[0]; }

  uint32_t owner_ = 0;
};

TEST_F(ObjectSearchNativesTest, AFoundCandidateGoesToListTwoAndItsCursorToListZero) {
  // Both spheres have radius 1, so they meet the owner's up to a distance of 2. This one stands 10
  // away and misses, while the next at 1.5 touches.
  const uint32_t far = Candidate({10, 0, 0}, {Sphere({0, 0, 0}, 1)});
  const uint32_t near = Candidate({1.5f, 0, 0}, {Sphere({0, 0, 0}, 1)});
  Candidates({far, near});
  Deliver(0x12345, -1);  // no type mask: any type
  EXPECT_EQ(Search(), 1u);
  EXPECT_EQ(Board().gate_counts.ints, 1u);
  EXPECT_EQ(Board().gate_counts.objects, 1u);
  // The first integer sent was 0x12345, yet the low byte comes back as 1, the place of the near
  // candidate in the list, so 0x45 was not carried over.
  EXPECT_EQ(Word0() & 0xFF, 1u);
  EXPECT_EQ(Word0() & kContactEnd, 0u);
  EXPECT_EQ(Object0(), near);
  // A type mask the candidate lacks: the search ends, list 2 holds 0, list 0 the ended cursor.
  Deliver(0, int32_t(objects::ObjectTypeBits::kAnimation));
  EXPECT_EQ(Search(), 0u);
  EXPECT_NE(Word0() & kContactEnd, 0u);
  EXPECT_EQ(Object0(), 0u);
  EXPECT_EQ(Board().gate_counts.objects, 1u) << "written in every case";
}

TEST_F(ObjectSearchNativesTest, NoCandidateOrNoThreadEndsTheSearchWithNoObject) {
  Candidates({});
  Deliver(-1, -1);
  // A leftover value shows that the native itself writes the 0; without it an untouched entry
  // could pass for a cleared one.
  Board().gate_values.objects[0] = 0xDEAD;
  EXPECT_EQ(Search(), 0u);
  EXPECT_NE(Word0() & kContactEnd, 0u);
  EXPECT_EQ(Object0(), 0u);
  EndDelivery();  // no acting object
  EXPECT_EQ(Search(), 0u);
  EXPECT_EQ(Object0(), 0u);
}

class KeyTableNativesTest : public test::ThreadNativeTest {
 protected:
  void SetUp() override {
    ThreadNativeTest::SetUp();
    // A zeroed table has an event count of 0, so a test starts with an empty frame until it calls
    // Events.
    table_ = NewZeroed(sizeof(core::KeyTable));
    *core::g_key_table = table_;
  }
  // The global pointer is cleared before the base fixture goes down, so it does not outlive the
  // memory it refers to.
  void TearDown() override {
    *core::g_key_table = 0;
    ThreadNativeTest::TearDown();
  }
  // Lays out the frame's events as consecutive records of 8 bytes, a kind and its value, and then
  // points the table at them. Capacity equals count, so the list is exactly full.
  void Events(const std::vector<std::pair<uint32_t, uint32_t>>& events) {
    const uint32_t data = NewZeroed(uint32_t(8 * events.size() + 8));
    for (size_t i = 0; i < events.size(); ++i) {
      At<core::SystemEvent>(data + 8 * uint32_t(i)).kind = events[i].first;
      At<core::SystemEvent>(data + 8 * uint32_t(i)).value.word = events[i].second;
    }
    At<core::KeyTable>(table_).events.data = data;
    At<core::KeyTable>(table_).events.capacity = uint16_t(events.size());
    At<core::KeyTable>(table_).events.count = uint16_t(events.size());
  }
  uint32_t table_ = 0;
};

TEST_F(KeyTableNativesTest, WordsAndBytesOfTheFramesEventsAndNothingForAKindItLacks) {
  // The kinds are stored out of order, 3, 0, 5, so a native that took the kind for an index would
  // read the wrong record: kind 0 sits at index 1.
  Events({{3, 0x0A0B0C0Du}, {0, 0x11223344u}, {5, 0x01020304u}});
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeKeyBytes3), {}), 1u);
  EXPECT_EQ(Board().gate_counts.ints, 4u);
  // The bytes come out most significant first: 0x0A0B0C0D gives 0x0A, 0x0B, 0x0C, 0x0D in entries
  // 0 to 3.
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(uint32_t(Board().gate_values.ints[i]), 0x0Au + i);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeKeyWord0), {}), 1u);
  // The count drops from 4 to 1, so a native sets the count for its own answer and does not add to
  // the previous one.
  EXPECT_EQ(Board().gate_counts.ints, 1u);
  EXPECT_EQ(uint32_t(Board().gate_values.ints[0]), 0x11223344u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeKeyBytes5), {}), 1u);
  EXPECT_EQ(uint32_t(Board().gate_values.ints[3]), 4u);

  // Marker values for the count and the first entry. Kinds 1, 2 and 4 are not in the frame, and
  // neither those calls nor the one without a table may touch them.
  Board().gate_counts.ints = 7;
  Board().gate_values.ints[0] = 0xFEED;
  for (const uint32_t native : {TARN_GUEST_ADDRESS(NativeKeyBytes1), TARN_GUEST_ADDRESS(NativeKeyWord2),
                                TARN_GUEST_ADDRESS(NativeKeyWord4)}) {
    EXPECT_EQ(Call(native, {}), 0u);
  }
  *core::g_key_table = 0;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeKeyWord0), {}), 0u);
  EXPECT_EQ(Board().gate_counts.ints, 7u);
  EXPECT_EQ(uint32_t(Board().gate_values.ints[0]), 0xFEEDu);
}

}  // namespace
}  // namespace tarn::natives
