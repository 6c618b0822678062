/*
 * Evaluates the script nodes that push constants, locals, members, class variables and subscripted
 * elements; variables have a value form and an address form. A test writes known words into the
 * frame, a data block or the class data and assembles a node, and Eval dispatches it and returns
 * the stack words with the number of bytes the node took. Variables find their storage through VM
 * fields such as frame_base, target_set, target_component_index and target_descriptor, which have
 * to be set before the call. Where a variable has no storage, the node stops the run and falls
 * back on a sink.
 */
#include "game/script/variable_nodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <string>

#include "game/script/component_set.h"
#include "game/script/value_type.h"
#include "tests/support/log_capture.h"
#include "tests/support/script_thread_fixture.h"

namespace tarn::script {
namespace {

using tools::ScriptAssembler;
using Words = std::vector<uint32_t>;
using Type = ScriptValueType;

constexpr uint8_t T(Type t) { return uint8_t(t); }
constexpr uint8_t kAddressForm = uint8_t(VmSlot::kLocalAddress) - uint8_t(VmSlot::kLocal);

// Stack words are raw 32-bit patterns, so floats are compared bit for bit.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

class VariableNodesTest : public test::ScriptThreadTest {
 protected:
  struct Result {
    Words words;
    uint32_t length;  // bytes from the node to the address it returned
  };

  // Clears the stack and stop_flag before the dispatch, so the words and the flag seen afterwards
  // come from this node alone. The frame and target fields stay as the test set them.
  Result Eval(const ScriptAssembler& a) {
    const uint32_t node = Load(a);
    ClearStack();
    Vm().stop_flag = 0;
    const uint32_t next = VmDispatch(vm(), node);
    return {StackWords(), next - node};
  }

