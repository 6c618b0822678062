// The VM's fast paths against the ways they replaced, on the same code and the same guest memory:
// dispatch by a plain host call against dispatch through the register context and the
// indirect-call path for every node; the native-call node against its earlier form (kept here as
// the reference); the inline stack routines and the two-word pop against the earlier out-of-line
// pushes and pops. Both ways must leave the same results, the same VM record, operand stack and
// frame, the same native calls in the same order, and log the same lines.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <optional>
#include <tuple>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "bridge/guest_thread.h"
#include "game/script/control_nodes.h"
#include "game/script/native_call.h"
#include "game/script/script_arithmetic.h"
#include "game/script/script_runner.h"
#include "game/script/script_vm.h"
#include "tests/support/log_capture.h"
#include "tests/support/script_expression_fixture.h"

namespace tarn::script {
namespace {

// The earlier forms, as they were before the fast paths.
namespace reference {

using core::GuestRef;

// The machine's own line and stop: the line is counted as one that a frame can repeat, the same
// count whichever form met the fault.
void TrapStack(uint32_t vm, const char* what, uint32_t words) {
  std::string_view(what) == "overflow" ? vm_internal::StackOverflow(vm, words) : vm_internal::StackUnderflow(vm, words);
}

uint32_t FreeWords(const ScriptVm& v) {
  const uint32_t top = v.stack_top, base = v.stack_base, end = v.stack_end;
  if (top < base || top > end) return 0;
  return (end - top) / 4;
}

uint32_t UsedWords(const ScriptVm& v) {
  const uint32_t top = v.stack_top, base = v.stack_base, end = v.stack_end;
  if (top < base || top > end) return 0;
  return (top - base) / 4;
}

void VmPush(uint32_t vm, uint32_t word) {
  ScriptVm& v = GuestRef<ScriptVm>(vm);
  if (FreeWords(v) < 1) return TrapStack(vm, "overflow", 1);
  const uint32_t top = v.stack_top;
  GuestRef<be<uint32_t>>(top) = word;
  v.stack_top = top + 4;
}

uint32_t VmPop(uint32_t vm) {
  ScriptVm& v = GuestRef<ScriptVm>(vm);
  if (UsedWords(v) < 1) {
    TrapStack(vm, "underflow", 1);
    return 0;
  }
  const uint32_t top = v.stack_top - 4;
  v.stack_top = top;
  return GuestRef<be<uint32_t>>(top);
}

bool VmPushWords(uint32_t vm, uint32_t from, uint32_t count) {
  ScriptVm& v = GuestRef<ScriptVm>(vm);
  if (FreeWords(v) < count) {
    TrapStack(vm, "overflow", count);
    return false;
  }
  const uint32_t top = v.stack_top;
  for (uint32_t i = 0; i < count; ++i)
    GuestRef<be<uint32_t>>(top + 4 * i) = uint32_t(GuestRef<be<uint32_t>>(from + 4 * i));
  v.stack_top = top + 4 * count;
  return true;
}

bool VmPopWords(uint32_t vm, uint32_t* out, uint32_t count) {
  ScriptVm& v = GuestRef<ScriptVm>(vm);
  if (UsedWords(v) < count) {
    TrapStack(vm, "underflow", count);
    return false;
  }
  const uint32_t first = v.stack_top - 4 * count;
  for (uint32_t i = 0; i < count; ++i) out[i] = GuestRef<be<uint32_t>>(first + 4 * i);
  v.stack_top = first;
  return true;
}

struct HiddenTarget {
  bool set_changed = false;
  uint32_t set = 0;
  uint32_t object = 0;
  bool descriptor_changed = false;
  uint32_t descriptor = 0;
  uint8_t component_index = 0;

