#include <gtest/gtest.h>

#include "game/script/component_set.h"
#include "game/script/script_arithmetic.h"
#include "tests/support/script_expression_fixture.h"

namespace tarn::script {
namespace {

using tools::ScriptAssembler;
using Op = BinaryOperator;

constexpr uint8_t kStatement = 0x20;
constexpr uint8_t kDestinations = 0x40;
constexpr uint8_t kKeepLeftovers = 0x80;
constexpr uint8_t kTargetObject = 0x08;
constexpr uint8_t kClassGiven = 0x10;
// The parameters of a function called with two argument words, below its return frame.
constexpr uint16_t kFirstOfTwo = uint16_t(-20);
constexpr uint16_t kSecondOfTwo = uint16_t(-16);
constexpr uint16_t kOnlyParameter = uint16_t(-16);

class CallNodeTest : public test::ScriptExpressionTest {
 protected:
  void SetSlotsB(uint32_t d, const std::vector<uint32_t>& records) {
    Class(d).slots_b = NewWords(records);
    Class(d).slot_count_b = uint8_t(records.size());
  }
  static void Call(ScriptAssembler& a, uint8_t function, uint8_t flags, uint8_t destinations = 0) {
    a.Node(VmSlot::kCall, uint16_t(destinations << 8 | function), flags);
  }
  static void Return(ScriptAssembler& a, uint8_t results, uint8_t argument_words) {
    a.Node(VmSlot::kReturn, uint16_t(results << 8 | argument_words));
  }
  static void Binary(ScriptAssembler& a, Op op) { a.Node(VmSlot::kBinary, uint8_t(Type::kInt32), uint8_t(op)); }
  // A statement that records the int32 local at offset.
  static void RecordLocal(ScriptAssembler& a, uint16_t offset) {
    a.NativeCall(kRecordNative, kOneInteger, NativeResultKind::kInt, false);
    Local(a, Type::kInt32, offset);
  }
  // Runs the object's thread 0 once; the operand stack's depth afterwards.
  uint32_t RunOnce(const test::ScriptedObject& o) {
    Tick(o);
    return (Vm().stack_top - Vm().stack_base) / 4;
  }
};

// f(a, b) = a * b: called as a value, and as a statement whose result is dropped.
TEST_F(CallNodeTest, CallsPassArgumentsReturnResultsAndLeaveTheStackBalanced) {
  ScriptAssembler f;
  f.FunctionHead(1);
  f.Node(VmSlot::kAssign, uint8_t(Type::kInt32), 1);
  LocalAddress(f, Type::kInt32, 0);
  Binary(f, Op::kMultiply);
  Local(f, Type::kInt32, kFirstOfTwo);
  Local(f, Type::kInt32, kSecondOfTwo);
  Return(f, 1, 2);
  Local(f, Type::kInt32, 0);

  ScriptAssembler state;
  state.FunctionHead(1);
  state.Node(VmSlot::kAssign, uint8_t(Type::kInt32), 1);  // local = f(6, 7)
  LocalAddress(state, Type::kInt32, 0);
  Call(state, 0, 2);
  Word(state, 6);
  Word(state, 7);
  RecordLocal(state, 0);
  Call(state, 0, kStatement | 2);  // f(2, 3); the result is dropped
  Word(state, 2);
  Word(state, 3);
  Call(state, 0, kStatement | kKeepLeftovers | 2);  // f(4, 5); the result stays
  Word(state, 4);
  Word(state, 5);
  End(state, 0);

  test::ScriptedObject o = NewScripted({state}, {0});
  SetSlotsB(o.descriptor, {Load(f)});
  // The state's local and the kept result of f(4, 5); the state change drops one word, the local's.
  EXPECT_EQ(RunOnce(o), 1u);
  EXPECT_EQ(StackWords(), Words{42});
  EXPECT_EQ(records(), Words{42});
  EXPECT_EQ(Vm().frame_word, 0u);
  EXPECT_EQ(Vm().frame_byte, kFrameByteIdle);
}

// fact(n) = n <= 1 ? 1 : n * fact(n - 1), each level a frame of its own.
TEST_F(CallNodeTest, RecursiveCallsNestTheirFrames) {
  ScriptAssembler fact;
  auto recurse = fact.NewLabel();
  fact.FunctionHead(0);
  fact.Branch(VmSlot::kJumpIfFalse, recurse);
  Binary(fact, Op::kLessOrEqual);
  Local(fact, Type::kInt32, kOnlyParameter);
  Word(fact, 1);
  Return(fact, 1, 1);
  Word(fact, 1);
  fact.Bind(recurse);
  Return(fact, 1, 1);
  Binary(fact, Op::kMultiply);
  Local(fact, Type::kInt32, kOnlyParameter);
  Call(fact, 0, 1);
  Binary(fact, Op::kSubtract);
  Local(fact, Type::kInt32, kOnlyParameter);
  Word(fact, 1);

  ScriptAssembler state;
  state.FunctionHead(1);
  state.Node(VmSlot::kAssign, uint8_t(Type::kInt32), 1);
  LocalAddress(state, Type::kInt32, 0);
  Call(state, 0, 1);
  Word(state, 10);
  RecordLocal(state, 0);
  End(state, 0);

  test::ScriptedObject o = NewScripted({state}, {0});
  SetSlotsB(o.descriptor, {Load(fact)});
  EXPECT_EQ(RunOnce(o), 0u);
  EXPECT_EQ(records(), Words{3628800});
}

// Destination 0 is a byte, destination 1 a vector: the vector takes the top three words.
TEST_F(CallNodeTest, StatementCallsBindResultsToTheirDestinationsByType) {
  ScriptAssembler g;
  g.FunctionHead(0);
  Return(g, 2, 0);
  Word(g, 0x1FF);
  VectorConst(g, 1, 2, 3);

  const uint32_t byte_var = NewZeroed(8), vector_var = NewZeroed(12);
  At<orvix::be<uint32_t>>(byte_var) = 0x11223344;
  ScriptAssembler state;
  state.FunctionHead(0);
  Call(state, 0, kStatement | kDestinations, 2);
  state.Word(uint32_t(Type::kVector) << 8 | uint32_t(Type::kInt8));
  Word(state, byte_var);
  Word(state, vector_var);
  End(state, 0);

  test::ScriptedObject o = NewScripted({state}, {0});
  SetSlotsB(o.descriptor, {Load(g)});
  EXPECT_EQ(RunOnce(o), 0u);
  EXPECT_EQ(At<orvix::be<uint32_t>>(byte_var), 0xFF223344u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Float(At<orvix::be<uint32_t>>(vector_var + 4 * i)), float(i + 1));
}

// A call of another object's class runs as that object; its waiting thread does not wait meanwhile.
TEST_F(CallNodeTest, CallsOnAnotherObjectSwitchToItAndComeBack) {
  test::ScriptedObject other = NewScripted({ScriptAssembler{}}, {0});
  constexpr uint16_t kWaitIndex = 7;
  Entry(other.set, 0).entry_word = kWaitIndex;
  struct Seen {
    uint32_t object, set, descriptor;
    uint16_t entry_word;
    uint8_t tick_mark;
  } seen{};
  hook() = [&] {
    seen = {Vm().self_object, Vm().self_set, Vm().self_descriptor, Entry(other.set, 0).entry_word, Vm().tick_mark};
  };
  ScriptAssembler h;
  h.FunctionHead(0);
  Hook(h);
  Return(h, 0, 0);
  SetSlotsB(other.descriptor, {Load(h)});

  ScriptAssembler state;
  state.FunctionHead(1);
  Call(state, 0, kStatement | kTargetObject);
  Word(state, other.object);
  state.Word(other.descriptor);
  RecordLocal(state, 0);  // proves the caller goes on in its own frame
  End(state, 0);
  test::ScriptedObject self = NewScripted({state}, {0});

  EXPECT_EQ(RunOnce(self), 0u);
  EXPECT_EQ(seen.object, other.object);
  EXPECT_EQ(seen.set, other.set);
  EXPECT_EQ(seen.descriptor, other.descriptor);
  EXPECT_EQ(seen.entry_word, kEntryNotWaiting);
  EXPECT_EQ(seen.tick_mark, 0);
  EXPECT_EQ(Entry(other.set, 0).entry_word, kWaitIndex);
  EXPECT_EQ(Vm().self_object, self.object);
  EXPECT_EQ(Vm().self_set, self.set);
  EXPECT_EQ(Vm().self_descriptor, self.descriptor);
  EXPECT_EQ(Vm().target_set, self.set);
  EXPECT_EQ(records().size(), 1u);
}

// Base class B and derived class D, the thread's component being D. D's state calls B's function
// 0 by naming B; there, with component 255, a plain call of function 1 reaches D's function 1.
TEST_F(CallNodeTest, ExplicitClassesAndTheDerivedClassRule) {
  constexpr uint16_t kBaseMark = 222, kDerivedMark = 111;
  auto marker = [](uint16_t mark) {
    ScriptAssembler a;
    a.FunctionHead(0);
    Record(a, mark);
    Return(a, 0, 0);
    return a;
  };
  uint8_t component_in_base = 0;
  hook() = [&] { component_in_base = Vm().component_index; };
  ScriptAssembler base_entry;
  base_entry.FunctionHead(0);
  Hook(base_entry);
  Call(base_entry, 1, kStatement);
  Return(base_entry, 0, 0);

  ScriptAssembler state;
  state.FunctionHead(0);
  Call(state, 0, kStatement | kClassGiven);
  const uint32_t class_word_offset = state.offset();
  state.Word(0);  // B, patched below
  Call(state, 1, kStatement);  // D's own function 1: no switch
  End(state, 0);

  test::ScriptedObject o = NewScripted({state}, {0});
  const uint32_t derived = o.descriptor;
  const uint32_t base = NewClass(16);
  Class(derived).base = base;
  SetSlotsB(base, {Load(base_entry), Load(marker(kBaseMark))});
  SetSlotsB(derived, {Load(marker(0)), Load(marker(kDerivedMark))});
  At<orvix::be<uint32_t>>(o.functions[0] + class_word_offset) = base;

  EXPECT_EQ(RunOnce(o), 0u);
  EXPECT_EQ(component_in_base, kComponentOfThreadEntry);
  EXPECT_EQ(records(), (Words{kDerivedMark, kDerivedMark}));
  EXPECT_EQ(Vm().self_descriptor, derived);
  EXPECT_EQ(Vm().component_index, 0);
}

TEST_F(CallNodeTest, ACallOfAFunctionTheClassLacksStopsTheRun) {
  ScriptAssembler state;
  state.FunctionHead(0);
  Call(state, 3, kStatement);
  Record(state, 1);
  End(state, 0);
  test::ScriptedObject o = NewScripted({state}, {0});
  orvix::test::LogCapture log;
  RunOnce(o);
  EXPECT_TRUE(Logged(log, "no function of that index"));
  EXPECT_EQ(records(), Words{});
}

// A call whose frame does not fit the operand stack is refused before it switches to the callee:
// the target's waiting thread keeps its wait and the caller keeps its object, class and frame.
TEST_F(CallNodeTest, ACallWhoseFrameDoesNotFitLeavesTheCallerAndTheTargetAsTheyWere) {
  test::ScriptedObject other = NewScripted({ScriptAssembler{}}, {0});
  constexpr uint16_t kWaitIndex = 7;
  Entry(other.set, 0).entry_word = kWaitIndex;
  ScriptAssembler huge;
  huge.FunctionHead(uint16_t(kOperandStackWords));  // more locals than the whole stack holds
  Record(huge, 9);
  Return(huge, 0, 0);
  SetSlotsB(other.descriptor, {Load(huge)});

  ScriptAssembler state;
  state.FunctionHead(0);
  Call(state, 0, kStatement | kTargetObject);
  Word(state, other.object);
  state.Word(other.descriptor);
  Record(state, 1);
  End(state, 0);
  test::ScriptedObject self = NewScripted({state}, {0});

  orvix::test::LogCapture log;
  RunOnce(self);
  EXPECT_TRUE(Logged(log, "overflow"));
  EXPECT_EQ(records(), Words{});
  EXPECT_EQ(Entry(other.set, 0).entry_word, kWaitIndex);
  EXPECT_EQ(Vm().self_object, self.object);
  EXPECT_EQ(Vm().self_set, self.set);
  EXPECT_EQ(Vm().self_descriptor, self.descriptor);
  EXPECT_EQ(Vm().frame_word, 0u);
  EXPECT_GE(Vm().stack_top, Vm().stack_base);
  EXPECT_LE(Vm().stack_top, Vm().stack_end);
}

// f() calls itself without end: the call that finds no room for its frame stops the run, every
// level is taken back, and nothing behind the calls runs.
TEST_F(CallNodeTest, RunawayRecursionStopsTheRunAndUnwindsEveryLevel) {
  ScriptAssembler f;
  f.FunctionHead(0);
  Call(f, 0, kStatement);
  Record(f, 2);
  Return(f, 0, 0);

  ScriptAssembler state;
  state.FunctionHead(1);
  Call(state, 0, kStatement);
  Record(state, 1);
  End(state, 0);
  test::ScriptedObject o = NewScripted({state}, {0});
  SetSlotsB(o.descriptor, {Load(f)});

  orvix::test::LogCapture log;
  RunOnce(o);
  EXPECT_TRUE(Logged(log, "overflow"));
  EXPECT_EQ(records(), Words{});
  EXPECT_EQ(Vm().stop_flag, 1);
  EXPECT_EQ(Vm().frame_word, 0u);
  EXPECT_EQ(Vm().frame_byte, kFrameByteIdle);
  EXPECT_EQ(Vm().self_descriptor, o.descriptor);
  EXPECT_EQ(Vm().frame_base, Vm().stack_base);
  EXPECT_EQ((Vm().stack_top - Vm().stack_base) / 4, 1u);  // the state's local
}

// A callee whose run stops before its return (here on a node kind past the handler table) stops
// its callers' runs too: they are taken back to their own frames and nothing behind the fault runs.
TEST_F(CallNodeTest, ACalleeThatStopsEarlyStopsItsCallersAndRestoresTheirFrames) {
  ScriptAssembler g;
  g.FunctionHead(2);
  g.Node(uint8_t(kVmHandlerSlots));
  Record(g, 4);
  Return(g, 0, 0);

  ScriptAssembler f;
  f.FunctionHead(0);
  Call(f, 1, kStatement);
  Record(f, 3);
  Return(f, 0, 0);

  ScriptAssembler state;
  state.FunctionHead(3);
  for (uint16_t i = 0; i < 3; ++i) {  // locals that a misplaced frame would be read from
    state.Node(VmSlot::kAssign, uint8_t(Type::kInt32), 1);
    LocalAddress(state, Type::kInt32, uint16_t(4 * i));
    Word(state, 0x10 + i);
  }
  Call(state, 0, kStatement);
  Record(state, 2);
  End(state, 0);
  test::ScriptedObject o = NewScripted({state}, {0});
  SetSlotsB(o.descriptor, {Load(f), Load(g)});

  orvix::test::LogCapture log;
  RunOnce(o);
  EXPECT_TRUE(Logged(log, "node kind past the handler table"));
  EXPECT_EQ(records(), Words{});
  EXPECT_EQ(Vm().stop_flag, 1);
  EXPECT_EQ(Vm().frame_word, 0u);
  EXPECT_EQ(Vm().frame_byte, kFrameByteIdle);
  EXPECT_EQ(Vm().frame_base, Vm().stack_base);
  EXPECT_EQ(StackWords(), (Words{0x10, 0x11, 0x12}));
}

// A callee that leaves a word under its return (a call's value used as a statement) finds no
// return frame where its return looks for one: the call takes it back instead of going on at
// whatever word was read as the return address.
TEST_F(CallNodeTest, AReturnThatMisreadsItsFrameIsTakenBackByItsCall) {
  ScriptAssembler g;
  g.FunctionHead(0);
  Return(g, 1, 0);
  Word(g, 0x40);

  ScriptAssembler f;
  f.FunctionHead(0);
  Call(f, 1, 0);  // its value stays on the stack
  Record(f, 3);
  Return(f, 0, 0);

  ScriptAssembler state;
  state.FunctionHead(0);
  Call(state, 0, kStatement);
  Record(state, 2);
  End(state, 0);
  test::ScriptedObject o = NewScripted({state}, {0});
  SetSlotsB(o.descriptor, {Load(f), Load(g)});

  orvix::test::LogCapture log;
  RunOnce(o);
  EXPECT_TRUE(Logged(log, "before its return"));
  EXPECT_EQ(records(), Words{3});
  EXPECT_EQ(Vm().frame_word, 0u);
  EXPECT_EQ(Vm().frame_base, Vm().stack_base);
  EXPECT_EQ(Vm().self_descriptor, o.descriptor);
  EXPECT_EQ(StackWords(), Words{});
}

// Outside a called function a return ends the run where it stands.
TEST_F(CallNodeTest, AReturnOutsideACalledFunctionStopsTheRun) {
  ScriptAssembler a;
  Return(a, 1, 0);
  Word(a, 5);
  Vm().frame_word = 0;
  const Result r = Eval(a);
  EXPECT_EQ(r.length, 0u);
  EXPECT_EQ(r.words, Words{});
  EXPECT_EQ(Vm().stop_flag, 1);
}

// A called function's frame does not survive a stopped run, and a resumed thread starts again in
// its state function: a wait inside a called function does not wait, and the function goes on.
TEST_F(CallNodeTest, AWaitInsideACalledFunctionDoesNotSuspendTheThread) {
  constexpr uint16_t kWaitIndex = 9;
  static uint32_t wait_calls = 0;
  wait_calls = 0;
  Vm().wait_routines[kWaitIndex] = RegisterRaw([](PPCContext& ctx, uint8_t*) {
    ++wait_calls;
    ctx.r3.u64 = 0;  // never over
  });
  ScriptAssembler g;
  g.FunctionHead(0);
  g.Node(VmSlot::kWait, kWaitIndex, 0);
  Record(g, 2);
  Return(g, 0, 0);

  ScriptAssembler state;
  state.FunctionHead(0);
  Record(state, 1);
  Call(state, 0, kStatement);
  Record(state, 3);
  End(state, 0);

  test::ScriptedObject o = NewScripted({state}, {0});
  SetSlotsB(o.descriptor, {Load(g)});
  RunOnce(o);
  EXPECT_EQ(records(), (Words{1, 2, 3}));
  EXPECT_EQ(wait_calls, 0u);
  EXPECT_EQ(Entry(o.set, 0).entry_word, kEntryNotWaiting);
  EXPECT_EQ(Entry(o.set, 0).slot_byte & 0xF0, 0xF0) << "no scratch slot is lent";
}

}  // namespace
}  // namespace tarn::script
