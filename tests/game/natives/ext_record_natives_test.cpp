// The extension record natives, called as the script VM calls them, on a current object with a
// touch record and on one without.
#include "game/natives/ext_record_natives.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/objects/object_extension.h"
#include "orvix/console/crt_math.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using Bits = objects::ObjectTypeBits;
using math::Vec3f;
using objects::ObjectRecord216;

// Plants known bytes in a zero-filled record, calls a native through its guest address, and
// compares the return value, the record or an output vector. The fixture hangs the record on the
// current object; tests reach its fields through R() and vector results through Out(). Fields a
// test leaves alone are zero, so a gate has to be opened before a gated getter gives data.
class ExtRecordTest : public test::NativeTest {
 protected:
  // The base SetUp runs first because current_ is used straight after it. The type bits are ORed
  // in, which keeps those the object already has.
  void SetUp() override {
    NativeTest::SetUp();
    record_ = NewZeroed(sizeof(ObjectRecord216));
    Extension(current_).record216 = record_;
    Object(current_).type = Object(current_).type | Bits::kRecord216 | Bits::kExtension;
  }
  ObjectRecord216& R() { return At<ObjectRecord216>(record_); }
  void Floats(uint32_t at, Vec3f v) { math::Store(At<math::Vec3>(at), v); }
  // Fills the output with 9s first, so an expected {0, 0, 0} passes only if the native itself
  // cleared the vector; one that returned without writing would leave the 9s.
  Vec3f Out(uint32_t routine) {
    const uint32_t out = NewVec({9, 9, 9});
    Call(routine, {out});
    return Vec(out);
  }

  uint32_t record_ = 0;
};

TEST_F(ExtRecordTest, FlagBytesAreReadAndWritten) {
  // Bit 0 decides the active result: 0x03 reads as 1 here, and 0x02 at the end of the test reads
  // as 0.
  R().touching = 0x03;
  R().bytes1[0] = 0x5A;
  R().bytes1[2] = 0x77;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeExtIsActive), {}), 1u);
  // The masked bits come back as they are, not as 0 or 1: 0x5A & 0x0F is 0x0A.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeExtTestFlags), {0x10Fu}), 0x0Au);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeExtGetStateByte), {}), 0x77u);
  // The rows build on each other, so their order matters: 0x5A gains 0x01 to give 0x5B, then loses
  // 0x50 to give 0x0B. The last row sets and clears 0x08 at once; clearing first leaves 0x0B,
  // while the other order would leave 0x03.
  struct Case {
    const char* name;
    uint32_t set;
    uint32_t clear;
    uint8_t after;
  } cases[] = {{"set", 0x01, 0, 0x5B}, {"clear", 0, 0x50, 0x0B}, {"both: clear, then set", 0x08, 0x08, 0x0B}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Call(TARN_GUEST_ADDRESS(NativeExtSetFlags), {c.set, c.clear});
    EXPECT_EQ(R().bytes1[0], c.after);
  }
  Call(TARN_GUEST_ADDRESS(NativeExtSetRequestByte), {0x1C3u});
  EXPECT_EQ(R().bytes1[1], 0xC3);
  R().touching = 0x02;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeExtIsActive), {}), 0u);
}

TEST_F(ExtRecordTest, PointsAreGivenOnlyWhileTheirGatesAreOpen) {
  Floats(record_ + objects::kRecord216PointA, {1, 2, 3});
  Floats(core::GuestFieldAddress<ObjectRecord216>(record_, R().vector48), {4, 5, 6});
  // The last row clears the active bit alone: B falls to zero while A is still given, so A does
  // not depend on that bit.
  struct Case {
    const char* name;
    uint8_t active;
    uint8_t flags;
    uint8_t b_present;
    Vec3f a;
    Vec3f b;
  } cases[] = {
      {"all open", 1, 0x0C, 1, {1, 2, 3}, {4, 5, 6}},
      {"no flags", 1, 0x00, 1, {0, 0, 0}, {0, 0, 0}},
      {"B flagged, not present", 1, 0x08, 0, {0, 0, 0}, {0, 0, 0}},
      {"B without the active bit", 0, 0x0C, 1, {1, 2, 3}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    R().touching = c.active;
    R().bytes1[0] = c.flags;
    R().byte30 = c.b_present;
    EXPECT_EQ(Out(TARN_GUEST_ADDRESS(NativeExtGetPointA)), c.a);
    EXPECT_EQ(Out(TARN_GUEST_ADDRESS(NativeExtGetPointB)), c.b);
  }
  // The last row above left touching at 0, so the code byte is shown to need flag 0x10 but not the
  // active bit.
  R().bytes1[0] = 0x10;
  R().byte31 = 0x42;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeExtGetCode), {}), 0x42u);
  R().bytes1[0] = 0x00;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeExtGetCode), {}), 0u);
}