  // A variable node: slot, type in the flags, operand the offset (or the block's size).
  static void Variable(ScriptAssembler& a, VmSlot slot, uint8_t type, uint16_t operand) { a.Node(slot, operand, type); }
};

TEST_F(VariableNodesTest, ConstantsPushTheirValueByType) {
  // The source of the fixed vector form: with operand 0xFFFF the node pushes this global instead
  // of three inline words.
  At<GlobalVector>(g_global_vector.address()) = GlobalVector{1.0f, 2.0f, 3.0f};
  struct Case {
    const char* name;
    uint8_t type;
    uint16_t operand;
    Words inline_words;
    Words pushed;
    uint32_t length;
  };
  // Types of up to 16 bits sit in the operand, so the node takes 4 bytes; wider ones follow as
  // inline words. Signed types are extended: int16 0x8000 becomes 0xFFFF8000, while uint16 stays
  // 0x8000. A bit with operand 0x0100 is 1, so the low byte alone doesn't decide. Operand 0xFFFF
  // selects a fixed value for float and vector and 0 for the reference type, but uint32 still
  // reads its inline word.
  const Case cases[] = {
      {"bit 0x0100", T(Type::kBit), 0x0100, {}, {1}, 4},
      {"bit 0", T(Type::kBit), 0, {}, {0}, 4},
      {"int8 0xFF80", T(Type::kInt8), 0xFF80, {}, {0xFFFFFF80}, 4},
      {"uint8 0x0080", T(Type::kUInt8), 0x0080, {}, {128}, 4},
      {"int16 0x8000", T(Type::kInt16), 0x8000, {}, {0xFFFF8000}, 4},
      {"uint16 0x8000", T(Type::kUInt16), 0x8000, {}, {0x8000}, 4},
      {"half 0xFFFF", T(Type::kHalf), 0xFFFF, {}, {0xFFFF}, 4},
      {"int32", T(Type::kInt32), 0, {0xDEADBEEF}, {0xDEADBEEF}, 8},
      {"uint32", T(Type::kUInt32), 0xFFFF, {7}, {7}, 8},
      {"float inline", T(Type::kFloat), 0, {Bits(1.5f)}, {Bits(1.5f)}, 8},
      {"float fixed", T(Type::kFloat), 0xFFFF, {}, {Bits(kFixedFloatConstant)}, 4},
      {"vector inline", T(Type::kVector), 0, {1, 2, 3}, {1, 2, 3}, 16},
      {"vector fixed", T(Type::kVector), 0xFFFF, {}, {Bits(1.0f), Bits(2.0f), Bits(3.0f)}, 4},
      {"other type inline", T(Type::kWideString), 0, {0x12345678}, {0x12345678}, 8},
      {"other type 0xFFFF", T(Type::kVectorRef), 0xFFFF, {}, {0}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptAssembler a;
    a.Node(VmSlot::kConst, c.operand, c.type);
    for (uint32_t w : c.inline_words) a.Word(w);
    const Result r = Eval(a);
    EXPECT_EQ(r.words, c.pushed);
    EXPECT_EQ(r.length, c.length);
  }
}

// The words of an inline string are turned into reading order the first time only.
TEST_F(VariableNodesTest, AnInlineStringIsSwappedOnceAndPushedByAddress) {
  ScriptAssembler a;
  a.ConstString("hello, world");
  // Loaded once, outside the loop, so that the second pass meets the node as the first one left
  // it.
  const uint32_t node = Load(a);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    ClearStack();
    // 12 characters and the terminator need 13 bytes, padded to four words, so the next node is 4
    // + 16 bytes on.
    EXPECT_EQ(VmDispatch(vm(), node), node + 4 + 16);
    EXPECT_EQ(StackWords(), Words{node + 4});
    EXPECT_EQ(std::string(&At<char>(node + 4)), "hello, world");
    // The low part is the number of words, 4, and the top bit records that they have been swapped.
    // Without that bit the second pass would swap the text back out of reading order.
    EXPECT_EQ(At<ScriptNode>(node).operand, 0x8004);
  }
}

// Locals at offsets from frameBase, parameters below it; a narrow parameter is the low end of its word.
TEST_F(VariableNodesTest, LocalsAndParametersReadByTypeFromTheFrame) {
  // Lies above the stack base to leave room for the parameters at -4 and -8, which the operands
  // write as 0xFFFC and 0xFFF8.
  const uint32_t frame = Vm().stack_base + 64;
  At<orvix::be<uint32_t>>(frame - 8) = 0x80FF7F81;  // second parameter
  At<orvix::be<uint32_t>>(frame - 4) = 0x00C0FFEE;  // first parameter
  At<orvix::be<uint32_t>>(frame) = 0x8001FFFE;
  At<orvix::be<uint32_t>>(frame + 4) = 0x00000000;
  At<orvix::be<uint32_t>>(frame + 8) = Bits(2.5f);
  for (uint32_t i = 0; i < 3; ++i) At<orvix::be<uint32_t>>(frame + 12 + 4 * i) = 100 + i;
  struct Case {
    const char* name;
    uint8_t type;
    uint16_t operand;
    Words pushed;
  };
  // The int8 parameter at -4 is the last byte of 0x00C0FFEE, 0xEE, sign-extended. A narrow local
  // is read right at its offset instead: int8 at 0 takes the first byte of 0x8001FFFE, 0x80, and
  // half at 2 takes 0xFFFE.
  const Case cases[] = {
      {"int8 parameter", T(Type::kInt8), 0xFFFC, {0xFFFFFFEE}},
      {"uint8 parameter", T(Type::kUInt8), 0xFFF8, {0x81}},
      {"bit parameter", T(Type::kBit), 0xFFFC, {1}},
      {"int16 parameter", T(Type::kInt16), 0xFFF8, {0x7F81}},
      {"uint16 parameter", T(Type::kUInt16), 0xFFFC, {0xFFEE}},
      {"word parameter", T(Type::kInt32), 0xFFF8, {0x80FF7F81}},
      {"int8 local", T(Type::kInt8), 0, {0xFFFFFF80}},
      {"int16 local", T(Type::kInt16), 0, {0xFFFF8001}},
      {"half local", T(Type::kHalf), 2, {0xFFFE}},
      {"bit local, zero", T(Type::kBit), 4, {0}},
      {"float local", T(Type::kFloat), 8, {Bits(2.5f)}},
      {"vector local", T(Type::kVector), 12, {100, 101, 102}},
      {"type bit 7 is not part of the type", uint8_t(0x80 | T(Type::kUInt8)), 1, {0x01}},
  };
  Vm().frame_base = frame;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptAssembler a;
    Variable(a, VmSlot::kLocal, c.type, c.operand);
    const Result r = Eval(a);
    EXPECT_EQ(r.words, c.pushed);
    EXPECT_EQ(r.length, 4u);
    // The address form pushes where the value form read.
    ScriptAssembler b;
    Variable(b, VmSlot::kLocalAddress, c.type, c.operand);
    const Result address = Eval(b);
    ASSERT_EQ(address.words.size(), 1u);
    // Operands from 0x8000 up are negative offsets and so name parameters. In a big-endian word
    // the low byte lies 3 bytes in and the low half 2 bytes in, which the address form has to add.
    const uint32_t narrow = c.operand >= 0x8000 && (c.type == T(Type::kInt8) || c.type == T(Type::kUInt8) || c.type == T(Type::kBit)) ? 3
                            : c.operand >= 0x8000 && (c.type == T(Type::kInt16) || c.type == T(Type::kUInt16)) ? 2
                                                                                                                    : 0;
    // For the int8 parameter, 0xFFFC is -4, and -4 + 3 gives frame - 1.
    EXPECT_EQ(address.words[0], frame + uint32_t(int32_t(int16_t(c.operand))) + narrow);
  }
}

TEST_F(VariableNodesTest, AWideOffsetFollowsTheNode) {
  Vm().frame_base = Vm().stack_base;
  At<orvix::be<uint32_t>>(Vm().stack_base + 0x1000) = 0xABCD;
  ScriptAssembler a;
  // The special operand says that the offset is in the next word, which makes the node 8 bytes
  // long. 0x1000 would also fit into the operand, so the operand's value picks this form, not the
  // size of the offset.
  Variable(a, VmSlot::kLocal, T(Type::kInt32), kWideOffsetOperand);
  a.Word(0x1000);
  const Result r = Eval(a);
  EXPECT_EQ(r.words, Words{0xABCD});
  EXPECT_EQ(r.length, 8u);
}

// Members live in the target set's data block of the target component, or of the running
// entry's component when the target component is 255.
TEST_F(VariableNodesTest, MembersReadTheDataBlockOfTheTargetComponent) {
  // The classes have blocks of the same size that get different words at offset 8, so a read from
  // the wrong component can't pass unnoticed.
  const uint32_t first = NewClass(16);
  const uint32_t second = NewClass(16);
  const uint32_t set = ComponentSetCreate(2);
  ASSERT_EQ(ComponentSetFindOrAdd(set, first, 0), 0);
  ASSERT_EQ(ComponentSetFindOrAdd(set, second, 0), 1);
  At<orvix::be<uint32_t>>(Set(set).data_blocks[0] + 8) = 0x1111;
  At<orvix::be<uint32_t>>(Set(set).data_blocks[1] + 8) = 0x2222;
  // Ties entry 1 to component 1 for the lookups below in which the target component doesn't name
  // one itself.
  Entry(set, 1).component = 1;
  Vm().target_set = set;
  ScriptAssembler a;
  Variable(a, VmSlot::kMember, T(Type::kInt32), 8);
  Vm().target_component_index = 0;
  EXPECT_EQ(Eval(a).words, Words{0x1111});
  Vm().target_component_index = 1;
  EXPECT_EQ(Eval(a).words, Words{0x2222});
  // The component now comes from entry thread_index, here entry 1, which gives component 1 and so
  // 0x2222 again.
  Vm().target_component_index = kComponentOfThreadEntry;
  Vm().thread_index = 1;
  EXPECT_EQ(Eval(a).words, Words{0x2222});
  ScriptAssembler b;
  Variable(b, VmSlot::kMemberAddress, T(Type::kInt32), 8);
  EXPECT_EQ(Eval(b).words, Words{Set(set).data_blocks[1] + 8});
}

// A class variable lives in the class data of the class along the base chain that owns its offset.
TEST_F(VariableNodesTest, StaticsReadTheClassDataOfTheOwningClass) {
  const uint32_t base = NewClass(0);
  const uint32_t derived = NewClass(0, 0, base);
  // base owns offsets 0 to 7. The 16 bytes of derived include that range, so derived owns just 8
  // to 15; its block still holds other values at 0 and 4, which expose a read from the wrong
  // class.
  Class(base).class_data_size = 8;
  Class(base).class_data = NewWords({0xB0, 0xB1});
  Class(derived).class_data_size = 16;
  Class(derived).class_data = NewWords({0xD0, 0xD1, 0xD2, 0xD3});
  Vm().target_descriptor = derived;
  // Offset 4 falls within base's 8 bytes and gives 0xB1, not 0xD1. Offsets 12 and 8 belong to
  // derived and count from the start of its block, not from where base ends, which gives 0xD3 and
  // 0xD2.
  for (const auto& [offset, value] : {std::pair{4u, 0xB1u}, std::pair{12u, 0xD3u}, std::pair{8u, 0xD2u}}) {
    SCOPED_TRACE(offset);
    ScriptAssembler a;
    Variable(a, VmSlot::kStatic, T(Type::kUInt32), uint16_t(offset));
    EXPECT_EQ(Eval(a).words, Words{value});
  }
}

// Variables without storage (no set, a component past the eight, no data block, no class) are
// refused: the run stops and the node reads and writes a sink, never a stray address.
TEST_F(VariableNodesTest, VariablesWithoutStorageStopTheRun) {
  const uint32_t set = ComponentSetCreate(1);
  Set(set).component_count = 1;  // a component whose class never arrived: no block
  struct Case {
    const char* name;
    std::function<void()> arrange;
    VmSlot slot;
    const char* logged;
  };
  // Each case breaks one step of the lookup: the set, the component number, the component's block
  // or the class. The VM is not set up afresh between cases, so each arrange has to write the
  // fields its own case depends on.
  const Case cases[] = {
      {"no target set", [&] { Vm().target_set = 0; }, VmSlot::kMember, "without a target set"},
      {"component past eight",
       [&] {
         Vm().target_set = set;
         Vm().target_component_index = 9;
       },
       VmSlot::kMember, "of no component"},
      {"no data block",
       [&] {
         Vm().target_set = set;
         Vm().target_component_index = 0;
       },
       VmSlot::kMemberAddress, "of a component without data"},
      {"no class", [&] { Vm().target_descriptor = 0; }, VmSlot::kStaticAddress, "without a target class"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    ScriptAssembler a;
    Variable(a, c.slot, T(Type::kInt32), 4);
    orvix::test::LogCapture log;
    const Result r = Eval(a);
    // Eval has cleared the flag, so it was this node that set it.
    EXPECT_EQ(Vm().stop_flag, 1);
    // A refused node still returns the address behind it and pushes one word, so the stack and the
    // nodes around it stay in step while the run comes to its stop.
    EXPECT_EQ(r.length, 4u);
    ASSERT_EQ(r.words.size(), 1u);
    const auto lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(c.logged) != std::string::npos; }));
  }
}

