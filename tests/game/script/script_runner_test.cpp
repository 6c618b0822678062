#include "game/script/script_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "game/script/component_set.h"
#include "game/script/string_cell_pool.h"
#include "tests/support/child_run.h"
#include "tests/support/log_capture.h"
#include "tests/support/script_thread_fixture.h"

namespace tarn::script {
namespace {

using test::ScriptedObject;
using tools::ScriptAssembler;

constexpr uint16_t kTestWait = 9;

bool Logged(const orvix::test::LogCapture& log, const std::string& text) {
  const auto lines = log.lines();
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

class ScriptRunnerTest : public test::ScriptThreadTest {
 protected:
  void SetUp() override {
    ScriptThreadTest::SetUp();
    wait_answer() = 0;
    wait_calls().clear();
    Vm().wait_routines[kTestWait] = RegisterRaw([](PPCContext& ctx, uint8_t*) {
      wait_calls().push_back({ctx.r3.u32, ctx.r4.u32});
      ctx.r3.u64 = wait_answer();
    });
  }
  struct WaitCall {
    uint32_t first_call;
    uint32_t slot;
  };
  static uint32_t& wait_answer() {
    static uint32_t a = 0;
    return a;
  }
  static std::vector<WaitCall>& wait_calls() {
    static std::vector<WaitCall> c;
    return c;
  }

  // A state function that records first, then last.
  static ScriptAssembler Recording(uint16_t first, uint16_t last, uint8_t state = 0) {
    ScriptAssembler a;
    a.FunctionHead(0);
    Record(a, first);
    Record(a, last);
    End(a, state);
    return a;
  }

  std::vector<uint8_t> EntryBytes(uint32_t set, uint32_t k) {
    std::vector<uint8_t> bytes(sizeof(ComponentEntry));
    std::memcpy(bytes.data(), &Entry(set, k), bytes.size());
    return bytes;
  }
};

// Which ticks run an entry: (counter + serial) & (2^p - 1) is 0, p the signed low nibble.
TEST_F(ScriptRunnerTest, AnEntryRunsOnTheTicksItsPeriodSelects) {
  struct Case {
    uint8_t nibble;
    uint8_t serial;
    uint32_t counter;
    bool runs;
  };
  const Case cases[] = {
      {0, 0, 12345, true},      {2, 0, 8, true},          {2, 0, 9, false},        {2, 1, 7, true},
      {2, 3, 2, false},         {3, 0, 16, true},         {3, 0, 12, false},       {9, 0, 0, true},
      {9, 0, 128, false},       {9, 1, 0xFFFFFFFF, true}, {9, 1, 0, false},        {15, 0, 0, true},
      {7, 0, 256, true},        {7, 0, 64, false},
  };
  ScriptedObject o = NewScripted({Recording(1, 2)}, {0});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nibble) + " at " + std::to_string(c.counter) + " + " + std::to_string(c.serial));
    records().clear();
    Entry(o.set, 0).slot_byte = uint8_t(EntrySlotByte::kNoSlot | c.nibble);
    Set(o.set).serial = c.serial;
    *g_script_tick_counter = c.counter;
    Tick(o);
    EXPECT_EQ(records(), c.runs ? std::vector<uint32_t>({1, 2}) : std::vector<uint32_t>{});
  }
}

TEST_F(ScriptRunnerTest, OnlyActiveEntriesRunAndEachRunsItsOwnState) {
  ScriptedObject o = NewScripted({Recording(10, 11, 0), Recording(20, 21, 1), Recording(30, 31, 2)}, {2, 0, 1});
  Set(o.set).active_mask = 0b101;
  Tick(o);
  EXPECT_EQ(records(), (std::vector<uint32_t>{30, 31, 20, 21}));
  EXPECT_EQ(Vm().tick_mark, 1);
  EXPECT_EQ(Vm().stack_top, Vm().stack_base) << "a run starts on an empty stack and leaves no locals behind";
}