TEST_F(ExtRecordTest, CountersNeedTheActiveBitAndAnIndexBelowFive) {
  for (uint32_t i = 0; i < 5; ++i) R().words20[i] = uint16_t(i == 2 ? 0 : 0x1000 + i);
  // Index 2 holds a zero counter, which counts as not set although the index is valid. Indexes are
  // cut to a byte before the range check: 0x104 becomes 4 and reads 0x1004, while 5 and 255 give
  // 0.
  struct Case {
    uint8_t active;
    uint32_t index;
    uint32_t value;
    uint32_t set;
  } cases[] = {{1, 0, 0x1000, 1}, {1, 4, 0x1004, 1}, {1, 2, 0, 0}, {1, 5, 0, 0}, {1, 255, 0, 0}, {0, 0, 0, 0},
               {1, 0x104, 0x1004, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.active) << " " << c.index);
    R().touching = c.active;
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeExtGetCounter), {c.index}), c.value);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeExtCounterSet), {c.index}), c.set);
  }
}

TEST_F(ExtRecordTest, AnglesStoreTheirCosines) {
  R().touching = 0;  // not consulted
  Call(TARN_GUEST_ADDRESS(NativeExtSetAngle), {3u, 0.5f});
  EXPECT_EQ(float(R().defaults32[3]), float(orvix::console::GuestCos(0.5)));
  Call(TARN_GUEST_ADDRESS(NativeExtSetAngle), {0u, 0.0f});
  EXPECT_EQ(float(R().defaults32[0]), 1.0f);
  const uint32_t scalar_before = std::bit_cast<uint32_t>(float(R().units60[0]));
  // There are four cosines, so index 4 would land on vector48[0]. The cosine of 1 is about 0.54,
  // so a stray write would show in the zeroed field.
  Call(TARN_GUEST_ADDRESS(NativeExtSetAngle), {4u, 1.0f});
  Call(TARN_GUEST_ADDRESS(NativeExtSetAngle), {255u, 1.0f});
  EXPECT_EQ(std::bit_cast<uint32_t>(float(R().vector48[0])), 0u) << "index 4 writes nothing past the cosines";
  EXPECT_EQ(std::bit_cast<uint32_t>(float(R().units60[0])), scalar_before);
}

TEST_F(ExtRecordTest, ScalarsAndVectorsAreCopiedWordForWord) {
  Call(TARN_GUEST_ADDRESS(NativeExtSetScalar1), {1.5f});
  Call(TARN_GUEST_ADDRESS(NativeExtSetScalar2), {-2.5f});
  Call(TARN_GUEST_ADDRESS(NativeExtSetScalar3), {std::numeric_limits<float>::quiet_NaN()});
  EXPECT_EQ(float(R().units60[0]), 1.5f);
  EXPECT_EQ(float(R().units60[1]), -2.5f);
  EXPECT_TRUE(std::isnan(float(R().units60[2])));
  for (int i = 0; i < 6; ++i) R().floats72[i] = float(10 + i);
  EXPECT_EQ(Out(TARN_GUEST_ADDRESS(NativeExtGetVector1)), (Vec3f{10, 11, 12}));
  EXPECT_EQ(Out(TARN_GUEST_ADDRESS(NativeExtGetVector2)), (Vec3f{13, 14, 15}));
  const uint32_t in = NewVec({7, 8, 9});
  // Offset 8 is the third float. Writing and reading it as a word keeps the test itself from
  // altering the NaN's bits.
  At<orvix::be<uint32_t>>(in + 8) = 0x7FC00001;  // a NaN pattern survives the copy
  Call(TARN_GUEST_ADDRESS(NativeExtSetVector3), {in});
  const uint32_t out = NewVec({});
  Call(TARN_GUEST_ADDRESS(NativeExtGetVector3), {out});
  EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(out + 8)), 0x7FC00001u);
  EXPECT_EQ(Vec(out).x, 7.0f);
}

