// A VM record whose operand-stack block cannot hold a stack (laid over the record itself, on a page
// that is not mapped, on a read-only page, across the high view's start), from the start of a
// thread's run or moved there by a native among a native call's arguments: every push and pop is
// refused, logged, and the run ends, with the record and the block's pages left as they were. Every
// case runs through the object tick, as the game runs its threads.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game/core/heap.h"
#include "game/script/native_call.h"
#include "game/script/script_vm.h"
#include "game/script/value_type.h"
#include "orvix/memory/memory.h"
#include "tests/support/log_capture.h"
#include "tests/support/script_thread_fixture.h"

namespace tarn::script {
namespace {

using test::ScriptedObject;
using tools::ScriptAssembler;
using Word = orvix::be<uint32_t>;

constexpr uint32_t kFiveNative = 110;   // records its five integer arguments
constexpr uint32_t kInnerNative = 111;  // runs inner() and answers 0x1E
constexpr uint32_t kFiveIntegers = 64;
constexpr uint32_t kInnerResult = 0x1E;
constexpr uint32_t kReadOnlyPage = 0x60000000;
constexpr uint32_t kUnmappedPage = 0x60020000;
constexpr uint32_t kPage = orvix::memory::kPageSize;
constexpr uint32_t kSeam = orvix::memory::kHighViewStart;
constexpr uint32_t kPageWord = 0x0BADF00D;  // what the read-only page holds

class StackBlockTest : public test::ScriptThreadTest {
 protected:
  void SetUp() override {
    ScriptThreadTest::SetUp();
    five_calls().clear();
    inner() = nullptr;
    Vm().natives[kFiveNative] = RegisterRaw([](PPCContext& ctx, uint8_t*) {
      five_calls().push_back({ctx.r3.u32, ctx.r4.u32, ctx.r5.u32, ctx.r6.u32, ctx.r7.u32});
    });
    Vm().natives[kInnerNative] = RegisterRaw([](PPCContext& ctx, uint8_t*) {
      if (inner()) inner()();
      ctx.r3.u64 = kInnerResult;
    });
    CommitOrFail(kReadOnlyPage, kPage);
    for (uint32_t a = kReadOnlyPage; a < kReadOnlyPage + kPage; a += 4) At<Word>(a) = kPageWord;
    ASSERT_TRUE(orvix::memory::Memory::active()->Protect(kReadOnlyPage, kPage, orvix::memory::kProtectRead));
    CommitOrFail(kSeam - kPage, kPage);
    CommitOrFail(kSeam, kPage);
    base_ = Vm().stack_base;
    end_ = Vm().stack_end;
  }
  void TearDown() override {
    // The fixture's own block back, for the collector's walk at the end.
    Vm().stack_base = base_;
    Vm().stack_end = end_;
    Vm().stack_top = base_;
    Vm().frame_base = base_;
    ScriptThreadTest::TearDown();
  }

  static std::vector<std::vector<uint32_t>>& five_calls() {
    static std::vector<std::vector<uint32_t>> calls;
    return calls;
  }
  static std::function<void()>& inner() {
    static std::function<void()> f;
    return f;
  }

  static void Int(ScriptAssembler& a, uint32_t value) {
    a.Node(VmSlot::kConst, 0, uint8_t(ScriptValueType::kInt32));
    a.Word(value);
  }
  // A thread whose statement calls the five-argument native on 0x11, 0x12, the inner native's
  // result, 0x14 and 0x15, then records 7 and ends its state.
  ScriptedObject FiveArgumentThread() {
    ScriptAssembler a;
    a.FunctionHead(0);
    a.NativeCall(kFiveNative, kFiveIntegers, NativeResultKind::kInt, false);
    Int(a, 0x11);
    Int(a, 0x12);
    a.NativeCall(kInnerNative, kNoArguments, NativeResultKind::kInt, true);
    Int(a, 0x14);
    Int(a, 0x15);
    Record(a, 7);
    End(a, 0);
    return NewScripted({a}, {0});
  }

  // The block as a test lays it: base and end, the top at the base.
  struct Block {
    uint32_t base;
    uint32_t end;
  };
  void Lay(const Block& b) {
    Vm().stack_base = b.base;
    Vm().stack_end = b.end;
    Vm().stack_top = b.base;
  }
  // The bad blocks, each with what the log says of it.
  struct BadBlock {
    const char* name;
    Block block;
    const char* fault;
  };
  std::vector<BadBlock> BadBlocks() {
    const uint32_t v = vm();
    return {
        // The running object's words (+12 on) first under the pushes: the state change then wrote
        // through the pushed thread entry.
        {"over the record's running words", {v + 12, v + 12 + kOperandStackBytes}, "lies over the VM record"},
        // The third argument would land on stackBase, the fourth on stackEnd.
        {"over the record's stack words", {v - 8, v - 8 + kOperandStackBytes}, "lies over the VM record"},
        {"the whole record", {v, v + uint32_t(sizeof(ScriptVm))}, "lies over the VM record"},
        {"on an unmapped page", {kUnmappedPage, kUnmappedPage + kPage}, "is not readable and writable"},
        {"on a read-only page", {kReadOnlyPage, kReadOnlyPage + kPage}, "is not readable and writable"},
        // Mapped on both sides, but two host spans: the high view lies a page further on.
        {"across the high view's start", {kSeam - 12, kSeam + 12}, "lies across the high view's start"},
        {"ending before it begins", {base_ + 64, base_}, "ends before it begins"},
    };
  }

