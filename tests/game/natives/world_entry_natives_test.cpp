// The world entry natives through the VM's native call: each native on entries of its kind, of
// another kind and missing, the half conversion, slot clamping, bit numbers and writes withheld.
#include "game/natives/world_entry_natives.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "bridge/guest_function.h"
#include "game/app/world_controller.h"
#include "game/core/short_array.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

// Looks up entries by id in a short array that hangs off the world controller, and reads them
// through natives that each accept certain kinds. SetUp links controller, list and slot table; Add
// then appends an entry and hands it back for the test to fill. A wrong kind, an unknown id or a
// missing link must give zero and leave output buffers alone. The values test also pins the
// conversion of half floats, and the slots test the handling of slot and bit numbers that are too
// large.
#define NATIVE(name) TARN_GUEST_ADDRESS(name)

class WorldEntryNativesTest : public test::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    *app::kWorldController = NewZeroed(sizeof(app::WorldController));
    list_ = NewZeroed(sizeof(core::ShortArray));
    // Eight slots of 4 bytes, matching the capacity of 8 given to the list below.
    slots_ = NewZeroed(4 * 8);
    At<core::ShortArray>(list_) = {slots_, 8, 0};
    At<app::WorldController>(*app::kWorldController).physics_record = list_;
  }
  void TearDown() override {
    *app::kWorldController = 0;
    NativeTest::TearDown();
  }
  // Appends without checking the capacity, so a test may hold at most 8 slots. The block has room
  // for both entry types together, so a native that reads an entry as the other type still stays
  // inside it.
  template <typename Entry>
  Entry& Add(uint16_t id, uint8_t kind) {
    const uint32_t entry = NewZeroed(sizeof(WorldSlotsEntry) + sizeof(WorldValuesEntry));
    core::ShortArray& l = At<core::ShortArray>(list_);
    At<orvix::be<uint32_t>>(slots_ + 4 * l.count) = entry;
    l.count = uint16_t(l.count + 1);
    Entry& e = At<Entry>(entry);
    e.header.id = id;
    e.header.kind = kind;
    return e;
  }
  uint32_t list_ = 0;
  uint32_t slots_ = 0;
};

TEST_F(WorldEntryNativesTest, ValuesOfAKindZeroEntry) {
  // Counts the zeroed slot 0 as used, so the first entry goes into slot 1 and the search has to
  // step over a null pointer.
  At<core::ShortArray>(list_).count = 1;  // a null slot before the entries is skipped
  WorldValuesEntry& e = Add<WorldValuesEntry>(10, kValuesEntryKind);
  e.a[0] = 1.25f;
  // A NaN with a payload bit set. NaN never compares equal, so the copy is checked by its bits
  // further down, which also shows that the payload survives.
  e.a[1] = std::bit_cast<float>(0x7FC00001u);
  // In the half format 0x3C00 is 1.0 and 0x8000 is negative zero. 0x0001, a subnormal, is flushed
  // to zero, and 0x7C00, infinity under IEEE rules, is read as 2^(31 - 15) = 65536.
  e.half_a[0] = 0x3C00;
  e.half_a[1] = 0x8000;
  e.half_b[0] = 0x0001;
  e.half_b[1] = 0x7C00;
  for (uint32_t i = 0; i < 8; ++i) e.rest[i] = float(i);
  Add<WorldValuesEntry>(10, kValuesEntryKind).a[0] = 9.0f;  // a later duplicate is never seen
  EXPECT_EQ(CallFloat(NATIVE(NativeGetWorldEntryFloat), {10u}), 1.25f);
  EXPECT_EQ(CallFloat(NATIVE(NativeGetWorldEntryHalf), {10u}), 1.0f);
  EXPECT_EQ(CallFloat(NATIVE(NativeGetWorldEntryFloat), {0x1000Au}), 1.25f) << "the id's low 16 bits";
  const uint32_t out = NewZeroed(16 * 4);
  EXPECT_EQ(Call(NATIVE(NativeGetWorldEntryValues), {10u, out}), 1u);
  auto value = [&](uint32_t i) { return uint32_t(At<orvix::be<uint32_t>>(out + 4 * i)); };
  EXPECT_EQ(value(1), 0x7FC00001u) << "copied bit for bit";
  EXPECT_EQ(value(2), std::bit_cast<uint32_t>(1.0f));
  EXPECT_EQ(value(3), 0x80000000u) << "-0.0";
  EXPECT_EQ(value(6), 0u) << "a subnormal half reads as zero";
  EXPECT_EQ(std::bit_cast<float>(value(7)), 65536.0f) << "exponent 31 is an ordinary one";
  EXPECT_EQ(std::bit_cast<float>(value(15)), 7.0f);
  // The 16 output words need 64 bytes, but just 16 are left below the top of the 32-bit address
  // space, so the range must be refused as a whole.
  EXPECT_EQ(Call(NATIVE(NativeGetWorldEntryValues), {10u, 0xFFFFFFF0u}), 0u) << "an out guest memory cannot take";
}