// A thread runs with its locals reserved from stackBase and the frame fields of its entry.
TEST_F(ScriptRunnerTest, FrameEntryLoadsTheEntrysFunctionAndReservesItsLocals) {
  ScriptAssembler a;
  a.FunctionHead(5);
  End(a, 1);
  ScriptedObject o = NewScripted({a, a}, {0, 1});
  Select(o);
  Vm().thread_index = 1;
  ClearStack();
  const uint32_t first = ScriptFrameEnter(vm());
  EXPECT_EQ(first, o.functions[1] + 4);
  EXPECT_EQ(Vm().pc, first);
  EXPECT_EQ(Vm().thread_entry, o.set + ComponentSetBytes(1));
  EXPECT_EQ(Vm().self_descriptor, o.descriptor);
  EXPECT_EQ(Vm().target_descriptor, o.descriptor);
  EXPECT_EQ(Vm().component_index, 0);
  EXPECT_EQ(Vm().target_component_index, 0);
  EXPECT_EQ(Vm().function_index, 1);
  EXPECT_EQ(Vm().frame_byte, kFrameByteIdle);
  EXPECT_EQ(Vm().frame_word, 0u);
  EXPECT_EQ(Vm().function_record, o.functions[1]);
  EXPECT_EQ(Vm().frame_base, Vm().stack_base);
  EXPECT_EQ(Vm().stack_top, Vm().stack_base + 20);
}

// A state the class has no function for runs nothing, whether past the table or a hole in it, and
// is not counted as a thread run. Ticked every frame, it is logged at its 1st, 10th, 100th ...
// occurrence only. The site counts for the whole process: the case runs in one of its own, so that
// no other test or repetition has counted first.
TEST_F(ScriptRunnerTest, AnEntryWhoseStateHasNoFunctionRunsNothing) {
  tarn::test::ExpectCleanInChild([&] {
    ScriptedObject o = NewScripted({Recording(1, 2)}, {0, 3});
    orvix::test::LogCapture log;
    const uint64_t threads = ScriptThreadsRun();
    Tick(o);
    EXPECT_EQ(records(), (std::vector<uint32_t>{1, 2}));
    EXPECT_TRUE(Logged(log, "names state 3 of component 0, which has no function (seen 1 times)"));
    EXPECT_EQ(Vm().pc, 0u);
    EXPECT_EQ(Vm().stack_top, Vm().stack_base);
    EXPECT_EQ(ScriptThreadsRun() - threads, 1u) << "only the entry with a function";
    constexpr uint32_t kTicks = 99;
    for (uint32_t i = 0; i < kTicks; ++i) Tick(o);
    EXPECT_EQ(ScriptThreadsRun() - threads, 1u + kTicks);
    EXPECT_EQ(log.Count("which has no function"), 3u) << "the 1st, 10th and 100th occurrences";
    EXPECT_TRUE(Logged(log, "which has no function (seen 100 times)"));
  });
}

// The wait's whole life: arguments into the lent slot, pending at once, not resumed while the
// routine says 0, resumed behind the wait node once it says 1, with the slot given back.
TEST_F(ScriptRunnerTest, AWaitingThreadResumesBehindItsWaitOnceTheRoutineIsDone) {
  ScriptAssembler a;
  a.FunctionHead(0);
  Record(a, 1);
  a.Node(VmSlot::kWait, kTestWait, 2);
  a.Node(VmSlot::kConst, 7, 3);
  a.Node(VmSlot::kConst, 9, 3);
  const uint32_t resume_words = a.offset() / 4;
  Record(a, 2);
  End(a, 0);
  ScriptedObject o = NewScripted({a}, {0});
  const uint32_t first_slot = o.set + uint32_t(offsetof(ComponentSet, entry_slots));

  Tick(o);
  EXPECT_EQ(records(), (std::vector<uint32_t>{1}));
  ASSERT_EQ(wait_calls().size(), 1u);
  EXPECT_EQ(wait_calls()[0].first_call, 1u);
  EXPECT_EQ(wait_calls()[0].slot, first_slot);
  EXPECT_EQ(At<orvix::be<uint32_t>>(first_slot), 7u);
  EXPECT_EQ(At<orvix::be<uint32_t>>(first_slot + 4), 9u);
  EXPECT_EQ(Entry(o.set, 0).entry_word, kTestWait);
  EXPECT_EQ(Entry(o.set, 0).entry_aux, resume_words);
  EXPECT_EQ(EntrySlotByte::Slot(Entry(o.set, 0).slot_byte), 0) << "the slot stays lent while it waits";

  for (int i = 0; i < 3; ++i) Tick(o);
  EXPECT_EQ(records(), (std::vector<uint32_t>{1}));
  ASSERT_EQ(wait_calls().size(), 4u);
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(wait_calls()[i].first_call, 0u);
    EXPECT_EQ(wait_calls()[i].slot, first_slot);
  }
  EXPECT_EQ(Entry(o.set, 0).entry_word, kTestWait);
  EXPECT_EQ(Vm().pc, o.functions[0] + 4) << "a wait that goes on leaves pc at the function's first node";

  wait_answer() = 1;
  Tick(o);
  EXPECT_EQ(records(), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(Entry(o.set, 0).entry_word, kEntryNotWaiting);
  EXPECT_EQ(Entry(o.set, 0).slot_byte & EntrySlotByte::kNoSlot, EntrySlotByte::kNoSlot);
}

