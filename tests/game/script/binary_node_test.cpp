/*
 * Assembles small script expressions with one binary operator node, evaluates them and checks the
 * words left on the stack. An operator node comes first in the code, followed by its left and
 * right operands, and its type bytes choose how those operands are read. Small helpers build the
 * node and operands, and the tests walk through integers, floats, vectors, vector references,
 * strings, plain words and the short-circuit operators. Results are compared as raw 32-bit words,
 * so float expectations go through Bits. Where a type lacks an operator, the tests pin how many
 * words remain, since that differs from type to type.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "game/script/script_arithmetic.h"
#include "tests/support/script_expression_fixture.h"

namespace tarn::script {
namespace {

using tools::ScriptAssembler;
using Op = BinaryOperator;

class BinaryNodeTest : public test::ScriptExpressionTest {
 protected:
  // Packs both operand types into one 16-bit field: left in the low byte, right in the high byte.
  // The right type matters where the left is a vector or a vector reference; the other tests leave
  // it 0.
  static void Header(ScriptAssembler& a, Type left, Op op, uint8_t right = 0) {
    a.Node(VmSlot::kBinary, uint16_t(right << 8 | uint8_t(left)), uint8_t(op));
  }
  // Operands are passed as raw 32-bit words whatever the type, so the same helper serves types
  // other than integers.
  Result Integers(Type type, Op op, int32_t a, int32_t b) {
    ScriptAssembler s;
    Header(s, type, op);
    Word(s, uint32_t(a));
    Word(s, uint32_t(b));
    return Eval(s);
  }
  Result Floats(Op op, float a, float b) {
    ScriptAssembler s;
    Header(s, Type::kFloat, op);
    FloatConst(s, a);
    FloatConst(s, b);
    return Eval(s);
  }
};

// The low 32 bits of a to the power b, one multiplication at a time.
uint32_t SlowPower(uint32_t a, uint32_t b) {
  // r already holds one factor, so b = 4 multiplies three times; b must be at least 1. Unsigned
  // arithmetic makes the wrap well defined.
  uint32_t r = a;
  for (uint32_t i = 1; i < b; ++i) r *= a;
  return r;
}

TEST_F(BinaryNodeTest, IntegerOperatorsWithTheConsolesDivisionAndShiftRules) {
  constexpr int32_t kMin = INT_MIN;
  struct Case {
    const char* name;
    Op op;
    int32_t a, b;
    uint32_t result;
    bool trap = false;
  };
  // Division truncates toward zero and the remainder takes the left operand's sign: 7 / -2 is -3,
  // leaving 1. Shift counts are taken modulo 64, so 72 shifts by 8, while counts of 32 to 63 push
  // out all value bits and leave 0 or, for a right shift, the sign. The trapping rows still push a
  // result: 0 for a division, the left value for a remainder.
  const Case cases[] = {
      {"add wraps", Op::kAdd, INT_MAX, 1, uint32_t(kMin)},
      {"subtract", Op::kSubtract, 3, 5, uint32_t(-2)},
      {"multiply keeps the low bits", Op::kMultiply, 0x10000, 0x10001, 0x10000},
      {"7 / -2", Op::kDivide, 7, -2, uint32_t(-3)},
      {"7 % -2", Op::kRemainder, 7, -2, 1},
      {"-7 % 2", Op::kRemainder, -7, 2, uint32_t(-1)},
      {"/ 0", Op::kDivide, 9, 0, 0, true},
      {"% 0 gives the left value", Op::kRemainder, 9, 0, 9, true},
      {"most negative / -1", Op::kDivide, kMin, -1, 0, true},
      {"most negative % -1", Op::kRemainder, kMin, -1, uint32_t(kMin), true},
      {"and", Op::kAnd, 0x0FF0, 0x00FF, 0x00F0},
      {"or", Op::kOr, 0x0F00, 0x00F0, 0x0FF0},
      {"xor", Op::kXor, 0x0FF0, 0x00FF, 0x0F0F},
      {"<< 32", Op::kShiftLeft, 1, 32, 0},
      {"<< 64 shifts by 0", Op::kShiftLeft, 5, 64, 5},
      {"<< 31", Op::kShiftLeft, 1, 31, 0x80000000},
      {"-256 >> 72 shifts by 8", Op::kShiftRight, -256, 72, uint32_t(-1)},
      {"256 >> 40 shifts by 31", Op::kShiftRight, 256, 40, 0},
      {"3 ** 4", Op::kPower, 3, 4, 81},
      {"7 ** 1", Op::kPower, 7, 1, 7},
      {"3 ** 1000 wraps", Op::kPower, 3, 1000, SlowPower(3, 1000)},
      {"-1 < 1 is signed", Op::kLess, -1, 1, 1},
      {"greater", Op::kGreater, 2, 1, 1},
      {"less or equal", Op::kLessOrEqual, 2, 2, 1},
      {"greater or equal", Op::kGreaterOrEqual, 1, 2, 0},
      {"equal", Op::kEqual, 4, 4, 1},
      {"not equal", Op::kNotEqual, 4, 4, 0},
  };
  // kHalf shares the table because its results are full 32-bit words too, not cut to 16 bits.
  for (Type type : {Type::kInt32, Type::kHalf}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (type == Type::kHalf ? ", half" : ""));
      // Opened anew for each case, before the evaluation, so that the trap check concerns this
      // case alone.
      orvix::test::LogCapture log;
      const Result r = Integers(type, c.op, c.a, c.b);
      EXPECT_EQ(r.words, Words{c.result});
      // The length is the same for all operators and operands here, including those that trap.
      EXPECT_EQ(r.length, 20u);
      EXPECT_EQ(Logged(log, kDivisionTrap), c.trap);
    }
  }
}

// Exponents up to 2^31 take as long as their bits, not as their value.
TEST_F(BinaryNodeTest, PowerOfAHugeExponentIsSquaredAndMultiplied) {
  // Works out the expected value separately. Before each turn, expected times square to the power
  // e equals 3 to the power 0x7FFFFFFF, modulo 2^32; 31 turns bring e to 0.
  uint32_t expected = 1, square = 3;
  for (uint32_t e = 0x7FFFFFFF; e != 0; e >>= 1, square *= square) {
    if (e & 1) expected *= square;
  }
  EXPECT_EQ(Integers(Type::kInt32, Op::kPower, 3, INT_MAX).words, Words{expected});
  // Any power of 2 from 32 up has no bits left in the low word.
  EXPECT_EQ(Integers(Type::kInt32, Op::kPower, 2, 0x40000000).words, Words{0});
}

TEST_F(BinaryNodeTest, FloatOperatorsAndIeeeComparisons) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(Floats(Op::kDivide, 1.0f, 3.0f).words, Words{Bits(1.0f / 3.0f)});
  EXPECT_EQ(Floats(Op::kAdd, 0.5f, 0.25f).words, Words{Bits(0.75f)});
  EXPECT_EQ(Floats(Op::kSubtract, 0.5f, 0.25f).words, Words{Bits(0.25f)});
  EXPECT_EQ(Floats(Op::kMultiply, 1.5f, -2.0f).words, Words{Bits(-3.0f)});
  EXPECT_EQ(Floats(Op::kDivide, 1.0f, 0.0f).words, Words{Bits(INFINITY)});
  EXPECT_EQ(Floats(Op::kLess, -1.0f, 0.5f).words, Words{1});
  // Floats compare as numbers, so the two zeros are equal; the vector test below expects the
  // opposite.
  EXPECT_EQ(Floats(Op::kEqual, 0.0f, -0.0f).words, Words{1});
  const Op comparisons[] = {Op::kEqual, Op::kLess, Op::kGreater, Op::kLessOrEqual, Op::kGreaterOrEqual};
  // A NaN operand makes these five comparisons false, and kNotEqual is the one that answers 1.
  for (Op op : comparisons) EXPECT_EQ(Floats(op, nan, 1.0f).words, Words{0}) << int(op);
  EXPECT_EQ(Floats(Op::kNotEqual, nan, nan).words, Words{1});
  EXPECT_EQ(Floats(Op::kShiftLeft, 1.0f, 1.0f).words.size(), 1u);  // one word, whatever it is
}

TEST_F(BinaryNodeTest, VectorsAddSubtractScaleAndCompareBitForBit) {
  auto vectors = [&](Op op, float x, float y, float z) {
    ScriptAssembler a;
    Header(a, Type::kVector, op, uint8_t(Type::kVector));
    VectorConst(a, 1, 2, 3);
    VectorConst(a, x, y, z);
    return Eval(a).words;
  };
  // The right type byte now says kFloat, so a single word follows the vector instead of three.
  auto scaled = [&](Op op, float s) {
    ScriptAssembler a;
    Header(a, Type::kVector, op, uint8_t(Type::kFloat));
    VectorConst(a, 1, 2, 3);
    FloatConst(a, s);
    return Eval(a).words;
  };
  EXPECT_EQ(vectors(Op::kAdd, 1, 1, 1), (Words{Bits(2), Bits(3), Bits(4)}));
  EXPECT_EQ(vectors(Op::kSubtract, 1, 1, 1), (Words{Bits(0), Bits(1), Bits(2)}));
  EXPECT_EQ(vectors(Op::kEqual, 1, 2, 3), Words{1});
  EXPECT_EQ(vectors(Op::kNotEqual, 1, 2, 3.5f), Words{1});
  EXPECT_EQ(scaled(Op::kMultiply, 2), (Words{Bits(2), Bits(4), Bits(6)}));
  EXPECT_EQ(scaled(Op::kDivide, 4), (Words{Bits(0.25f), Bits(0.5f), Bits(0.75f)}));
  // An operator that vectors do not have leaves every operand word.
  EXPECT_EQ(vectors(Op::kPower, 4, 5, 6).size(), 6u);
  EXPECT_EQ(scaled(Op::kAdd, 2).size(), 4u);

  // Zero and negative zero are equal numbers but not the same bits.
  ScriptAssembler zeros;
  Header(zeros, Type::kVector, Op::kEqual, uint8_t(Type::kVector));
  VectorConst(zeros, 0, 0, 0);
  VectorConst(zeros, 0, -0.0f, 0);
  EXPECT_EQ(Eval(zeros).words, Words{0});
}

TEST_F(BinaryNodeTest, VectorReferencesCompareAddressesOrContentsByTheRightType) {
  // Puts the same vector (1, 2, 3) at byte offsets 0 and 16 of the frame, so address and content
  // comparisons can disagree.
  for (uint32_t i = 0; i < 3; ++i) {
    FrameWord(4 * i) = Bits(float(i + 1));
    FrameWord(16 + 4 * i) = Bits(float(i + 1));
  }
  // The left operand is always the frame's start. right is an address for kRef and kVec, but the
  // bits of a float for kScalar.
  auto refs = [&](Op op, uint8_t right_type, uint32_t right) {
    ScriptAssembler a;
    Header(a, Type::kVectorRef, op, right_type);
    Word(a, frame());
    Word(a, right);
    return Eval(a).words;
  };
  constexpr uint8_t kRef = uint8_t(Type::kVectorRef), kVec = uint8_t(Type::kVector), kScalar = uint8_t(Type::kFloat);
  EXPECT_EQ(refs(Op::kEqual, kRef, frame()), Words{1});
  EXPECT_EQ(refs(Op::kEqual, kRef, frame() + 16), Words{0});  // same contents, other address
  EXPECT_EQ(refs(Op::kNotEqual, kRef, frame() + 16), Words{1});
  // With two references an unsupported operator consumes both and pushes nothing, unlike two
  // vectors held by value.
  EXPECT_EQ(refs(Op::kAdd, kRef, frame()), Words{});
  EXPECT_EQ(refs(Op::kEqual, kVec, frame() + 16), Words{1});  // contents compared
  // The sum is pushed as three component words, not as a reference.
  EXPECT_EQ(refs(Op::kAdd, kVec, frame() + 16), (Words{Bits(2), Bits(4), Bits(6)}));
  EXPECT_EQ(refs(Op::kSubtract, kVec, frame() + 16), (Words{0, 0, 0}));
  EXPECT_EQ(refs(Op::kMultiply, kScalar, Bits(3)), (Words{Bits(3), Bits(6), Bits(9)}));
  EXPECT_EQ(refs(Op::kDivide, kScalar, Bits(2)), (Words{Bits(0.5f), Bits(1), Bits(1.5f)}));
  EXPECT_EQ(refs(Op::kPower, kScalar, Bits(2)).size(), 3u);
}

TEST_F(BinaryNodeTest, StringsConcatenateAndCompareByText) {
  auto strings = [&](Type type, Op op, uint32_t a, uint32_t b) {
    ScriptAssembler s;
    Header(s, type, op);
    Word(s, a);
    Word(s, b);
    return Eval(s).words;
  };
  // Evaluates a string constant and returns the single word it pushes, which then serves as an
  // operand.
  auto literal = [&](const char* text) {
    ScriptAssembler s;
    s.ConstString(text);
    const Result r = Eval(s);  // the constant turns its words into reading order
    return r.words.at(0);
  };
  const uint32_t abc = literal("abc"), abc2 = literal("abc"), abd = literal("abd"), ab = literal("ab");
  EXPECT_EQ(strings(Type::kString, Op::kEqual, abc, abc2), Words{1});
  EXPECT_EQ(strings(Type::kString, Op::kEqual, abc, abd), Words{0});
  EXPECT_EQ(strings(Type::kString, Op::kEqual, abc, ab), Words{0});
  EXPECT_EQ(strings(Type::kString, Op::kNotEqual, ab, abc), Words{1});
  // Strings have no ordering: both operands are consumed and no result appears.
  EXPECT_EQ(strings(Type::kString, Op::kLess, ab, abc), Words{});

  const Words joined = strings(Type::kString, Op::kAdd, abc, abd);
  ASSERT_EQ(joined.size(), 1u);
  // The text has to be read before the comparison below, which releases the joined string's cells.
  EXPECT_EQ(std::string(&At<char>(joined[0])), "abcabd");
  // A start of 0 or more means the word lies in a claimed run of the pool; after the release the
  // same lookup turns negative.
  const int32_t run = StringRunStart(*g_string_cell_pool, joined[0]);
  ASSERT_GE(run, 0);
  // A temporary compared is given back to the pool.
  EXPECT_EQ(strings(Type::kString, Op::kEqual, joined[0], abc), Words{0});
  EXPECT_LT(StringRunStart(*g_string_cell_pool, joined[0]), 0);

  // Eight zeroed bytes hold four 16-bit units, so writing just the first leaves a terminated
  // one-character string.
  const uint32_t wide_a = NewZeroed(8), wide_b = NewZeroed(8);
  At<orvix::be<uint16_t>>(wide_a) = 'x';
  At<orvix::be<uint16_t>>(wide_b) = 'y';
  const Words wide = strings(Type::kWideString, Op::kAdd, wide_a, wide_b);
  ASSERT_EQ(wide.size(), 1u);
  EXPECT_EQ(At<orvix::be<uint16_t>>(wide[0]), 'x');
  EXPECT_EQ(At<orvix::be<uint16_t>>(wide[0] + 2), 'y');
  EXPECT_EQ(At<orvix::be<uint16_t>>(wide[0] + 4), 0);
  // Wide strings concatenate but do not compare; even kEqual leaves nothing.
  EXPECT_EQ(strings(Type::kWideString, Op::kEqual, wide_a, wide_b), Words{});
}

TEST_F(BinaryNodeTest, OtherTypesCompareAsPlainWords) {
  for (Type type : {Type::kBit, Type::kUInt8, Type::kUInt32, Type::kMatrix, Type::kBlock}) {
    SCOPED_TRACE(int(type));
    EXPECT_EQ(Integers(type, Op::kEqual, 5, 5).words, Words{1});
    EXPECT_EQ(Integers(type, Op::kNotEqual, 5, 5).words, Words{0});
    // Only the word count is pinned for an addition on these types, not its value.
    EXPECT_EQ(Integers(type, Op::kAdd, 5, 5).words.size(), 1u);
  }
}

// Logical operators: left, a jump past the right operand, right. The right operand records its
// evaluation through a native.
TEST_F(BinaryNodeTest, LogicalOperatorsSkipTheRightOperandWhenTheLeftDecides) {
  struct Case {
    const char* name;
    Op op;
    uint32_t left;
    bool right_runs;
    uint32_t result;
  };
  // Only a left value of exactly 1 settles an or, and only 0 settles an and. With 2 on the left
  // the right operand still runs, and the result is 1, not the 3 that a bitwise 2 | 1 would give.
  const Case cases[] = {
      {"or with 1", Op::kLogicalOr, 1, false, 1},   {"or with 0", Op::kLogicalOr, 0, true, 1},
      {"or with 2", Op::kLogicalOr, 2, true, 1},    {"and with 0", Op::kLogicalAnd, 0, false, 0},
      {"and with 3", Op::kLogicalAnd, 3, true, 1},
  };
  constexpr uint32_t kRightMark = 77;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The records outlast one evaluation, so an earlier case's mark would otherwise make a skipped
    // operand look evaluated.
    records().clear();
    ScriptAssembler a;
    auto end = a.NewLabel();
    Header(a, Type::kInt32, c.op);
    Word(a, c.left);
    a.Branch(VmSlot::kJump, end);
    a.Node(VmSlot::kTriple);  // the right operand: records, pushes nothing, then pushes 1
    Record(a, kRightMark);
    Hook(a);
    Word(a, 1);
    // Bound after the final push, so that a skip passes over the whole right operand, its 1
    // included.
    a.Bind(end);
    const Result r = Eval(a);
    EXPECT_EQ(records().empty(), !c.right_runs);
    EXPECT_EQ(r.words, Words{c.result});
  }
}

}  // namespace
}  // namespace tarn::script