TEST_F(WorldEntryNativesTest, SlotsBitsAndBytes) {
  WorldSlotsEntry& s = Add<WorldSlotsEntry>(20, 5);
  for (uint32_t k = 0; k < 4; ++k) {
    s.floats[k] = float(k) + 0.5f;
    s.words[k] = 100 + k;
    s.shorts[k] = uint16_t(200 + k);
    s.bytes[k] = uint8_t(k + 1);
  }
  // Bits 31 and 2 are set, the two that the bit cases below look for.
  s.bits = 0x80000004;
  WorldBytesEntry& b = Add<WorldBytesEntry>(30, kBytesEntryKind);
  for (uint32_t k = 0; k < 5; ++k) b.bytes[k] = uint8_t(0xA0 + k);
  Add<WorldSlotsEntry>(40, 8);  // a kind past the slot kinds

  EXPECT_EQ(CallFloat(NATIVE(NativeGetWorldEntrySlotFloat), {20u, 0u}), 0.5f);
  EXPECT_EQ(CallFloat(NATIVE(NativeGetWorldEntryFloat), {20u}), 0.0f) << "not a kind-0 entry";
  EXPECT_EQ(Call(NATIVE(NativeGetWorldEntrySlotWord), {20u, 9u}), 103u) << "slot 9 reads slot 3";
  EXPECT_EQ(Call(NATIVE(NativeGetWorldEntrySlotShort), {20u, 1u}), 201u);
  EXPECT_EQ(Call(NATIVE(NativeGetWorldEntrySlotByte), {20u, 255u}), 4u);
  EXPECT_EQ(Call(NATIVE(NativeGetWorldEntryBits), {20u}), 0x80000004u);
  struct BitCase {
    uint32_t bit;
    uint32_t set;
  };
  // Bit 40 wrapped to 5 bits would be bit 8, which is clear, so the expected 1 shows that a number
  // past 31 answers as bit 31 does. Bits 3 and 30 are neighbours of the set ones and must read as
  // 0.
  for (const BitCase c : {BitCase{2, 1}, {3, 0}, {31, 1}, {40, 1}, {0x1F, 1}, {0xE2, 1}, {30, 0}}) {
    EXPECT_EQ(Call(NATIVE(NativeTestWorldEntryBit), {20u, c.bit}), c.set) << c.bit;
  }
  const uint32_t out = NewZeroed(8);
  // A marker byte: zero would not tell an untouched buffer from one that had been cleared.
  At<uint8_t>(out) = 0x55;
  EXPECT_EQ(Call(NATIVE(NativeGetWorldEntryBytes), {20u, out}), 0u);
  EXPECT_EQ(At<uint8_t>(out), 0x55) << "another kind writes nothing";
  EXPECT_EQ(Call(NATIVE(NativeGetWorldEntryBytes), {30u, out}), 1u);
  EXPECT_EQ(At<uint8_t>(out + 4), 0xA4);
  EXPECT_EQ(At<uint8_t>(out + 5), 0) << "five bytes only";
  // Ids 30 and 40 exist but have kinds the slot natives refuse; 99 and 0xFFFF are in no entry. The
  // two failures must look the same to the caller.
  for (const uint32_t id : {30u, 40u, 99u, 0xFFFFu}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Call(NATIVE(NativeGetWorldEntrySlotWord), {id, 0u}), 0u);
    EXPECT_EQ(CallFloat(NATIVE(NativeGetWorldEntrySlotFloat), {id, 0u}), 0.0f);
    EXPECT_EQ(Call(NATIVE(NativeTestWorldEntryBit), {id, 2u}), 0u);
    EXPECT_EQ(Call(NATIVE(NativeGetWorldEntryValues), {id, out}), 0u);
  }
}

TEST_F(WorldEntryNativesTest, WithoutAControllerOrListNothingIsFound) {
  // Slot 0 holds 7, so an answer of 0 can only mean that the entry was not reached.
  Add<WorldSlotsEntry>(20, 4).words[0] = 7;
  // Cuts the list off while the controller remains; afterwards the controller pointer itself is
  // cleared, so the two links are tested one after the other.
  At<app::WorldController>(*app::kWorldController).physics_record = 0;
  EXPECT_EQ(Call(NATIVE(NativeGetWorldEntrySlotWord), {20u, 0u}), 0u);
  *app::kWorldController = 0;
  EXPECT_EQ(Call(NATIVE(NativeGetWorldEntryBits), {20u}), 0u);
  EXPECT_EQ(CallFloat(NATIVE(NativeGetWorldEntryHalf), {20u}), 0.0f);
}

}  // namespace
}  // namespace tarn::natives
