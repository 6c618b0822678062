// What a thread's run holds of the VM record while it runs, seen from everything else: natives
// and wait routines find the record current and may change it, a script may store into it, and a
// run that stops on an error leaves it as its last push or pop made it. Every case runs through
// the object tick, as the game runs its threads.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "game/core/heap.h"
#include "game/script/component_set.h"
#include "game/script/script_arithmetic.h"
#include "game/script/script_runner.h"
#include "game/script/value_type.h"
#include "tests/support/log_capture.h"
#include "tests/support/script_thread_fixture.h"

namespace tarn::script {
namespace {

using test::ScriptedObject;
using tools::ScriptAssembler;
using Word = orvix::be<uint32_t>;

constexpr uint32_t kProbeNative = 102;  // runs probe() and answers probe_result()
constexpr uint16_t kProbeWait = 9;
constexpr uint16_t kLocalWords = 2;
constexpr uint8_t kInt = uint8_t(ScriptValueType::kInt32);

void Int(ScriptAssembler& a, uint32_t value) {
  a.Node(VmSlot::kConst, 0, kInt);
  a.Word(value);
}
void LocalAddress(ScriptAssembler& a, uint16_t offset) { a.Node(VmSlot::kLocalAddress, offset, kInt); }
void Local(ScriptAssembler& a, uint16_t offset) { a.Node(VmSlot::kLocal, offset, kInt); }
void Assign(ScriptAssembler& a) { a.Node(VmSlot::kAssign, kInt, uint8_t(AssignOperator::kAssign)); }
// An assignment of the two words already on the stack: its operand nop pushes nothing.
void AssignPushedWords(ScriptAssembler& a) {
  Assign(a);
  a.Node(VmSlot::kNop);
}
void Probe(ScriptAssembler& a, bool push_result) {
  a.NativeCall(kProbeNative, kNoArgumentCode, NativeResultKind::kInt, push_result);
}
class RunStateTest : public test::ScriptThreadTest {
 protected:
  void SetUp() override {
    ScriptThreadTest::SetUp();
    probe() = nullptr;
    probe_result() = 0;
    wait_done() = 0;
    Vm().natives[kProbeNative] = RegisterRaw([](PPCContext& ctx, uint8_t*) {
      if (probe()) probe()();
      ctx.r3.u64 = probe_result();
    });
    Vm().wait_routines[kProbeWait] = RegisterRaw([](PPCContext& ctx, uint8_t*) {
      if (probe()) probe()();
      ctx.r3.u64 = wait_done();
    });
  }
  static std::function<void()>& probe() {
    static std::function<void()> p;
    return p;
  }
  static uint32_t& probe_result() {
    static uint32_t r = 0;
    return r;
  }
  static uint32_t& wait_done() {
    static uint32_t d = 0;
    return d;
  }

