// Script code from a damaged archive: nodes that load or store through an address the code gave
// (an unmapped page, a read-only page, address 0) stop the run with one line, touch nothing, and
// the next run goes on.
#include <gtest/gtest.h>

#include <string>

#include "game/script/native_call.h"
#include "game/script/script_arithmetic.h"
#include "game/script/script_runner.h"
#include "game/script/script_vm.h"
#include "orvix/memory/memory.h"
#include "tests/support/script_expression_fixture.h"
#include "tools/script_asm/script_assembler.h"

namespace tarn::script {
namespace {

using tools::ScriptAssembler;

constexpr uint32_t kReadOnlyPage = 0x60000000;
constexpr uint32_t kUnmappedPage = 0x60020000;
constexpr uint32_t kPage = orvix::memory::kPageSize;
constexpr uint32_t kPageWord = 0x0BADF00D;

class HostileAddressTest : public test::ScriptExpressionTest {
 protected:
  void SetUp() override {
    ScriptExpressionTest::SetUp();
    CommitOrFail(kReadOnlyPage, kPage);
    for (uint32_t a = kReadOnlyPage; a < kReadOnlyPage + kPage; a += 4) At<orvix::be<uint32_t>>(a) = kPageWord;
    ASSERT_TRUE(orvix::memory::Memory::active()->Protect(kReadOnlyPage, kPage, orvix::memory::kProtectRead));
  }
  // The code a assembled, written at address.
  void PlaceCode(ScriptAssembler& a, uint32_t address) {
    const auto code = a.Finish();
    ASSERT_TRUE(code);
    for (size_t i = 0; i < code->size(); ++i) At<uint8_t>(address + uint32_t(i)) = (*code)[i];
  }
  bool PageWhole() {
    for (uint32_t a = kReadOnlyPage; a < kReadOnlyPage + kPage; a += 4) {
      if (At<orvix::be<uint32_t>>(a) != kPageWord) return false;
    }
    return true;
  }

