#include "game/script/native_call.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/guest_thread.h"
#include "game/core/heap.h"
#include "game/script/script_runner.h"
#include "game/script/script_vm.h"
#include "orvix/ppc/conventions.h"
#include "orvix/runtime/thread_state.h"
#include "tests/support/log_capture.h"
#include "tests/support/script_vm_fixture.h"

namespace tarn::script {

// Typed natives in both register placements: an integer after a float is read by position.
uint32_t g_handle_seen = 0, g_curve_seen = 0;
float g_time_seen = 0;
uint32_t PositionalNative(uint32_t handle, float time, uint32_t curve) {
  g_handle_seen = handle;
  g_time_seen = time;
  g_curve_seen = curve;
  return handle + curve;
}
TARN_GUEST_FUNCTION_POSITIONAL(PositionalNative);
float PackedNative(uint32_t a, uint32_t b, float scale) { return float(a + b) * scale; }
TARN_GUEST_FUNCTION(PackedNative);
// An integer after a float read in packed form: it reads the float position's own register.
uint32_t g_misplaced_seen = 0;
void MisplacedNative(uint32_t, float, uint32_t flag) { g_misplaced_seen = flag; }
TARN_GUEST_FUNCTION(MisplacedNative);

// Typed natives with host calls bound: parameters and results of every register width.
uint32_t HalfBoolByte(uint16_t half, bool flag, int8_t byte) {
  return uint32_t(half) | (flag ? 0x10000u : 0) | uint32_t(uint8_t(byte)) << 24;
}
TARN_GUEST_FUNCTION(HalfBoolByte);
int8_t NegatedByte(uint32_t a) { return int8_t(-int32_t(a)); }
TARN_GUEST_FUNCTION(NegatedByte);
bool IsOdd(uint32_t a) { return (a & 1) != 0; }
TARN_GUEST_FUNCTION(IsOdd);
double HalfOfSum(uint32_t a, float b, double c) { return (double(a) + b + c) / 2; }
TARN_GUEST_FUNCTION(HalfOfSum);
uint32_t g_stored = 0;
void StoreWord(uint32_t a, uint32_t b) { g_stored = a ^ b; }
TARN_GUEST_FUNCTION(StoreWord);
// A routine without a result whose guest call leaves r3 as that call's result.
void CallsGuest(uint32_t target) { bridge::GuestInvoke<void>(target); }
TARN_GUEST_FUNCTION(CallsGuest);
int16_t SixWords(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, float f) {
  return int16_t(a - b + c - d + e - int32_t(f));
}
TARN_GUEST_FUNCTION(SixWords);
// A routine whose node calls it through a host call of another routine, so that a test sees which
// way the node went.
uint32_t g_decoy_calls = 0, g_decoy_target_calls = 0;
uint32_t DecoyTarget(uint32_t a) {
  ++g_decoy_target_calls;
  return a + 1;
}
TARN_GUEST_FUNCTION(DecoyTarget);
uint32_t Decoy(uint32_t a) {
  ++g_decoy_calls;
  return a + 100;
}
TARN_GUEST_FUNCTION(Decoy);
// Two words in, no host call: its nodes go the register way.
uint32_t Difference(uint32_t a, uint32_t b) { return a - b; }
TARN_GUEST_FUNCTION(Difference);
// No argument, with a host call and without.
uint32_t HostTicket() { return 0x1234; }
TARN_GUEST_FUNCTION(HostTicket);
uint32_t RegisterTicket() { return 0x5678; }
TARN_GUEST_FUNCTION(RegisterTicket);

const NativeHostCall kTestHostCalls[] = {
    MakeNativeHostCall<&HalfBoolByte>([] { return TARN_GUEST_ADDRESS(HalfBoolByte); }),
    MakeNativeHostCall<&NegatedByte>([] { return TARN_GUEST_ADDRESS(NegatedByte); }),
    MakeNativeHostCall<&IsOdd>([] { return TARN_GUEST_ADDRESS(IsOdd); }),
    MakeNativeHostCall<&HalfOfSum>([] { return TARN_GUEST_ADDRESS(HalfOfSum); }),
    MakeNativeHostCall<&StoreWord>([] { return TARN_GUEST_ADDRESS(StoreWord); }),
    MakeNativeHostCall<&SixWords>([] { return TARN_GUEST_ADDRESS(SixWords); }),
    MakeNativeHostCall<&CallsGuest>([] { return TARN_GUEST_ADDRESS(CallsGuest); }),
    MakeNativeHostCall<&Decoy>([] { return TARN_GUEST_ADDRESS(DecoyTarget); }),
    MakeNativeHostCall<&HostTicket>([] { return TARN_GUEST_ADDRESS(HostTicket); }),
};
const NativeHostCallBinder kTestHostCallBinder{kTestHostCalls};
// An integer after a float reads a register that depends on the routine's form: no host call.
static_assert(MakeNativeHostCall<&MisplacedNative>(nullptr).call == nullptr);
static_assert(MakeNativeHostCall<&PositionalNative>(nullptr).call == nullptr);

namespace {

using test::ScriptVmTest;
using tools::ScriptAssembler;

constexpr uint64_t kPoison = 0xDEADBEEFCAFEF00Dull;
constexpr double kPoisonFloat = -777.0;
constexpr uint32_t kIntResult = 0x12345678;
constexpr float kFloatResult = 2.5f;
constexpr uint32_t kProbeId = 100;
constexpr uint32_t kFeederId = 101;

// What the probe native saw of its registers and of the VM.
struct Capture {
  uint32_t calls = 0;
  uint64_t gpr[8] = {};  // r3 to r10
  double fpr[8] = {};    // f1 to f8
  uint32_t target_set = 0;
  uint32_t target_object = 0;
  uint32_t pc = 0;
  uint32_t stack_top = 0;
};
Capture g_capture;
uint32_t g_block_words = 0;  // the probe fills this many words of the block that r3 addresses
uint32_t g_probe_result = kIntResult;
std::vector<uint32_t> g_feed;
size_t g_fed = 0;
std::vector<std::pair<uint32_t, uint32_t>> g_feeder_views;  // pc and stackTop as each feeder call saw them

ScriptVm& SingletonVm() { return core::GuestRef<ScriptVm>(*kGameSingleton); }

// Returns the next fed word and leaves every other argument register poisoned, so that the probe
// sees only what the native-call node loads.
void Feeder(PPCContext& ctx, uint8_t*) {
  for (unsigned r = 4; r <= 10; ++r) ctx.gpr(r).u64 = kPoison;
  for (unsigned f = 1; f <= 13; ++f) ctx.f[f].f64 = kPoisonFloat;
  ctx.r3.u64 = g_fed < g_feed.size() ? g_feed[g_fed++] : 0xFEEDFEED;
  const ScriptVm& v = SingletonVm();
  g_feeder_views.emplace_back(uint32_t(v.pc), uint32_t(v.stack_top));
}

void Probe(PPCContext& ctx, uint8_t*) {
  Capture& c = g_capture;
  ++c.calls;
  for (unsigned r = 0; r < 8; ++r) c.gpr[r] = ctx.gpr(3 + r).u64;
  for (unsigned f = 0; f < 8; ++f) c.fpr[f] = ctx.f[1 + f].f64;
  const ScriptVm& v = SingletonVm();
  c.target_set = v.target_set;
  c.target_object = v.target_object;
  c.pc = v.pc;
  c.stack_top = v.stack_top;
  for (uint32_t i = 0; i < g_block_words; ++i)
    core::GuestRef<orvix::be<uint32_t>>(uint32_t(ctx.r3.u64) + 4 * i) = 0xB0000000 + i;
  ctx.r3.u64 = g_probe_result;
  ctx.f[1].f64 = kFloatResult;
}

// The rule of the codes: n words take codes 128 - 2^(n+1) to 128 - 2^n - 1; the offset in that
// range is the float mask, first argument in its highest bit.
struct Shape {
  uint32_t arity;
  uint32_t mask;
};
Shape ShapeOf(uint32_t code) {
  for (uint32_t n = 0; n <= 6; ++n) {
    const uint32_t first = 128 - (2u << n);
    if (code >= first && code < first + (1u << n)) return {n, code - first};
  }
  return {0, 0};
}

class NativeCallTest : public ScriptVmTest {
 protected:
  void SetUp() override {
    ScriptVmTest::SetUp();
    Vm().natives[kProbeId] = RegisterRaw(&Probe);
    Vm().natives[kFeederId] = RegisterRaw(&Feeder);
    g_capture = {};
    g_block_words = 0;
    g_probe_result = kIntResult;
    g_feed.clear();
    g_fed = 0;
    g_feeder_views.clear();
  }

