// The driven-body natives, called through the VM's native-call path.
#include "game/natives/driven_body_natives.h"

#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "game/physics/driven_body.h"
#include "game/physics/physics_body.h"
#include "tests/support/linked_body_fixture.h"

namespace tarn::natives {
namespace {

using physics::DrivenBodyFlags;
using physics::DrivenBodyRecord;

// Gives the current object a body whose part is still 0, so that a test decides itself whether a
// driven record exists.
class DrivenBodyNativesTest : public test::LinkedBodyTest {
 protected:
  void SetUp() override {
    LinkedBodyTest::SetUp();
    if (HasFatalFailure()) return;
    body_ = NewBody(current_, {{}});
  }
  // Reads the record's address from the body at the time of the call, because a create may replace
  // the record. R() builds on it and needs a create to have succeeded first.
  uint32_t Part() { return At<physics::PhysicsBody>(body_).part; }
  DrivenBodyRecord& R() { return At<DrivenBodyRecord>(Part()); }

  uint32_t body_ = 0;
};

TEST_F(DrivenBodyNativesTest, CreateGivesTheBodyANewRecordInPlaceOfTheOldOne) {
  Call(TARN_GUEST_ADDRESS(NativeDrivenBodyCreate), {3});
  ASSERT_NE(Part(), 0u);
  EXPECT_EQ(R().kind_index, 3);
  EXPECT_EQ(R().state, physics::DrivenBodyState::kNewRecord);
  // The answer is in the low byte of the returned word, so the rest is masked off.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeDrivenBodyIsStarted), {}) & 0xFF, 0u) << "still initial";
  R().state = 0x00;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeDrivenBodyIsStarted), {}) & 0xFF, 1u);
  // The state was cleared just above, so finding the new-record state and kind 5 shows that a
  // fresh record took the old one's place.
  Call(TARN_GUEST_ADDRESS(NativeDrivenBodyCreate), {5});
  EXPECT_EQ(R().kind_index, 5);
  EXPECT_EQ(R().state, physics::DrivenBodyState::kNewRecord);
}

// The request replaces the low nibble of the state and keeps the high one: 0x10 with request 2
// becomes 0x12. The three options are set or cleared by their arguments, while the overlap flag
// stays in both calls.
TEST_F(DrivenBodyNativesTest, SetStateWritesTheRequestAndTheThreeOptions) {
  Call(TARN_GUEST_ADDRESS(NativeDrivenBodyCreate), {0});
  R().state = 0x10;
  // Option 4 starts set and its argument below is 0, so the first call must clear it as well as
  // set the other two.
  R().flags = DrivenBodyFlags::kOverlapWanted | DrivenBodyFlags::kOption4;
  Call(TARN_GUEST_ADDRESS(NativeDrivenBodySetState), {2, 1, 1, 0});
  EXPECT_EQ(R().state, 0x12) << "the current state stays";
  EXPECT_EQ(R().flags, DrivenBodyFlags::kOverlapWanted | DrivenBodyFlags::kActorBodyOption | DrivenBodyFlags::kOption3);
  Call(TARN_GUEST_ADDRESS(NativeDrivenBodySetState), {0x1F, 0, 0, 1});
  EXPECT_EQ(R().state, 0x1F) << "only the low nibble is the request";
  EXPECT_EQ(R().flags, DrivenBodyFlags::kOverlapWanted | DrivenBodyFlags::kOption4);
}

// The native applies nothing at once: it stores vector, point and element id and raises the
// pending flag. The six components differ, so swapped pointers would be noticed.
TEST_F(DrivenBodyNativesTest, ImpulseIsStoredPending) {
  Call(TARN_GUEST_ADDRESS(NativeDrivenBodyCreate), {0});
  const uint32_t vector = NewVec({1, 2, 3}), point = NewVec({4, 5, 6});
  Call(TARN_GUEST_ADDRESS(NativeDrivenBodyImpulse), {vector, point, 9});
  EXPECT_NE(R().flags & DrivenBodyFlags::kImpulsePending, 0);
  EXPECT_EQ(R().impulse_element_id, 9);
  EXPECT_EQ(math::Load(R().impulse_vector).y, 2.0f);
  EXPECT_EQ(math::Load(R().impulse_point).z, 6.0f);
}

TEST_F(DrivenBodyNativesTest, ObjectsWithoutABodyOrRecordAreLeftAlone) {
  // No record yet: nothing to write, and the query answers 0.
  Call(TARN_GUEST_ADDRESS(NativeDrivenBodySetState), {1, 1, 1, 1});
  Call(TARN_GUEST_ADDRESS(NativeDrivenBodyImpulse), {NewVec({1, 1, 1}), NewVec({1, 1, 1}), 0});
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeDrivenBodyIsStarted), {}) & 0xFF, 0u);
  // Neither call above may create a record as a side effect; only the create native does that.
  EXPECT_EQ(Part(), 0u);
  // A body that is not a body (kind 1) gets no record.
  At<physics::PhysicsBody>(body_).kind = 1;
  Call(TARN_GUEST_ADDRESS(NativeDrivenBodyCreate), {0});
  EXPECT_EQ(Part(), 0u);
}

}  // namespace
}  // namespace tarn::natives
