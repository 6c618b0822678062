/*
 * Runs the script machine's assignment node from assembled code to the bytes it leaves behind. A
 * test assembles the node with a destination address and a value as its operands, sets the
 * variable, usually in the script frame, evaluates the node and then checks the variable, its
 * neighbours and the operand stack. An assignment yields no value, so an empty stack afterwards is
 * part of the contract even when the operator does nothing. The closing tests leave the stack too
 * short or too full and expect the run to stop with nothing stored by the failed assignment.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "game/math/matrix_product.h"
#include "game/script/pooled_strings.h"
#include "game/script/script_arithmetic.h"
#include "tests/support/script_expression_fixture.h"

namespace tarn::script {
namespace {

using tools::ScriptAssembler;
using Op = AssignOperator;

class AssignNodeTest : public test::ScriptExpressionTest {
 protected:
  // var op= value, the variable at frame offset 0 and the value a word.
  static ScriptAssembler Assign(Type type, uint8_t op, uint32_t value, uint8_t right_type = 0) {
    ScriptAssembler a;
    // The node's 16-bit field holds the destination type in its low byte and the right-hand type
    // in its high byte; the operator has a byte of its own. The address is assembled before the
    // value, so the value ends up on top of the stack.
    a.Node(VmSlot::kAssign, uint16_t(right_type << 8 | uint8_t(type)), op);
    LocalAddress(a, Type::kInt32, 0);
    Word(a, value);
    return a;
  }
};

// The destination's own bytes change; the word behind an 8- or 16-bit variable is kept.
TEST_F(AssignNodeTest, IntegerOperatorsOnEveryWidth) {
  struct Case {
    const char* name;
    Type type;
    uint8_t op;
    uint32_t before;  // the big-endian word at the variable
    uint32_t value;
    uint32_t after;
    // Set for the rows that must log a division trap. The trap stores 0 and lets the script go on,
    // which is why stop_flag is expected to be 0 in every row.
    bool trap = false;
  };
  // Shift counts are taken modulo 64: 64 acts as 0 and 72 as 8. Counts from 32 to 63 give 0 to the
  // left, and to the right they fill with the sign, so 0x80000000 >>= 40 is 0xFFFFFFFF. A uint32
  // shifts right as a signed number, but a uint8 is zero-extended first, so 0x80 >>= 1 is 0x40.
  const Case cases[] = {
      {"uint8 0xFF += 1 wraps in its byte", Type::kUInt8, 2, 0xFFAABBCC, 1, 0x00AABBCC},
      {"int8 = ", Type::kInt8, 1, 0x11AABBCC, 0xFFFFFF85, 0x85AABBCC},
      {"int8 -3 /= 2 truncates", Type::kInt8, 5, 0xFDAABBCC, 2, 0xFFAABBCC},
      {"uint8 200 /= 3", Type::kUInt8, 5, 0xC8000000, 3, 0x42000000},
      {"int16 -= ", Type::kInt16, 3, 0x0001BEEF, 2, 0xFFFFBEEF},
      {"uint16 *= ", Type::kUInt16, 4, 0x1234BEEF, 0x10, 0x2340BEEF},
      {"int32 &=", Type::kInt32, 6, 0xF0F0F0F0, 0xFF00FF00, 0xF000F000},
      {"int32 |=", Type::kInt32, 7, 0xF0F0F0F0, 0x0F000000, 0xFFF0F0F0},
      {"uint32 ^=", Type::kUInt32, 8, 0xFFFF0000, 0xFF00FF00, 0x00FFFF00},
      {"<<= 4", Type::kInt32, 9, 0x0000000F, 4, 0x000000F0},
      {"<<= 32 gives 0", Type::kInt32, 9, 0x0000000F, 32, 0},
      {"<<= 63 gives 0", Type::kInt32, 9, 0x0000000F, 63, 0},
      {"<<= 64 shifts by 0", Type::kInt32, 9, 0x0000000F, 64, 0x0000000F},
      {"uint32 >>= 4 is arithmetic", Type::kUInt32, 10, 0x80000000, 4, 0xF8000000},
      {"uint32 >>= 72 shifts by 8", Type::kUInt32, 10, 0x80000000, 72, 0xFF800000},
      {"uint32 >>= 40 shifts by 31", Type::kUInt32, 10, 0x80000000, 40, 0xFFFFFFFF},
      {"uint8 >>= 1 of a zero-extended byte", Type::kUInt8, 10, 0x80AABBCC, 1, 0x40AABBCC},
      {"&&= both set", Type::kInt32, 11, 5, 7, 1},
      {"&&= one clear", Type::kInt32, 11, 5, 0, 0},
      {"||= one set", Type::kInt16, 12, 0x0000BEEF, 9, 0x0001BEEF},
      {"||= none set", Type::kInt32, 12, 0, 0, 0},
      {"/= 0 gives 0", Type::kInt32, 5, 1234, 0, 0, true},
      {"most negative /= -1 gives 0", Type::kInt32, 5, 0x80000000, 0xFFFFFFFF, 0, true},
      {"uint8 /= 0 gives 0", Type::kUInt8, 5, 0x07AABBCC, 0, 0x00AABBCC, true},
      {"unsupported operator leaves the variable", Type::kInt32, 13, 0x12345678, 1, 0x12345678},
      {"operator 0 leaves the variable", Type::kUInt16, 0, 0x12345678, 1, 0x12345678},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameWord(0) = c.before;
    // A guard word right behind the variable, to show up a store that is too wide.
    FrameWord(4) = 0xCAFEF00D;
    orvix::test::LogCapture log;
    const Result r = Eval(Assign(c.type, c.op, c.value));
    EXPECT_EQ(FrameWord(0), c.after);
    EXPECT_EQ(FrameWord(4), 0xCAFEF00Du);
    EXPECT_EQ(r.words, Words{});  // both operands consumed
    EXPECT_EQ(r.length, 16u);
    EXPECT_EQ(Logged(log, kDivisionTrap), c.trap);
    EXPECT_EQ(Vm().stop_flag, 0);
  }
}

// Every operator on every integer width, against the arithmetic written out once more here.
TEST_F(AssignNodeTest, AllTwelveOperatorsOnEveryIntegerWidth) {
  struct Width {
    Type type;
    uint32_t bytes;
    bool is_signed;
  };
  const Width widths[] = {{Type::kInt8, 1, true},   {Type::kUInt8, 1, false}, {Type::kInt16, 2, true},
                          {Type::kUInt16, 2, false}, {Type::kInt32, 4, true},  {Type::kUInt32, 4, false}};
  // The pairs aim at the edges: 0x9C is -100 as an int8 but 156 as a uint8, 0xFFFFFFFF is -1 as a
  // divisor and 63 as a shift count, 33 is a shift past the word's width, and 0 is a zero divisor.
  const std::pair<uint32_t, uint32_t> operands[] = {{0x9C, 3}, {0x7FFF, 0xFFFFFFFF}, {0x12345678, 33}, {5, 0}};
  for (const Width& w : widths) {
    const uint32_t shift = 32 - 8 * w.bytes;
    for (const auto& [start, value] : operands) {
      for (uint8_t op = 1; op <= 12; ++op) {
        SCOPED_TRACE(std::to_string(int(w.type)) + " op " + std::to_string(op) + " value " + std::to_string(value));
        // The variable sits in the top bytes of the big-endian word and a filler pattern takes the
        // rest: 0x9C as one byte gives 0x9CC0FFEE. Bits of start that do not fit the width fall
        // off the top.
        const uint32_t raw = (start << shift) | (0x00C0FFEEu & ((1ull << shift) - 1));
        // Signed types come down with an arithmetic shift, which extends the sign, and unsigned
        // ones with a logical shift. A uint32 is then reinterpreted as signed, since its division
        // and right shift follow signed rules.
        const int32_t c = w.is_signed ? int32_t(raw) >> shift : int32_t(raw >> shift % 32);
        const int32_t v = int32_t(value);
        // Sums and products are formed in 64 bits so that they cannot overflow a signed type here;
        // only the low bits that fit the variable are compared.
        int64_t r = 0;
        switch (op) {
          case 1: r = v; break;
          case 2: r = int64_t(c) + v; break;
          case 3: r = int64_t(c) - v; break;
          case 4: r = int64_t(c) * v; break;
          // Both excluded divisions are undefined in C++, so they are caught before the quotient
          // is formed.
          case 5: r = v == 0 || (c == INT32_MIN && v == -1) ? 0 : c / v; break;
          case 6: r = c & v; break;
          case 7: r = c | v; break;
          case 8: r = c ^ v; break;
          // A shift by 32 or more is undefined on a 32-bit value, so that range is answered with 0
          // directly.
          case 9: r = (v & 63) >= 32 ? 0 : int64_t(uint32_t(c) << (v & 63)); break;
          // Capping the count at 31 gives the same result as any longer arithmetic shift: 0 or -1,
          // depending on the sign.
          case 10: r = c >> std::min(v & 63, 31); break;
          case 11: r = c != 0 && v != 0; break;
          case 12: r = c != 0 || v != 0; break;
        }
        FrameWord(0) = raw;
        Eval(Assign(w.type, op, value));
        const uint32_t keep = uint32_t((1ull << shift) - 1);
        // The result's low bytes move to the top and the filler must come back unchanged. For a
        // uint8, 0x9C + 3 is 0x9F and the word reads 0x9FC0FFEE.
        EXPECT_EQ(FrameWord(0), (uint32_t(r) << shift) | (raw & keep));
      }
    }
  }
}

// Operators that a type has no use for consume their operands and leave the variable as it was.
TEST_F(AssignNodeTest, OperatorsATypeLacksLeaveTheVariable) {
  struct Case {
    Type type;
    uint8_t right_type;
    std::vector<uint8_t> ops;
  };
  // The vector row has a vector on the right, so *= and /= are listed as well: those two work only
  // with a scalar. A bit has the logical operators but no arithmetic or shifts.
  const Case cases[] = {
      {Type::kFloat, 0, {6, 7, 8, 9, 10, 11, 12}},
      {Type::kVector, uint8_t(Type::kVector), {4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {Type::kMatrix, 0, {2, 3, 5, 6, 7, 8, 9, 10, 11, 12}},
      {Type::kString, 0, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {Type::kWideString, 0, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {Type::kHalf, 0, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {Type::kBit, 0, {2, 3, 4, 5, 9, 10}},
  };
  for (const Case& c : cases) {
    for (uint8_t op : c.ops) {
      SCOPED_TRACE(std::to_string(int(c.type)) + " op " + std::to_string(op));
      // The pattern spans 64 bytes, the size of a matrix, the largest destination here. The value
      // is read from offset 64 on, clear of the bytes being checked.
      for (uint32_t i = 0; i < 64; ++i) FrameByte(i) = uint8_t(0xA0 + i);
      for (uint32_t i = 0; i < 16; ++i) FrameWord(64 + 4 * i) = 0x3F800000;
      ScriptAssembler a;
      a.Node(VmSlot::kAssign, uint16_t(c.right_type << 8 | uint8_t(c.type)), op);
      LocalAddress(a, Type::kInt32, 0);
      // The value must push as many words as the node's type takes off, sixteen for a matrix and
      // three for a vector. Otherwise the check for an empty stack would fail for a reason
      // unrelated to the operator.
      Local(a, c.type == Type::kBit ? Type::kInt32 : c.type, 64);  // the value, in the type's own words
      EXPECT_EQ(Eval(a).words, Words{});
      for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(FrameByte(i), uint8_t(0xA0 + i)) << i;
    }
  }
}

// A bit destination is a byte address with a bit index 0 to 7 above it, or a byte address alone.
TEST_F(AssignNodeTest, BitAssignmentsToOneBitOrAWholeByte) {
  struct Case {
    const char* name;
    bool indexed;
    uint8_t op;
    uint32_t value;
    uint8_t before;
    uint8_t after;
  };
  // Bits count from the least significant, so bit 3 has the mask 0x08: setting it turns 0xA1 into
  // 0xA9 and clearing it turns 0xAF into 0xA7. A plain assignment reduces the value to 0 or 1
  // first, so 7 sets the bit and 5 stores 1 in a whole byte.
  const Case cases[] = {
      {"bit 3 = 1", true, 1, 7, 0xA1, 0xA9},   {"bit 3 = 0", true, 1, 0, 0xAF, 0xA7},
      {"bit 3 &= 1", true, 6, 1, 0x08, 0x08},  {"bit 3 &&= 0", true, 11, 0, 0x08, 0x00},
      {"bit 3 |= 1", true, 7, 1, 0x00, 0x08},  {"bit 3 ||= 0", true, 12, 0, 0x08, 0x08},
      {"bit 3 ^= 1", true, 8, 1, 0x08, 0x00},  {"bit 3 += 1 keeps", true, 2, 1, 0x00, 0x00},
      {"byte = 5 stores 1", false, 1, 5, 0x7E, 0x01}, {"byte = 0", false, 1, 0, 0x7E, 0x00},
      {"byte |= 1", false, 7, 1, 0x06, 0x07},  {"byte *= keeps", false, 4, 1, 0x06, 0x06},
  };
  constexpr uint32_t kBit = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameByte(0) = c.before;
    // The neighbouring byte is a guard against a store wider than one byte.
    FrameByte(1) = 0x5A;
    ScriptAssembler a;
    a.Node(VmSlot::kAssign, uint8_t(Type::kBit), c.op);
    if (c.indexed) {
      a.Node(VmSlot::kSubscript, 0, 0);  // a bit array's element: the byte address, then the bit
      Word(a, kBit);
      LocalAddress(a, Type::kBit, 0);
    } else {
      LocalAddress(a, Type::kInt32, 0);
    }
    Word(a, c.value);
    const Result r = Eval(a);
    EXPECT_EQ(FrameByte(0), c.after);
    EXPECT_EQ(FrameByte(1), 0x5A);
    EXPECT_EQ(r.words, Words{});
  }
}

// Adding 1e-8 to 1 is less than half the gap between neighbouring floats there, so the sum rounds
// back to exactly 1.
TEST_F(AssignNodeTest, FloatOperatorsRoundOnceToSinglePrecision) {
  struct Case {
    uint8_t op;
    float before, value, after;
  };
  const Case cases[] = {
      {1, 2.0f, 0.5f, 0.5f},  {2, 1.0f, 1e-8f, 1.0f},        {3, 1.0f, 0.25f, 0.75f},
      {4, 3.0f, 1.5f, 4.5f},  {5, 1.0f, 3.0f, 1.0f / 3.0f}, {6, 2.0f, 8.0f, 2.0f},  // &= stores nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.op));
    FrameWord(0) = Bits(c.before);
    ScriptAssembler a;
    a.Node(VmSlot::kAssign, uint8_t(Type::kFloat), c.op);
    LocalAddress(a, Type::kFloat, 0);
    FloatConst(a, c.value);
    EXPECT_EQ(Eval(a).words, Words{});
    // Comparing bit patterns instead of values makes an error in the last place count, such as one
    // in 1 / 3.
    EXPECT_EQ(FrameWord(0), Bits(c.after));
  }
}

TEST_F(AssignNodeTest, VectorsTakeVectorsOrScalarsByTheirOperator) {
  struct Case {
    const char* name;
    uint8_t op;
    bool vector_right;
    float after[3];
  };
  // The variable holds (2, 4, 6); the right-hand vector is (1, 1, 2), the scalar 4.
  const Case cases[] = {
      {"=", 1, true, {1, 1, 2}},
      {"+=", 2, true, {3, 5, 8}},
      {"-=", 3, true, {1, 3, 4}},
      {"*= scalar", 4, false, {8, 16, 24}},
      {"/= scalar", 5, false, {0.5f, 1, 1.5f}},
      {"= scalar stores nothing", 1, false, {2, 4, 6}},
      {"*= vector stores nothing", 4, true, {2, 4, 6}},
      {"&= stores nothing", 6, true, {2, 4, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint32_t i = 0; i < 3; ++i) FrameWord(4 * i) = Bits(2.0f * float(i + 1));
    ScriptAssembler a;
    // The high byte tells the node whether one word or three lie above the address. It has to
    // agree with the value assembled below.
    a.Node(VmSlot::kAssign, uint16_t((c.vector_right ? uint8_t(Type::kVector) : uint8_t(Type::kFloat)) << 8 |
                                     uint8_t(Type::kVector)),
           c.op);
    LocalAddress(a, Type::kVector, 0);
    if (c.vector_right) {
      VectorConst(a, 1, 1, 2);
    } else {
      FloatConst(a, 4);
    }
    const Result r = Eval(a);
    // The stack must be empty even where nothing is stored, so a mismatched operator still has to
    // take off all the words of its right-hand side.
    EXPECT_EQ(r.words, Words{});
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Float(FrameWord(4 * i)), c.after[i]) << i;
  }
}

TEST_F(AssignNodeTest, MatricesAreCopiedOrMultipliedInPlace) {
  // Both matrices hold small whole numbers, so the products and sums are exact in single precision
  // and the results can be compared byte for byte.
  math::Matrix44 left, right;
  for (uint32_t i = 0; i < 16; ++i) {
    left.m[i / 4][i % 4] = float(i + 1);
    right.m[i / 4][i % 4] = float((i * 7) % 5) - 2.0f;
  }
  math::Matrix44 product;
  // The variable is the left factor. Matrix products depend on the order, so swapping the two
  // would change the expected result.
  math::Matrix44Multiply(&product, &left, &right);
  for (uint8_t op : {1, 4, 2}) {
    SCOPED_TRACE(int(op));
    // Both operands are written afresh each round, since the assignment before may have replaced
    // the variable.
    std::memcpy(&At<math::Matrix44>(frame()), &left, sizeof left);
    std::memcpy(&At<math::Matrix44>(frame() + 64), &right, sizeof right);
    ScriptAssembler a;
    a.Node(VmSlot::kAssign, uint8_t(Type::kMatrix), op);
    LocalAddress(a, Type::kMatrix, 0);
    Local(a, Type::kMatrix, 64);  // sixteen words
    EXPECT_EQ(Eval(a).words, Words{});
    const math::Matrix44& expected = op == 1 ? right : op == 4 ? product : left;
    EXPECT_EQ(std::memcmp(&At<math::Matrix44>(frame()), &expected, sizeof expected), 0);
  }
}

TEST_F(AssignNodeTest, StringsAreAssignedAndAppendedThroughThePool) {
  // The variable lives on the heap, not in the frame, and starts as 0, meaning no string yet. Its
  // address is therefore assembled as a plain word.
  const uint32_t variable = NewZeroed(4);
  auto assign = [&](uint8_t op, const char* text) {
    ScriptAssembler a;
    a.Node(VmSlot::kAssign, uint8_t(Type::kString), op);
    Word(a, variable);
    a.ConstString(text);
    EXPECT_EQ(Eval(a).words, Words{});
  };
  assign(1, "hello");
  assign(2, ", world");
  // The variable holds the address of the text, not the text itself, so it is read after the
  // append, which may have given the string another place.
  const uint32_t text = At<orvix::be<uint32_t>>(variable);
  EXPECT_EQ(std::string(&At<char>(text)), "hello, world");
  EXPECT_GE(StringRunIndex(*g_string_cell_pool, variable), 0);  // a run of the pool, owned by the variable
  assign(3, "ignored");  // no operator but = and += for strings
  EXPECT_EQ(std::string(&At<char>(At<orvix::be<uint32_t>>(variable))), "hello, world");

  // A variable on the operand stack owns a deferred run, freed by the sweep after the tick.
  const uint32_t stack_variable = Vm().stack_end - 4;
  // This is the last word of the operand stack. The stack grows upward from its base, so the few
  // words pushed below do not reach it, and the += starts from an empty variable.
  At<orvix::be<uint32_t>>(stack_variable) = 0;
  {
    ScriptAssembler a;
    a.Node(VmSlot::kAssign, uint8_t(Type::kString), 2);
    Word(a, stack_variable);
    a.ConstString("on the stack, long enough to need a run of its own");
    Eval(a);
  }
  const int32_t run = StringRunIndex(*g_string_cell_pool, stack_variable);
  ASSERT_GE(run, 0);
  // The pool must note that a deferred run is waiting, or the later sweep would have no sign that
  // there is something to free.
  EXPECT_EQ(At<StringCellPool>(*g_string_cell_pool).deferred_pending, 1);
}

// The low half of 0xABCD1234 goes to the upper two bytes of the big-endian word, where the
// variable lies, and 0xBEEF behind it stays. The += that follows takes its operands off and stores
// nothing.
TEST_F(AssignNodeTest, HalvesStoreTheirLowBitsUnderPlainAssignmentOnly) {
  FrameWord(0) = 0x1111BEEF;
  EXPECT_EQ(Eval(Assign(Type::kHalf, 1, 0xABCD1234)).words, Words{});
  EXPECT_EQ(FrameWord(0), 0x1234BEEFu);
  EXPECT_EQ(Eval(Assign(Type::kHalf, 2, 1)).words, Words{});
  EXPECT_EQ(FrameWord(0), 0x1234BEEFu);
}

TEST_F(AssignNodeTest, OtherTypesStoreTheWordWhateverTheOperator) {
  for (uint8_t op : {1, 2, 99}) {
    // Cleared every round so that each operator, even the made-up 99, has to do the store itself.
    FrameWord(0) = 0;
    EXPECT_EQ(Eval(Assign(Type::kVectorRef, op, 0x01020304)).words, Words{});
    EXPECT_EQ(FrameWord(0), 0x01020304u);
  }
}

// A block is copied to the byte, whatever its size; the operator is ignored.
TEST_F(AssignNodeTest, BlocksAreCopiedToTheByte) {
  // 40 and 12 are whole numbers of words, 10 and 3 are not. Ten bytes need three words on the
  // stack, yet the two spare bytes must not be written to the destination.
  for (uint32_t n : {40u, 12u, 10u, 3u}) {
    SCOPED_TRACE(n);
    for (uint32_t i = 0; i < 64; ++i) {
      FrameByte(i) = 0xEE;
      // The source bytes run from 1 to 64 and so never equal the 0xEE filler, which keeps copied
      // and untouched bytes apart.
      FrameByte(64 + i) = uint8_t(i + 1);
    }
    ScriptAssembler a;
    a.Node(VmSlot::kAssign, uint8_t(Type::kBlock), 7);
    // For a block operand the 16-bit field carries the size and the byte carries the type, unlike
    // in the assignment node itself.
    a.Node(VmSlot::kLocalAddress, uint16_t(n), uint8_t(Type::kBlock));  // the address, then n
    a.Word(0);
    a.Node(VmSlot::kLocal, uint16_t(n), uint8_t(Type::kBlock));  // the data words, then n
    a.Word(64);
    const Result r = Eval(a);
    EXPECT_EQ(r.words, Words{});
    // Three nodes and two offset words of 4 bytes each make 20, so the length does not depend on
    // the size of the block.
    EXPECT_EQ(r.length, 20u);
    for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(FrameByte(i), i < n ? i + 1 : 0xEE) << i;
  }
}

// Too few words for what the node's type needs: the run stops and the stack stays in its block.
TEST_F(AssignNodeTest, MissingOperandWordsStopTheRun) {
  // A matrix assignment needs an address and sixteen words, but only two words are pushed.
  ScriptAssembler a;
  a.Node(VmSlot::kAssign, uint8_t(Type::kMatrix), 1);
  Word(a, frame());
  Word(a, 1);
  orvix::test::LogCapture log;
  Eval(a);
  EXPECT_EQ(Vm().stop_flag, 1);
  EXPECT_TRUE(Logged(log, "underflow"));
  // Even when the pops run short, the stack's top must not sink below its base into memory that
  // belongs to something else.
  EXPECT_GE(Vm().stack_top, Vm().stack_base);
}

// A destination missing under the value would be address 0: nothing is stored, the run stops.
TEST_F(AssignNodeTest, AMissingDestinationStoresNothing) {
  // The list covers the separate ways a value is stored, and 0x7F stands for a type without rules
  // of its own.
  for (const Type type : {Type::kInt32, Type::kUInt8, Type::kFloat, Type::kHalf, Type::kString, Type::kBit,
                          Type::kVector, Type(0x7F)}) {
    SCOPED_TRACE(int(type));
    ScriptAssembler a;
    a.Node(VmSlot::kAssign, uint8_t(type), 1);
    a.Node(VmSlot::kAssign, uint8_t(Type::kInt32), 1);  // the first operand: an assignment leaves no word
    LocalAddress(a, Type::kInt32, 0);
    Word(a, 7);
    Word(a, 5);
    orvix::test::LogCapture log;
    Eval(a);
    // The inner assignment stores 7 and leaves no word, so the outer one finds only its value 5. A
    // 7 here shows that the inner one ran and that the 5 went nowhere.
    EXPECT_EQ(FrameWord(0), 7u);
    EXPECT_EQ(Vm().stop_flag, 1);
    EXPECT_TRUE(Logged(log, "underflow"));
    EXPECT_EQ(Vm().stack_top, Vm().stack_base + 4) << "the value is left where it was";
  }
  // A bit index with no byte address under it.
  ScriptAssembler a;
  // The 1 is taken as the value and the 3, being within 0 to 7, as a bit index. The byte address
  // that should follow is the word that is missing.
  a.Node(VmSlot::kAssign, uint8_t(Type::kBit), 1);
  Word(a, 3);
  Word(a, 1);
  orvix::test::LogCapture log;
  Eval(a);
  EXPECT_EQ(Vm().stop_flag, 1);
  EXPECT_TRUE(Logged(log, "underflow"));
}


// A value whose push fails for want of room: the words under the destination are some outer
// expression's, and nothing is stored through them. The cases: a frame variable with room for the
// destination only, a nested expression with room for the destination only, and one with room for
// the destination and one word of the expression (its second word overflows).
TEST_F(AssignNodeTest, AValueThatOverflowsTheStackStoresNothing) {
  struct Case {
    bool nested;
    uint32_t free_words;
  };
  // With one free word the destination fills the stack and the value's first push fails. With two,
  // the destination and the 3 fit and pushing the 4 overflows.
  for (const Case c : {Case{false, 1}, Case{true, 1}, Case{true, 2}}) {
    SCOPED_TRACE(testing::Message() << c.nested << " " << c.free_words);
    ScriptAssembler a;
    a.Node(VmSlot::kAssign, uint8_t(Type::kInt32), uint8_t(Op::kAssign));
    LocalAddress(a, Type::kInt32, 0);
    if (c.nested) {
      a.Node(VmSlot::kBinary, uint8_t(Type::kInt32), uint8_t(BinaryOperator::kAdd));
      Word(a, 3);
      Word(a, 4);
    } else {
      Local(a, Type::kInt32, 8);
    }
    // The node is loaded and dispatched by hand because the test has to choose the stack's top
    // itself.
    const uint32_t node = Load(a);
    FrameWord(0) = 0x11;
    FrameWord(4) = 0x22;
    FrameWord(8) = 7;
    // The outer word below: the address of frame word 4.
    const uint32_t below = Vm().stack_end - 4 * (c.free_words + 1);
    // This is bait. If the assignment went on after the failed push, it would take its own
    // destination address as the value and this word as the destination, and frame word 4 would
    // lose its 0x22.
    At<orvix::be<uint32_t>>(below) = frame() + 4;
    Vm().stack_top = below + 4;
    Vm().stop_flag = 0;
    orvix::test::LogCapture log;
    VmDispatch(vm(), node);
    EXPECT_EQ(Vm().stop_flag, 1);
    EXPECT_TRUE(Logged(log, "overflow"));
    // The real destination must be unchanged as well, since no complete value ever reached the
    // stack.
    EXPECT_EQ(FrameWord(0), 0x11u);
    EXPECT_EQ(FrameWord(4), 0x22u) << "stored through the word below the stack's top";
    EXPECT_LE(Vm().stack_top, Vm().stack_end);
  }
}

}  // namespace
}  // namespace tarn::script