  // dest op= value, the destination a word of the code.
  static ScriptAssembler Assign(Type type, AssignOperator op, uint32_t destination, Type right_type = Type::kInt32) {
    ScriptAssembler a;
    a.Node(VmSlot::kAssign, uint16_t(uint8_t(right_type) << 8 | uint8_t(type)), uint8_t(op));
    Word(a, destination);
    if (right_type == Type::kVector) {
      VectorConst(a, 1, 2, 3);
    } else {
      Word(a, 5);
    }
    return a;
  }
  static ScriptAssembler Increment(Type type, uint32_t address) {
    ScriptAssembler a;
    a.Node(VmSlot::kUnary, uint8_t(type), 6);  // post-increment, its result kept
    Word(a, address);
    return a;
  }
  // The sum of the three floats at address and those at the same address.
  static ScriptAssembler VectorRefAdd(uint32_t address) {
    ScriptAssembler a;
    a.Node(VmSlot::kBinary, uint16_t(uint8_t(Type::kVector) << 8 | uint8_t(Type::kVectorRef)),
           uint8_t(BinaryOperator::kAdd));
    Word(a, address);
    Word(a, address);
    return a;
  }
};

TEST_F(HostileAddressTest, ALoadOrStoreOutsideGuestMemoryStopsTheRunWithOneLine) {
  struct Case {
    const char* name;
    ScriptAssembler (*code)(uint32_t address);
    bool store;  // a read-only page refuses it too
    bool low_words_index = false;  // a destination below 8 is a bit index, not an address
  };
  const Case cases[] = {
      {"int32 =", [](uint32_t d) { return Assign(Type::kInt32, AssignOperator::kAssign, d); }, true},
      {"int8 +=", [](uint32_t d) { return Assign(Type::kInt8, AssignOperator::kAdd, d); }, true},
      {"uint16 |=", [](uint32_t d) { return Assign(Type::kUInt16, AssignOperator::kOr, d); }, true},
      {"float =", [](uint32_t d) { return Assign(Type::kFloat, AssignOperator::kAssign, d); }, true},
      {"half =", [](uint32_t d) { return Assign(Type::kHalf, AssignOperator::kAssign, d); }, true},
      {"bit =", [](uint32_t d) { return Assign(Type::kBit, AssignOperator::kAssign, d); }, true, true},
      {"word =", [](uint32_t d) { return Assign(Type::kVectorRef, AssignOperator::kAssign, d); }, true},
      {"vector +=", [](uint32_t d) { return Assign(Type::kVector, AssignOperator::kAdd, d, Type::kVector); }, true},
      {"int32 ++", [](uint32_t d) { return Increment(Type::kInt32, d); }, true},
      {"vector ref +", [](uint32_t d) { return VectorRefAdd(d); }, false},
  };
  const struct {
    const char* name;
    uint32_t address;
  } targets[] = {{"unmapped", kUnmappedPage + 0x100}, {"read-only", kReadOnlyPage + 0x100}, {"zero", 0}};
  for (const Case& c : cases) {
    for (const auto& target : targets) {
      if (c.low_words_index && target.address == 0) continue;
      const bool refused = target.address != kReadOnlyPage + 0x100 || c.store;
      SCOPED_TRACE(std::string(c.name) + " at " + target.name);
      orvix::test::LogCapture log;
      Eval(c.code(target.address));
      EXPECT_EQ(Vm().stop_flag, refused ? 1 : 0);
      EXPECT_EQ(log.Count("refused"), refused ? 1u : 0u) << "one line";
      EXPECT_TRUE(PageWhole());
    }
  }
  // The machine goes on: a sound statement after the refused ones stores as it should.
  const ScriptAssembler ok = Assign(Type::kInt32, AssignOperator::kAssign, frame());
  Eval(ok);
  EXPECT_EQ(Vm().stop_flag, 0);
  EXPECT_EQ(FrameWord(0), 5u);
}

// A jump or an operand count of damaged code that leads past readable memory: the node there is
// refused, not read.
TEST_F(HostileAddressTest, ANodeOutsideReadableMemoryIsRefused) {
  orvix::test::LogCapture log;
  Vm().stop_flag = 0;
  ClearStack();
  VmDispatch(vm(), kUnmappedPage);
  EXPECT_EQ(Vm().stop_flag, 1);
  EXPECT_EQ(log.Count("node outside readable guest memory"), 1u);
}

// A native may take away a page that a run has already read code from: the node there is then
// refused as any unreadable node is. The code runs on two pages of its own: a jump into the second
// and back, then a native that makes the second unreadable, and a jump to it.
TEST_F(HostileAddressTest, ANodeOnAPageANativeTookAwayIsRefused) {
  constexpr uint32_t kCode = 0x60040000;
  constexpr uint32_t kUnprotectNative = 303;
  CommitOrFail(kCode, 2 * kPage);
  Vm().natives[kUnprotectNative] = RegisterRaw([](PPCContext&, uint8_t*) {
    ASSERT_TRUE(orvix::memory::Memory::active()->Protect(kCode + kPage, kPage, orvix::memory::kProtectNone));
  });
  ScriptAssembler a;
  const auto into_second = a.NewLabel(), back = a.NewLabel(), refused = a.NewLabel();
  a.Branch(VmSlot::kJump, into_second);
  a.Bind(back);
  a.NativeCall(kUnprotectNative, kNoArgumentCode, NativeResultKind::kInt, false);
  a.Branch(VmSlot::kJump, refused);
  while (a.offset() < kPage) a.Node(VmSlot::kNop);
  a.Bind(into_second);
  a.Branch(VmSlot::kJump, back);
  a.Bind(refused);
  a.Node(VmSlot::kReturn);
  PlaceCode(a, kCode);
  if (HasFatalFailure()) return;
  orvix::test::LogCapture log;
  Vm().stop_flag = 0;
  ClearStack();
  EXPECT_EQ(ScriptRun(vm(), kCode, 0), kCode + kPage + 8);
  EXPECT_EQ(Vm().stop_flag, 1);
  EXPECT_EQ(log.Count("node outside readable guest memory"), 1u);
  ASSERT_TRUE(orvix::memory::Memory::active()->Protect(kCode + kPage, kPage, orvix::memory::kProtectReadWrite));
}

// The same inside one statement: a run keeps the page of the operand nodes it has read as
// readable until a native runs. An addition's first operand is a native that takes the code's page
// away; the second operand, on that page, is refused, not read.
TEST_F(HostileAddressTest, AnOperandOnAPageANativeTookAwayIsRefused) {
  constexpr uint32_t kCode = 0x60060000;
  constexpr uint32_t kUnprotectNative = 304;
  CommitOrFail(kCode, kPage);
  Vm().natives[kUnprotectNative] = RegisterRaw([](PPCContext& ctx, uint8_t*) {
    ASSERT_TRUE(orvix::memory::Memory::active()->Protect(kCode, kPage, orvix::memory::kProtectNone));
    ctx.r3.u64 = 1;
  });
  ScriptAssembler a;
  a.Node(VmSlot::kBinary, uint8_t(Type::kInt32), uint8_t(BinaryOperator::kAdd));
  a.NativeCall(kUnprotectNative, kNoArgumentCode, NativeResultKind::kInt, true);
  Word(a, 5);
  a.Node(VmSlot::kReturn);
  PlaceCode(a, kCode);
  if (HasFatalFailure()) return;
  orvix::test::LogCapture log;
  Vm().stop_flag = 0;
  ClearStack();
  ScriptRun(vm(), kCode, 0);
  EXPECT_EQ(Vm().stop_flag, 1);
  EXPECT_EQ(log.Count("node outside readable guest memory"), 1u);
  ASSERT_TRUE(orvix::memory::Memory::active()->Protect(kCode, kPage, orvix::memory::kProtectReadWrite));
}

// A native-call node at the end of a page, its first constant's word and its second constant on the
// next page: once its record holds them, that page is taken away between runs. The constants are
// refused, not read, in a run and dispatched alone.
TEST_F(HostileAddressTest, ConstantsOfANativeCallOnAPageTakenAwayAreRefused) {
  constexpr uint32_t kCode = 0x60080000;
  constexpr uint32_t kNativeId = 305;
  CommitOrFail(kCode, 2 * kPage);
  static uint32_t calls = 0;
  Vm().natives[kNativeId] = RegisterRaw([](PPCContext& ctx, uint8_t*) {
    ++calls;
    ctx.r3.u64 = 0;
  });
  ScriptAssembler a;
  constexpr uint32_t kNodeOffset = kPage - 2 * kNodeHeaderBytes;
  while (a.offset() < kNodeOffset) a.Node(VmSlot::kNop);
  a.NativeCall(kNativeId, 120, NativeResultKind::kInt, false);  // two integers
  Word(a, 5);
  Word(a, 7);
  a.Node(VmSlot::kReturn);
  PlaceCode(a, kCode);
  if (HasFatalFailure()) return;
  constexpr uint32_t kNode = kCode + kNodeOffset;
  for (const bool in_run : {false, true}) {
    SCOPED_TRACE(in_run ? "in a run" : "dispatched alone");
    auto run = [&] {
      Vm().stop_flag = 0;
      ClearStack();
      if (in_run) {
        ScriptRun(vm(), kCode, 0);
      } else {
        VmDispatch(vm(), kNode);
      }
    };
    calls = 0;
    {
      orvix::test::LogCapture log;
      run();
      run();
      EXPECT_EQ(calls, 2u);
      EXPECT_EQ(log.lines().size(), 0u);
    }
    ASSERT_TRUE(orvix::memory::Memory::active()->Protect(kCode + kPage, kPage, orvix::memory::kProtectNone));
    orvix::test::LogCapture log;
    run();
    EXPECT_EQ(Vm().stop_flag, 1);
    EXPECT_GE(log.Count("node outside readable guest memory"), 1u);
    EXPECT_EQ(calls, 2u) << "the native is not called without its arguments";
    ASSERT_TRUE(orvix::memory::Memory::active()->Protect(kCode + kPage, kPage, orvix::memory::kProtectReadWrite));
  }
}

// A string constant is put into reading order in place the first time it runs: in code on a
// read-only page it is refused rather than written.
TEST_F(HostileAddressTest, AStringConstantInReadOnlyCodeIsNotWritten) {
  ASSERT_TRUE(orvix::memory::Memory::active()->Protect(kReadOnlyPage, kPage, orvix::memory::kProtectReadWrite));
  At<orvix::be<uint32_t>>(kReadOnlyPage) = uint32_t(2) << 16 | uint32_t(VmSlot::kConst) << 8 | uint8_t(Type::kString);
  ASSERT_TRUE(orvix::memory::Memory::active()->Protect(kReadOnlyPage, kPage, orvix::memory::kProtectRead));
  orvix::test::LogCapture log;
  Vm().stop_flag = 0;
  ClearStack();
  VmDispatch(vm(), kReadOnlyPage);
  EXPECT_EQ(Vm().stop_flag, 1);
  EXPECT_EQ(log.Count("refused"), 1u);
  EXPECT_EQ(At<orvix::be<uint32_t>>(kReadOnlyPage + 4), kPageWord);
}

}  // namespace
}  // namespace tarn::script
