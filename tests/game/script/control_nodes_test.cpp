/*
 * Runs single script nodes through VmDispatch and checks where the script would go on and what is
 * left on the stack. Programs are assembled, loaded and run in place, and the returned address is
 * compared as a byte offset from the node. A node takes four bytes and an immediate word four
 * more, and jump operands count in units of four bytes. The tests of state changes use a fixture
 * of their own, which selects a thread of a two-state object and keeps the stack as the test has
 * laid it out.
 */
#include "game/script/control_nodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>

#include "game/app/world_record.h"
#include "game/script/component_set.h"
#include "game/script/value_type.h"
#include "tests/support/log_capture.h"
#include "tests/support/script_thread_fixture.h"

namespace tarn::script {
namespace {

using test::ScriptedObject;
using tools::ScriptAssembler;
using Words = std::vector<uint32_t>;

// The type goes into a constant node's flag byte. A kUInt16 constant sits in the node's own
// operand, so the node takes four bytes. A kInt32 constant follows in a word of its own, which
// makes eight.
constexpr uint8_t kUInt16Const = uint8_t(ScriptValueType::kUInt16);
constexpr uint8_t kInt32Const = uint8_t(ScriptValueType::kInt32);

bool Logged(const orvix::test::LogCapture& log, const std::string& text) {
  const auto lines = log.lines();
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

class ControlNodesTest : public test::ScriptThreadTest {
 protected:
  // Dispatches the node at code with the words pushed first; the offset of the returned address.
  int32_t Run(uint32_t code, const Words& pushed = {}) {
    // The stack is emptied and the stop flag cleared first, so StackWords afterwards shows what
    // this one run left and an earlier stop has no effect.
    ClearStack();
    Vm().stop_flag = 0;
    for (uint32_t w : pushed) VmPush(vm(), w);
    // The unsigned difference is read as signed, so a jump backwards by one node comes out as -4.
    return int32_t(VmDispatch(vm(), code) - code);
  }
};

TEST_F(ControlNodesTest, ASwitchContinuesAtTheFirstMatchingCaseOrDefault) {
  struct Case {
    const char* name;
    bool with_default;
    bool default_first;
    uint32_t key;
    int32_t continues;  // offset from the switch
  };
  // Entries at 0, 8 and 16 (case 5, case 7, default), a foreign node at 24.
  const Case cases[] = {
      {"7 matches the second case", true, false, 7, 12},
      {"5 matches the first", true, false, 5, 4},
      {"9 takes the default", true, false, 9, 20},
      {"9 without a default leaves the switch", false, false, 9, 16},
      {"only the low 16 bits count", true, false, 0x10007, 12},
      {"a default before a matching case wins", true, true, 7, 4},
  };
  // An entry takes eight bytes and a match continues four bytes into it: case 7 at 8 gives 12, the
  // default at 16 gives 20. With the default placed first the scan ends at 0 and continues at 4,
  // although a later case would match.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptAssembler a;
    auto out = a.NewLabel();
    if (c.default_first) a.SwitchDefault(out);
    a.SwitchCase(5, out);
    a.SwitchCase(7, out);
    if (c.with_default && !c.default_first) a.SwitchDefault(out);
    a.Bind(out);
    // A node that is no switch entry ends the scan. Without a default it stands at 16, which is
    // where an unmatched 9 goes on.
    a.Node(VmSlot::kPushSelf);
    EXPECT_EQ(Run(Load(a), {c.key}), c.continues);
    // The key is popped whichever way the switch goes.
    EXPECT_TRUE(StackWords().empty());
  }
  // A case of 0xFFFF is matched by -1.
  ScriptAssembler a;
  auto out = a.NewLabel();
  a.SwitchCase(0, out);
  a.SwitchCase(0xFFFF, out);
  a.Bind(out);
  a.Node(VmSlot::kPushSelf);
  // The key is cut to its low 16 bits, so 0xFFFFFFFF equals the second case, whose entry at 8
  // continues at 12.
  EXPECT_EQ(Run(Load(a), {0xFFFFFFFF}), 12);
}

// Any non-zero word is true, a float's bits too: -0.0 is true.
TEST_F(ControlNodesTest, JumpsGoByTheirSignedOperandAndConditionalJumpsOnZero) {
  for (const auto& [condition, taken] :
       {std::pair{0u, true}, std::pair{1u, false}, std::pair{std::bit_cast<uint32_t>(-0.0f), false},
        std::pair{0x80000000u, false}}) {
    SCOPED_TRACE(condition);
    ScriptAssembler a;
    a.Node(VmSlot::kJumpIfFalse, 5);
    a.Node(VmSlot::kConst, 0, kInt32Const);
    a.Word(condition);
    // Taken, the jump goes 5 times 4 bytes from its own node, which is 20. Not taken, it goes on
    // behind the condition: four bytes for the jump and eight for the constant with its word.
    EXPECT_EQ(Run(Load(a)), taken ? 20 : 12);
    EXPECT_TRUE(StackWords().empty());
  }
  ScriptAssembler far;
  // The distance 0x0010 gives 64 bytes. The condition is a constant inside the node, so the
  // fall-through offset is 8 here and not 12.
  far.Node(VmSlot::kJumpIfFalse, 0x0010);
  far.Node(VmSlot::kConst, 0, kUInt16Const);
  const uint32_t code = Load(far);
  EXPECT_EQ(Run(code), 64);
  // The loaded constant is changed in place from 0 to 1, and the same code then falls through.
  At<ScriptNode>(code + 4).operand = 1;
  EXPECT_EQ(Run(code), 8);

  ScriptAssembler jumps;
  // As signed 16-bit numbers 0xFFFF is -1 and goes back four bytes, and 0x7FFF is the longest way
  // forward. An operand of 0 leads to the jump itself.
  jumps.Node(VmSlot::kJump, 0xFFFF);
  jumps.Node(VmSlot::kJump, 0x7FFF);
  jumps.Node(VmSlot::kJump, 0);
  const uint32_t j = Load(jumps);
  EXPECT_EQ(Run(j), -4);
  EXPECT_EQ(Run(j + 4), 4 * 0x7FFF);
  EXPECT_EQ(Run(j + 8), 0);
}

// t = tick counter + the target set's serial; a guard that does not select its tick skips its body.
TEST_F(ControlNodesTest, TickGuardsSelectTicksByMaskPeriodOrComputedPeriod) {
  const uint32_t set = ComponentSetCreate(1);
  // The serial is set by hand, since it otherwise depends on how many sets were made before. With
  // 3 here, a counter of 5 gives t = 8.
  Set(set).serial = 3;
  Vm().target_set = set;
  struct Case {
    const char* name;
    uint8_t flags;
    int32_t computed;  // the popped period, or -1 for none
    uint32_t counter;
    bool selected;
  };
  const Case cases[] = {
      {"mask 3, t = 8", 0xC3, -1, 5, true},          {"mask 3, t = 9", 0xC3, -1, 6, false},
      {"mask 3, t = 12", 0xC3, -1, 9, true},         {"period 4, t = 8", 0x44, -1, 5, true},
      {"period 4, t = 10", 0x44, -1, 7, false},      {"period 0, t = 0", 0x40, -1, 0xFFFFFFFD, true},
      {"period 0, t = 4", 0x40, -1, 1, false},       {"computed 5, t = 10", 0x00, 5, 7, true},
      {"computed 5, t = 11", 0x00, 5, 8, false},     {"computed 0 means 1", 0x00, 0x100, 8, true},
      {"computed 0x107: low byte 7, t = 14", 0x00, 0x107, 11, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptAssembler a;
    // The operand 10 is the skip distance, hence 40 for a guard that does not select. A selected
    // guard goes on at the body, behind the constant if the period is computed.
    a.Node(VmSlot::kTickGuard, 10, c.flags);
    uint32_t body = 4;
    if (c.computed >= 0) {
      a.Node(VmSlot::kConst, uint16_t(c.computed), kUInt16Const);
      body = 8;
    }
    *g_script_tick_counter = c.counter;
    orvix::test::LogCapture log;
    EXPECT_EQ(Run(Load(a)), c.selected ? int32_t(body) : 40);
    EXPECT_TRUE(StackWords().empty());
    // The two rows with a fixed period of 0 log a trap. A computed 0 does not, because it has been
    // replaced by 1.
    EXPECT_EQ(Logged(log, "trap"), c.flags == 0x40);
  }
}

TEST_F(ControlNodesTest, SequenceAndPassThroughNodesEvaluateInPlace) {
  ScriptAssembler a;
  a.Node(VmSlot::kTriple);
  a.Node(VmSlot::kConst, 1, kUInt16Const);
  a.Node(VmSlot::kConst, 0, kInt32Const);
  a.Word(2);
  a.Node(VmSlot::kConst, 3, kUInt16Const);
  // The offset 20 is made up of four bytes for the sequence node, four for the first constant,
  // eight for the second with its word and four for the third.
  EXPECT_EQ(Run(Load(a)), 20);
  EXPECT_EQ(StackWords(), (Words{1, 2, 3}));

  ScriptAssembler p;
  p.Node(VmSlot::kPrefix);
  p.Node(VmSlot::kJump, 5);
  // The inner jump stands at 4 and goes 20 bytes from there, so the outer node hands on 24
  // unchanged.
  EXPECT_EQ(Run(Load(p)), 24) << "what the inner node returns";
}

TEST_F(ControlNodesTest, FixedPushesPushTheRunningObjectAndTheWorldsWord) {
  // The world pointer has a fixed address, and its region must be committed before the node or the
  // test touches it.
  CommitOrFail(app::kCurrentWorld.address() & ~0xFFFFu, 0x10000);
  ScriptAssembler a;
  a.Node(VmSlot::kPushSelf);
  a.Node(VmSlot::kPushWorldWord);
  const uint32_t code = Load(a);
  Vm().self_object = 0x5E1F;
  EXPECT_EQ(Run(code), 4);
  EXPECT_EQ(StackWords(), Words{0x5E1F});
  *app::kCurrentWorld = 0;
  EXPECT_EQ(Run(code + 4), 4);
  EXPECT_EQ(StackWords(), Words{0}) << "no world yet";
  const uint32_t world = NewZeroed(sizeof(app::WorldRecord));
  // The pushed word is the data address of this array, taken as it stands. It needs no real array
  // behind it.
  At<app::WorldRecord>(world).free_view_slots.data = 0xC0DE;
  *app::kCurrentWorld = world;
  EXPECT_EQ(Run(code + 4), 4);
  EXPECT_EQ(StackWords(), Words{0xC0DE});
  *app::kCurrentWorld = 0;
}

class StateChangeTest : public ControlNodesTest {
 protected:
  void SetUp() override {
    ControlNodesTest::SetUp();
    // State 0 has three locals and state 1 has five. The sizes differ so that the stack top after
    // a change shows whose function head ran.
    ScriptAssembler first, second;
    first.FunctionHead(3);
    End(first, 0);
    second.FunctionHead(5);
    End(second, 1);
    o_ = NewScripted({first, second}, {0});
    Select(o_);
    ClearStack();
    ScriptFrameEnter(vm());
    VmPush(vm(), 0xAA);  // a word under the frame's locals stays only for a deferred change
  }
  // Run is not used here, as it would clear the stack whose contents these tests are about. In the
  // operand the low byte is the state, 0x0100 defers the change, and 0x0300 takes the state from a
  // computed word and defers it too.
  uint32_t Change(uint16_t operand, const std::function<void(ScriptAssembler&)>& computed = nullptr) {
    ScriptAssembler a;
    a.Node(VmSlot::kGotoState, operand);
    if (computed) computed(a);
    Vm().stop_flag = 0;
    return VmDispatch(vm(), Load(a));
  }
  ScriptedObject o_;
};

TEST_F(StateChangeTest, ADeferredChangeDropsTheLocalsAndStopsTheRun) {
  Vm().frame_base = Vm().stack_base + 4;
  Vm().stack_top = Vm().stack_base + 16;  // the word, then three locals
  // A deferred change returns the function's own address with its head not yet run. The locals are
  // dropped down to the frame base and the new ones are left for the next run.
  EXPECT_EQ(Change(0x0101), o_.functions[1]);
  EXPECT_EQ(Vm().stop_flag, 1);
  EXPECT_EQ(Vm().stack_top, Vm().stack_base + 4);
  EXPECT_EQ(Entry(o_.set, 0).state, 1);
  EXPECT_EQ(Vm().function_index, 1);
  EXPECT_EQ(Vm().function_record, o_.functions[1]);
  EXPECT_EQ(Vm().pc, o_.functions[1]);
}

TEST_F(StateChangeTest, AnImmediateChangeStartsTheNewFunctionOnAnEmptyStack) {
  Vm().stack_top = Vm().stack_base + 12;  // the thread's locals, from stackBase
  // The new function's head has already run, so the script goes on four bytes behind it. Its five
  // locals put the stack top at 20 bytes, in place of the 12 before.
  EXPECT_EQ(Change(0x0001), o_.functions[1] + 4);
  EXPECT_EQ(Vm().stop_flag, 0);
  EXPECT_EQ(Vm().frame_base, Vm().stack_base);
  EXPECT_EQ(Vm().stack_top, Vm().stack_base + 20);
  EXPECT_EQ(Entry(o_.set, 0).state, 1);
}

// A state run from a native has its frame above the caller's words: a change restarts the frame
// there and leaves the caller's words as they were.
TEST_F(StateChangeTest, AnImmediateChangeInANestedRunKeepsTheCallersWords) {
  const uint32_t base = Vm().stack_base;
  for (uint32_t i = 0; i < 4; ++i) At<orvix::be<uint32_t>>(base + 4 * i) = 0xCA11E0 + i;
  // Four caller's words lie below the frame and three locals in it. After the change the frame
  // still begins at 16 and its top is 16 + 20 = 36.
  Vm().frame_base = base + 16;
  Vm().stack_top = base + 16 + 12;
  EXPECT_EQ(Change(0x0001), o_.functions[1] + 4);
  EXPECT_EQ(Vm().frame_base, base + 16);
  EXPECT_EQ(Vm().stack_top, base + 16 + 20);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(At<orvix::be<uint32_t>>(base + 4 * i), 0xCA11E0 + i) << i;
}

TEST_F(StateChangeTest, AComputedChangeTakesTheLowByteOfItsOperand) {
  Vm().frame_base = Vm().stack_base + 4;
  Vm().stack_top = Vm().stack_base + 16;
  // The computed word 0x0201 is cut to its low byte and so names state 1. It is also popped, since
  // the stack top ends at the frame base.
  const uint32_t next = Change(0x0300, [](ScriptAssembler& a) { a.Node(VmSlot::kConst, 0x0201, kUInt16Const); });
  EXPECT_EQ(next, o_.functions[1]);
  EXPECT_EQ(Entry(o_.set, 0).state, 1);
  EXPECT_EQ(Vm().stack_top, Vm().stack_base + 4);
}

// A state the class has no function for leaves the thread where it was.
TEST_F(StateChangeTest, AChangeToAStateWithoutAFunctionIsRefused) {
  const uint32_t top = Vm().stack_top;
  orvix::test::LogCapture log;
  Change(0x0007);
  // The run stops although the operand asks for no deferral. Stack, state and function record stay
  // as they were, so the thread can go on from its old state.
  EXPECT_EQ(Vm().stop_flag, 1);
  EXPECT_EQ(Vm().stack_top, top);
  EXPECT_EQ(Entry(o_.set, 0).state, 0);
  EXPECT_EQ(Vm().function_record, o_.functions[0]);
  EXPECT_TRUE(Logged(log, "to state 7, which the class has no function for"));
}

}  // namespace
}  // namespace tarn::script