  explicit HiddenTarget(ScriptVm& v) {
    if (v.target_set != v.self_set) {
      set_changed = true;
      set = v.target_set;
      object = v.target_object;
      v.target_set = uint32_t(v.self_set);
      v.target_object = uint32_t(v.self_object);
    }
    if (v.target_descriptor != v.self_descriptor) {
      descriptor_changed = true;
      descriptor = v.target_descriptor;
      component_index = v.target_component_index;
      v.target_descriptor = uint32_t(v.self_descriptor);
      v.target_component_index = v.component_index;
    }
  }
  void Restore(ScriptVm& v) const {
    if (set_changed) {
      v.target_set = set;
      v.target_object = object;
    }
    if (descriptor_changed) {
      v.target_descriptor = descriptor;
      v.target_component_index = component_index;
    }
  }
};

uint32_t ReduceResult(NativeResultKind kind, uint32_t result) {
  switch (kind) {
    case NativeResultKind::kBool:
      return result & 1;
    case NativeResultKind::kByte:
      return result & 0xFF;
    case NativeResultKind::kHalf:
      return result & 0xFFFF;
    default:
      return result;
  }
}

// A refused call: nothing runs, nothing is pushed, the run stops; past the process's first refusal
// nothing is logged.
uint32_t NativeRoutine(ScriptVm& v, uint32_t native_ref) {
  const uint32_t routine = native_ref < kNativeCount ? v.natives[native_ref] & ~3u : 0;
  if (routine == 0) v.stop_flag = 1;
  return routine;
}

uint32_t VmOpCallNative(uint32_t vm, uint32_t node) {
  ScriptVm& v = GuestRef<ScriptVm>(vm);
  const ScriptNode& header = GuestRef<ScriptNode>(node);
  const NativeCallFields fields{header.operand, header.flags};
  uint32_t p = node + kNodeHeaderBytes;
  uint32_t wide = 0;
  if (fields.code() == kWideCode) {
    wide = GuestRef<be<uint32_t>>(p);
    p += 4;
  }
  const NativeSignature signature = fields.signature(wide);
  const uint32_t n = signature.arity();
  const HiddenTarget hidden(v);
  const uint8_t enclosing_extra_words = v.extra_arg_words;
  v.extra_arg_words = 0;
  for (int32_t count = 0; count < int32_t(n) - int32_t(v.extra_arg_words);) {
    p = VmDispatch(vm, p);
    ++count;
  }
  hidden.Restore(v);
  const NativeResultKind kind = fields.result_kind();
  const bool block = IsBlockResult(kind);
  const uint32_t block_bytes = kind == NativeResultKind::kBlock64 ? kBlock64Bytes : kBlock12Bytes;
  uint32_t args[kMaxWideNativeArgs + 1] = {};
  std::optional<bridge::GuestStackFrame> frame;
  uint32_t result_block = 0;
  if (block) {
    frame.emplace();
    result_block = frame->Allocate(block_bytes);
    args[0] = result_block;
  }
  const bool popped = VmPopWords(vm, args + (block ? 1 : 0), n);
  const NativeSignature call = block ? signature.with_result_address() : signature;
  const uint32_t routine = NativeRoutine(v, fields.native_ref());
  v.pc = p;
  uint32_t result = 0;
  if (popped && call.valid() && routine != 0) {
    result = NativeCallBySignature(call, args, routine, kind == NativeResultKind::kFloat);
  }
  result = ReduceResult(kind, result);
  if (fields.push_result() && routine != 0) {
    if (block) {
      VmPushWords(vm, result_block, block_bytes / 4);
    } else {
      VmPush(vm, result);
    }
  }
  v.target_set = uint32_t(v.self_set);
  v.extra_arg_words = enclosing_extra_words;
  return p;
}

// The handler's adapter as the registration macro makes it.
void CallNativeAdapter(PPCContext& ctx, uint8_t*) {
  ctx.r3.u64 = VmOpCallNative(uint32_t(ctx.r3.u64), uint32_t(ctx.r4.u64));
}

}  // namespace reference

using test::ScriptExpressionTest;
using tools::ScriptAssembler;
using Words = std::vector<uint32_t>;
using Op = BinaryOperator;
using Type = ScriptValueType;

constexpr uint32_t kProbeId = 300;
constexpr uint32_t kSecondProbeId = 301;
constexpr uint32_t kPlainProbeId = 302;  // called without arguments: it reads no register

// What a native saw: the registers its code loads, and where the VM stood.
struct NativeCall {
  uint32_t id;
  std::vector<uint64_t> gprs;
  std::vector<double> fprs;
  uint32_t stack_top;
  uint32_t pc;
  uint32_t target_set;

  bool operator==(const NativeCall&) const = default;
};
void PrintTo(const NativeCall& c, std::ostream* os) {
  *os << "native " << c.id << " (top " << std::hex << c.stack_top << ", pc " << c.pc << ", target set "
      << c.target_set << "; r3 on:";
  for (uint64_t g : c.gprs) *os << " " << g;
  *os << std::dec << "; f1 on:";
  for (double f : c.fprs) *os << " " << f;
  *os << ")";
}
std::vector<NativeCall> g_calls;
// The code of the call that the probe answers (which registers it reads depends on it), and the
// words of the block result it fills.
uint32_t g_probe_code = kNoArgumentCode;
uint32_t g_probe_wide = 0;  // with the wide code
uint32_t g_block_words = 0;

void Probe(PPCContext& ctx, uint32_t id) {
  const ScriptVm& v = core::GuestRef<ScriptVm>(*kGameSingleton);
  const NativeSignature s = id == kPlainProbeId ? NativeSignature{kNoArgumentCode} : NativeSignature{g_probe_code, g_probe_wide};
  NativeCall c{id, {}, {}, v.stack_top, v.pc, v.target_set};
  uint32_t fpr = 1;
  for (uint32_t k = 0; k < s.arity(); ++k) {
    // r3 holds the first word whatever its kind; a later float's general register is not loaded.
    if (k == 0 || !s.is_float(k)) c.gprs.push_back(ctx.gpr(3 + k).u64);
    if (s.is_float(k)) c.fprs.push_back(ctx.f[fpr++].f64);
  }
  // A block result: the words the native leaves in it.
  for (uint32_t i = 0; i < g_block_words && id == kSecondProbeId; ++i) {
    core::GuestRef<be<uint32_t>>(uint32_t(ctx.r3.u64) + 4 * i) = 0xB0000000 + i + uint32_t(g_calls.size());
  }
  g_calls.push_back(c);
  ctx.r3.u64 = 0x1234567800000000ull | (0x89ABCDEFu + uint32_t(g_calls.size()));
  ctx.f[1].f64 = 2.5 + double(g_calls.size());
}

// The state that one way of running leaves.
struct Outcome {
  uint32_t next = 0;
  std::vector<uint8_t> vm;
  std::vector<uint8_t> stack;
  std::vector<uint8_t> frame;
  std::vector<uint8_t> code;
  std::vector<NativeCall> calls;
  std::vector<std::string> log;
  uint64_t r1 = 0;  // the guest stack pointer after the run
};

class VmFastPathTest : public ScriptExpressionTest {
 protected:
  void SetUp() override {
    ScriptExpressionTest::SetUp();
    Vm().natives[kProbeId] = RegisterRaw([](PPCContext& ctx, uint8_t*) { Probe(ctx, kProbeId); });
    Vm().natives[kSecondProbeId] = RegisterRaw([](PPCContext& ctx, uint8_t*) { Probe(ctx, kSecondProbeId); });
    Vm().natives[kPlainProbeId] = RegisterRaw([](PPCContext& ctx, uint8_t*) { Probe(ctx, kPlainProbeId); });
    reference_call_native_ = RegisterRaw(&reference::CallNativeAdapter);
    // Only the process's first refused native call is logged: it is made here, so that both runs
    // of a case are later ones.
    if (RefusedNativeCallCount() == 0) {
      ScriptAssembler a;
      a.NativeCall(kNativeCount, kNoArgumentCode, NativeResultKind::kInt, false);
      VmDispatch(vm(), Load(a));
      Vm().stop_flag = 0;
    }
  }

