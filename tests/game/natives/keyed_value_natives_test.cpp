// The keyed value natives through the VM's native call: keys compared on 16 bits, 0 removing a
// key, and the locked vector bit with every missing link and bit numbers past 31.
#include "game/natives/keyed_value_natives.h"

#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "game/objects/compact_vectors.h"
#include "game/objects/game_object.h"
#include "game/objects/locked_vector.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using objects::ObjectTypeBits;

// Checks a global table of 16-bit keys and the native that reads one bit of the current object's
// locked vector. Get, Set and Bit each make one native call, and the table's count is read
// directly to tell a removed key from one stored with value 0. The table is shared by all tests in
// the process, so TearDown empties it.
class KeyedValueNativesTest : public test::NativeTest {
 protected:
  void TearDown() override {
    *objects::g_keyed_value_table = core::PairVector16{};
    NativeTest::TearDown();
  }
  uint32_t Get(uint32_t key) { return Call(TARN_GUEST_ADDRESS(NativeKeyedValueGet), {key}); }
  void Set(uint32_t key, uint32_t value) { Call(TARN_GUEST_ADDRESS(NativeKeyedValueSet), {key, value}); }
  uint32_t Bit(uint32_t n) { return Call(TARN_GUEST_ADDRESS(NativeObjectVectorBit), {n}); }
};

TEST_F(KeyedValueNativesTest, KeysCompareOnTheirLow16BitsAndAValueOf0RemovesTheKey) {
  EXPECT_EQ(Get(5), 0u) << "an empty table";
  Set(0x10005, 77);
  EXPECT_EQ(Get(5), 77u);
  EXPECT_EQ(Get(0xFFFF0005), 77u);
  Set(6, 1);
  Set(7, 2);
  // Key 0x10005 was stored as 5, so the table holds 5, 6 and 7.
  EXPECT_EQ(objects::g_keyed_value_table->count, 3);
  Set(5, 0);
  EXPECT_EQ(Get(5), 0u);
  EXPECT_EQ(objects::g_keyed_value_table->count, 2);
  EXPECT_EQ(Get(6), 1u);
  EXPECT_EQ(Get(7), 2u);
  Set(8, 0);
  EXPECT_EQ(objects::g_keyed_value_table->count, 2) << "removing a missing key changes nothing";
}

TEST_F(KeyedValueNativesTest, TheVectorBitNeedsTheContactsKindAVectorAndABitBelow32) {
  const uint32_t object = NewObject(ObjectTypeBits::kPlaced | ObjectTypeBits::kContactsEnabled);
  SetCurrent(object);
  const uint32_t ext = At<objects::GameObject>(object).ext;
  ASSERT_NE(ext, 0u);
  EXPECT_EQ(Bit(0), 0u) << "no vector yet";
  const uint32_t vector = NewZeroed(sizeof(objects::LockedVector));
  At<objects::ObjectExtension>(ext).contacts = vector;
  // Sets bits 0 and 31, the two ends of the word.
  At<objects::LockedVector>(vector).pending = 0x80000001u;
  // The bit number is cut to its low byte before the range check: 0x11F becomes 31 and reads 1,
  // while 0xFFFFFFFF becomes 255 and reads 0.
  struct Case {
    uint32_t n, bit;
  } cases[] = {{0, 1}, {1, 0}, {31, 1}, {32, 0}, {255, 0}, {0x100, 1}, {0x11F, 1}, {0xFFFFFFFF, 0}};
  for (const Case& c : cases) EXPECT_EQ(Bit(c.n), c.bit) << c.n;

  At<objects::GameObject>(object).type = At<objects::GameObject>(object).type & ~ObjectTypeBits::kContactsEnabled;
  EXPECT_EQ(Bit(0), 0u) << "the kind bit is tested, not only the link";
  SetCurrent(0);
  EXPECT_EQ(Bit(0), 0u) << "no current object";
}

}  // namespace
}  // namespace tarn::natives