  // What a refused run must leave: no five-argument call, nothing recorded, the run stopped with
  // the fault logged, the record's words that the pushes would have reached as they were, and the
  // read-only page untouched.
  void ExpectRefused(const orvix::test::LogCapture& log, const char* name, const char* fault, uint32_t self_set,
                     uint32_t thread_entry) {
    EXPECT_TRUE(five_calls().empty()) << name;
    EXPECT_TRUE(records().empty()) << name;
    EXPECT_NE(Vm().stop_flag, 0) << name;
    EXPECT_GE(log.Count(fault), 1u) << name;
    EXPECT_EQ(uint32_t(Vm().self_set), self_set) << name;
    EXPECT_EQ(uint32_t(Vm().thread_entry), thread_entry) << name;
    for (uint32_t a = kReadOnlyPage; a < kReadOnlyPage + kPage; a += 4) {
      ASSERT_EQ(uint32_t(At<Word>(a)), kPageWord) << name << ": the read-only page at " << std::hex << a;
    }
  }

  uint32_t base_ = 0;
  uint32_t end_ = 0;
};

// The thread's own block: the call gets its five words in order and the run goes on.
TEST_F(StackBlockTest, AUsableBlockCarriesTheFiveArguments) {
  ScriptedObject o = FiveArgumentThread();
  Tick(o);
  EXPECT_EQ(five_calls(), (std::vector<std::vector<uint32_t>>{{0x11, 0x12, kInnerResult, 0x14, 0x15}}));
  EXPECT_EQ(records(), (std::vector<uint32_t>{7}));
}

// The record names a bad block when the thread's run starts.
TEST_F(StackBlockTest, ABadBlockIsRefusedFromTheRunsStart) {
  ScriptedObject o = FiveArgumentThread();
  for (const BadBlock& c : BadBlocks()) {
    five_calls().clear();
    records().clear();
    orvix::test::LogCapture log;
    Select(o);
    const uint32_t thread_entry = o.set + ComponentSetBytes(0);
    Lay(c.block);
    ScriptTick(vm());
    ExpectRefused(log, c.name, c.fault, o.set, thread_entry);
    EXPECT_EQ(uint32_t(Vm().stack_base), c.block.base) << c.name;
    EXPECT_EQ(uint32_t(Vm().stack_end), c.block.end) << c.name;
  }
}

// The inner native, the third argument, moves the block while the run holds the thread's own: the
// run reads the record again after the native, and the pushes and the pop that follow are refused.
TEST_F(StackBlockTest, ABlockMovedByANativeAmongTheArgumentsIsRefused) {
  ScriptedObject o = FiveArgumentThread();
  for (const BadBlock& c : BadBlocks()) {
    five_calls().clear();
    records().clear();
    orvix::test::LogCapture log;
    inner() = [&] { Lay(c.block); };
    Tick(o);
    ExpectRefused(log, c.name, c.fault, o.set, o.set + ComponentSetBytes(0));
    Vm().stack_base = base_;
    Vm().stack_end = end_;
  }
  // Back on a usable block, the same thread runs whole.
  inner() = nullptr;
  five_calls().clear();
  Tick(o);
  EXPECT_EQ(five_calls().size(), 1u);
  EXPECT_EQ(records(), (std::vector<uint32_t>{7}));
}

// A block found usable once, then taken back by the heap and its start handed out again, the
// record still naming it: the run's reload after the native checks it again and refuses it (it now
// meets a block it is not inside), where the earlier check would have let the pushes write over
// the new block.
TEST_F(StackBlockTest, ABlockTheHeapTookBackAfterItsCheckIsRefused) {
  ScriptedObject o = FiveArgumentThread();
  const uint32_t block = core::NewLocked(kOperandStackBytes);
  ASSERT_NE(block, 0u);
  Lay({block, block + kOperandStackBytes});
  Tick(o);
  ASSERT_EQ(five_calls().size(), 1u);
  five_calls().clear();
  records().clear();
  orvix::test::LogCapture log;
  uint32_t reused = 0;
  inner() = [&] {
    core::HeapFreeLocked(block);
    reused = core::NewLocked(16);
  };
  Tick(o);
  ASSERT_EQ(reused, block);
  EXPECT_TRUE(five_calls().empty());
  EXPECT_TRUE(records().empty());
  EXPECT_GE(log.Count("is not readable and writable"), 1u);
}

}  // namespace
}  // namespace tarn::script
