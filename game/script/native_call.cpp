#include "game/script/native_call.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "bridge/guest_thread.h"
#include "game/app/native_build_list.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_block_count.h"
#include "orvix/ppc/conventions.h"

namespace tarn::script {
namespace {

using core::GuestRef;

// The f register of argument K: floats take f1, f2 and so on in their order.
template <uint32_t Code, uint32_t K>
constexpr uint32_t FloatRegisterOf() {
  uint32_t fpr = 1;
  for (uint32_t i = 0; i < K; ++i) fpr += NativeSignature{Code}.is_float(i) ? 1 : 0;
  return fpr;
}

// The argument words as the operand stack holds them, first argument first: the call shapes load
// the registers straight from there.
using ArgumentWords = const be<uint32_t>*;

template <uint32_t Code, uint32_t K>
void LoadArgument(PPCContext& ctx, uint32_t word) {
  if constexpr (NativeSignature{Code}.is_float(K)) {
    ctx.f[FloatRegisterOf<Code, K>()].f64 = double(std::bit_cast<float>(word));
  } else {
    ctx.gpr(3 + K).u64 = word;
  }
}

// Whether the code loads general register r(3 + k): the first argument's, and every integer
// argument's own.
template <uint32_t Code>
constexpr bool LoadsGpr(uint32_t k) {
  constexpr NativeSignature signature{Code};
  return k < signature.arity() && (k == 0 || !signature.is_float(k));
}
template <uint32_t Code>
constexpr uint32_t FloatCount() {
  uint32_t count = 0;
  for (uint32_t k = 0; k < NativeSignature{Code}.arity(); ++k) count += NativeSignature{Code}.is_float(k) ? 1 : 0;
  return count;
}

// Every argument register that the code does not load is cleared: a routine reading one (a float
// position's own integer register, a position past the arity) finds 0, never what the call
// before left there.
template <uint32_t Code>
[[gnu::always_inline]] inline void ClearUnloadedArguments(PPCContext& ctx) {
  [&]<uint32_t... K>(std::integer_sequence<uint32_t, K...>) {
    ((LoadsGpr<Code>(K) ? void() : void(ctx.gpr(3 + K).u64 = 0)), ...);
  }(std::make_integer_sequence<uint32_t, bridge::kArgumentGprCount>{});
  // Unrolled rather than a loop, which the compiler makes a string store whose start-up alone costs
  // a fifth of a native call.
  [&]<uint32_t... F>(std::integer_sequence<uint32_t, F...>) {
    ((F >= FloatCount<Code>() ? void(ctx.f[1 + F].u64 = 0) : void()), ...);
  }(std::make_integer_sequence<uint32_t, bridge::kArgumentFprCount>{});
}

using CallShape = uint32_t (*)(PPCContext&, uint8_t*, ArgumentWords, uint32_t);

// The call of a routine whose argument registers are loaded, and its result: r3's low word, or f1
// narrowed to single precision as its bit pattern.
template <bool FloatResult>
[[gnu::always_inline]] inline uint32_t CallLoaded(PPCContext& ctx, uint8_t* base, uint32_t routine) {
  ctx.lr = bridge::kHostReturnAddress;
  ctx.ctr = routine;
  orvix::ppc::CallIndirect(ctx, base, routine);
  if constexpr (FloatResult) {
    orvix::ppc::EnterScalarFpMode(ctx);
    return std::bit_cast<uint32_t>(float(ctx.f[1].f64));
  } else {
    return uint32_t(ctx.r3.u64);
  }
}

// One fixed call shape per code: the registers it loads are known at compile time.
template <uint32_t Code, bool FloatResult>
uint32_t CallByCode(PPCContext& ctx, uint8_t* base, ArgumentWords args, uint32_t routine) {
  constexpr uint32_t n = NativeSignature{Code}.arity();
  // Float words are widened and results narrowed as scalar code does, keeping denormals, whatever
  // mode vector code left the thread in.
  if constexpr (NativeSignature{Code}.float_mask() != 0) orvix::ppc::EnterScalarFpMode(ctx);
  ClearUnloadedArguments<Code>(ctx);
  // Every word read once, before any register store, so that the loads need not wait for them.
  [&]<uint32_t... K>(std::integer_sequence<uint32_t, K...>) {
    const uint32_t words[n + 1] = {uint32_t(args[K])..., 0};
    if constexpr (n > 0) ctx.r3.u64 = words[0];  // also where the first argument is a float
    (LoadArgument<Code, K>(ctx, words[K]), ...);
  }(std::make_integer_sequence<uint32_t, n>{});
  return CallLoaded<FloatResult>(ctx, base, routine);
}

template <bool FloatResult, uint32_t... Codes>
constexpr std::array<CallShape, kNativeCodeCount> MakeShapes(std::integer_sequence<uint32_t, Codes...>) {
  return {&CallByCode<Codes, FloatResult>...};
}

constexpr auto kIntegerShapes = MakeShapes<false>(std::make_integer_sequence<uint32_t, kNativeCodeCount>{});
constexpr auto kFloatShapes = MakeShapes<true>(std::make_integer_sequence<uint32_t, kNativeCodeCount>{});

// The wide shapes: I integer words in r3 on, then F float words in f1 on, placed as the narrow
// shapes place them (r3 takes the first word whatever its kind; every other argument register
// cleared).
template <uint32_t I, uint32_t F, bool FloatResult>
uint32_t CallWide(PPCContext& ctx, uint8_t* base, ArgumentWords args, uint32_t routine) {
  constexpr uint32_t n = I + F;
  static_assert(I <= kMaxWideIntegerArgs && n <= kMaxWideNativeArgs);
  if constexpr (F != 0) orvix::ppc::EnterScalarFpMode(ctx);
  uint32_t words[kMaxWideNativeArgs] = {};
  for (uint32_t k = 0; k < n; ++k) words[k] = args[k];
  for (uint32_t k = 0; k < bridge::kArgumentGprCount; ++k) ctx.gpr(3 + k).u64 = k < I ? words[k] : 0;
  for (uint32_t f = 0; f < bridge::kArgumentFprCount; ++f) {
    ctx.f[1 + f].f64 = f < F ? double(std::bit_cast<float>(words[I + f])) : 0.0;
  }
  if constexpr (I == 0 && n > 0) ctx.r3.u64 = words[0];
  return CallLoaded<FloatResult>(ctx, base, routine);
}

// By integer count and float count; null where the two make more than the wide words.
template <bool FloatResult, uint32_t I, uint32_t... F>
constexpr std::array<CallShape, kMaxWideNativeArgs + 1> WideRow(std::integer_sequence<uint32_t, F...>) {
  return {[] {
    if constexpr (I + F <= kMaxWideNativeArgs) {
      return &CallWide<I, F, FloatResult>;
    } else {
      return CallShape{nullptr};
    }
  }()...};
}
template <bool FloatResult, uint32_t... I>
constexpr std::array<std::array<CallShape, kMaxWideNativeArgs + 1>, kMaxWideIntegerArgs + 1> MakeWideShapes(
    std::integer_sequence<uint32_t, I...>) {
  return {WideRow<FloatResult, I>(std::make_integer_sequence<uint32_t, kMaxWideNativeArgs + 1>{})...};
}
constexpr auto kWideIntegerShapes =
    MakeWideShapes<false>(std::make_integer_sequence<uint32_t, kMaxWideIntegerArgs + 1>{});
constexpr auto kWideFloatShapes = MakeWideShapes<true>(std::make_integer_sequence<uint32_t, kMaxWideIntegerArgs + 1>{});

// The call shape of a valid signature.
CallShape ShapeOf(NativeSignature signature, bool float_result) {
  if (!signature.is_wide()) return (float_result ? kFloatShapes : kIntegerShapes)[signature.code];
  return (float_result ? kWideFloatShapes : kWideIntegerShapes)[signature.wide_integers()][signature.wide_floats()];
}

// The call target chosen for a native, hidden from its argument nodes.
struct HiddenTarget {
  bool set_changed = false;
  uint32_t set = 0;
  uint32_t object = 0;
  bool descriptor_changed = false;
  uint32_t descriptor = 0;
  uint8_t component_index = 0;