  struct Region {
    uint32_t address;
    uint32_t size;
  };
  std::vector<uint8_t> Bytes(Region r) {
    std::vector<uint8_t> bytes(r.size);
    std::memcpy(bytes.data(), &At<uint8_t>(r.address), r.size);
    return bytes;
  }
  void Put(Region r, const std::vector<uint8_t>& bytes) { std::memcpy(&At<uint8_t>(r.address), bytes.data(), r.size); }

  // Runs the code the same way twice from the same guest memory: the fast paths, then every node
  // through the register context and the indirect-call path with the earlier native-call node.
  // run evaluates the code at its address and returns what the VM returned.
  template <typename Run>
  void ExpectSameBothWays(const ScriptAssembler& a, Run run, const std::string& name) {
    SCOPED_TRACE(name);
    const uint32_t code = Load(a);
    ASSERT_NE(code, 0u);
    const Region regions[] = {{vm(), sizeof(ScriptVm)},
                              {Vm().stack_base, kOperandStackBytes},
                              {frame(), kFrameBytes},
                              {code, uint32_t(a.Finish()->size())}};
    std::vector<std::vector<uint8_t>> start;
    for (const Region& r : regions) start.push_back(Bytes(r));
    auto once = [&] {
      for (size_t i = 0; i < std::size(regions); ++i) Put(regions[i], start[i]);
      g_calls.clear();
      Outcome o;
      orvix::test::LogCapture log;
      o.next = run(code);
      o.vm = Bytes(regions[0]);
      o.stack = Bytes(regions[1]);
      o.frame = Bytes(regions[2]);
      o.code = Bytes(regions[3]);
      o.calls = g_calls;
      // Each line as its level and its message: which routine logged it is no part of the behaviour.
      for (const std::string& line : log.lines()) {
        const size_t level_end = line.find(' ');
        const size_t routine_end = line.find(' ', level_end + 1);
        o.log.push_back(line.substr(0, level_end) + line.substr(routine_end));
      }
      o.r1 = bridge::CurrentGuestThread().ctx->r1.u64;
      return o;
    };
    const Outcome fast = once();
    const Outcome earlier = [&] {
      const auto host_handlers = g_vm_host_handlers;
      VmHandlerEntry& slot15 = g_vm_handler_table->entries[uint32_t(VmSlot::kCallNative)];
      const uint32_t own = slot15.routine;
      g_vm_host_handlers.fill(VmHostHandler{});
      slot15.routine = reference_call_native_;
      const Outcome o = once();
      slot15.routine = own;
      g_vm_host_handlers = host_handlers;
      return o;
    }();
    EXPECT_EQ(fast.next - code, earlier.next - code);
    EXPECT_EQ(fast.vm, earlier.vm);
    EXPECT_EQ(fast.stack, earlier.stack);
    EXPECT_EQ(fast.frame, earlier.frame);
    EXPECT_EQ(fast.code, earlier.code);
    EXPECT_EQ(fast.calls, earlier.calls);
    EXPECT_EQ(fast.log, earlier.log);
    EXPECT_EQ(fast.r1, earlier.r1);
  }

  // One node evaluated on the stack as the case leaves it.
  auto Dispatch() {
    return [this](uint32_t code) { return VmDispatch(vm(), code); };
  }