  // One thread whose state function has kLocalWords locals and the given body, ended by a change
  // to its own state (a deferred one, which takes the locals off and stops the run).
  ScriptedObject Thread(const std::function<void(ScriptAssembler&)>& body) {
    ScriptAssembler a;
    a.FunctionHead(kLocalWords);
    body(a);
    End(a, 0);
    return NewScripted({a}, {0});
  }
  // Records the value of a local.
  static void RecordLocal(ScriptAssembler& a, uint16_t offset) {
    a.NativeCall(kRecordNative, kOneInteger, NativeResultKind::kInt, false);
    Local(a, offset);
  }
  uint32_t LocalWord(uint32_t k) { return At<Word>(Vm().stack_base + 4 * k); }
  uint32_t Depth() { return (Vm().stack_top - Vm().stack_base) / 4; }
};

// A native sees the words that the run pushed before it, in the record; what it pushes or moves
// there is what the run goes on with.
TEST_F(RunStateTest, NativesFindTheRecordCurrentAndTheirChangesStand) {
  // local 0 = 5 + probe(): when the native runs, the locals, the destination and the 5 are on.
  uint32_t depth_seen = 0, frame_seen = 0;
  probe() = [&] {
    depth_seen = Depth();
    frame_seen = Vm().frame_base;
  };
  probe_result() = 37;
  ScriptedObject o = Thread([](ScriptAssembler& a) {
    Assign(a);
    LocalAddress(a, 0);
    a.Node(VmSlot::kBinary, kInt, uint8_t(BinaryOperator::kAdd));
    Int(a, 5);
    Probe(a, true);
  });
  Tick(o);
  EXPECT_EQ(depth_seen, kLocalWords + 2u);
  EXPECT_EQ(frame_seen, Vm().stack_base);
  EXPECT_EQ(LocalWord(0), 42u);

  // A native pushes a destination and a value; the next statement stores one through the other.
  probe() = [&] {
    VmPush(vm(), Vm().frame_base + 4);
    VmPush(vm(), 99);
  };
  o = Thread([](ScriptAssembler& a) {
    Probe(a, false);
    AssignPushedWords(a);
    RecordLocal(a, 4);
  });
  Tick(o);
  EXPECT_EQ(records(), (std::vector<uint32_t>{99}));
  EXPECT_EQ(Depth(), 0u) << "the locals were the only words left for the end of the state";
}

// The collector moves the operand stack between two statements of a native's; the run goes on on
// the new block, its frame with it.
TEST_F(RunStateTest, ARunGoesOnWhereANativeMovedTheStack) {
  uint32_t moved_base = 0;
  probe() = [&] {
    ScriptVm& v = Vm();
    const uint32_t block = core::NewLocked(kOperandStackBytes);
    ASSERT_NE(block, 0u);
    for (uint32_t a = v.stack_base; a < v.stack_top; a += 4) At<Word>(block + (a - v.stack_base)) = At<Word>(a);
    const uint32_t delta = block - v.stack_base;
    v.stack_top = v.stack_top + delta;
    v.stack_end = v.stack_end + delta;
    v.frame_base = v.frame_base + delta;
    v.stack_base = block;
    moved_base = block;
  };
  ScriptedObject o = Thread([](ScriptAssembler& a) {
    Assign(a);
    LocalAddress(a, 0);
    Int(a, 11);
    Probe(a, false);
    Assign(a);
    LocalAddress(a, 4);
    Int(a, 12);
    RecordLocal(a, 0);
    RecordLocal(a, 4);
  });
  Tick(o);
  ASSERT_NE(moved_base, 0u);
  EXPECT_EQ(records(), (std::vector<uint32_t>{11, 12}));
  EXPECT_EQ(Vm().stack_base, moved_base);
  EXPECT_EQ(At<Word>(moved_base + 4), 12u) << "the second store went to the moved frame";
  EXPECT_EQ(Depth(), 0u);
}

// A script that stores into the VM's own stack top moves it: the next push lands there.
TEST_F(RunStateTest, AStoreIntoTheRecordsStackTopMovesTheStack) {
  uint32_t new_top = 0;
  int calls = 0;
  probe() = [&] {
    if (calls++ != 0) return;
    new_top = Vm().stack_base + 4 * (kLocalWords + 3);
    VmPush(vm(), vm() + uint32_t(offsetof(ScriptVm, stack_top)));
    VmPush(vm(), new_top);
  };
  probe_result() = 0x5EE;
  ScriptedObject o = Thread([](ScriptAssembler& a) {
    Probe(a, false);
    AssignPushedWords(a);
    Probe(a, true);  // its result is pushed at the stored top
  });
  Tick(o);
  ASSERT_EQ(calls, 2);
  EXPECT_EQ(At<Word>(new_top), 0x5EEu);
  EXPECT_EQ(Vm().stack_top, new_top + 4 - 4 * kLocalWords);
}

// A thread that waits stops with its locals in the record's frame and finds them there when the
// routine is done; the routine sees the record as the run left it at the wait.
TEST_F(RunStateTest, AWaitYieldsAndResumesWithTheFrameItLeft) {
  std::vector<uint32_t> depths_seen;
  probe() = [&] { depths_seen.push_back(Depth()); };
  ScriptedObject o = Thread([](ScriptAssembler& a) {
    Assign(a);
    LocalAddress(a, 0);
    Int(a, 7);
    a.Node(VmSlot::kWait, kProbeWait, 1);
    Int(a, 0xA);
    RecordLocal(a, 0);
  });
  Tick(o);
  EXPECT_TRUE(records().empty());
  EXPECT_EQ(Entry(o.set, 0).entry_word, kProbeWait);
  EXPECT_EQ(Depth(), kLocalWords) << "the wait's argument was taken off";
  Tick(o);
  wait_done() = 1;
  Tick(o);
  EXPECT_EQ(records(), (std::vector<uint32_t>{7}));
  EXPECT_EQ(depths_seen, (std::vector<uint32_t>{kLocalWords, kLocalWords, kLocalWords}));
  EXPECT_EQ(Entry(o.set, 0).entry_word, kEntryNotWaiting);
}

// A run that stops on an error leaves the record's stack as the last push or pop made it: the
// error's log line and any reader of the record after the run agree with it.
TEST_F(RunStateTest, AnErrorMidRunLeavesTheRecordAsTheRunLeftIt) {
  struct Case {
    const char* name;
    std::function<void()> probe;  // what the native before the failing statement does
    std::function<void(ScriptAssembler&)> failing;
    std::string logged;
    uint32_t depth;                 // after the run, in words above the base
    std::vector<uint32_t> top_words;  // the last words on the stack, deepest first
  };
  const Case cases[] = {
      {"a node past the handler table after two pushes", nullptr,
       [](ScriptAssembler& a) {
         a.Node(VmSlot::kTriple);
         Int(a, 5);
         Int(a, 6);
         a.Node(uint8_t(40));
       },
       "node kind past the handler table (40)", kLocalWords + 2u, {5, 6}},
      {"an overflow with one word free",
       [this] { Vm().stack_top = Vm().stack_end - 4; },
       [](ScriptAssembler& a) {
         a.Node(VmSlot::kTriple);
         Int(a, 5);
         Int(a, 6);
         a.Node(VmSlot::kNop);
       },
       "overflow by 1 words", kOperandStackWords, {5}},
      {"an underflow below the locals",
       [this] { Vm().stack_top = uint32_t(Vm().stack_base); },
       [](ScriptAssembler& a) { AssignPushedWords(a); }, "underflow by 2 words", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    records().clear();
    probe() = c.probe;
    ScriptedObject o = Thread([&](ScriptAssembler& a) {
      Probe(a, false);
      c.failing(a);
      RecordLocal(a, 0);  // not reached: the run stopped
    });
    orvix::test::LogCapture log;
    Tick(o);
    EXPECT_TRUE(records().empty());
    ASSERT_EQ(log.Count(c.logged), 1u);
    EXPECT_EQ(Depth(), c.depth);
    const std::vector<uint32_t> words = StackWords();
    ASSERT_GE(words.size(), c.top_words.size());
    EXPECT_EQ(std::vector<uint32_t>(words.end() - c.top_words.size(), words.end()), c.top_words);
    // The log names the top that the record holds.
    const std::string top = fmt::format("top {:08X}", uint32_t(Vm().stack_top));
    if (c.logged.find("flow") != std::string::npos) {
      EXPECT_EQ(log.Count(top), 1u) << top;
    }
  }
}

}  // namespace
}  // namespace tarn::script