  void Hide(ScriptVm& v) {
    if (v.target_set != v.self_set) {
      set_changed = true;
      set = v.target_set;
      object = v.target_object;
      v.target_set = v.self_set;  // the words as they lie: no byte swap
      v.target_object = v.self_object;
    }
    if (v.target_descriptor != v.self_descriptor) {
      descriptor_changed = true;
      descriptor = v.target_descriptor;
      component_index = v.target_component_index;
      v.target_descriptor = v.self_descriptor;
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

// The bits of the result word that a node of the kind pushes.
constexpr uint32_t ResultMask(NativeResultKind kind) {
  switch (kind) {
    case NativeResultKind::kBool:
      return 1;
    case NativeResultKind::kByte:
      return 0xFF;
    case NativeResultKind::kHalf:
      return 0xFFFF;
    default:
      return ~0u;
  }
}
uint32_t ReduceResult(NativeResultKind kind, uint32_t result) { return result & ResultMask(kind); }

std::atomic<uint32_t> g_refused_native_calls{0};

// The calls made are counted by each thread on its own: a locked add per call waits for every store
// the node made before it. A thread's count is only ever written by that thread, so a plain load and
// store keep it exact; readers sum the live threads' counts and what the ended ones left. The count
// is constant-initialised, so that counting needs no initialisation check of thread storage.
__attribute__((tls_model("initial-exec"))) constinit thread_local std::atomic<uint64_t> t_native_calls_made{0};
__attribute__((tls_model("initial-exec"))) constinit thread_local bool t_native_tally_listed = false;

struct NativeTallies {
  std::mutex mutex;
  std::vector<const std::atomic<uint64_t>*> live;
  uint64_t ended = 0;
};
// Never destroyed: a thread's tally may end after the statics of this file at process exit.
NativeTallies& Tallies() {
  static auto* tallies = new NativeTallies;
  return *tallies;
}

// Folds the thread's count into the ended ones when the thread ends.
struct NativeTallyExit {
  ~NativeTallyExit() {
    NativeTallies& tallies = Tallies();
    const std::lock_guard lock(tallies.mutex);
    tallies.ended += t_native_calls_made.load(std::memory_order_relaxed);
    std::erase(tallies.live, &t_native_calls_made);
  }
};

// Once a thread, on its first native-call node (MakeNativeRecords), before its first count.
[[gnu::noinline, gnu::cold]] void ListNativeTally() {
  if (t_native_tally_listed) return;
  {
    NativeTallies& tallies = Tallies();
    const std::lock_guard lock(tallies.mutex);
    tallies.live.push_back(&t_native_calls_made);
  }
  thread_local NativeTallyExit exit;
  static_cast<void>(exit);
  t_native_tally_listed = true;
}

// Which ids have been called at least once: each id's flag is written once, so the calls after
// its first only read a line that stays shared between the threads.
std::atomic<bool> g_native_id_called[kNativeCount];
std::atomic<uint32_t> g_native_ids_called{0};

[[gnu::noinline, gnu::cold]] void MarkNativeIdCalled(uint32_t id) {
  if (!g_native_id_called[id].exchange(true, std::memory_order_relaxed)) {
    g_native_ids_called.fetch_add(1, std::memory_order_relaxed);
  }
}

// id: the node's native, below kNativeCount (its routine was found in the table). Every count
// follows the node's record slot (RecordSlotOf), whose making listed the thread's tally.
[[gnu::always_inline]] inline void CountNativeCall(uint32_t id) {
  t_native_calls_made.store(t_native_calls_made.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  if (!g_native_id_called[id].load(std::memory_order_relaxed)) [[unlikely]] MarkNativeIdCalled(id);
}

uint64_t NativeCallsMadeByAllThreads() {
  NativeTallies& tallies = Tallies();
  const std::lock_guard lock(tallies.mutex);
  uint64_t total = tallies.ended;
  for (const std::atomic<uint64_t>* made : tallies.live) total += made->load(std::memory_order_relaxed);
  return total;
}

// The native's routine, or 0 when the node names none: invalid code. The call is refused: nothing
// runs, nothing is pushed, and the run stops. Only the first refusal is logged; the others are
// counted, so that a script that loops over a bad id does not flood the log.
[[gnu::noinline, gnu::cold]] uint32_t NoNativeRoutine(ScriptVm& v, uint32_t node, uint32_t native_ref) {
  const uint32_t refused = g_refused_native_calls.fetch_add(1, std::memory_order_relaxed) + 1;
  if (refused == 1) {
    ORVIX_LOG_ERROR(ScriptLog(),
                    "native-call node at {:08X}: native {} {}; the call is refused and the run stops (refusal {}; "
                    "later refusals are counted, not logged)",
                    node, native_ref, native_ref >= kNativeCount ? "lies past the table" : "has no routine", refused);
  }
  v.stop_flag = 1;
  return 0;
}

uint32_t NativeRoutine(ScriptVm& v, uint32_t node, uint32_t native_ref) {
  // The table's routine words may carry flag bits in their two low bits.
  const uint32_t routine = native_ref < kNativeCount ? v.natives[native_ref] & ~3u : 0;
  if (routine == 0) [[unlikely]] return NoNativeRoutine(v, node, native_ref);
  return routine;
}

// The host calls known by guest address: the build list's and the bound ones, sorted, one per address.
struct KnownHostCall {
  uint32_t routine = 0;
  NativeHostRoutine call = nullptr;
  uint8_t code = 0;
  bool float_result = false;
};

std::vector<NativeHostCall>& BoundHostCalls() {
  static std::vector<NativeHostCall> bound;
  return bound;
}

// Set once, before the first look-up result is published (below); read only behind one.
const KnownHostCall* g_known_host_calls = nullptr;

const std::vector<KnownHostCall>& KnownHostCalls() {
  static const std::vector<KnownHostCall> known = [] {
    std::vector<KnownHostCall> calls;
    auto add = [&calls](std::span<const NativeHostCall> from) {
      for (const NativeHostCall& call : from) {
        if (call.call == nullptr) continue;
        const uint32_t routine = call.routine();
        if (routine != 0) calls.push_back({routine, call.call, call.code, call.float_result});
      }
    };
    add(app::NativeHostCalls());
    add(BoundHostCalls());
    std::stable_sort(calls.begin(), calls.end(),
                     [](const KnownHostCall& a, const KnownHostCall& b) { return a.routine < b.routine; });
    calls.erase(std::unique(calls.begin(), calls.end(),
                            [](const KnownHostCall& a, const KnownHostCall& b) { return a.routine == b.routine; }),
                calls.end());
    g_known_host_calls = calls.data();
    return calls;
  }();
  return known;
}

// By native id, what the look-up found for the routine the id last held, in one word, so that a
// reader on another thread sees a whole entry: the routine's address in bits 0 to 31, the code and
// the result form that its host call serves in bits 32 to 39 (kNoHostCall: it has none), the index
// of the host call from bit 40. 0 before the first look-up.
constinit std::array<std::atomic<uint64_t>, kNativeCount> g_host_call_of_id{};
constexpr uint32_t kNoHostCall = 0xFF;
constexpr uint32_t HostCallForm(uint32_t code, bool float_result) { return code << 1 | (float_result ? 1 : 0); }

[[gnu::noinline]] uint64_t LookUpHostCall(uint32_t id, uint32_t routine) {
  const std::vector<KnownHostCall>& known = KnownHostCalls();
  const auto it = std::lower_bound(known.begin(), known.end(), routine,
                                   [](const KnownHostCall& c, uint32_t r) { return c.routine < r; });
  const bool found = it != known.end() && it->routine == routine;
  const uint64_t form = found ? HostCallForm(it->code, it->float_result) : kNoHostCall;
  const uint64_t index = found ? uint64_t(it - known.begin()) : 0;
  const uint64_t entry = index << 40 | form << 32 | routine;
  g_host_call_of_id[id].store(entry, std::memory_order_release);
  return entry;
}

// The host call of the routine at id (id < kNativeCount, routine its table word) when it serves
// code and the result form, or null.
[[gnu::always_inline]] inline NativeHostRoutine HostCallFor(uint32_t id, uint32_t routine, uint32_t code,
                                                            bool float_result) {
  uint64_t entry = g_host_call_of_id[id].load(std::memory_order_acquire);
  if (uint32_t(entry) != routine) [[unlikely]] entry = LookUpHostCall(id, routine);
  if (((entry >> 32) & 0xFF) != HostCallForm(code, float_result)) return nullptr;
  return g_known_host_calls[entry >> 40].call;
}

// The call of NativeCallBySignature on the calling thread, found by the caller; inline in the
// native-call node. host: the routine's host call for this code and result form, or null.
[[gnu::always_inline]] inline uint32_t CallBySignature(const bridge::GuestThread& thread, NativeSignature signature,
                                                      ArgumentWords args, uint32_t routine, bool float_result,
                                                      NativeHostRoutine host = nullptr) {
  if (!signature.valid()) return 0;
  if (!thread.ctx) [[unlikely]] {
    bridge::ReportGuestCallOnHostThread(routine);
    return 0;
  }
  const vm_internal::RunSuspension native;
  if (host != nullptr) return host(*thread.ctx, args);
  return ShapeOf(signature, float_result)(*thread.ctx, thread.base, args, routine);
}

// The count argument words on top of the operand stack, taken off it in one step: one bounds check
// for the whole block, and the words left where they lie for the call shape to load (nothing runs
// between the pop and the load that writes there). Null, logged, with the stack as it was, when the
// stack holds fewer words or its block may not be used; a usable block is one host span.
[[gnu::always_inline]] inline ArgumentWords TakeArgumentWords(const orvix::memory::Memory& memory, uint32_t vm,
                                                              uint32_t count) {
  vm_internal::RunState& r = vm_internal::run_state;
  if (r.vm == vm) [[likely]] {
    if (vm_internal::UsedWords(r) < count) [[unlikely]] {
      vm_internal::StackUnderflow(vm, count);
      return nullptr;
    }
    const uint32_t first = r.top - 4 * count;
    vm_internal::SetTop(r, first);
    return &vm_internal::StackWord(r, first);
  }
  vm_internal::RecordStack s;
  ScriptVm* const v = vm_internal::RecordStackOf(memory, r, vm, s);
  if (v == nullptr) [[unlikely]] {
    vm_internal::StackBlockRefused(vm, count);
    return nullptr;
  }
  if (vm_internal::UsedWords(s) < count) [[unlikely]] {
    vm_internal::StackUnderflow(vm, count);
    return nullptr;
  }
  const uint32_t first = s.top - 4 * count;
  v->stack_top = first;
  return &vm_internal::StackWord(s, first);
}

// A native with a block result: the block is made in a guest stack frame of its own, its address
// goes first, and the block's words are what the node pushes.
[[gnu::noinline]] void CallForBlock(uint32_t vm, uint32_t node, const NativeCallFields& fields,
                                    NativeSignature signature, uint32_t p) {
  const orvix::memory::Memory& memory = vm_internal::GuestMemory();
  ScriptVm& v = *memory.At<ScriptVm>(vm);
  const NativeResultKind kind = fields.result_kind();
  const uint32_t block_bytes = kind == NativeResultKind::kBlock64 ? kBlock64Bytes : kBlock12Bytes;
  be<uint32_t> args[kMaxWideNativeArgs + 1] = {};
  bridge::GuestStackFrame frame;
  const uint32_t result_block = frame.Allocate(block_bytes);  // zeroed: what is pushed when nothing is called
  args[0] = result_block;
  const uint32_t n = std::min(signature.arity(), kMaxWideNativeArgs);
  const ArgumentWords words = TakeArgumentWords(memory, vm, n);
  const bool popped = words != nullptr;
  if (popped) std::copy_n(words, n, args + 1);
  const NativeSignature call = signature.with_result_address();
  const uint32_t routine = NativeRoutine(v, node, fields.native_ref());
  v.pc = p;
  if (popped && call.valid() && routine != 0) {
    CountNativeCall(fields.native_ref());
    CallBySignature(bridge::CurrentGuestThread(), call, args, routine, false);
  }
  if (fields.push_result() && routine != 0) VmPushWords(vm, result_block, block_bytes / 4);
}

}  // namespace

void BindNativeHostCalls(std::span<const NativeHostCall> calls) {
  BoundHostCalls().insert(BoundHostCalls().end(), calls.begin(), calls.end());
}

uint32_t RefusedNativeCallCount() { return g_refused_native_calls.load(std::memory_order_relaxed); }
uint64_t NativeCallsMade() { return NativeCallsMadeByAllThreads(); }
uint64_t NativeIdsCalled() { return g_native_ids_called.load(std::memory_order_relaxed); }
bool NativeIdCalled(uint32_t id) { return id < kNativeCount && g_native_id_called[id].load(std::memory_order_relaxed); }

uint32_t NativeCallBySignature(uint32_t code, const uint32_t* args, uint32_t routine, bool float_result) {
  if (code >= kNativeCodeCount) return 0;
  return NativeCallBySignature(NativeSignature{code}, args, routine, float_result);
}

uint32_t NativeCallBySignature(NativeSignature signature, const uint32_t* args, uint32_t routine, bool float_result) {
  if (!signature.valid()) return 0;
  be<uint32_t> words[kMaxWideNativeArgs] = {};
  const uint32_t n = std::min(signature.arity(), kMaxWideNativeArgs);
  for (uint32_t i = 0; i < n; ++i) words[i] = args[i];
  return CallBySignature(bridge::CurrentGuestThread(), signature, words, routine, float_result);
}

namespace {

// A native-call node as its first run on this thread decoded it: what its header and its native's
// table word decide (the call shape and the host call), and its argument nodes where they are
// one-word constants, then nops to the count: their bytes, and so the words they push. A record is
// used while the bytes it was built from lie as they did (the header's and the constants' are
// compared at every call, the table word after the arguments, as the node reads it); a node whose
// bytes changed is built again. The constants' words were checked as guest reads when it was built,
// which holds while the guest memory is the same and the heap has freed, shrunk or moved no block.
// A record starts a cache line: records across lines made a call's time swing by half from one
// build to the next.
struct alignas(64) NativeNodeRecord {
  static constexpr uint32_t kConstantBytes = kNodeHeaderBytes + 4;
  uint32_t node = 0;
  uint32_t header = 0;  // as it lies
  uint32_t routine_word = 0;
  uint32_t routine = 0;
  NativeHostRoutine host = nullptr;
  CallShape shape = nullptr;
  uint64_t memory_serial = 0;
  uint64_t heap_changes = 0;
  // The header's fields, decoded.
  uint16_t id = 0;
  uint8_t arity = 0;
  // ResultMask of the result kind when the node pushes its result, else 0 (no kind's mask is 0):
  // one word, so that one register holds it across the call.
  uint32_t pushed_mask = 0;
  uint8_t constants = 0;
  bool folded = false;  // the arguments are the constants, then nops to the count
  bool nops = false;    // the constants are followed by a nop, which counts for every argument left
  uint8_t nop_slot = 0;
  uint8_t image_bytes = 0;  // the constants' nodes and the nop's header
  alignas(8) uint8_t image[kMaxNativeArgs * kConstantBytes + kNodeHeaderBytes] = {};
};
// By the node's word address: the nodes of one stretch of code, statements in a row among them,
// never share a record.
constexpr uint32_t kNativeRecordCount = 256;
using NativeRecords = std::array<NativeNodeRecord, kNativeRecordCount>;
// Made on the thread's first native-call node and freed when the thread ends; in thread storage
// only its address, so that the hot words of the run beside it stay where they were.
__attribute__((tls_model("initial-exec"))) constinit thread_local NativeRecords* t_native_records = nullptr;

struct NativeRecordsExit {
  ~NativeRecordsExit() {
    delete t_native_records;
    t_native_records = nullptr;
  }
};

[[gnu::noinline, gnu::cold]] NativeRecords& MakeNativeRecords() {
  thread_local NativeRecordsExit exit;
  static_cast<void>(exit);
  ListNativeTally();
  t_native_records = new NativeRecords{};
  return *t_native_records;
}

[[gnu::always_inline]] inline NativeNodeRecord& RecordSlotOf(uint32_t node) {
  NativeRecords* records = t_native_records;
  if (records == nullptr) [[unlikely]] records = &MakeNativeRecords();
  return (*records)[(node / 4) % kNativeRecordCount];
}

[[gnu::always_inline]] inline uint32_t HeaderImage(const ScriptNode& header) {
  uint32_t image;
  std::memcpy(&image, &header, sizeof(image));
  return image;
}

// The argument nodes behind the header at p, as far as they fold: one-word constants whose words
// may be read, then at most one nop, which every argument left evaluates again.
void FoldArguments(const orvix::memory::Memory& memory, NativeNodeRecord& record, uint32_t p, uint32_t n) {
  record.folded = false;
  record.constants = 0;
  record.nops = false;
  record.image_bytes = 0;
  record.memory_serial = memory.serial();
  record.heap_changes = core::HeapBlockChangesTakingBack();
  uint32_t bytes = 0;
  for (uint32_t k = 0; k < n; ++k) {
    if (!memory.IsAccessible(p, kNodeHeaderBytes)) return;
    const ScriptNode& header = *memory.At<ScriptNode>(p);
    const VmDispatchEntry& entry = g_vm_dispatch[header.opcode];
    if (entry.handler == nullptr) return;
    if (entry.leaf == VmLeaf::kNop) {
      std::memcpy(record.image + bytes, &header, kNodeHeaderBytes);
      bytes += kNodeHeaderBytes;
      record.nops = true;
      record.nop_slot = uint8_t(header.slot());
      break;
    }
    vm_internal::LeafWord word;
    if (entry.leaf != VmLeaf::kConst || !vm_internal::OneWordLeaf(0, 0, p, header, entry.leaf, word) ||
        !core::GuestReadable(word.from, 4)) {
      return;
    }
    std::memcpy(record.image + bytes, &header, kNodeHeaderBytes);
    std::memcpy(record.image + bytes + kNodeHeaderBytes, memory.At<uint8_t>(word.from), 4);
    bytes += NativeNodeRecord::kConstantBytes;
    ++record.constants;
    p = word.next;
  }
  record.image_bytes = uint8_t(bytes);
  record.folded = true;
}

// The record of the node whose header lies at header, built again when its header changed; null
// for the forms that take no record (the wide code, block results, a native the table lacks).
NativeNodeRecord* BuildNativeRecord(const orvix::memory::Memory& memory, const ScriptVm& v, uint32_t node,
                                    const ScriptNode& header) {
  const NativeCallFields fields{header.operand, header.flags};
  const uint32_t id = fields.native_ref();
  if (fields.code() >= kNativeCodeCount || IsBlockResult(fields.result_kind()) || id >= kNativeCount) return nullptr;
  const uint32_t routine = v.natives[id] & ~3u;
  if (routine == 0) return nullptr;
  NativeNodeRecord& record = RecordSlotOf(node);
  const NativeSignature signature = fields.signature();
  const bool float_result = fields.result_kind() == NativeResultKind::kFloat;
  record.node = node;
  record.header = HeaderImage(header);
  record.id = uint16_t(id);
  record.arity = uint8_t(signature.arity());
  record.pushed_mask = fields.push_result() ? ResultMask(fields.result_kind()) : 0;
  record.routine_word = v.natives[id];
  record.routine = routine;
  record.host = HostCallFor(id, routine, signature.code, float_result);
  record.shape = ShapeOf(signature, float_result);
  FoldArguments(memory, record, node + kNodeHeaderBytes, signature.arity());
  return &record;
}

// Whether the bytes from p on lie on the page of the byte at node.
constexpr bool OnPageOf(uint32_t node, uint32_t p, uint32_t bytes) {
  return uint64_t(node) / orvix::memory::kPageSize == (uint64_t(p) + bytes - 1) / orvix::memory::kPageSize;
}

// f(k) for each folded constant k of count, the last first, unrolled: one jump by the count in
// place of a loop's test and branch a constant.
template <typename F>
[[gnu::always_inline]] inline void ForEachConstant(uint32_t count, F&& f) {
  static_assert(kMaxNativeArgs == 6);
  switch (count) {
    case 6:
      f(5);
      [[fallthrough]];
    case 5:
      f(4);
      [[fallthrough]];
    case 4:
      f(3);
      [[fallthrough]];
    case 3:
      f(2);
      [[fallthrough]];
    case 2:
      f(1);
      [[fallthrough]];
    case 1:
      f(0);
      [[fallthrough]];
    default:
      break;
  }
}

// Whether the bytes at from are the record's image: a constant's node (header and word) at a time,
// then the nop's header, with one branch on the differences of all. A call of memcmp took a sixth
// of a run of calls with three constants.
[[gnu::always_inline]] inline bool SameAsImage(const uint8_t* from, const NativeNodeRecord& record) {
  auto differs = [&](uint32_t k) __attribute__((always_inline)) {
    uint64_t a, b;
    std::memcpy(&a, from + k * NativeNodeRecord::kConstantBytes, sizeof(a));
    std::memcpy(&b, record.image + k * NativeNodeRecord::kConstantBytes, sizeof(b));
    return a ^ b;
  };
  uint64_t difference = 0;
  ForEachConstant(record.constants, [&](uint32_t k) __attribute__((always_inline)) { difference |= differs(k); });
  if (record.nops) {
    const uint32_t at = record.constants * NativeNodeRecord::kConstantBytes;
    uint32_t a, b;  // the nop's header
    std::memcpy(&a, from + at, sizeof(a));
    std::memcpy(&b, record.image + at, sizeof(b));
    difference |= a ^ b;
  }
  return difference == 0;
}

// Whether the record's argument nodes may be taken as it folded them now: their bytes as they were,
// their checks holding, their dispatches the direct ones (in a run whose table is whole, by the
// run's check; else by their slots' entries) and the stack with room for the constants' words.
template <bool kInRun>
[[gnu::always_inline]] inline bool FoldedArgumentsHold(const orvix::memory::Memory& memory,
                                                       const NativeNodeRecord& record, bool guest_thread) {
  if (!record.folded || vm_internal::dispatch_depth >= kMaxDispatchDepth) return false;
  if (record.image_bytes == 0) return true;
  // The heap's count first: it is a call, across which nothing else of the check is kept.
  if (record.heap_changes != core::HeapBlockChangesTakingBack() || record.memory_serial != memory.serial()) {
    return false;
  }
  const uint32_t p = record.node + kNodeHeaderBytes;
  // Behind the header its dispatch found readable just before, mostly on the header's page (access
  // is a page's) or, in a run, on the pages that check found readable.
  const bool readable = OnPageOf(record.node, p, record.image_bytes) ||
                        (kInRun && vm_internal::CodeReadableHeld(vm_internal::run_state, p, record.image_bytes)) ||
                        memory.IsAccessible(p, record.image_bytes);
  if (!readable || !SameAsImage(memory.At<uint8_t>(p), record)) return false;
  if constexpr (!kInRun) {
    // Inline: the compiler made it a call of its own, which moved the node's registers around it.
    auto direct = [&](uint32_t slot) __attribute__((always_inline)) {
      return vm_internal::CallsDirectly(memory, guest_thread, slot, g_vm_host_handlers[slot]);
    };
    if (record.constants != 0 && !direct(uint32_t(VmSlot::kConst))) return false;
    if (record.nops && !direct(record.nop_slot)) return false;
  }
  return true;
}

// The folded constants' words written above the top of the stack as their dispatches push them, the
// top moved past them when kPush; the first of them, or null with nothing written when they do not
// all fit (their dispatches then trap).
template <bool kPush>
[[gnu::always_inline]] inline be<uint32_t>* WriteConstants(const orvix::memory::Memory& memory, uint32_t vm,
                                                           const NativeNodeRecord& record) {
  const uint32_t k = record.constants;
  vm_internal::RunState& r = vm_internal::run_state;
  be<uint32_t>* to = nullptr;
  if (r.vm == vm) [[likely]] {
    if (vm_internal::FreeWords(r) < k) return nullptr;
    to = &vm_internal::StackWord(r, r.top);
    if (kPush) vm_internal::SetTop(r, r.top + 4 * k);
  } else {
    vm_internal::RecordStack s;
    ScriptVm* const v = vm_internal::RecordStackOf(memory, r, vm, s);
    if (v == nullptr || vm_internal::FreeWords(s) < k) return nullptr;
    to = &vm_internal::StackWord(s, s.top);
    if (kPush) v->stack_top = s.top + 4 * k;
  }
  // One copy of the words for both ways: two were made a call of their own.
  auto copy = [&](uint32_t i) __attribute__((always_inline)) {
    std::memcpy(to + i, record.image + i * NativeNodeRecord::kConstantBytes + kNodeHeaderBytes, 4);
  };
  ForEachConstant(k, copy);
  return to;
}
// WriteConstants with the top moved past the words; true when there are none.
[[gnu::always_inline]] inline bool PushConstants(const orvix::memory::Memory& memory, uint32_t vm,
                                                 const NativeNodeRecord& record) {
  return record.constants == 0 || WriteConstants<true>(memory, vm, record) != nullptr;
}

// What a native without arguments takes off the stack: no words, which leaves it as it is.
constexpr be<uint32_t> kNoWords[1] = {};

// The argument nodes from p, each evaluated by its dispatch: each counts as one word plus what it
// adds to extraArgWords. A native-call node among them keeps the count of the node it is an
// argument of. The address behind them.
template <bool kInRun>
uint32_t EvaluateArguments(const orvix::memory::Memory& memory, const bridge::GuestThread& thread, ScriptVm& v,
                           uint32_t vm, uint32_t p, uint32_t n) {
  vm_internal::RunState& r = vm_internal::run_state;
  HiddenTarget hidden;
  hidden.Hide(v);
  for (int32_t count = 0; count < int32_t(n) - int32_t(v.extra_arg_words);) {
    // Leaves add no extra words: the ones in a row are pushed together.
    if (kInRun && vm_internal::InDirectRun(r, vm)) {
      count += int32_t(vm_internal::PushLeavesInRun(r, p, uint32_t(int32_t(n) - int32_t(v.extra_arg_words) - count)));
      if (count >= int32_t(n) - int32_t(v.extra_arg_words)) break;
    }
    p = vm_internal::DispatchWith(memory, thread.ctx != nullptr, vm, p);
    ++count;
  }
  hidden.Restore(v);
  return p;
}

// The node decoded from its bytes, for what its record does not serve: a node whose record is
// built now, whose arguments are evaluated by their dispatches, whose native's table word changed,
// the forms without a record (the wide code, block results, a native the table lacks) and a thread
// without a guest context. In a run whose table is whole (kInRun: the record, the node and the
// thread from the run) or outside one (from guest memory and the thread's state).
template <bool kInRun>
[[gnu::noinline]] uint32_t CallDecodedNativeNode(uint32_t vm, uint32_t node) {
  vm_internal::RunState& r = vm_internal::run_state;
  const orvix::memory::Memory& memory = vm_internal::GuestMemory();
  const bridge::GuestThread thread = kInRun ? r.thread : bridge::CurrentGuestThread();
  ScriptVm& v = kInRun ? *r.record : *memory.At<ScriptVm>(vm);
  const ScriptNode& header = kInRun ? vm_internal::NodeInRun(r, node) : *memory.At<ScriptNode>(node);
  const NativeCallFields fields{header.operand, header.flags};
  NativeNodeRecord* record = &RecordSlotOf(node);
  if (record->node != node || record->header != HeaderImage(header)) record = BuildNativeRecord(memory, v, node, header);
  uint32_t p = node + kNodeHeaderBytes;
  // A wide code's signature word follows the header; the argument nodes follow it.
  uint32_t wide = 0;
  if (fields.code() == kWideCode) [[unlikely]] {
    wide = kInRun ? uint32_t(*reinterpret_cast<const be<uint32_t>*>(orvix::memory::Translate(r.membase, p)))
                  : uint32_t(*memory.At<be<uint32_t>>(p));
    p += 4;
  }
  const NativeSignature signature = fields.signature(wide);
  const uint32_t n = signature.arity();

  // A native without arguments evaluates no node to hide the target from: the target it is called
  // with is the one it would be restored to. Folded arguments read no target and add no extra words.
  const uint8_t enclosing_extra_words = v.extra_arg_words;
  v.extra_arg_words = 0;
  if (n > 0) {
    if (record != nullptr && FoldedArgumentsHold<kInRun>(memory, *record, thread.ctx != nullptr) &&
        PushConstants(memory, vm, *record)) [[likely]] {
      p += record->constants * NativeNodeRecord::kConstantBytes;
    } else {
      p = EvaluateArguments<kInRun>(memory, thread, v, vm, p, n);
      // A native-call node among the arguments may have taken the record's slot.
      if (record != nullptr && record->node != node) record = nullptr;
    }
  }

  const NativeResultKind kind = fields.result_kind();
  if (IsBlockResult(kind)) [[unlikely]] {
    CallForBlock(vm, node, fields, signature, p);
  } else {
    const ArgumentWords args = n == 0 ? kNoWords : TakeArgumentWords(memory, vm, n);
    const bool float_result = kind == NativeResultKind::kFloat;
    // The table word as it lies after the arguments, which may have changed it.
    const uint32_t id = fields.native_ref();
    const bool recorded = record != nullptr && record->routine_word == uint32_t(v.natives[id]);
    const uint32_t routine = recorded ? record->routine : NativeRoutine(v, node, id);
    v.pc = p;
    uint32_t result = 0;
    if (args != nullptr && signature.valid() && routine != 0) [[likely]] {
      CountNativeCall(id);
      if (recorded && thread.ctx) [[likely]] {
        const vm_internal::RunSuspension native;
        result = record->host != nullptr ? record->host(*thread.ctx, args)
                                         : record->shape(*thread.ctx, thread.base, args, routine);
      } else {
        // Host calls serve narrow codes only.
        const NativeHostRoutine host =
            signature.is_wide() ? nullptr : HostCallFor(id, routine, signature.code, float_result);
        if (record != nullptr && !recorded) {
          record->routine_word = v.natives[id];
          record->routine = routine;
          record->host = host;
        }
        result = CallBySignature(thread, signature, args, routine, float_result, host);
      }
    }
    if (fields.push_result() && routine != 0) vm_internal::PushWith(memory, vm, ReduceResult(kind, result));
  }
  v.target_set = v.self_set;
  v.extra_arg_words = enclosing_extra_words;
  return p;
}

// The node from its record: its bytes as the record was built from, its native's table word as it
// was, a guest context, and its arguments none or the record's folded ones. Anything else is the
// decoding way's, reached before anything is done. Each form is a function of its own (the one in a
// run is VmOpCallNativeInRun), reached by a tail call: a node nested in a node's arguments then
// stacks the frame of its own form only.
template <bool kInRun>
[[gnu::always_inline]] inline uint32_t CallNativeNode(uint32_t vm, uint32_t node) {
  vm_internal::RunState& r = vm_internal::run_state;
  const orvix::memory::Memory& memory = vm_internal::GuestMemory();
  ScriptVm& v = kInRun ? *r.record : *memory.At<ScriptVm>(vm);
  const ScriptNode& header = kInRun ? vm_internal::NodeInRun(r, node) : *memory.At<ScriptNode>(node);
  const NativeNodeRecord& record = RecordSlotOf(node);
  // Outside a run, the thread's state; a run's thread has a guest context, and is read where the
  // call takes it, so that it is not kept across the checks.
  const bridge::GuestThread caller = kInRun ? bridge::GuestThread{} : bridge::CurrentGuestThread();
  if (record.node != node || record.header != HeaderImage(header) ||
      record.routine_word != uint32_t(v.natives[record.id]) || (!kInRun && caller.ctx == nullptr)) [[unlikely]] {
    return CallDecodedNativeNode<kInRun>(vm, node);
  }
  // Arguments that are all folded constants are written where their dispatches would push them and
  // the call would take them off again, and read there: the stack's top does not move. Checked
  // before the record's fields are taken, so that none of them is kept across the heap's count.
  ArgumentWords constants = nullptr;
  if (record.arity > 0) {
    if (!FoldedArgumentsHold<kInRun>(memory, record, true)) [[unlikely]] return CallDecodedNativeNode<kInRun>(vm, node);
    if (record.constants == record.arity) {
      constants = WriteConstants<false>(memory, vm, record);
      if (constants == nullptr) [[unlikely]] return CallDecodedNativeNode<kInRun>(vm, node);
    } else if (!PushConstants(memory, vm, record)) [[unlikely]] {
      return CallDecodedNativeNode<kInRun>(vm, node);
    }
  }
  // Taken before the call, which may run scripts that build the record's slot for another node.
  const uint32_t id = record.id, n = record.arity;
  const uint32_t pushed_mask = record.pushed_mask;
  const uint32_t routine = record.routine;
  const uint32_t p = node + kNodeHeaderBytes + record.constants * NativeNodeRecord::kConstantBytes;
  // Folded arguments and none read no target, add no extra words and change no table word.
  const uint8_t enclosing_extra_words = v.extra_arg_words;
  v.extra_arg_words = 0;
  const ArgumentWords args = n == 0 ? kNoWords : constants != nullptr ? constants : TakeArgumentWords(memory, vm, n);
  v.pc = p;
  uint32_t result = 0;
  if (args != nullptr) [[likely]] {
    CountNativeCall(id);
    const bridge::GuestThread thread = kInRun ? r.thread : caller;
    const vm_internal::RunSuspension native;
    result = record.host != nullptr ? record.host(*thread.ctx, args)
                                    : record.shape(*thread.ctx, thread.base, args, routine);
  }
  if (pushed_mask != 0) vm_internal::PushWith(memory, vm, result & pushed_mask);
  v.target_set = v.self_set;
  v.extra_arg_words = enclosing_extra_words;
  return p;
}

}  // namespace

[[gnu::noinline]] uint32_t VmOpCallNativeInRun(uint32_t vm, uint32_t node) { return CallNativeNode<true>(vm, node); }

namespace {
[[gnu::noinline]] uint32_t CallNativeNodeOutsideRun(uint32_t vm, uint32_t node) {
  return CallNativeNode<false>(vm, node);
}
}  // namespace

uint32_t VmOpCallNative(uint32_t vm, uint32_t node) {
  if (vm_internal::InDirectRun(vm_internal::run_state, vm)) [[likely]] return VmOpCallNativeInRun(vm, node);
  return CallNativeNodeOutsideRun(vm, node);
}
TARN_GUEST_FUNCTION(VmOpCallNative);

}  // namespace tarn::script