  uint32_t reference_call_native_ = 0;
};

void Binary(ScriptAssembler& a, Op op, Type left = Type::kInt32, Type right = Type::kInt32) {
  a.Node(VmSlot::kBinary, uint16_t(uint16_t(right) << 8 | uint16_t(left)), uint8_t(op));
}

void Int(ScriptAssembler& a, uint32_t w) {
  a.Node(VmSlot::kConst, 0, uint8_t(Type::kInt32));
  a.Word(w);
}

// Every integer operator on operand pairs that reach its edges (division by zero, the one
// overflowing quotient, shifts past the word, short-circuits), one node each.
TEST_F(VmFastPathTest, IntegerOperatorsAgreeWithTheIndirectDispatch) {
  struct Pair {
    uint32_t a, b;
  };
  const Pair pairs[] = {{7, 3}, {0xFFFFFFF9, 2}, {5, 0}, {0x80000000, 0xFFFFFFFF}, {1, 33}, {0, 1}, {1, 0}};
  for (uint32_t op = uint32_t(Op::kAdd); op <= uint32_t(Op::kNotEqual); ++op) {
    for (const Pair& p : pairs) {
      ScriptAssembler a;
      Binary(a, Op(op));
      Int(a, p.a);
      Int(a, p.b);
      ClearStack();
      ExpectSameBothWays(a, Dispatch(), "operator " + std::to_string(op) + " on " + std::to_string(p.a) + ", " +
                                            std::to_string(p.b));
    }
  }
}

// Assignments of every operator to frame words of each integer width, one statement each.
TEST_F(VmFastPathTest, IntegerAssignmentsAgreeWithTheIndirectDispatch) {
  const Type types[] = {Type::kInt8, Type::kUInt16, Type::kInt32};
  for (uint32_t op = uint32_t(AssignOperator::kAssign); op <= uint32_t(AssignOperator::kLogicalOr); ++op) {
    for (Type type : types) {
      ScriptAssembler a;
      a.Node(VmSlot::kAssign, uint16_t(uint16_t(type)), uint8_t(op));
      a.Node(VmSlot::kLocalAddress, 8, uint8_t(type));
      Int(a, op == uint32_t(AssignOperator::kDivide) ? 0 : 0xFFFF0003);
      ClearStack();
      FrameWord(8) = 0x81828384;
      ExpectSameBothWays(a, Dispatch(), "assignment " + std::to_string(op) + " of type " + std::to_string(int(type)));
    }
  }
}

// A loop of statements run to its end by the statement loop: assignments, operators, variables,
// a conditional jump and a jump back.
TEST_F(VmFastPathTest, AStatementLoopAgreesWithTheIndirectDispatch) {
  ScriptAssembler a;
  auto loop = a.NewLabel();
  auto done = a.NewLabel();
  a.Bind(loop);
  a.Node(VmSlot::kAssign, uint8_t(Type::kInt32), uint8_t(AssignOperator::kAdd));
  a.Node(VmSlot::kLocalAddress, 0, uint8_t(Type::kInt32));
  Binary(a, Op::kXor);
  Binary(a, Op::kMultiply);
  a.Node(VmSlot::kLocal, 4, uint8_t(Type::kInt32));
  Int(a, 3);
  Binary(a, Op::kShiftRight);
  a.Node(VmSlot::kLocal, 4, uint8_t(Type::kInt32));
  Int(a, 2);
  a.Node(VmSlot::kAssign, uint8_t(Type::kInt32), uint8_t(AssignOperator::kAdd));
  a.Node(VmSlot::kLocalAddress, 4, uint8_t(Type::kInt32));
  Int(a, 1);
  a.Branch(VmSlot::kJumpIfFalse, done);
  Binary(a, Op::kLess);
  a.Node(VmSlot::kLocal, 4, uint8_t(Type::kInt32));
  Int(a, 200);
  a.NativeCall(kProbeId, 124, NativeResultKind::kInt, false);  // one word: the counter
  a.Node(VmSlot::kLocal, 4, uint8_t(Type::kInt32));
  a.Branch(VmSlot::kJump, loop);
  a.Bind(done);
  a.Node(VmSlot::kReturn);
  g_probe_code = 124;
  ClearStack();
  ExpectSameBothWays(a, [this](uint32_t code) { return ScriptRun(vm(), code, 0); }, "loop");
}

// Native calls of every signature code and result kind, their arguments from constants and from
// another native; the calls, the registers they saw, the words pushed and the block results.
TEST_F(VmFastPathTest, NativeCallsAgreeWithTheEarlierNativeCallNode) {
  const NativeResultKind kinds[] = {NativeResultKind::kInt,  NativeResultKind::kBool,   NativeResultKind::kByte,
                                    NativeResultKind::kHalf, NativeResultKind::kFloat,  NativeResultKind::kBlock12,
                                    NativeResultKind::kBlock64, NativeResultKind::kWord};
  std::vector<NativeSignature> signatures;
  for (uint32_t code = 0; code < kNativeCodeCount; code += (code < 120 ? 5 : 1)) signatures.push_back({code});
  // The wide code: the ten words of six integers and four floats, eight integers (all of r3 to r10,
  // so that a block result's address has no place), floats only, and seven integers.
  for (const auto& [integers, floats] : {std::pair{6u, 4u}, {8u, 2u}, {0u, 10u}, {7u, 0u}, {1u, 9u}}) {
    signatures.push_back({kWideCode, WideSignatureWord(integers, floats)});
  }
  for (const NativeSignature s : signatures) {
    const uint32_t code = s.code;
    for (NativeResultKind kind : kinds) {
      for (bool push : {true, false}) {
        ScriptAssembler a;
        a.NativeCall(IsBlockResult(kind) ? kSecondProbeId : kProbeId, s, kind, push);
        for (uint32_t k = 0; k < s.arity(); ++k) {
          if (s.is_float(k)) {
            FloatConst(a, 0.25f + float(k));
          } else {
            Int(a, 0xFFFFFF00u + k);
          }
        }
        const NativeSignature called = IsBlockResult(kind) ? s.with_result_address() : s;
        g_probe_code = called.code;
        g_probe_wide = called.wide;
        g_block_words = kind == NativeResultKind::kBlock64 ? 16 : kind == NativeResultKind::kBlock12 ? 3 : 0;
        ClearStack();
        ExpectSameBothWays(a, Dispatch(),
                           "code " + std::to_string(code) + " word " + std::to_string(s.wide) + ", kind " +
                               std::to_string(int(kind)) + (push ? ", pushed" : ""));
      }
    }
  }
  g_probe_wide = 0;
}

// A native call among the arguments of another, with the call target moved by the enclosing node.
TEST_F(VmFastPathTest, NestedNativeCallsAgreeWithTheEarlierNativeCallNode) {
  ScriptAssembler a;
  a.NativeCall(kProbeId, 124, NativeResultKind::kInt, true);
  a.NativeCall(kPlainProbeId, kNoArgumentCode, NativeResultKind::kInt, true);
  g_probe_code = 124;
  ClearStack();
  Vm().target_set = Vm().self_set + 64;
  Vm().target_descriptor = 0x12345678;
  ExpectSameBothWays(a, Dispatch(), "nested");
}

// A native without arguments, and one with a block result, called while the target is moved: the
// native sees the moved target, as the earlier node (which hid and restored it) showed it.
TEST_F(VmFastPathTest, ANativeWithoutArgumentsSeesTheMovedTarget) {
  for (NativeResultKind kind : {NativeResultKind::kInt, NativeResultKind::kBlock12}) {
    ScriptAssembler a;
    a.NativeCall(IsBlockResult(kind) ? kSecondProbeId : kPlainProbeId, kNoArgumentCode, kind, true);
    g_probe_code = NativeSignature{kNoArgumentCode}.with_result_address().code;
    g_block_words = 3;
    ClearStack();
    Vm().target_set = Vm().self_set + 64;
    Vm().target_object = 0x0BADF00D;
    Vm().target_descriptor = 0x12345678;
    Vm().target_component_index = 3;
    ExpectSameBothWays(a, Dispatch(), "kind " + std::to_string(int(kind)));
    ASSERT_FALSE(g_calls.empty());
    EXPECT_EQ(g_calls.back().target_set, Vm().self_set + 64);
  }
}

// A native's argument nodes, leaves in a row and another native among them, on a stack with room
// for all of them, for two words and for none, and with a frame variable over the words pushed
// before it: the leaves a run pushes together come out as their own dispatches push them, up to
// the overflow, and as the same node dispatched alone pushes them.
TEST_F(VmFastPathTest, ArgumentLeavesInARunAgreeWithTheIndirectDispatch) {
  ScriptAssembler a;
  a.NativeCall(kProbeId, 64, NativeResultKind::kInt, true);  // five integers
  Int(a, 0x11);
  a.Node(VmSlot::kLocal, 4, uint8_t(Type::kInt32));
  a.NativeCall(kPlainProbeId, kNoArgumentCode, NativeResultKind::kInt, true);
  Int(a, 0x44);
  a.Node(VmSlot::kLocalAddress, 0, uint8_t(Type::kInt32));
  a.Node(VmSlot::kReturn);
  struct Setup {
    const char* name;
    std::function<void()> set;
  };
  const Setup setups[] = {
      {"room for all", [] {}},
      {"room for two words", [this] { Vm().stack_top = Vm().stack_end - 8; }},
      {"no room", [this] { Vm().stack_top = uint32_t(Vm().stack_end); }},
      // The frame variable reads the word the constant before it pushed.
      {"frame over the pushed words", [this] { Vm().frame_base = Vm().stack_top - 4; }},
  };
  for (const bool in_run : {true, false}) {
    for (const Setup& setup : setups) {
      g_probe_code = 64;
      ClearStack();
      setup.set();
      Vm().stop_flag = 0;
      ExpectSameBothWays(
          a, [this, in_run](uint32_t code) { return in_run ? ScriptRun(vm(), code, 0) : VmDispatch(vm(), code); },
          std::string(in_run ? "in a run, " : "dispatched alone, ") + setup.name);
    }
  }
}

// A native whose arguments its record folds (all constants, or constants and a nop for the rest),
// on a stack with room for all, for as many words as it has arguments, for fewer and for none: a
// node's second call, from its record, comes out as the indirect dispatch, in a run and alone.
TEST_F(VmFastPathTest, FoldedArgumentsAgreeWithTheIndirectDispatch) {
  const auto assemble = [](bool nop) {
    ScriptAssembler a;
    a.NativeCall(kProbeId, 112, NativeResultKind::kInt, true);  // three integers
    Int(a, 0x11);
    Int(a, 0x22);
    if (nop) {
      a.Node(VmSlot::kNop);  // counts for the third: the word below is taken
    } else {
      Int(a, 0x33);
    }
    a.Node(VmSlot::kReturn);
    return a;
  };
  struct Setup {
    const char* name;
    std::function<void()> set;
  };
  const Setup setups[] = {
      {"room for all", [this] { VmPush(vm(), 0x99); }},
      {"room for three words", [this] { Vm().stack_top = Vm().stack_end - 12; }},
      {"room for two words", [this] { Vm().stack_top = Vm().stack_end - 8; }},
      {"no room", [this] { Vm().stack_top = uint32_t(Vm().stack_end); }},
  };
  for (const bool nop : {false, true}) {
    const ScriptAssembler a = assemble(nop);
    for (const bool in_run : {true, false}) {
      for (const Setup& setup : setups) {
        g_probe_code = 112;
        ClearStack();
        setup.set();
        Vm().stop_flag = 0;
        // The first call builds the node's record; the second is called from it.
        ExpectSameBothWays(
            a,
            [this, in_run](uint32_t code) {
              in_run ? ScriptRun(vm(), code, 0) : VmDispatch(vm(), code);
              Vm().stop_flag = 0;
              return in_run ? ScriptRun(vm(), code, 0) : VmDispatch(vm(), code);
            },
            std::string(nop ? "constants and a nop, " : "constants, ") + (in_run ? "in a run, " : "dispatched alone, ") +
                setup.name);
      }
    }
  }
}

// The faults: stacks too short, full or outside their block, code that names no handler or no
// native, nesting past the limit.
TEST_F(VmFastPathTest, FaultsAgreeWithTheIndirectDispatch) {
  struct Case {
    const char* name;
    void (*build)(ScriptAssembler&);
    int32_t stack_words;  // words on the stack before the node; negative: stackTop below its block
    bool full;            // the stack full before the node
    uint32_t probe_code = kNoArgumentCode;
  };
  const Case cases[] = {
      {"operator without operands", [](ScriptAssembler& a) {
         Binary(a, Op::kAdd);
         a.Node(VmSlot::kNop);
         a.Node(VmSlot::kNop);
       }, 0, false},
      {"operator with one word", [](ScriptAssembler& a) {
         Binary(a, Op::kSubtract);
         a.Node(VmSlot::kNop);
         a.Node(VmSlot::kNop);
       }, 1, false},
      {"operator, stack below its block", [](ScriptAssembler& a) {
         Binary(a, Op::kAdd);
         Int(a, 1);
         Int(a, 2);
       }, -1, false},
      {"push on a full stack", [](ScriptAssembler& a) { Int(a, 5); }, 0, true},
      {"block result on a full stack", [](ScriptAssembler& a) {
         a.NativeCall(kSecondProbeId, kNoArgumentCode, NativeResultKind::kBlock64, true);
       }, 0, true, 124},
      {"native call short of words", [](ScriptAssembler& a) {
         a.NativeCall(kProbeId, 112, NativeResultKind::kInt, true);
         a.Node(VmSlot::kNop);
       }, 1, false, 112},
      {"native past the table", [](ScriptAssembler& a) { a.NativeCall(5000, kNoArgumentCode, NativeResultKind::kInt, true); }, 0, false},
      {"native without a routine", [](ScriptAssembler& a) { a.NativeCall(7, kNoArgumentCode, NativeResultKind::kInt, true); }, 0, false},
      {"slot 31", [](ScriptAssembler& a) { a.Node(31); }, 0, false},
      {"slot 63 with bit 6", [](ScriptAssembler& a) { a.Node(63 | 0x40); }, 0, false},
      {"nesting past the limit", [](ScriptAssembler& a) {
         for (uint32_t i = 0; i < kMaxDispatchDepth + 8; ++i) a.Node(VmSlot::kPrefix);
         Int(a, 9);
       }, 0, false},
  };
  for (const Case& c : cases) {
    ScriptAssembler a;
    c.build(a);
    g_probe_code = c.probe_code;
    g_block_words = 16;
    ClearStack();
    if (c.stack_words < 0) Vm().stack_top = Vm().stack_base - 4;
    for (int32_t i = 0; i < c.stack_words; ++i) VmPush(vm(), 0x5000 + uint32_t(i));
    if (c.full) Vm().stack_top = uint32_t(Vm().stack_end);
    Vm().stop_flag = 0;
    ExpectSameBothWays(a, Dispatch(), c.name);
  }
}

// The leaf nodes that the dispatch evaluates inline, in every form, on a stack with room and on a
// full one: the forms it takes on itself and those it leaves to the handler must both come out as
// the handler makes them. A table entry with an adjustment is no longer the slot's own handler.
TEST_F(VmFastPathTest, LeafNodesAgreeWithTheirHandlers) {
  struct Case {
    const char* name;
    void (*build)(ScriptAssembler&);
  };
  const Case cases[] = {
      {"int32 constant", [](ScriptAssembler& a) { Int(a, 0xC0DE0001); }},
      {"uint32 constant", [](ScriptAssembler& a) { Word(a, 0xC0DE0002); }},
      {"float constant", [](ScriptAssembler& a) { FloatConst(a, -1.5f); }},
      {"fixed float constant", [](ScriptAssembler& a) { a.Node(VmSlot::kConst, kFixedConstantOperand, uint8_t(Type::kFloat)); }},
      {"int16 constant", [](ScriptAssembler& a) { a.Node(VmSlot::kConst, 0x8001, uint8_t(Type::kInt16)); }},
      {"bit constant", [](ScriptAssembler& a) { a.Node(VmSlot::kConst, 7, uint8_t(Type::kBit)); }},
      {"vector constant", [](ScriptAssembler& a) { VectorConst(a, 1, 2, 3); }},
      {"int32 constant, type byte with bit 7", [](ScriptAssembler& a) {
         a.Node(VmSlot::kConst, 0, uint8_t(Type::kInt32) | 0x80);
         a.Word(5);
       }},
      {"int32 local", [](ScriptAssembler& a) { Local(a, Type::kInt32, 8); }},
      {"float local", [](ScriptAssembler& a) { Local(a, Type::kFloat, 12); }},
      {"uint32 local, type byte with bit 7", [](ScriptAssembler& a) { a.Node(VmSlot::kLocal, 8, uint8_t(Type::kUInt32) | 0x80); }},
      {"int32 parameter", [](ScriptAssembler& a) { Local(a, Type::kInt32, uint16_t(-8)); }},
      {"int8 parameter", [](ScriptAssembler& a) { Local(a, Type::kInt8, uint16_t(-8)); }},
      {"int16 local", [](ScriptAssembler& a) { Local(a, Type::kInt16, 8); }},
      {"vector local", [](ScriptAssembler& a) { Local(a, Type::kVector, 16); }},
      {"int32 local at a wide offset", [](ScriptAssembler& a) {
         Local(a, Type::kInt32, kWideOffsetOperand);
         a.Word(12);
       }},
      {"int32 local address", [](ScriptAssembler& a) { LocalAddress(a, Type::kInt32, 8); }},
      {"int8 parameter address", [](ScriptAssembler& a) { LocalAddress(a, Type::kInt8, uint16_t(-4)); }},
      {"block local address", [](ScriptAssembler& a) {
         LocalAddress(a, Type::kBlock, 6);
         a.Word(8);
       }},
      {"subscripted int32 local", [](ScriptAssembler& a) {
         a.Node(VmSlot::kSubscript, 0, 4);
         a.Node(VmSlot::kConst, 2, uint8_t(Type::kUInt16));
         Local(a, Type::kInt32, 8);
       }},
      {"subscripted int32 local address", [](ScriptAssembler& a) {
         a.Node(VmSlot::kSubscript, 0, 4);
         a.Node(VmSlot::kConst, 1, uint8_t(Type::kUInt16));
         LocalAddress(a, Type::kInt32, 8);
       }},
      {"nops as the arguments of a native", [](ScriptAssembler& a) {
         a.NativeCall(kProbeId, 112, NativeResultKind::kInt, true);
         a.Node(VmSlot::kNop);
       }},
      {"leaves as the operands of an operator", [](ScriptAssembler& a) {
         Binary(a, Op::kSubtract);
         Local(a, Type::kInt32, 8);
         Int(a, 3);
       }},
  };
  for (uint32_t i = 0; i < 8; ++i) FrameWord(4 * i) = 0xF0000000 + i;
  for (const Case& c : cases) {
    for (bool full : {false, true}) {
      ScriptAssembler a;
      c.build(a);
      g_probe_code = 112;
      ClearStack();
      for (uint32_t i = 0; i < 3; ++i) VmPush(vm(), 0x5000 + i);
      if (full) Vm().stack_top = uint32_t(Vm().stack_end);
      Vm().stop_flag = 0;
      ExpectSameBothWays(a, Dispatch(), std::string(c.name) + (full ? ", full stack" : ""));
    }
  }
  // The handler then sees the record 4 bytes on: a constant finds no room on that stack.
  for (VmSlot slot : {VmSlot::kConst, VmSlot::kNop}) {
    VmHandlerEntry& entry = g_vm_handler_table->entries[uint32_t(slot)];
    ScriptAssembler a;
    a.NativeCall(kProbeId, 112, NativeResultKind::kInt, true);
    Int(a, 1);
    a.Node(VmSlot::kNop);
    entry.adjustment = 4;
    g_probe_code = 112;
    ClearStack();
    for (uint32_t i = 0; i < 3; ++i) VmPush(vm(), 0x5000 + i);
    Vm().stop_flag = 0;
    ExpectSameBothWays(a, Dispatch(), "an adjusted entry in slot " + std::to_string(uint32_t(slot)));
    entry.adjustment = 0;
  }
}

// Operators and assignments whose two operands are one-word leaves take both words in one pass:
// on stacks without room for both, over the VM's own record, with a frame word that is the slot
// the first word goes to, with the second operand no leaf, and under a pending subscript, they
// must leave what the operands' own dispatches leave.
TEST_F(VmFastPathTest, LeafOperandPairsAgreeWithTheIndirectDispatch) {
  struct Case {
    const char* name;
    void (*build)(ScriptAssembler&);
    std::function<void()> prepare;
  };
  const auto subtract_leaves = [](ScriptAssembler& a) {
    Binary(a, Op::kSubtract);
    Local(a, Type::kInt32, 8);
    Int(a, 3);
  };
  const Case cases[] = {
      {"room for one word", subtract_leaves, [this] { Vm().stack_top = Vm().stack_end - 4; }},
      {"room for two words", subtract_leaves, [this] { Vm().stack_top = Vm().stack_end - 8; }},
      // Refused whole, by the pair's pass as by the operands' own pushes: no word lands on the record.
      {"stack over the VM record", subtract_leaves, [this] {
         Vm().stack_base = vm();
         Vm().stack_top = vm();
         Vm().stack_end = vm() + sizeof(ScriptVm);
       }},
      {"second operand reads the first one's slot", [](ScriptAssembler& a) {
         Binary(a, Op::kShiftLeft);
         Int(a, 0x00C0FFEE);
         Local(a, Type::kInt32, 8);
       }, [this] { Vm().frame_base = Vm().stack_top - 8; }},
      {"second operand no leaf", [](ScriptAssembler& a) {
         Binary(a, Op::kMultiply);
         Local(a, Type::kInt32, 8);
         Binary(a, Op::kAdd);
         Int(a, 5);
         Local(a, Type::kInt32, 12);
       }, [] {}},
      {"leaves under a pending subscript", subtract_leaves, [this] {
         Vm().subscript_pending = 1;
         Vm().subscript_stride = 4;
         Vm().subscript_index = 1;
       }},
      {"assignment of a leaf", [](ScriptAssembler& a) {
         a.Node(VmSlot::kAssign, uint8_t(Type::kInt32), uint8_t(AssignOperator::kSubtract));
         LocalAddress(a, Type::kInt32, 8);
         Local(a, Type::kInt32, 12);
       }, [] {}},
      {"assignment to the first word's slot", [](ScriptAssembler& a) {
         a.Node(VmSlot::kAssign, uint8_t(Type::kUInt32), uint8_t(AssignOperator::kAdd));
         LocalAddress(a, Type::kUInt32, 8);
         Int(a, 7);
       }, [this] { Vm().frame_base = Vm().stack_top - 8; }},
      {"assignment of an operator", [](ScriptAssembler& a) {
         a.Node(VmSlot::kAssign, uint8_t(Type::kInt32), uint8_t(AssignOperator::kAssign));
         LocalAddress(a, Type::kInt32, 8);
         Binary(a, Op::kXor);
         Local(a, Type::kInt32, 12);
         Int(a, 0xFF);
       }, [] {}},
      // The value finds no room; the assignment then takes the word below the address for it.
      {"assignment, room for one word", [](ScriptAssembler& a) {
         a.Node(VmSlot::kAssign, uint8_t(Type::kInt32), uint8_t(AssignOperator::kAssign));
         LocalAddress(a, Type::kInt32, 8);
         Int(a, 1);
       }, [this] {
         Vm().stack_top = Vm().stack_end - 4;
         At<be<uint32_t>>(Vm().stack_end - 8) = frame() + 12;
       }},
  };
  const uint32_t stack_base = Vm().stack_base, stack_end = Vm().stack_end;
  for (const Case& c : cases) {
    ScriptAssembler a;
    c.build(a);
    // A case may leave the block fields as the code wrote them.
    Vm().stack_base = stack_base;
    Vm().stack_end = stack_end;
    Vm().frame_base = frame();
    Vm().subscript_pending = 0;
    ClearStack();
    for (uint32_t i = 0; i < 4; ++i) VmPush(vm(), 0x5000 + i);
    for (uint32_t i = 0; i < 8; ++i) FrameWord(4 * i) = 0xF0000010 + i;
    c.prepare();
    Vm().stop_flag = 0;
    ExpectSameBothWays(a, Dispatch(), c.name);
  }
}

// A run keeps what it found checked: the stack block, whose words frame variables read and store
// without a check each, and the stretch of code behind a constant. Statements on frame words in the
// stack block, at its last word and just outside it, and a constant whose word lies past its
// code's block, must come out as the checks of each access make them.
TEST_F(VmFastPathTest, ChecksKeptByARunAgreeWithTheIndirectDispatch) {
  struct Case {
    const char* name;
    void (*build)(ScriptAssembler&);
  };
  constexpr uint16_t kLastWord = uint16_t(kOperandStackBytes - 4);
  const Case cases[] = {
      {"frame words in the stack block", [](ScriptAssembler& a) {
         a.Node(VmSlot::kAssign, uint8_t(Type::kInt32), uint8_t(AssignOperator::kAdd));
         LocalAddress(a, Type::kInt32, 0);
         Binary(a, Op::kXor);
         Local(a, Type::kInt32, 4);
         Int(a, 7);
         a.Node(VmSlot::kAssign, uint8_t(Type::kInt16), uint8_t(AssignOperator::kSubtract));
         LocalAddress(a, Type::kInt16, 4);
         Int(a, 1);
         a.Node(VmSlot::kReturn);
       }},
      {"the block's last word", [](ScriptAssembler& a) {
         a.Node(VmSlot::kAssign, uint8_t(Type::kInt32), uint8_t(AssignOperator::kAdd));
         LocalAddress(a, Type::kInt32, kLastWord);
         Local(a, Type::kInt32, kLastWord);
         a.Node(VmSlot::kReturn);
       }},
      {"a frame word past the block's end", [](ScriptAssembler& a) {
         a.Node(VmSlot::kAssign, uint8_t(Type::kInt32), uint8_t(AssignOperator::kAssign));
         LocalAddress(a, Type::kInt32, 0);
         Local(a, Type::kInt32, uint16_t(kOperandStackBytes));
         a.Node(VmSlot::kReturn);
       }},
      {"a store below the block", [](ScriptAssembler& a) {
         a.Node(VmSlot::kAssign, uint8_t(Type::kInt32), uint8_t(AssignOperator::kAssign));
         LocalAddress(a, Type::kInt32, 0xFFFC);
         Int(a, 9);
         a.Node(VmSlot::kReturn);
       }},
      {"a constant's word past its code", [](ScriptAssembler& a) {
         a.Node(VmSlot::kAssign, uint8_t(Type::kInt32), uint8_t(AssignOperator::kAssign));
         LocalAddress(a, Type::kInt32, 0);
         Int(a, 3);
         a.Node(VmSlot::kConst, 0, uint8_t(Type::kInt32));
       }},
  };
  for (const Case& c : cases) {
    ScriptAssembler a;
    c.build(a);
    Vm().frame_base = Vm().stack_base;
    Vm().stack_top = Vm().stack_base + 8;
    At<be<uint32_t>>(Vm().stack_base) = 0x11;
    At<be<uint32_t>>(Vm().stack_base + 4) = 0x8005;
    At<be<uint32_t>>(Vm().stack_end - 4) = 0x40;
    Vm().stop_flag = 0;
    ExpectSameBothWays(a, [this](uint32_t code) { return ScriptRun(vm(), code, 0); }, c.name);
  }
}

// The stack routines on stacks of every kind of state, against the earlier out-of-line forms.
TEST_F(VmFastPathTest, StackRoutinesAgreeWithTheEarlierForms) {
  struct State {
    const char* name;
    int32_t top_words;  // stackTop as words above stackBase
  };
  const State states[] = {{"empty", 0},
                          {"one word", 1},
                          {"two words", 2},
                          {"seventeen words", 17},
                          {"one word short of full", int32_t(kOperandStackWords) - 1},
                          {"full", int32_t(kOperandStackWords)},
                          {"below its block", -1},
                          {"above its block", int32_t(kOperandStackWords) + 1}};
  struct Operation {
    const char* name;
    void (*fast)(uint32_t vm, Words& out);
    void (*earlier)(uint32_t vm, Words& out);
  };
  const Operation operations[] = {
      {"push", [](uint32_t vm, Words&) { VmPush(vm, 0xA1A2A3A4); }, [](uint32_t vm, Words&) { reference::VmPush(vm, 0xA1A2A3A4); }},
      {"pop", [](uint32_t vm, Words& out) { out.push_back(VmPop(vm)); },
       [](uint32_t vm, Words& out) { out.push_back(reference::VmPop(vm)); }},
      {"two pops", [](uint32_t vm, Words& out) {
         uint32_t first = 0, second = 0;
         VmPopTwo(vm, first, second);
         out = {first, second};
       },
       [](uint32_t vm, Words& out) {
         const uint32_t second = reference::VmPop(vm);
         out = {reference::VmPop(vm), second};
       }},
      {"two words combined", [](uint32_t vm, Words&) { VmCombineTwo(vm, [](uint32_t a, uint32_t b) { return a - 3 * b; }); },
       [](uint32_t vm, Words&) {
         const uint32_t b = reference::VmPop(vm);
         const uint32_t a = reference::VmPop(vm);
         reference::VmPush(vm, a - 3 * b);
       }},
      {"push of three words", [](uint32_t vm, Words& out) { out.push_back(VmPushWords(vm, vm, 3)); },
       [](uint32_t vm, Words& out) { out.push_back(reference::VmPushWords(vm, vm, 3)); }},
      {"pop of three words", [](uint32_t vm, Words& out) {
         uint32_t w[3] = {};
         out = {VmPopWords(vm, w, 3), w[0], w[1], w[2]};
       },
       [](uint32_t vm, Words& out) {
         uint32_t w[3] = {};
         out = {reference::VmPopWords(vm, w, 3), w[0], w[1], w[2]};
       }},
      {"pop of no words", [](uint32_t vm, Words& out) { out.push_back(VmPopWords(vm, nullptr, 0)); },
       [](uint32_t vm, Words& out) { out.push_back(reference::VmPopWords(vm, nullptr, 0)); }},
  };
  const uint32_t base = Vm().stack_base;
  for (uint32_t i = 0; i < kOperandStackWords; ++i) At<be<uint32_t>>(base + 4 * i) = 0x10000 + i;
  const std::vector<uint8_t> start_stack(&At<uint8_t>(base), &At<uint8_t>(base) + kOperandStackBytes);
  for (const State& s : states) {
    for (const Operation& op : operations) {
      SCOPED_TRACE(std::string(op.name) + " on a stack " + s.name);
      auto once = [&](void (*f)(uint32_t, Words&)) {
        std::memcpy(&At<uint8_t>(base), start_stack.data(), kOperandStackBytes);
        Vm().stack_top = base + uint32_t(4 * s.top_words);
        Vm().stop_flag = 0;
        orvix::test::LogCapture log;
        Words out;
        f(vm(), out);
        return std::make_tuple(out, uint32_t(Vm().stack_top), Vm().stop_flag,
                               std::vector<uint8_t>(&At<uint8_t>(base), &At<uint8_t>(base) + kOperandStackBytes),
                               log.lines());
      };
      EXPECT_EQ(once(op.fast), once(op.earlier));
    }
  }
}

}  // namespace
}  // namespace tarn::script