TEST_F(ScriptRunnerTest, AWaitThatIsDoneAtOnceGoesOnWithoutStopping) {
  ScriptAssembler a;
  a.FunctionHead(0);
  a.Node(VmSlot::kWait, kTestWait, 1);
  a.Node(VmSlot::kConst, 5, 3);
  Record(a, 2);
  End(a, 0);
  ScriptedObject o = NewScripted({a}, {0});
  wait_answer() = 1;
  Tick(o);
  EXPECT_EQ(records(), (std::vector<uint32_t>{2}));
  EXPECT_EQ(Entry(o.set, 0).entry_word, kEntryNotWaiting);
  EXPECT_EQ(Entry(o.set, 0).slot_byte, EntrySlotByte::kNoSlot);
}

// A wait routine answers a byte: bits above the low eight are not part of it, when the wait node
// starts the wait and when the runner polls it.
TEST_F(ScriptRunnerTest, OnlyTheLowByteOfAWaitRoutinesAnswerCounts) {
  struct Case {
    uint32_t answer;
    bool done;
  };
  const Case cases[] = {{0x100, false}, {0xFFFFFF00, false}, {0x101, true}, {0x80, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    ScriptAssembler a;
    a.FunctionHead(0);
    a.Node(VmSlot::kWait, kTestWait, 0);
    Record(a, 2);
    End(a, 0);
    ScriptedObject o = NewScripted({a}, {0});
    records().clear();
    wait_answer() = c.answer;
    Tick(o);
    EXPECT_EQ(records(), c.done ? std::vector<uint32_t>{2} : std::vector<uint32_t>{});
    EXPECT_EQ(Entry(o.set, 0).entry_word, c.done ? kEntryNotWaiting : kTestWait);

    // The same answer to the runner's poll of a waiting thread.
    records().clear();
    Entry(o.set, 0).entry_word = kTestWait;
    Entry(o.set, 0).entry_aux = 2;  // behind the head and the wait node: the record statement
    Tick(o);
    EXPECT_EQ(records(), c.done ? std::vector<uint32_t>{2} : std::vector<uint32_t>{});
    EXPECT_EQ(Entry(o.set, 0).entry_word, c.done ? kEntryNotWaiting : kTestWait);
  }
}

// The scratch slots are the set's three; a fourth waiting thread has none and does not wait.
TEST_F(ScriptRunnerTest, AWaitWithoutAFreeScratchSlotDoesNotWait) {
  ScriptAssembler a;
  a.FunctionHead(0);
  a.Node(VmSlot::kWait, kTestWait, 0);
  Record(a, 2);
  End(a, 0);
  ScriptedObject o = NewScripted({a}, {0, 0, 0, 0});
  orvix::test::LogCapture log;
  Tick(o);
  EXPECT_EQ(wait_calls().size(), 3u);
  EXPECT_EQ(records(), (std::vector<uint32_t>{2})) << "only the fourth thread went on";
  EXPECT_EQ(Entry(o.set, 3).entry_word, kEntryNotWaiting);
  EXPECT_TRUE(Logged(log, "finds no free scratch slot"));
}

// Waits that name no routine count as over, so that no thread waits for ever on nothing.
TEST_F(ScriptRunnerTest, AWaitOnAMissingRoutineIsOver) {
  for (const uint16_t w : {uint16_t(0), uint16_t(kWaitRoutineCount), uint16_t(0xFFFE)}) {
    SCOPED_TRACE(w);
    ScriptAssembler a;
    a.FunctionHead(0);
    a.Node(VmSlot::kWait, w, 0);
    Record(a, 2);
    End(a, 0);
    ScriptedObject o = NewScripted({a}, {0});
    records().clear();
    orvix::test::LogCapture log;
    Tick(o);
    EXPECT_EQ(records(), (std::vector<uint32_t>{2}));
    EXPECT_TRUE(Logged(log, "has no wait routine"));
    // A waiting entry whose routine went missing resumes.
    records().clear();
    Entry(o.set, 0).entry_word = w;
    Entry(o.set, 0).entry_aux = 1;
    Tick(o);
    EXPECT_EQ(records(), (std::vector<uint32_t>{2}));
    EXPECT_EQ(Entry(o.set, 0).entry_word, kEntryNotWaiting);
  }
}

TEST_F(ScriptRunnerTest, AnAbortStopsAPeriodicRunBetweenTwoStatements) {
  ScriptAssembler a;
  a.FunctionHead(0);
  Record(a, 1);
  Hook(a);
  Record(a, 2);
  End(a, 0);
  ScriptedObject o = NewScripted({a}, {0});
  hook() = [this] { Vm().abort_flag = 1; };
  Tick(o);
  EXPECT_EQ(records(), (std::vector<uint32_t>{1}));
  hook() = nullptr;
  Tick(o);
  EXPECT_EQ(records(), (std::vector<uint32_t>{1, 1, 2})) << "the next run clears the flag";
  EXPECT_EQ(Vm().run_set, o.set);
  EXPECT_EQ(Vm().run_thread, 0);
}

// A nop returns its own address: as a statement it moves on by its header instead of running for ever.
TEST_F(ScriptRunnerTest, NopStatementsAreSteppedOver) {
  ScriptAssembler a;
  a.FunctionHead(0);
  for (const uint8_t opcode : {0, 5, 6, 19, 0x80}) a.Node(opcode);
  Record(a, 4);
  End(a, 0);
  ScriptedObject o = NewScripted({a}, {0});
  Tick(o);
  EXPECT_EQ(records(), (std::vector<uint32_t>{4}));
}

// Only a nop is stepped over: a conditional jump to itself is a loop that evaluates its condition
// again until it holds, and then goes on behind the condition with nothing left on the stack.
TEST_F(ScriptRunnerTest, AConditionalJumpToItselfLoopsUntilItsConditionHolds) {
  constexpr uint32_t kPollNative = 102;
  static uint32_t polls = 0;
  polls = 0;
  Vm().natives[kPollNative] = RegisterRaw([](PPCContext& ctx, uint8_t*) { ctx.r3.u64 = ++polls >= 3 ? 1 : 0; });
  ScriptAssembler a;
  a.FunctionHead(0);
  a.Node(VmSlot::kJumpIfFalse, 0);
  a.NativeCall(kPollNative, kNoArguments, NativeResultKind::kInt, true);
  Record(a, 4);
  a.Node(VmSlot::kReturn);
  ScriptedObject o = NewScripted({a}, {0});
  Select(o);
  ClearStack();
  ScriptFrameEnter(vm());
  ScriptRun(vm(), Vm().pc, 0);
  EXPECT_EQ(polls, 3u);
  EXPECT_EQ(records(), (std::vector<uint32_t>{4}));
  EXPECT_EQ(Vm().stack_top, Vm().stack_base) << "no condition word is left behind";
}

// A native runs another object's state in the middle of a run: every VM field, the stack top and
// pc among them, and the called entry's eight bytes are as before afterwards.
TEST_F(ScriptRunnerTest, AStateCallFromANativeLeavesTheVmAndTheEntryAsTheyWere) {
  ScriptAssembler callee;
  callee.FunctionHead(3);
  Record(callee, 50);
  callee.Node(VmSlot::kGotoState, 0x0001);  // changes its own entry's state and starts it
  ScriptAssembler other_state;
  other_state.FunctionHead(1);
  Record(other_state, 51);
  End(other_state, 0);
  ScriptedObject other = NewScripted({callee, other_state}, {1, 1});
  Entry(other.set, 1).entry_word = kTestWait;
  Entry(other.set, 1).entry_aux = 3;
  Entry(other.set, 1).slot_byte = 0x12;

  ScriptAssembler caller;
  caller.FunctionHead(2);
  Record(caller, 1);
  Hook(caller);
  Record(caller, 2);
  End(caller, 0);
  ScriptedObject self = NewScripted({caller}, {0});

  std::vector<uint8_t> vm_before, vm_after;
  std::vector<uint8_t> entry_before, entry_after;
  std::vector<uint32_t> stack_before, stack_after;
  hook() = [&] {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&Vm());
    VmPush(vm(), 0xFEED);  // a word of the caller's, above its two locals
    for (uint32_t i = 0; i < 3; ++i) At<orvix::be<uint32_t>>(Vm().stack_base + 4 * i) = 0xCA11E0 + i;
    vm_before.assign(bytes, bytes + offsetof(ScriptVm, natives));
    entry_before = EntryBytes(other.set, 1);
    stack_before = StackWords();
    ScriptCallState(vm(), other.object, other.set, 1, 0);
    vm_after.assign(bytes, bytes + offsetof(ScriptVm, natives));
    entry_after = EntryBytes(other.set, 1);
    stack_after = StackWords();
    VmPop(vm());
  };
  Tick(self);
  EXPECT_EQ(records(), (std::vector<uint32_t>{1, 50, 51, 2}));
  ASSERT_FALSE(vm_before.empty());
  EXPECT_EQ(vm_after, vm_before);
  EXPECT_EQ(entry_after, entry_before);
  EXPECT_EQ(stack_before, (std::vector<uint32_t>{0xCA11E0, 0xCA11E1, 0xCA11E2}));
  EXPECT_EQ(stack_after, stack_before) << "the called state's frame lies above the caller's words";
  EXPECT_EQ(g_script_call_stack->depth, 0u);
}

