// Named fields of hardware words.
#include <gtest/gtest.h>

#include <cstdint>

#include "orvix/graphics/pipeline/shader/bit_field.h"

namespace orvix::graphics {
namespace {

enum class Mode : uint32_t { kA = 0, kB = 1, kC = 3 };

// Braces initialise a union's first member, so value must stay first for Word w{...} to set the
// raw bits.
union Word {
  uint32_t value;
  BitField<0, 4> low;
  BitField<4, 1, bool> flag;
  BitField<5, 2, Mode> mode;
  BitField<8, 7, int32_t> signed_field;
  // As wide as its storage: a mask made by shifting 1 left by 32 would be undefined in C++.
  BitField<0, 32> whole;
};

union Wide {
  uint64_t value;
  BitField<44, 4, uint32_t, uint64_t> top;
  BitField<0, 64, uint64_t, uint64_t> whole;
};

TEST(BitFieldTest, ReadsByName) {
  // Byte 0xF5 gives low 5, flag 1 and mode 0b11; in 0xC0, bit 15 lies outside signed_field,
  // leaving 0b1000000.
  Word w{0xFFFF'C0F5};
  EXPECT_EQ(w.low.value(), 0x5u);
  EXPECT_TRUE(w.flag);
  EXPECT_EQ(w.mode.value(), Mode::kC);
  EXPECT_EQ(uint32_t(w.mode), 3u);
  EXPECT_EQ(w.signed_field.value(), -64);  // 0b1000000 sign-extended
  EXPECT_EQ(w.whole.value(), 0xFFFF'C0F5u);
  Wide wide{0x0000'A000'0000'0000ull};
  EXPECT_EQ(wide.top.value(), 0xAu);
  EXPECT_EQ(wide.whole.value(), 0x0000'A000'0000'0000ull);
}

TEST(BitFieldTest, WritesOnlyItsOwnBitsAndMasksTheValue) {
  Word w{0xFFFFFFFF};
  w.low = 0x12;  // masked to 4 bits
  EXPECT_EQ(w.value, 0xFFFF'FFF2u);
  w.flag = false;
  EXPECT_EQ(w.value, 0xFFFF'FFE2u);
  w.mode = Mode::kB;
  EXPECT_EQ(w.value, 0xFFFF'FFA2u);
  w.signed_field = -1;
  EXPECT_EQ(w.signed_field.value(), -1);
  // 63 is 0b0111111, so of the field's seven set bits only bit 14 clears: 0xFFFF becomes 0xBFFF.
  w.signed_field = 63;
  EXPECT_EQ(w.signed_field.value(), 63);
  EXPECT_EQ(w.value, 0xFFFF'BFA2u);
}

}  // namespace
}  // namespace orvix::graphics