TEST_F(ExtRecordTest, TheListByteIndexStaysInTheList) {
  R().byte96 = 27;
  for (uint32_t i = 0; i < 27; ++i) R().unset97[i] = uint8_t(0x80 + i);
  // A nonzero pattern, so that a read running past the list into this word would not pass for the
  // expected 0.
  R().touched = 0xAABBCCDD;
  // The count is 27, so 26 is the last valid index. 0x101 is cut to 1 and gives 0x81.
  struct Case {
    uint32_t index;
    uint32_t value;
  } cases[] = {{0, 0x80}, {26, 0x80 + 26}, {27, 0}, {30, 0}, {200, 0}, {255, 0}, {0x101, 0x81}};
  for (const Case& c : cases) EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeExtGetListByte), {c.index}), c.value) << c.index;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeExtGetCountByte), {}), 27u);
}

TEST_F(ExtRecordTest, TheLinkWordNeedsTheTypeBitAndTheActiveBit) {
  R().touched = 0x12345678;
  R().touching = 1;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeExtGetLinkWord), {}), 0x12345678u);
  R().touching = 0;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeExtGetLinkWord), {}), 0u);
  R().touching = 1;
  // The extension still points at the record, so a result of 0 shows that the type bit is tested
  // and not just the pointer.
  Object(current_).type = Object(current_).type & ~Bits::kRecord216;  // the record stays in place
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeExtGetLinkWord), {}), 0u);
}

// Output addresses of 0 or outside guest memory, and objects without a record.
TEST_F(ExtRecordTest, HostileAddressesAndMissingRecordsGiveDefinedResults) {
  R().touching = 1;
  R().bytes1[0] = 0xFF;
  R().byte30 = 1;
  for (uint32_t routine : {TARN_GUEST_ADDRESS(NativeExtGetPointA), TARN_GUEST_ADDRESS(NativeExtGetPointB),
                           TARN_GUEST_ADDRESS(NativeExtGetVector1), TARN_GUEST_ADDRESS(NativeExtGetVector2),
                           TARN_GUEST_ADDRESS(NativeExtGetVector3), TARN_GUEST_ADDRESS(NativeExtSetVector3)}) {
    SCOPED_TRACE(routine);
    Call(routine, {0u});
    // A 12-byte vector starting here runs past the top of the 32-bit address space: its third word
    // would wrap to address 0. These calls have no expected value; they only have to return.
    Call(routine, {0xFFFFFFF8u});
  }
  const uint32_t bare = NewObject(Bits::kPlaced);
  const uint32_t without_record = NewObject(Bits::kPlaced);
  // Called for its effect alone. No record address is assigned, and neither object has the
  // kRecord216 bit.
  Extension(without_record);
  for (uint32_t object : {bare, without_record, 0u}) {
    SCOPED_TRACE(object);
    SetCurrent(object);
    for (uint32_t routine :
         {TARN_GUEST_ADDRESS(NativeExtIsActive), TARN_GUEST_ADDRESS(NativeExtGetStateByte),
          TARN_GUEST_ADDRESS(NativeExtGetCode), TARN_GUEST_ADDRESS(NativeExtGetCountByte),
          TARN_GUEST_ADDRESS(NativeExtGetLinkWord)}) {
      EXPECT_EQ(Call(routine, {}), 0u);
    }
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeExtTestFlags), {0xFFu}), 0u);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeExtGetCounter), {0u}), 0u);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeExtGetListByte), {0u}), 0u);
    EXPECT_EQ(Out(TARN_GUEST_ADDRESS(NativeExtGetVector3)), (Vec3f{0, 0, 0}));
    EXPECT_EQ(Out(TARN_GUEST_ADDRESS(NativeExtGetPointA)), (Vec3f{0, 0, 0}));
    // With no record to inspect afterwards, the setters are only required to return.
    Call(TARN_GUEST_ADDRESS(NativeExtSetFlags), {0xFFu, 0u});
    Call(TARN_GUEST_ADDRESS(NativeExtSetAngle), {0u, 1.0f});
    Call(TARN_GUEST_ADDRESS(NativeExtSetScalar1), {1.0f});
    Call(TARN_GUEST_ADDRESS(NativeExtSetVector3), {NewVec({1, 2, 3})});
  }
}

}  // namespace
}  // namespace tarn::natives