// Two nested calls take records 0 and 1; the depth is back to 0 afterwards.
TEST_F(ScriptRunnerTest, NestedStateCallsTakeOneRecordEach) {
  ScriptAssembler inner;
  inner.FunctionHead(0);
  Hook(inner);
  End(inner, 0);
  ScriptedObject o = NewScripted({inner}, {0});
  std::vector<uint32_t> depths;
  std::vector<uint32_t> saved_objects;
  hook() = [&] {
    depths.push_back(g_script_call_stack->depth);
    saved_objects.push_back(g_script_call_stack->frames[depths.back() - 1].self_object);
    if (depths.size() < 3) ScriptCallState(vm(), o.object, o.set, 0, 0);
  };
  Vm().self_object = 0x1234;
  ScriptCallState(vm(), o.object, o.set, 0, 0);
  EXPECT_EQ(depths, (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(saved_objects, (std::vector<uint32_t>{0x1234, o.object, o.object}));
  EXPECT_EQ(g_script_call_stack->depth, 0u);
  EXPECT_EQ(Vm().self_object, 0x1234u);
}

// The call stack holds eight frames: a ninth nested call is refused, not written past them.
TEST_F(ScriptRunnerTest, StateCallsNestedPastEightAreRefused) {
  ScriptAssembler recursive;
  recursive.FunctionHead(0);
  Record(recursive, 1);
  Hook(recursive);
  End(recursive, 0);
  ScriptedObject o = NewScripted({recursive}, {0});
  hook() = [&] { ScriptCallState(vm(), o.object, o.set, 0, 0); };
  orvix::test::LogCapture log;
  ScriptCallState(vm(), o.object, o.set, 0, 0);
  EXPECT_EQ(records().size(), kScriptCallDepth);
  EXPECT_TRUE(Logged(log, "state calls nest deeper than 8"));
  EXPECT_EQ(g_script_call_stack->depth, 0u);
  // The next tick starts from an empty call stack whatever was left.
  g_script_call_stack->depth = 5;
  hook() = nullptr;
  Tick(o);
  EXPECT_EQ(g_script_call_stack->depth, 0u);
}

TEST_F(ScriptRunnerTest, AStateCallToAnEntryTheSetDoesNotHaveRunsNothing) {
  ScriptedObject o = NewScripted({Recording(1, 2)}, {0});
  orvix::test::LogCapture log;
  ScriptCallState(vm(), o.object, o.set, 1, 0);
  ScriptCallState(vm(), o.object, 0, 0, 0);
  EXPECT_TRUE(records().empty());
  EXPECT_TRUE(Logged(log, "has no entry 1"));
  EXPECT_EQ(g_script_call_stack->depth, 0u);
}

TEST_F(ScriptRunnerTest, EmitRunsThePostedStateOfEachEntryAndClearsThePostCount) {
  ScriptedObject o = NewScripted({Recording(10, 11, 0), Recording(20, 21, 1), Recording(30, 31, 2)}, {0, 0, 0});
  Set(o.set).entry_bytes[0] = 2;
  Set(o.set).entry_bytes[2] = 1;
  Set(o.set).post_count = 2;
  Vm().hook_flags = 0x41;
  ObjectSetFlagAndEmit(vm(), o.object, 1);
  EXPECT_EQ(records(), (std::vector<uint32_t>{30, 31, 20, 21}));
  EXPECT_EQ(Vm().hook_flags, 0xC1);
  EXPECT_EQ(Set(o.set).post_count, 0);
  for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(Entry(o.set, k).state, 0) << k;

  // Nothing posted: nothing runs, but the flag and the count are still written.
  records().clear();
  for (auto& b : Set(o.set).entry_bytes) b = kNoPostedState;
  Set(o.set).post_count = 3;
  ObjectSetFlagAndEmit(vm(), o.object, 2);
  EXPECT_TRUE(records().empty());
  EXPECT_EQ(Vm().hook_flags, 0x41);
  EXPECT_EQ(Set(o.set).post_count, 0);

  // An object without a set only has its flag recorded.
  ObjectSetFlagAndEmit(vm(), NewGameObject(0), 1);
  EXPECT_EQ(Vm().hook_flags, 0xC1);
}

// Runs owned by operand-stack variables are freed together at the tick's end, also when no thread runs.
TEST_F(ScriptRunnerTest, TheTickSweepsDeferredStringRuns) {
  const uint32_t pool = StringCellPoolCreate();
  ASSERT_NE(pool, 0u);
  *g_string_cell_pool = pool;
  const uint32_t owner = NewZeroed(8);
  const int32_t deferred = StringCellsClaim(pool, owner, 70, 1);
  const int32_t kept = StringCellsClaim(pool, owner + 4, 40, 0);
  ASSERT_GE(deferred, 0);
  ASSERT_GE(kept, 0);
  ScriptedObject o = NewScripted({Recording(1, 2)}, {0});
  Set(o.set).active_mask = 0;
  At<StringCellPool>(pool).deferred_pending = 1;
  Tick(o);
  EXPECT_TRUE(records().empty());
  const StringCellPool& p = At<StringCellPool>(pool);
  EXPECT_EQ(p.deferred_pending, 0);
  for (int32_t i = deferred; i < deferred + 3; ++i) EXPECT_FALSE(BitTest(p.runs.alloc_bits, i)) << i;
  EXPECT_TRUE(BitTest(p.runs.alloc_bits, kept));
  for (const auto& w : p.deferred_bits) EXPECT_EQ(w, 0u);
}

}  // namespace
}  // namespace tarn::script