// A subscript does not move a variable without storage off its sink: an element or a bit of it is
// the sink itself, whatever the index.
TEST_F(VariableNodesTest, ASubscriptedVariableWithoutStorageStaysOnTheSink) {
  Vm().self_set = 0;
  Vm().target_set = 0;
  ScriptAssembler plain;
  Variable(plain, VmSlot::kMemberAddress, T(Type::kInt32), 4);
  // The sink's address isn't known beforehand; the same variable without a subscript reveals it.
  const Words sink = Eval(plain).words;
  ASSERT_EQ(sink.size(), 1u);
  struct Case {
    const char* name;
    uint8_t stride;
    uint16_t index;
    Words pushed;
  };
  // On a variable with storage, index 0x4000 with stride 4 would reach 0x10000 bytes further.
  // Stride 0 addresses bits: the byte part of 0xFFFF, 0xFFFF / 8 = 8191, is dropped, but the bit
  // number 0xFFFF & 7 = 7 is kept, as it stays within one byte.
  const Case cases[] = {
      {"word 0x4000", 4, 0x4000, {sink[0]}},
      {"byte 0xFFFF", 1, 0xFFFF, {sink[0]}},
      {"bit 0xFFFF", 0, 0xFFFF, {sink[0], 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptAssembler a;
    a.Node(VmSlot::kSubscript, 0, c.stride);
    a.Node(VmSlot::kConst, c.index, T(Type::kUInt16));
    Variable(a, VmSlot::kMemberAddress, T(Type::kInt32), 4);
    const Result r = Eval(a);
    EXPECT_EQ(r.words, c.pushed);
    EXPECT_EQ(Vm().stop_flag, 1);
    // A refused variable still has to use up the subscript, or it would be applied to the next
    // variable evaluated.
    EXPECT_EQ(Vm().subscript_pending, 0);
  }
}

// A block pushes its bytes as words and then its size; it counts one word beyond its argument.
TEST_F(VariableNodesTest, BlocksPushTheirWordsAndTheirSize) {
  const uint32_t frame = Vm().stack_base + 256;
  // Distinct bytes from A0 to AB make the order of the bytes and the padding visible in the pushed
  // words.
  for (uint32_t i = 0; i < 12; ++i) At<uint8_t>(frame + 16 + i) = uint8_t(0xA0 + i);
  Vm().frame_base = frame;
  struct Case {
    uint8_t bytes;
    Words value;
  };
  // Six bytes fill one word and half of the next. The rest is zero, which gives 0xA4A50000, and
  // the size pushed last is the real 6, not the padded 8.
  const Case cases[] = {
      {8, {0xA0A1A2A3, 0xA4A5A6A7, 8}},
      {6, {0xA0A1A2A3, 0xA4A50000, 6}},
      {12, {0xA0A1A2A3, 0xA4A5A6A7, 0xA8A9AAAB, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.bytes));
    ScriptAssembler a;
    Variable(a, VmSlot::kLocal, T(Type::kBlock), c.bytes);
    a.Word(16);  // a block's offset always follows the node
    // Each block adds one whatever its size: 2 becomes 3 after the value form and 4 after the
    // address form below.
    Vm().extra_arg_words = 2;
    const Result r = Eval(a);
    EXPECT_EQ(r.words, c.value);
    EXPECT_EQ(r.length, 8u);
    EXPECT_EQ(Vm().extra_arg_words, 3);
    ScriptAssembler b;
    Variable(b, VmSlot::kLocalAddress, T(Type::kBlock), c.bytes);
    b.Word(16);
    const Result address = Eval(b);
    // The address form pushes two words for each of the sizes, where the value form grows with the
    // block.
    EXPECT_EQ(address.words, (Words{frame + 16, c.bytes}));
    EXPECT_EQ(Vm().extra_arg_words, 4);
  }
}

// One or two indexes address an element of the variable behind them; for bit arrays, a bit.
TEST_F(VariableNodesTest, SubscriptsAddressElementsAndBits) {
  const uint32_t frame = Vm().stack_base + 128;
  for (uint32_t i = 0; i < 32; ++i) At<uint8_t>(frame + i) = 0;
  At<uint8_t>(frame + 1) = 0x04;  // bit 10
  At<uint8_t>(frame + 2) = 0x08;  // bit 19
  At<orvix::be<uint16_t>>(frame + 22) = 0x1234;  // element 11 of 16-bit elements
  At<orvix::be<uint32_t>>(frame + 12) = 0x5678;  // element 3 of words
  Vm().frame_base = frame;
  struct Case {
    const char* name;
    std::function<void(ScriptAssembler&)> index;
    VmSlot slot;
    uint8_t type;
    Words pushed;
  };
  // Builds the nodes that go in front of the variable for one index. The flags hold the element
  // size in bytes, with 0 for bits.
  const auto one = [](uint8_t stride, uint16_t i) {
    return [=](ScriptAssembler& a) {
      a.Node(VmSlot::kSubscript, 0, stride);
      a.Node(VmSlot::kConst, i, T(Type::kUInt16));
    };
  };
  // The operand is the number of elements in a row, and the row index comes before the column
  // index.
  const auto two = [](uint8_t stride, uint16_t width, uint16_t row, uint16_t column) {
    return [=](ScriptAssembler& a) {
      a.Node(VmSlot::kSubscript2, width, stride);
      a.Node(VmSlot::kConst, row, T(Type::kUInt16));
      a.Node(VmSlot::kConst, column, T(Type::kUInt16));
    };
  };
  // Bit 10 is bit 2 of byte 1, since 10 = 8 + 2. Halves lie packed: (2, 1) in rows of 5 is element
  // 2 * 5 + 1 = 11, at byte 22. Bit rows do not: a row of 10 bits takes up 16, so (1, 3) is bit 16
  // + 3 = 19, bit 3 of byte 2, and not bit 13. With stride 0 a bit is pushed whatever the
  // variable's type, as bit 11 of an int32 shows.
  const Case cases[] = {
      {"bit 10", one(0, 10), VmSlot::kLocal, T(Type::kBit), {1}},
      {"bit 11", one(0, 11), VmSlot::kLocal, T(Type::kInt32), {0}},
      {"bit 10, address form", one(0, 10), VmSlot::kLocalAddress, T(Type::kBit), {frame + 1, 2}},
      {"word 3", one(4, 3), VmSlot::kLocal, T(Type::kInt32), {0x5678}},
      {"word 3, address form", one(4, 3), VmSlot::kLocalAddress, T(Type::kInt32), {frame + 12}},
      {"bit (1, 3), rows of 10", two(0, 10, 1, 3), VmSlot::kLocal, T(Type::kBit), {1}},
      {"bit (1, 3), address form", two(0, 10, 1, 3), VmSlot::kLocalAddress, T(Type::kBit), {frame + 2, 3}},
      {"half (2, 1), rows of 5", two(2, 5, 2, 1), VmSlot::kLocal, T(Type::kUInt16), {0x1234}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptAssembler a;
    c.index(a);
    Variable(a, c.slot, c.type, 0);
    const Result r = Eval(a);
    EXPECT_EQ(r.words, c.pushed);
    EXPECT_EQ(Vm().subscript_pending, 0);
    // One dispatch of the subscript node has to consume the whole chain: the subscript, its index
    // nodes and the variable behind them.
    EXPECT_EQ(r.length, a.offset());
  }
  // The index is taken to 16 bits.
  ScriptAssembler a;
  a.Node(VmSlot::kSubscript, 0, 4);
  a.Node(VmSlot::kConst, 0, T(Type::kInt32));
  // 0x10003 is cut to 3, and 3 * 4 = 12 is the offset where 0x5678 was stored.
  a.Word(0x10003);
  Variable(a, VmSlot::kLocal, T(Type::kInt32), 0);
  EXPECT_EQ(Eval(a).words, Words{0x5678});
}

// Index nodes see the running object's set as the target; the variable behind them sees the target.
TEST_F(VariableNodesTest, IndexesAreEvaluatedWithTheRunningSetAsTheTarget) {
  const uint32_t cls = NewClass(16);
  const uint32_t self = ComponentSetCreate(1);
  const uint32_t target = ComponentSetCreate(1);
  ASSERT_EQ(ComponentSetFindOrAdd(self, cls, 0), 0);
  ASSERT_EQ(ComponentSetFindOrAdd(target, cls, 0), 0);
  At<orvix::be<uint32_t>>(Set(self).data_blocks[0]) = 1;     // the index, in the running set
  At<orvix::be<uint32_t>>(Set(target).data_blocks[0]) = 2;   // would be the index in the target
  At<orvix::be<uint32_t>>(Set(self).data_blocks[0] + 4) = 0x5E1F;
  At<orvix::be<uint32_t>>(Set(target).data_blocks[0] + 4) = 0x7A26;
  Vm().self_set = self;
  Vm().target_set = target;
  Vm().target_component_index = 0;
  // Index 1 from the running set leads 4 bytes into the target's block, to 0x7A26. An index read
  // from the target would be 2 and lead to offset 8, and a variable read from the running set
  // would give 0x5E1F.
  for (const VmSlot subscript : {VmSlot::kSubscript, VmSlot::kSubscript2}) {
    SCOPED_TRACE(int(subscript));
    ScriptAssembler a;
    // With two indexes the operand 1 is the row width, so row 0 and column 1 make 0 * 1 + 1, again
    // element 1.
    a.Node(subscript, 1, 4);
    if (subscript == VmSlot::kSubscript2) a.Node(VmSlot::kConst, 0, T(Type::kUInt8));  // row 0
    // The same member node stands here twice, first as the index and then as the variable it
    // applies to. Only the switch of the target set makes them read different blocks.
    Variable(a, VmSlot::kMember, T(Type::kInt32), 0);
    Variable(a, VmSlot::kMember, T(Type::kInt32), 0);
    EXPECT_EQ(Eval(a).words, Words{0x7A26});
    // The switch lasts just for the index nodes; the target set is back once the node is done.
    EXPECT_EQ(Vm().target_set, target);
  }
}

}  // namespace
}  // namespace tarn::script
