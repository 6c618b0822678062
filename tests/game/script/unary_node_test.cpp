/*
 * Evaluates script nodes that wrap an inner node: unary operators, type conversions and the node
 * that switches the target object or class. A test assembles the node with its inner nodes behind
 * it, runs it through Eval and compares the words left on the script stack, in places also the
 * node's length in bytes. Increments and decrements change frame memory as well, conversions to
 * vectors and matrices hand out records from a small ring, and the target switch must put the VM's
 * target fields back afterwards.
 */
#include <gtest/gtest.h>

#include "game/script/component_set.h"
#include "tests/support/script_expression_fixture.h"

namespace tarn::script {
namespace {

using tools::ScriptAssembler;

class UnaryNodeTest : public test::ScriptExpressionTest {
 protected:
  // Set in byte0, it makes an increment or decrement push nothing; the variable still changes.
  static constexpr uint8_t kDiscard = 0x01;

  // The operator number goes into the node's flags. The operand holds byte0 in its high byte and
  // the type in its low byte.
  Result Unary(uint8_t op, Type type, uint32_t word, uint8_t byte0 = 0) {
    ScriptAssembler a;
    a.Node(VmSlot::kUnary, uint16_t(byte0 << 8 | uint8_t(type)), op);
    Word(a, word);
    return Eval(a);
  }
  // An increment or decrement of the frame variable at offset 0.
  Result Count(uint8_t op, Type type, uint8_t byte0 = 0) {
    ScriptAssembler a;
    a.Node(VmSlot::kUnary, uint16_t(byte0 << 8 | uint8_t(type)), op);
    // The inner node pushes the variable's address rather than its value, since the operator has
    // to write the result back.
    LocalAddress(a, type, 0);
    return Eval(a);
  }
};

TEST_F(UnaryNodeTest, OperatorsOnIntegersAndFloats) {
  struct Case {
    const char* name;
    uint8_t op;
    Type type;
    uint32_t word;
    uint32_t result;
  };
  // Operators 1 to 4 are not, logical not, negate and square. The first two pass a float through,
  // so the logical not of a float word 0 stays 0 instead of becoming 1. Squaring keeps the low 32
  // bits: 0x10000 * 0x10000 is 0x100000000, which leaves 0.
  const Case cases[] = {
      {"not", 1, Type::kInt32, 0x0F0F0F0F, 0xF0F0F0F0},
      {"logical not of 0", 2, Type::kInt32, 0, 1},
      {"logical not of 7", 2, Type::kUInt8, 7, 0},
      {"negate 5", 3, Type::kInt32, 5, uint32_t(-5)},
      {"negate 2.5", 3, Type::kFloat, Bits(2.5f), Bits(-2.5f)},
      {"square 3", 4, Type::kInt32, 3, 9},
      {"square wraps", 4, Type::kInt32, 0x10000, 0},
      {"square 1.5", 4, Type::kFloat, Bits(1.5f), Bits(2.25f)},
      {"not leaves a float", 1, Type::kFloat, Bits(2.5f), Bits(2.5f)},
      {"logical not leaves a float", 2, Type::kFloat, 0, 0},
      {"operator 0 leaves the value", 0, Type::kInt32, 42, 42},
      {"operator 10 leaves the value", 10, Type::kInt32, 42, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = Unary(c.op, c.type, c.word);
    EXPECT_EQ(r.words, Words{c.result});
    // 4 bytes for the operator node and 8 for the constant node with its inline word.
    EXPECT_EQ(r.length, 12u);
  }
}

TEST_F(UnaryNodeTest, VectorComponentByOperand) {
  for (uint16_t i = 0; i < 3; ++i) {
    ScriptAssembler a;
    // For operator 5 the operand is the component index, not a type: index 0 of (1, 2, 3) picks
    // 1.0, and the vector's three words shrink to one.
    a.Node(VmSlot::kUnary, i, 5);
    VectorConst(a, 1, 2, 3);
    EXPECT_EQ(Eval(a).words, Words{Bits(float(i + 1))});
  }
}

// The variable's own bytes change; the byte behind an 8-bit variable stays.
TEST_F(UnaryNodeTest, IncrementAndDecrementWriteTheVariableAndPushOldOrNewValue) {
  struct Case {
    const char* name;
    uint8_t op;
    Type type;
    uint32_t before;  // big-endian word at the variable
    uint32_t after;
    uint32_t pushed;
  };
  // Operators 6 and 7 push the old value, 8 and 9 the new one. An 8-bit variable is the first byte
  // of the big-endian word: 0xFF + 1 wraps to 0x00 and 123456 stays. For int8, 0x80 - 1 wraps to
  // 0x7F, while the old value is pushed sign-extended. A bit is read as 1 from 0x80 and written
  // back as a whole byte, 1 + 1 = 2.
  const Case cases[] = {
      {"post-increment of uint8 255", 6, Type::kUInt8, 0xFF123456, 0x00123456, 255},
      {"pre-increment of uint8 255", 8, Type::kUInt8, 0xFF123456, 0x00123456, 0},
      {"post-decrement of int8 -128", 7, Type::kInt8, 0x80123456, 0x7F123456, uint32_t(-128)},
      {"pre-decrement of int16 -32768", 9, Type::kInt16, 0x80001234, 0x7FFF1234, 32767},
      {"pre-increment of uint16", 8, Type::kUInt16, 0xFFFE1234, 0xFFFF1234, 0xFFFF},
      {"post-increment of int32", 6, Type::kInt32, 0x7FFFFFFF, 0x80000000, 0x7FFFFFFF},
      {"pre-decrement of uint32 0", 9, Type::kUInt32, 0, 0xFFFFFFFF, 0xFFFFFFFF},
      {"bit: top bit of the byte, written as the byte", 8, Type::kBit, 0x80123456, 0x02123456, 2},
      {"float variable counts its word", 8, Type::kFloat, 0x3F800000, 0x3F800001, 0x3F800001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameWord(0) = c.before;
    const Result r = Count(c.op, c.type);
    EXPECT_EQ(FrameWord(0), c.after);
    EXPECT_EQ(r.words, Words{c.pushed});
    // Starts again from the same word, so that the run with kDiscard has to make the same change
    // in memory.
    FrameWord(0) = c.before;
    EXPECT_EQ(Count(c.op, c.type, kDiscard).words, Words{});
    EXPECT_EQ(FrameWord(0), c.after);
  }
}

TEST_F(UnaryNodeTest, ConversionsToFloatAndToRingTemporaries) {
  ScriptAssembler to_float;
  // The high byte of the operand is the type to convert to, the low byte the type to convert from.
  to_float.Node(VmSlot::kConvert, uint16_t(uint8_t(Type::kFloat) << 8 | uint8_t(Type::kInt32)));
  Word(to_float, uint32_t(-7));
  EXPECT_EQ(Eval(to_float).words, Words{Bits(-7.0f)});

  ScriptAssembler other;
  // From float to int32 the word passes through as it is; no numeric conversion takes place.
  other.Node(VmSlot::kConvert, uint16_t(uint8_t(Type::kInt32) << 8 | uint8_t(Type::kFloat)));
  Word(other, 5);
  EXPECT_EQ(Eval(other).words, Words{5});

  // Nine vector conversions: the ninth reuses the first record.
  std::vector<uint32_t> records;
  // The ring keeps its position between calls of Eval, so the test compares with records[0] and
  // doesn't depend on where the ring stood before. A record lasts through seven more conversions;
  // the eighth overwrites it.
  for (int i = 0; i < 9; ++i) {
    ScriptAssembler a;
    a.Node(VmSlot::kConvert, uint16_t(uint8_t(Type::kVector) << 8 | uint8_t(Type::kVector)));
    VectorConst(a, float(i), 1, 2);
    const Result r = Eval(a);
    ASSERT_EQ(r.words.size(), 1u);
    records.push_back(r.words[0]);
    EXPECT_EQ(Float(At<orvix::be<uint32_t>>(r.words[0])), float(i));
  }
  EXPECT_EQ(records[8], records[0]);
  for (int i = 1; i < 8; ++i) EXPECT_NE(records[i], records[0]) << i;

  // Five matrix conversions: the fifth reuses the first record.
  std::vector<uint32_t> matrices;
  // A matrix is 16 words or 64 bytes, so the last element lies at byte 60 and holds 15.
  for (uint32_t i = 0; i < 16; ++i) FrameWord(4 * i) = i;
  for (int i = 0; i < 5; ++i) {
    ScriptAssembler a;
    a.Node(VmSlot::kConvert, uint16_t(uint8_t(Type::kMatrix) << 8 | uint8_t(Type::kMatrix)));
    Local(a, Type::kMatrix, 0);
    const Result r = Eval(a);
    ASSERT_EQ(r.words.size(), 1u);
    matrices.push_back(r.words[0]);
    EXPECT_EQ(At<orvix::be<uint32_t>>(r.words[0] + 60), 15u);
  }
  EXPECT_EQ(matrices[4], matrices[0]);
  EXPECT_NE(matrices[1], matrices[0]);
}

// A native inside the with-target node sees the target; the old target is back afterwards.
TEST_F(UnaryNodeTest, WithTargetActsOnAnotherObjectOrClassForItsInnerNode) {
  test::ScriptedObject self = NewScripted({}, {0});
  test::ScriptedObject other = NewScripted({}, {0});
  const uint32_t second_class = NewClass(16);
  // Now other has second_class as component 1 while self lacks it, so a lookup in the wrong set
  // shows up.
  ASSERT_EQ(ComponentSetFindOrAdd(other.set, second_class, 0), 1);
  Select(self);
  Vm().self_descriptor = self.descriptor;
  Vm().target_descriptor = self.descriptor;
  Vm().component_index = 0;
  Vm().target_component_index = 0;

  struct Seen {
    uint32_t object, set, descriptor;
    uint8_t component;
  } seen{};
  // Copies the target fields while the inner native runs, before the node restores them.
  hook() = [&] {
    seen = {Vm().target_object, Vm().target_set, Vm().target_descriptor, Vm().target_component_index};
  };
  // Bit 0 of present adds a class word and bit 1 an object node, in this order; the inner node
  // comes last. The result says whether a missing component was logged.
  auto run = [&](uint8_t present, uint32_t cls, uint32_t object) {
    ScriptAssembler a;
    a.Node(VmSlot::kWithTarget, present);
    if (present & 1) a.Word(cls);
    if (present & 2) Word(a, object);
    Hook(a);
    orvix::test::LogCapture log;
    const Result r = Eval(a);
    // With present = 3 this is 4 + 4 + 8 + 4 = 20 bytes: the node, the class word, the constant
    // node with the object's address, and the hook.
    EXPECT_EQ(r.length, 4u + ((present & 1) ? 4 : 0) + ((present & 2) ? 8 : 0) + 4);
    EXPECT_EQ(Vm().target_object, self.object);
    EXPECT_EQ(Vm().target_set, self.set);
    EXPECT_EQ(Vm().target_descriptor, self.descriptor);
    EXPECT_EQ(Vm().target_component_index, 0);
    return Logged(log, "has no component of class");
  };

  // With an object alone, the object and its set change but the class stays that of the running
  // object.
  EXPECT_FALSE(run(2, 0, other.object));
  EXPECT_EQ(seen.object, other.object);
  EXPECT_EQ(seen.set, other.set);
  EXPECT_EQ(seen.descriptor, self.descriptor);

  EXPECT_FALSE(run(3, second_class, other.object));
  EXPECT_EQ(seen.set, other.set);
  EXPECT_EQ(seen.descriptor, second_class);
  EXPECT_EQ(seen.component, 1);

  // Only the class: the running object's set, and the class's component in it.
  const uint32_t derived = NewClass(16, 0, self.descriptor);
  // derived becomes component 1 of the same set. Its base is self.descriptor, yet asking for
  // self.descriptor has to give component 0.
  ASSERT_EQ(ComponentSetFindOrAdd(self.set, derived, 0), 1);
  EXPECT_FALSE(run(1, self.descriptor, 0));
  EXPECT_EQ(seen.set, self.set);
  EXPECT_EQ(seen.component, 0);

  // An object without a component set has none; a class it lacks is named with the thread's component.
  const uint32_t plain = NewZeroed(sizeof(objects::GameObject));
  // The failed lookup is logged but doesn't stop the node: the inner native still runs, with the
  // plain object as its target and no set.
  EXPECT_TRUE(run(3, second_class, plain));
  EXPECT_EQ(seen.object, plain);
  EXPECT_EQ(seen.set, 0u);
  EXPECT_EQ(seen.descriptor, second_class);
  EXPECT_EQ(seen.component, kComponentOfThreadEntry);
}

}  // namespace
}  // namespace tarn::script