  // A native-call node of the probe whose n arguments are feeder calls.
  uint32_t ProbeCall(uint32_t code, NativeResultKind kind, bool push, uint32_t arguments) {
    ScriptAssembler a;
    a.NativeCall(kProbeId, code, kind, push);
    for (uint32_t i = 0; i < arguments; ++i) a.NativeCall(kFeederId, kNoArgumentCode, NativeResultKind::kInt, true);
    return Load(a);
  }
};

// Every code with every kind of result: how many arguments are evaluated, where each lands, and
// whether the native is called at all (a six-word native has no room for a result address).
TEST_F(NativeCallTest, EverySignatureCodePlacesItsArgumentsByTheCodeRule) {
  struct Kind {
    NativeResultKind kind;
    uint32_t block_words;
  };
  const Kind kinds[] = {{NativeResultKind::kInt, 0},
                        {NativeResultKind::kFloat, 0},
                        {NativeResultKind::kBlock12, 3},
                        {NativeResultKind::kBlock64, 16}};
  for (uint32_t code = 0; code < kNativeCodeCount; ++code) {
    const Shape shape = ShapeOf(code);
    for (const Kind& k : kinds) {
      SCOPED_TRACE("code " + std::to_string(code) + ", kind " + std::to_string(int(k.kind)));
      const bool block = k.block_words != 0;
      const uint32_t lead = block ? 1 : 0;
      const bool called = shape.arity + lead <= kMaxNativeArgs;
      const uint32_t node = ProbeCall(code, k.kind, true, shape.arity);
      ClearStack();
      g_capture = {};
      g_block_words = k.block_words;
      // The first word is 1: as a float it is the smallest denormal, not 1.0.
      g_feed.clear();
      for (uint32_t i = 0; i < shape.arity; ++i)
        g_feed.push_back(i == 0 ? 1u : std::bit_cast<uint32_t>(float(i) + 0.5f));
      g_fed = 0;

      EXPECT_EQ(VmDispatch(vm(), node), node + 4 + 4 * shape.arity);
      EXPECT_EQ(g_fed, shape.arity);
      EXPECT_EQ(g_capture.calls, called ? 1u : 0u);

      std::vector<uint32_t> pushed;
      if (block) {
        for (uint32_t i = 0; i < k.block_words; ++i) pushed.push_back(called ? 0xB0000000 + i : 0);
      } else if (k.kind == NativeResultKind::kFloat) {
        pushed.push_back(called ? std::bit_cast<uint32_t>(kFloatResult) : 0);
      } else {
        pushed.push_back(called ? kIntResult : 0);
      }
      EXPECT_EQ(StackWords(), pushed);
      if (!called) continue;

      if (block) {
        EXPECT_NE(uint32_t(g_capture.gpr[0]), 0u) << "result address in r3";
      }
      uint32_t next_fpr = 0;
      for (uint32_t i = 0; i < shape.arity; ++i) {
        const uint32_t position = i + lead;
        const bool is_float = (shape.mask >> (shape.arity - 1 - i)) & 1;
        if (is_float) {
          EXPECT_EQ(g_capture.fpr[next_fpr++], double(std::bit_cast<float>(g_feed[i]))) << "argument " << i;
          // r3 always takes the first word; another float's position is cleared, whatever the
          // call before (the last feeder) left there.
          EXPECT_EQ(g_capture.gpr[position], position == 0 ? uint64_t(g_feed[i]) : 0u) << "argument " << i;
        } else {
          EXPECT_EQ(g_capture.gpr[position], uint64_t(g_feed[i])) << "argument " << i;
        }
      }
      // Registers past the arguments are cleared too: nothing of the last feeder's poison (or,
      // without arguments, of the dispatch's own registers) reaches the native.
      for (uint32_t r = shape.arity + lead; r < 8; ++r) EXPECT_EQ(g_capture.gpr[r], 0u) << "r" << 3 + r;
      for (uint32_t f = next_fpr; f < 8; ++f) EXPECT_EQ(g_capture.fpr[f], 0.0) << "f" << 1 + f;
    }
  }
}

// Whatever mode the thread's floating point was left in (vector code flushes denormals), a float
// word of 1 reaches the native as the smallest denormal, and a denormal float result is pushed as
// it was returned, also by a native that ends in vector mode.
TEST_F(NativeCallTest, AFloatWordOfOneArrivesAsTheSmallestDenormal) {
  static double received = 0;
  Vm().natives[103] = RegisterRaw([](PPCContext& ctx, uint8_t*) {
    received = ctx.f[1].f64;
    ctx.f[1].f64 = double(std::numeric_limits<float>::denorm_min());
    orvix::ppc::EnterVectorFpMode(ctx);
  });
  PPCContext& ctx = *bridge::CurrentGuestThread().ctx;
  for (const bool vector_mode : {false, true}) {
    SCOPED_TRACE(vector_mode ? "called in vector mode" : "called in scalar mode");
    ScriptAssembler a;
    a.NativeCall(103, 125, NativeResultKind::kFloat, true);  // one float
    a.NativeCall(kFeederId, kNoArgumentCode, NativeResultKind::kInt, true);
    const uint32_t node = Load(a);
    ClearStack();
    g_feed = {1};
    g_fed = 0;
    received = 0;
    if (vector_mode) {
      orvix::ppc::EnterVectorFpMode(ctx);
    } else {
      orvix::ppc::EnterScalarFpMode(ctx);
    }
    VmDispatch(vm(), node);
    orvix::ppc::EnterScalarFpMode(ctx);
    EXPECT_EQ(received, double(std::numeric_limits<float>::denorm_min()));
    EXPECT_EQ(StackWords(), std::vector<uint32_t>{1});
  }
}

TEST_F(NativeCallTest, TellingCodesAndTheirResultAddressCodes) {
  struct Case {
    uint32_t code;
    const char* arguments;    // i = integer, f = float, first argument first
    int with_result_address;  // -1: none
  };
  const Case cases[] = {
      {0, "iiiiii", -1}, {1, "iiiiif", -1}, {2, "iiiifi", -1}, {32, "fiiiii", -1}, {63, "ffffff", -1}, {64, "iiiii", 0},
      {65, "iiiif", 1},  {74, "ififi", 10}, {95, "fffff", 31}, {96, "iiii", 64},   {111, "ffff", 79},  {112, "iii", 96},
      {113, "iif", 97},  {116, "fii", 100}, {119, "fff", 103}, {120, "ii", 112},   {121, "if", 113},   {122, "fi", 114},
      {123, "ff", 115},  {124, "i", 120},   {125, "f", 121},   {126, "", 124},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const NativeSignature s{c.code};
    std::string arguments;
    for (uint32_t i = 0; i < s.arity(); ++i) arguments += s.is_float(i) ? 'f' : 'i';
    EXPECT_EQ(arguments, c.arguments);
    const NativeSignature r = s.with_result_address();
    EXPECT_EQ(r.valid(), c.with_result_address >= 0);
    if (c.with_result_address >= 0) {
      EXPECT_EQ(r.code, uint32_t(c.with_result_address));
    }
  }
  EXPECT_FALSE(NativeSignature{127}.valid());
  EXPECT_EQ(NativeArity(127), 0u);
}

TEST_F(NativeCallTest, ResultKindsReduceTheIntegerResultWhetherOrNotItIsPushed) {
  struct Case {
    NativeResultKind kind;
    uint32_t returned;
    uint32_t pushed;
  };
  const Case cases[] = {
      {NativeResultKind::kInt, 0xFFFFFFFF, 0xFFFFFFFF},
      {NativeResultKind::kWord, 0x80000001, 0x80000001},
      {NativeResultKind::kBool, 2, 0},
      {NativeResultKind::kBool, 0xFFFFFFFF, 1},
      {NativeResultKind::kByte, 0x1FF, 0xFF},
      {NativeResultKind::kHalf, 0x12345, 0x2345},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    g_probe_result = c.returned;
    for (const bool push : {true, false}) {
      ClearStack();
      const uint32_t node = ProbeCall(kNoArgumentCode, c.kind, push, 0);
      EXPECT_EQ(VmDispatch(vm(), node), node + 4);
      EXPECT_EQ(StackWords(), push ? std::vector<uint32_t>{c.pushed} : std::vector<uint32_t>{});
    }
  }
}

TEST_F(NativeCallTest, ABlockResultUnpushedStillReachesItsNativeAndLeavesTheStack) {
  g_block_words = 3;
  const uint32_t node = ProbeCall(kNoArgumentCode, NativeResultKind::kBlock12, false, 0);
  EXPECT_EQ(VmDispatch(vm(), node), node + 4);
  ASSERT_EQ(g_capture.calls, 1u);
  EXPECT_NE(uint32_t(g_capture.gpr[0]), 0u);
  EXPECT_EQ(Vm().stack_top, Vm().stack_base);
}

// Each thread counts its own calls: the total holds them all, those of a thread that has ended too,
// and a refused call is not among them.
TEST_F(NativeCallTest, TheCallsMadeCountEveryThreadsCallsAndNoRefusedOne) {
  const uint32_t node = ProbeCall(kNoArgumentCode, NativeResultKind::kInt, false, 0);
  constexpr uint32_t kEmptyId = 103;
  Vm().natives[kEmptyId] = 0;
  ScriptAssembler refused;
  refused.NativeCall(kEmptyId, kNoArgumentCode, NativeResultKind::kInt, false);
  const uint32_t refused_node = Load(refused);
  const uint64_t before = NativeCallsMade();
  VmDispatch(vm(), node);
  EXPECT_EQ(NativeCallsMade(), before + 1);
  std::thread other([&] {
    orvix::runtime::ThreadState::Bind(thread_.get());
    VmDispatch(vm(), node);
    VmDispatch(vm(), node);
    orvix::runtime::ThreadState::Bind(nullptr);
  });
  other.join();
  EXPECT_EQ(g_capture.calls, 3u);
  EXPECT_EQ(NativeCallsMade(), before + 3);
  VmDispatch(vm(), refused_node);
  EXPECT_EQ(NativeCallsMade(), before + 3);
}

TEST_F(NativeCallTest, ArgumentsComeOffTheStackDeepestFirstAndPcPointsBehindThem) {
  const uint32_t node = ProbeCall(112, NativeResultKind::kInt, false, 3);
  g_feed = {0x111, 0x222, 0x333};
  const uint32_t next = VmDispatch(vm(), node);
  ASSERT_EQ(g_capture.calls, 1u);
  EXPECT_EQ(g_capture.gpr[0], 0x111u);
  EXPECT_EQ(g_capture.gpr[1], 0x222u);
  EXPECT_EQ(g_capture.gpr[2], 0x333u);
  EXPECT_EQ(g_capture.pc, next);
  EXPECT_EQ(Vm().pc, next);
}

// A target chosen before the node holds for its own native only: argument natives act on the
// running object, and afterwards targetSet is back at selfSet.
TEST_F(NativeCallTest, TheCallTargetIsHiddenFromArgumentNativesAndResetAfterTheCall) {
  static Capture argument_view;
  const uint32_t argument_probe = RegisterRaw([](PPCContext& ctx, uint8_t*) {
    argument_view.target_set = SingletonVm().target_set;
    argument_view.target_object = SingletonVm().target_object;
    ctx.r3.u64 = 0x77;
  });
  Vm().natives[102] = argument_probe;
  ScriptVm& v = Vm();
  v.self_set = 0x10000;
  v.self_object = 0x10004;
  v.self_descriptor = 0x10008;
  v.component_index = 2;
  v.target_set = 0x20000;
  v.target_object = 0x20004;
  v.target_descriptor = 0x20008;
  v.target_component_index = 5;
  ScriptAssembler a;
  a.NativeCall(kProbeId, 124, NativeResultKind::kInt, true);
  a.NativeCall(102, kNoArgumentCode, NativeResultKind::kInt, true);
  VmDispatch(vm(), Load(a));

  EXPECT_EQ(argument_view.target_set, 0x10000u);
  EXPECT_EQ(argument_view.target_object, 0x10004u);
  EXPECT_EQ(g_capture.target_set, 0x20000u);
  EXPECT_EQ(g_capture.target_object, 0x20004u);
  EXPECT_EQ(g_capture.gpr[0], 0x77u);
  EXPECT_EQ(v.target_set, 0x10000u);
  EXPECT_EQ(v.target_object, 0x20004u);
  EXPECT_EQ(v.target_descriptor, 0x20008u);
  EXPECT_EQ(v.target_component_index, 5);
}

// A node that pushes two words and adds one to extraArgWords, in a slot whose own handler is not
// part of the program; the table entry is put back after the test.
class ExtraWordsTest : public NativeCallTest {
 protected:
  static constexpr uint32_t kSlot = uint32_t(VmSlot::kPushWorldWord);
  void SetUp() override {
    NativeCallTest::SetUp();
    saved_ = g_vm_handler_table->entries[kSlot].routine;
    g_vm_handler_table->entries[kSlot].routine = RegisterRaw([](PPCContext& ctx, uint8_t*) {
      const uint32_t vm = uint32_t(ctx.r3.u64);
      const uint32_t node = uint32_t(ctx.r4.u64);
      VmPush(vm, 0xAAAA);
      VmPush(vm, 0xBBBB);
      core::GuestRef<ScriptVm>(vm).extra_arg_words = core::GuestRef<ScriptVm>(vm).extra_arg_words + 1;
      ctx.r3.u64 = node + 4;
    });
  }
  void TearDown() override {
    g_vm_handler_table->entries[kSlot].routine = saved_;
    NativeCallTest::TearDown();
  }
  uint32_t saved_ = 0;
};

TEST_F(ExtraWordsTest, ATwoWordArgumentSatisfiesTwoArgumentWords) {
  ScriptAssembler a;
  a.NativeCall(kProbeId, 96, NativeResultKind::kInt, true);  // four integers
  a.Node(VmSlot::kPushWorldWord);
  a.NativeCall(kFeederId, kNoArgumentCode, NativeResultKind::kInt, true);
  a.NativeCall(kFeederId, kNoArgumentCode, NativeResultKind::kInt, true);
  a.NativeCall(kFeederId, kNoArgumentCode, NativeResultKind::kInt, true);  // not an argument
  const uint32_t node = Load(a);
  g_feed = {0x1, 0x2, 0x3};
  EXPECT_EQ(VmDispatch(vm(), node), node + 16);
  EXPECT_EQ(g_fed, 2u);
  ASSERT_EQ(g_capture.calls, 1u);
  EXPECT_EQ(g_capture.gpr[0], 0xAAAAu);
  EXPECT_EQ(g_capture.gpr[1], 0xBBBBu);
  EXPECT_EQ(g_capture.gpr[2], 0x1u);
  EXPECT_EQ(g_capture.gpr[3], 0x2u);
}

// A native call among the arguments runs its own argument loop; the words the enclosing loop has
// counted so far survive it.
TEST_F(ExtraWordsTest, ANestedNativeCallKeepsTheEnclosingCountOfExtraWords) {
  ScriptAssembler a;
  a.NativeCall(kProbeId, 96, NativeResultKind::kInt, true);                // four integers
  a.Node(VmSlot::kPushWorldWord);                                          // words 1 and 2
  a.NativeCall(kFeederId, 124, NativeResultKind::kInt, true);              // word 3: a call with one argument,
  a.NativeCall(kFeederId, kNoArgumentCode, NativeResultKind::kInt, true);  // ... this one
  a.NativeCall(kFeederId, kNoArgumentCode, NativeResultKind::kInt, true);  // word 4
  a.NativeCall(kFeederId, kNoArgumentCode, NativeResultKind::kInt, true);  // not an argument
  const uint32_t node = Load(a);
  g_feed = {0x10, 0x20, 0x30, 0x40};
  EXPECT_EQ(VmDispatch(vm(), node), node + 20);
  EXPECT_EQ(g_fed, 3u);
  ASSERT_EQ(g_capture.calls, 1u);
  EXPECT_EQ(g_capture.gpr[0], 0xAAAAu);
  EXPECT_EQ(g_capture.gpr[1], 0xBBBBu);
  EXPECT_EQ(g_capture.gpr[2], 0x20u);  // the outer feeder's result; its argument was 0x10
  EXPECT_EQ(g_capture.gpr[3], 0x30u);
  EXPECT_EQ(Vm().extra_arg_words, 0);
  EXPECT_EQ(Vm().stack_top, Vm().stack_base + 4);
}

// A node that names no routine is refused: nothing runs, nothing is pushed, the run stops, and only
// the process's first refusal is logged. A node whose code calls nothing is defined: it pushes zeros.
TEST_F(NativeCallTest, NodesThatNameNoNativeAreRefusedAndNodesOfNoCallPushZero) {
  struct Case {
    const char* name;
    uint32_t native_ref;
    uint32_t code;
    NativeResultKind kind;
    uint32_t pushed_words;
    bool refused;
  };
  const Case cases[] = {
      {"native index past the table", 2800, kNoArgumentCode, NativeResultKind::kInt, 0, true},
      {"highest index", 0x1FFF, kNoArgumentCode, NativeResultKind::kFloat, 0, true},
      {"empty entry", 99, kNoArgumentCode, NativeResultKind::kInt, 0, true},
      {"empty entry, block result", 99, 112, NativeResultKind::kBlock12, 0, true},
      {"six words and a block", kProbeId, 0, NativeResultKind::kBlock12, 3, false},
      {"the wide code with a word of no arguments", kProbeId, kWideCode, NativeResultKind::kInt, 1, false},
  };
  Vm().natives[99] = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearStack();
    Vm().stop_flag = 0;
    g_capture = {};
    const uint32_t arity = NativeArity(c.code);
    g_feed.assign(arity, 0x5);
    g_fed = 0;
    ScriptAssembler a;
    if (c.code == kWideCode) {
      // The assembler writes no such node: made by hand.
      const auto fields = NativeCallFields::Make(c.native_ref, kWideCode, c.kind, true);
      a.Node(VmSlot::kCallNative, fields.operand, fields.flags);
      a.Word(0);
    } else {
      a.NativeCall(c.native_ref, c.code, c.kind, true);
    }
    for (uint32_t i = 0; i < arity; ++i) a.NativeCall(kFeederId, kNoArgumentCode, NativeResultKind::kInt, true);
    const uint32_t node = Load(a);
    const uint32_t refused_before = RefusedNativeCallCount();
    orvix::test::LogCapture log;
    const uint32_t signature_words = c.code == kWideCode ? 1 : 0;  // the wide word, 0
    EXPECT_EQ(VmDispatch(vm(), node), node + 4 + 4 * signature_words + 4 * arity);
    EXPECT_EQ(g_capture.calls, 0u);
    EXPECT_EQ(StackWords(), std::vector<uint32_t>(c.pushed_words, 0));
    EXPECT_EQ(RefusedNativeCallCount() - refused_before, c.refused ? 1u : 0u);
    bool logged = false;
    for (const std::string& line : log.lines()) logged |= line.find("the call is refused") != std::string::npos;
    EXPECT_EQ(logged, c.refused && refused_before == 0) << "only the first refusal is logged";
    EXPECT_EQ(Vm().stop_flag, c.refused ? 1 : 0);
  }
}

TEST_F(NativeCallTest, TooFewWordsOnTheStackStopTheRunInsteadOfCalling) {
  // Nop argument nodes return their own address and push nothing: three of them leave no words.
  ScriptAssembler a;
  a.NativeCall(kProbeId, 112, NativeResultKind::kInt, true);
  a.Node(VmSlot::kNop);
  const uint32_t node = Load(a);
  VmPush(vm(), 0x1);
  orvix::test::LogCapture log;
  EXPECT_EQ(VmDispatch(vm(), node), node + 4);
  EXPECT_EQ(g_capture.calls, 0u);
  EXPECT_EQ(Vm().stop_flag, 1);
  EXPECT_EQ(StackWords(), (std::vector<uint32_t>{0x1, 0}));
}

// Typed natives read the placement their registration names: by position where an integer follows
// a float, packed where the floats come last (both forms read the same registers then).
TEST_F(NativeCallTest, TypedNativesInBothPlacementsReceiveTheirArguments) {
  Vm().natives[200] = TARN_GUEST_ADDRESS(PositionalNative);
  Vm().natives[201] = TARN_GUEST_ADDRESS(PackedNative);
  ScriptAssembler a;
  a.NativeCall(200, 114, NativeResultKind::kInt, true);  // integer, float, integer
  a.NativeCall(kFeederId, kNoArgumentCode, NativeResultKind::kInt, true);
  a.NativeCall(kFeederId, kNoArgumentCode, NativeResultKind::kInt, true);
  a.NativeCall(kFeederId, kNoArgumentCode, NativeResultKind::kInt, true);
  a.NativeCall(201, 113, NativeResultKind::kFloat, true);  // integer, integer, float
  a.NativeCall(kFeederId, kNoArgumentCode, NativeResultKind::kInt, true);
  a.NativeCall(kFeederId, kNoArgumentCode, NativeResultKind::kInt, true);
  a.NativeCall(kFeederId, kNoArgumentCode, NativeResultKind::kInt, true);
  const uint32_t code = Load(a);
  g_feed = {40, std::bit_cast<uint32_t>(0.75f), 2, 3, 4, std::bit_cast<uint32_t>(1.5f)};
  const uint32_t second = VmDispatch(vm(), code);
  VmDispatch(vm(), second);
  EXPECT_EQ(g_handle_seen, 40u);
  EXPECT_EQ(g_time_seen, 0.75f);
  EXPECT_EQ(g_curve_seen, 2u);
  EXPECT_EQ(StackWords(), (std::vector<uint32_t>{42, std::bit_cast<uint32_t>(10.5f)}));
}

// A register the code does not load reads 0 whatever the call before left in it, through a node
// and through NativeCallBySignature alike: the same call gives the same answer every time.
TEST_F(NativeCallTest, ARegisterTheCodeDoesNotLoadIsZeroWhateverTheCallBefore) {
  Vm().natives[202] = TARN_GUEST_ADDRESS(MisplacedNative);
  ScriptAssembler a;
  a.NativeCall(kProbeId, 0, NativeResultKind::kInt, false);  // six integers: r3 to r8
  for (uint32_t i = 0; i < 6; ++i) a.NativeCall(kFeederId, kNoArgumentCode, NativeResultKind::kInt, true);
  a.NativeCall(202, 114, NativeResultKind::kInt, false);  // integer, float, integer
  for (uint32_t i = 0; i < 3; ++i) a.NativeCall(kFeederId, kNoArgumentCode, NativeResultKind::kInt, true);
  const uint32_t code = Load(a);
  for (const uint32_t before : {0u, 7u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(before);
    g_feed = {before, before, before, before, before, before, 5, std::bit_cast<uint32_t>(0.5f), 1};
    g_fed = 0;
    g_misplaced_seen = 0x1234;
    VmDispatch(vm(), VmDispatch(vm(), code));
    EXPECT_EQ(g_misplaced_seen, 0u) << "r4, a float's position";
    const uint32_t six[6] = {before, before, before, before, before, before};
    NativeCallBySignature(0, six, Vm().natives[kProbeId], false);
    const uint32_t three[3] = {5, std::bit_cast<uint32_t>(0.5f), 1};
    g_misplaced_seen = 0x1234;
    NativeCallBySignature(114, three, TARN_GUEST_ADDRESS(MisplacedNative), false);
    EXPECT_EQ(g_misplaced_seen, 0u);
  }
}

// Natives may read the VM record: inside a statement loop each sees pc behind its own node and the
// stack as the nodes before it left it, its own arguments already taken off.
TEST_F(NativeCallTest, NativesInARunSeeTheRecordsPcAndStackTopAsTheNodesLeftThem) {
  ScriptAssembler a;
  a.NativeCall(kProbeId, 120, NativeResultKind::kInt, true);  // two integer arguments
  a.NativeCall(kFeederId, kNoArgumentCode, NativeResultKind::kInt, true);
  a.NativeCall(kFeederId, kNoArgumentCode, NativeResultKind::kInt, true);
  a.Node(VmSlot::kReturn);  // outside a called function: the run ends
  const uint32_t code = Load(a);
  ClearStack();
  const uint32_t base = Vm().stack_base;
  VmPush(vm(), 0x77);  // a word of the caller's under the statement
  g_feed = {0x111, 0x222};
  ScriptRun(vm(), code, 0);
  ASSERT_EQ(g_capture.calls, 1u);
  const std::vector<std::pair<uint32_t, uint32_t>> feeders = {{code + 8, base + 4}, {code + 12, base + 8}};
  EXPECT_EQ(g_feeder_views, feeders);
  EXPECT_EQ(g_capture.pc, code + 12);
  EXPECT_EQ(g_capture.stack_top, base + 4);
  EXPECT_EQ(g_capture.gpr[0], 0x111u);
  EXPECT_EQ(g_capture.gpr[1], 0x222u);
  EXPECT_EQ(StackWords(), (std::vector<uint32_t>{0x77, kIntResult}));
  EXPECT_EQ(Vm().pc, code + 12);
}

// A node of a routine with a host call gives what the register way gives the same words: the
// parameters narrowed as the adapter narrows them (a half-word, a bool's low byte, a signed byte),
// results widened and narrowed as r3 and f1 carry them, a void routine leaving its first word.
TEST_F(NativeCallTest, HostCallsGiveWhatTheRegisterWayGives) {
  struct Case {
    const char* what;
    uint32_t routine;
    uint32_t code;
    bool float_result;
    std::vector<uint32_t> words;
  };
  const uint32_t f = std::bit_cast<uint32_t>(1.5f);
  const uint32_t sets_r3 = RegisterRaw([](PPCContext& ctx, uint8_t*) { ctx.r3.u64 = 0x99; });
  const Case cases[] = {
      {"half, bool, byte", TARN_GUEST_ADDRESS(HalfBoolByte), 112, false, {0xABCD1234, 0x100, 0xFFFFFF80}},
      {"bool from a low byte", TARN_GUEST_ADDRESS(HalfBoolByte), 112, false, {7, 0x201, 0x7F}},
      {"signed byte result", TARN_GUEST_ADDRESS(NegatedByte), 124, false, {2}},
      {"bool result", TARN_GUEST_ADDRESS(IsOdd), 124, false, {0xFFFFFFFF}},
      {"double result narrowed", TARN_GUEST_ADDRESS(HalfOfSum), 115, true, {3, f, std::bit_cast<uint32_t>(0.25f)}},
      {"void result", TARN_GUEST_ADDRESS(StoreWord), 120, false, {0x55, 0xF0}},
      {"void result after a guest call", TARN_GUEST_ADDRESS(CallsGuest), 124, false, {sets_r3}},
      {"six words", TARN_GUEST_ADDRESS(SixWords), 1, false, {10, 20, 30, 40, 50, std::bit_cast<uint32_t>(-2.0f)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Vm().natives[210] = c.routine;
    ScriptAssembler a;
    a.NativeCall(210, c.code, c.float_result ? NativeResultKind::kFloat : NativeResultKind::kWord, true);
    for (const uint32_t word : c.words) {
      a.Node(VmSlot::kConst, 0, uint8_t(ScriptValueType::kUInt32));
      a.Word(word);
    }
    a.Node(VmSlot::kReturn);
    const uint32_t code = Load(a);
    g_stored = 0;
    const uint32_t expected = NativeCallBySignature(c.code, c.words.data(), c.routine, c.float_result);
    const uint32_t stored = g_stored;
    for (const bool in_run : {false, true}) {
      SCOPED_TRACE(in_run ? "in a run" : "dispatched alone");
      ClearStack();
      g_stored = 0;
      if (in_run) {
        ScriptRun(vm(), code, 0);
      } else {
        VmDispatch(vm(), code);
      }
      EXPECT_EQ(StackWords(), std::vector<uint32_t>{expected});
      EXPECT_EQ(g_stored, stored);
    }
  }
}

// The node takes the host call bound to its routine's address only while the table names that
// routine and the node's code and result form are the routine's; a table word changed behind an
// earlier call is followed at the next one, in a run and dispatched alone.
TEST_F(NativeCallTest, AHostCallServesOnlyTheRoutineAndFormItWasBoundTo) {
  auto node = [&](uint32_t code, NativeResultKind kind) {
    ScriptAssembler a;
    a.NativeCall(211, code, kind, true);
    a.Node(VmSlot::kConst, 0, uint8_t(ScriptValueType::kUInt32));
    a.Word(5);
    a.Node(VmSlot::kReturn);
    return Load(a);
  };
  const uint32_t own = node(124, NativeResultKind::kInt);
  const uint32_t as_float = node(124, NativeResultKind::kFloat);
  const uint32_t float_word = node(125, NativeResultKind::kInt);
  struct Step {
    uint32_t routine;
    uint32_t code;
    uint32_t pushed;
    uint32_t decoys;
    uint32_t targets;
  };
  const Step steps[] = {
      {TARN_GUEST_ADDRESS(DecoyTarget), own, 105, 1, 0},
      {TARN_GUEST_ADDRESS(IsOdd), own, 1, 0, 0},  // the word changed: IsOdd's own host call
      {TARN_GUEST_ADDRESS(DecoyTarget), own, 105, 1, 0},
      {TARN_GUEST_ADDRESS(DecoyTarget), as_float, 0, 0, 1},  // another result form: the register way
      {TARN_GUEST_ADDRESS(DecoyTarget), float_word, 0, 0, 1},  // another code: the register way
      {TARN_GUEST_ADDRESS(DecoyTarget) | 2, own, 105, 1, 0},   // flag bits of the table word
  };
  for (const bool in_run : {false, true}) {
    SCOPED_TRACE(in_run ? "in a run" : "dispatched alone");
    for (size_t i = 0; i < std::size(steps); ++i) {
      SCOPED_TRACE(i);
      const Step& step = steps[i];
      Vm().natives[211] = step.routine;
      ClearStack();
      g_decoy_calls = g_decoy_target_calls = 0;
      if (in_run) {
        ScriptRun(vm(), step.code, 0);
      } else {
        VmDispatch(vm(), step.code);
      }
      EXPECT_EQ(g_decoy_calls, step.decoys);
      EXPECT_EQ(g_decoy_target_calls, step.targets);
      if (step.targets == 0) {
        EXPECT_EQ(StackWords(), std::vector<uint32_t>{step.pushed});
      }
    }
  }
}


// What a run of a node leaves that the next run of the same code could see differently: the stack,
// the store of the void native, where the node ended and whether the run stopped, the lines logged.
struct RewriteOutcome {
  std::vector<uint32_t> stack;
  uint32_t stored = 0;
  uint32_t next = 0;  // from the code's start
  uint32_t stop = 0;
  size_t lines = 0;

  bool operator==(const RewriteOutcome&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const RewriteOutcome& o) {
    os << "stack";
    for (const uint32_t w : o.stack) os << ' ' << std::hex << w;
    return os << ", stored " << o.stored << ", next " << o.next << ", stop " << o.stop << ", lines " << o.lines;
  }
};

class NativeRewriteTest : public NativeCallTest {
 protected:
  static constexpr uint32_t kId = 212, kOtherId = 213;

  void SetUp() override {
    NativeCallTest::SetUp();
    Vm().natives[kId] = TARN_GUEST_ADDRESS(StoreWord);  // a host call
    Vm().natives[kOtherId] = TARN_GUEST_ADDRESS(Difference);
  }

  // The code at code, from an empty stack but for a word of the caller's, the frame's one variable,
  // in a run or alone.
  RewriteOutcome Run(uint32_t code, bool in_run) {
    ClearStack();
    VmPush(vm(), 0x77);
    Vm().frame_base = uint32_t(Vm().stack_base);
    Vm().stop_flag = 0;
    g_stored = 0;
    orvix::test::LogCapture log;
    const uint32_t next = in_run ? ScriptRun(vm(), code, 0) : VmDispatch(vm(), code);
    return {StackWords(), g_stored, next - code, Vm().stop_flag, log.lines().size()};
  }

  // Runs code twice, then writes fresh's bytes over it (and table_word, when not 0, into the id's
  // table slot): the next run of code must be fresh's. The first run's outcome.
  RewriteOutcome RunThenRewrite(uint32_t code, uint32_t fresh, size_t bytes, bool in_run, uint32_t table_word) {
    const RewriteOutcome once = Run(code, in_run);
    EXPECT_EQ(Run(code, in_run), once) << "a second run of the same code";
    if (table_word != 0) Vm().natives[kId] = table_word;
    std::memcpy(&At<uint8_t>(code), &At<uint8_t>(fresh), bytes);
    const RewriteOutcome expected = Run(fresh, in_run);
    EXPECT_NE(expected, once) << "the change shows";
    EXPECT_EQ(Run(code, in_run), expected);
    return once;
  }
};

void Word(ScriptAssembler& a, uint32_t w) {
  a.Node(VmSlot::kConst, 0, uint8_t(ScriptValueType::kUInt32));
  a.Word(w);
}

// A node's bytes, or its native's table word, changed after a run of the code: the next run does
// what a first run of the changed code does, in a run and dispatched alone.
TEST_F(NativeRewriteTest, CodeChangedBetweenRunsIsFollowedAtTheNextRun) {
  using Arguments = std::function<void(ScriptAssembler&)>;
  const auto words = [](uint32_t first, uint32_t second) -> Arguments {
    return [=](ScriptAssembler& a) {
      Word(a, first);
      Word(a, second);
    };
  };
  struct Case {
    const char* what;
    uint32_t id = kId;
    uint32_t code = 120;  // two integers
    NativeResultKind kind = NativeResultKind::kWord;
    Arguments arguments;      // as many bytes as the two constants
    uint32_t table_word = 0;  // the id's table word changed as well, when not 0
  };
  const Case cases[] = {
      {"another native", kOtherId, 120, NativeResultKind::kWord, words(0x30, 0x05)},
      {"another constant", kId, 120, NativeResultKind::kWord, words(0x30, 0x09)},
      {"another result kind", kId, 120, NativeResultKind::kByte, words(0x1230, 0x05)},
      {"a constant made a frame variable", kId, 120, NativeResultKind::kWord,
       [](ScriptAssembler& a) {
         Word(a, 0x30);
         a.Node(VmSlot::kLocal, 0, uint8_t(ScriptValueType::kUInt32));
         a.Node(VmSlot::kNop);
       }},
      // The nop counts for the second argument: the caller's word below is taken.
      {"a constant made nops", kId, 120, NativeResultKind::kWord,
       [](ScriptAssembler& a) {
         Word(a, 0x30);
         a.Node(VmSlot::kNop);
         a.Node(VmSlot::kNop);
       }},
      {"one argument fewer", kOtherId, 124, NativeResultKind::kWord, words(0x30, 0x05)},
      {"the table word", kId, 120, NativeResultKind::kWord, words(0x30, 0x05), TARN_GUEST_ADDRESS(Difference)},
  };
  const auto assemble = [](ScriptAssembler& a, uint32_t id, uint32_t code, NativeResultKind kind,
                           const Arguments& arguments) {
    a.NativeCall(id, code, kind, true);
    arguments(a);
    a.Node(VmSlot::kReturn);
  };
  for (const Case& c : cases) {
    for (const bool in_run : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (in_run ? ", in a run" : ", dispatched alone"));
      Vm().natives[kId] = TARN_GUEST_ADDRESS(StoreWord);
      ScriptAssembler first, changed;
      assemble(first, kId, 120, NativeResultKind::kWord, words(0x30, 0x05));
      assemble(changed, c.id, c.code, c.kind, c.arguments);
      const uint32_t code = Load(first);
      const uint32_t fresh = Load(changed);
      ASSERT_EQ(first.Finish()->size(), changed.Finish()->size());
      RunThenRewrite(code, fresh, changed.Finish()->size(), in_run, c.table_word);
    }
  }
}

// The same for a native without arguments, whose node takes a record as well.
TEST_F(NativeRewriteTest, ANodeWithoutArgumentsChangedBetweenRunsIsFollowedAtTheNextRun) {
  struct Case {
    const char* what;
    uint32_t id = kId;
    NativeResultKind kind = NativeResultKind::kWord;
    bool push = true;
    uint32_t table_word = 0;  // the id's table word changed as well, when not 0
  };
  const Case cases[] = {
      {"another native", kOtherId},
      {"another result kind", kId, NativeResultKind::kByte},
      {"its result not pushed", kId, NativeResultKind::kWord, false},
      {"the table word", kId, NativeResultKind::kWord, true, TARN_GUEST_ADDRESS(RegisterTicket)},
  };
  const auto assemble = [](ScriptAssembler& a, uint32_t id, NativeResultKind kind, bool push) {
    a.NativeCall(id, kNoArgumentCode, kind, push);
    a.Node(VmSlot::kReturn);
  };
  for (const Case& c : cases) {
    for (const bool in_run : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (in_run ? ", in a run" : ", dispatched alone"));
      Vm().natives[kId] = TARN_GUEST_ADDRESS(HostTicket);
      Vm().natives[kOtherId] = TARN_GUEST_ADDRESS(RegisterTicket);
      ScriptAssembler first, changed;
      assemble(first, kId, NativeResultKind::kWord, true);
      assemble(changed, c.id, c.kind, c.push);
      const uint32_t code = Load(first);
      const uint32_t fresh = Load(changed);
      const RewriteOutcome once = RunThenRewrite(code, fresh, changed.Finish()->size(), in_run, c.table_word);
      EXPECT_EQ(once.stack, (std::vector<uint32_t>{0x77, 0x1234}));
    }
  }
}

// The nop a record folds behind its constants changed into a frame variable of the same size: the
// next run pushes the variable, in a run and dispatched alone.
TEST_F(NativeRewriteTest, ANopBehindTheConstantsChangedBetweenRunsIsFollowedAtTheNextRun) {
  const auto assemble = [](ScriptAssembler& a, bool nop) {
    a.NativeCall(kId, 120, NativeResultKind::kWord, true);
    Word(a, 0x30);
    if (nop) {
      a.Node(VmSlot::kNop);  // counts for the second argument: the caller's word below is taken
    } else {
      a.Node(VmSlot::kLocal, 0, uint8_t(ScriptValueType::kUInt32));
    }
    a.Node(VmSlot::kReturn);
  };
  for (const bool in_run : {false, true}) {
    SCOPED_TRACE(in_run ? "in a run" : "dispatched alone");
    ScriptAssembler first, changed;
    assemble(first, true);
    assemble(changed, false);
    const uint32_t code = Load(first);
    const uint32_t fresh = Load(changed);
    ASSERT_EQ(first.Finish()->size(), changed.Finish()->size());
    const RewriteOutcome once = RunThenRewrite(code, fresh, changed.Finish()->size(), in_run, 0);
    EXPECT_EQ(once.stack, (std::vector<uint32_t>{0x77}));
  }
}

// The heap block holding a run's code freed after the run, its bytes left as they were: the
// constants are guest reads of freed memory, refused at the next run as at a first run there.
TEST_F(NativeRewriteTest, CodeInABlockFreedAfterARunIsCheckedAgain) {
  ScriptAssembler a;
  // The free list's links take the block's first words: the node lies behind them.
  for (int i = 0; i < 4; ++i) a.Node(VmSlot::kNop);
  a.NativeCall(kId, 120, NativeResultKind::kWord, true);
  Word(a, 0x30);
  Word(a, 0x05);
  a.Node(VmSlot::kReturn);
  for (const bool in_run : {false, true}) {
    SCOPED_TRACE(in_run ? "in a run" : "dispatched alone");
    const uint32_t code = Load(a), twin = Load(a);
    constexpr uint32_t kNode = 16;
    const RewriteOutcome live = Run(code + kNode, in_run);
    EXPECT_EQ(live.lines, 0u);
    core::HeapFreeLocked(code);
    core::HeapFreeLocked(twin);
    ASSERT_EQ(std::memcmp(&At<uint8_t>(code + kNode), &At<uint8_t>(twin + kNode), a.Finish()->size() - kNode), 0);
    const RewriteOutcome first = Run(twin + kNode, in_run);
    EXPECT_NE(first, live);
    EXPECT_EQ(first.stop, 1u);
    EXPECT_GT(first.lines, 0u);
    EXPECT_EQ(Run(code + kNode, in_run), first);
  }
}

}  // namespace
}  // namespace tarn::script
