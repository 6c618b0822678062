// The script virtual machine's one state record, the 4-byte node header, the 31-slot handler table
// and the dispatch step. Compiled scripts are trees of nodes in prefix order: a node's operand nodes
// follow its header directly, and a handler evaluates them through VmDispatch and returns the
// address behind the whole node.
//
// Offsets of ScriptVm are fixed by the natives and the start-up code that read the record through
// the game singleton (+8 stack top, +60 pc, +68 natives, +11268 wait routines, +11788 run set,
// +12820 post counts, +12823 hook flags): the word at +64 sits between pc and the native table.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bridge/guest_global.h"
#include "bridge/guest_thread.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_block_count.h"
#include "game/script/value_type.h"
#include "game/script/variable_nodes.h"
#include "orvix/log.h"
#include "orvix/memory/byte_order.h"
#include "orvix/memory/memory.h"

namespace tarn::script {

using orvix::be;

inline constexpr uint32_t kOperandStackBytes = 8192;
inline constexpr uint32_t kOperandStackWords = kOperandStackBytes / 4;
inline constexpr uint32_t kNativeCount = 2800;
inline constexpr uint32_t kWaitRoutineCount = 128;
inline constexpr uint16_t kNoWait = 0xFFFF;
inline constexpr uint32_t kPostListCapacity = 128;
inline constexpr uint32_t kPostListCount = 2;
inline constexpr uint8_t kFrameByteIdle = 255;           // frameByte after ScriptFrameEnter
inline constexpr uint8_t kComponentOfThreadEntry = 255;  // targetComponentIndex: the running entry's
inline constexpr uint32_t kVmHandlerSlots = 31;
inline constexpr uint8_t kOpcodeSlotMask = 0x3F;  // bits 6 and 7 of the opcode byte take no part
// Hook flag bits.
inline constexpr uint8_t kHookObjectFlag = 0x80;    // written by ObjectSetFlagAndEmit
inline constexpr uint8_t kHookDeliveryFlag = 0x40;  // set by the message delivery and the object tick
// The wait routines that ScriptVmCreate installs come from the object tick's subsystem: entries 1 to 5.
inline constexpr uint32_t kFirstStandardWait = 1;
inline constexpr uint32_t kStandardWaitCount = 5;

struct ScriptVm {
  be<uint32_t> stack_base;         // stackBase: the operand-stack block, a movable heap block
  be<uint32_t> stack_end;          // stackEnd: stack_base + kOperandStackBytes
  be<uint32_t> stack_top;          // stackTop: the next free word; the stack grows upwards
  be<uint32_t> self_set;           // selfSet: ComponentSet of the running script object
  be<uint32_t> self_object;        // selfObject: the running object's ScriptValue
  be<uint32_t> target_object;      // targetObject: the object that the next native acts on
  uint8_t thread_index;            // threadIndex: ComponentEntry of self_set that runs
  uint8_t component_index;         // componentIndex: that entry's component byte
  uint8_t function_index;          // functionIndex: that entry's state byte
  uint8_t frame_byte;              // frameByte: kFrameByteIdle, or the called function's index
  be<uint32_t> thread_entry;       // threadEntry: address of the running ComponentEntry
  be<uint32_t> self_descriptor;    // selfDescriptor: ComponentDescriptor of the running component
  be<uint32_t> function_record;    // functionRecord: FunctionRecord being run
  be<uint32_t> frame_word;         // frameWord: 0, or the called function's record
  be<uint32_t> frame_base;         // frameBase: where the running frame's local words begin
  be<uint32_t> target_set;         // targetSet: set that natives and member variables act on
  be<uint32_t> target_descriptor;  // targetDescriptor
  uint8_t target_component_index;  // targetComponentIndex; kComponentOfThreadEntry
  uint8_t padding57[3];
  be<uint32_t> pc;                                // code address of the running thread
  be<uint32_t> word64;                            // read by no routine of this program
  be<uint32_t> natives[kNativeCount];             // by NativeRef; 0 where no native has that id
  be<uint32_t> wait_routines[kWaitRoutineCount];  // waitRoutines, by wait index
  uint8_t extra_arg_words;                        // extraArgWords: words pushed by argument nodes beyond one each
  uint8_t subscript_pending;                      // subscriptPending
  uint8_t subscript_stride;                       // subscriptStride: element bytes, 0 for a bit array
  uint8_t padding11783;
  be<uint16_t> subscript_index;  // subscriptIndex
  uint8_t stop_flag;             // stopFlag: ends ScriptRun's statement loop
  uint8_t padding11787;
  be<uint32_t> run_set;  // runSet: self_set when the run started
  uint8_t run_thread;    // runThread: thread_index when the run started
  uint8_t abort_flag;    // abortFlag: stops a periodic run between two statements
  uint8_t tick_mark;     // tickMark: set by ScriptTick
  uint8_t padding11795;
  be<uint32_t> post_objects[kPostListCapacity * kPostListCount];  // entry i of list p: word 2i + p
  uint8_t post_counts[kPostListCount];                            // postCounts
  uint8_t post_list;                                              // postList: the list that collects objects now
  uint8_t hook_flags;                                             // hookFlags: kHookObjectFlag, kHookDeliveryFlag
};
static_assert(offsetof(ScriptVm, stack_top) == 8);
static_assert(offsetof(ScriptVm, self_set) == 12);
static_assert(offsetof(ScriptVm, self_object) == 16);
static_assert(offsetof(ScriptVm, target_object) == 20);
static_assert(offsetof(ScriptVm, thread_index) == 24);
static_assert(offsetof(ScriptVm, frame_byte) == 27);
static_assert(offsetof(ScriptVm, thread_entry) == 28);
static_assert(offsetof(ScriptVm, frame_base) == 44);
static_assert(offsetof(ScriptVm, target_set) == 48);
static_assert(offsetof(ScriptVm, target_descriptor) == 52);
static_assert(offsetof(ScriptVm, target_component_index) == 56);
static_assert(offsetof(ScriptVm, pc) == 60);
static_assert(offsetof(ScriptVm, natives) == 68);
static_assert(offsetof(ScriptVm, wait_routines) == 11268);
static_assert(offsetof(ScriptVm, extra_arg_words) == 0x2E04);
static_assert(offsetof(ScriptVm, subscript_index) == 11784);
static_assert(offsetof(ScriptVm, stop_flag) == 11786);
static_assert(offsetof(ScriptVm, run_set) == 11788);
static_assert(offsetof(ScriptVm, run_thread) == 11792);
static_assert(offsetof(ScriptVm, abort_flag) == 11793);
static_assert(offsetof(ScriptVm, tick_mark) == 11794);
static_assert(offsetof(ScriptVm, post_objects) == 11796);
static_assert(offsetof(ScriptVm, post_counts) == 12820);
static_assert(offsetof(ScriptVm, post_list) == 12822);
static_assert(offsetof(ScriptVm, hook_flags) == 12823);
static_assert(sizeof(ScriptVm) == 12824);

// A script function's record: a 4-byte head whose low half-word is the count of local words, then
// the function's first node.
struct FunctionRecord {
  be<uint16_t> head_high;  // read by no routine of this program
  be<uint16_t> local_words;
};
static_assert(sizeof(FunctionRecord) == 4);
inline constexpr uint32_t kFunctionFirstNode = sizeof(FunctionRecord);

// The 4-byte header of every node.
struct ScriptNode {
  be<uint16_t> operand;  // meaning by opcode
  uint8_t opcode;        // bits 0 to 5 select the handler slot
  uint8_t flags;         // meaning by opcode

  uint32_t slot() const { return opcode & kOpcodeSlotMask; }
};
static_assert(sizeof(ScriptNode) == 4);
inline constexpr uint32_t kNodeHeaderBytes = sizeof(ScriptNode);

// The slots of the handler table, by the node they evaluate.
enum class VmSlot : uint8_t {
  kNop = 0,
  kConst = 1,
  kLocal = 2,
  kMember = 3,
  kStatic = 4,
  kNop5 = 5,
  kNop6 = 6,
  kLocalAddress = 7,
  kMemberAddress = 8,
  kStaticAddress = 9,
  kPushSelf = 10,
  kPushWorldWord = 11,
  kAssign = 12,
  kUnary = 13,
  kBinary = 14,
  kCallNative = 15,
  kCall = 16,
  kGotoState = 17,
  kConvert = 18,
  kNop19 = 19,
  kWait = 20,
  kSubscript = 21,
  kWithTarget = 22,
  kJumpIfFalse = 23,
  kJump = 24,
  kReturn = 25,
  kTriple = 26,
  kTickGuard = 27,
  kPrefix = 28,
  kSwitch = 29,
  kSubscript2 = 30,
};

struct VmHandlerEntry {
  be<uint32_t> routine;      // guest address of the handler
  be<int32_t> adjustment;    // added to the ScriptVm address before the call; 0 in every entry
  be<uint32_t> reserved[2];  // 0; never read
};
static_assert(sizeof(VmHandlerEntry) == 16);

struct VmHandlerTable {
  VmHandlerEntry entries[kVmHandlerSlots];
};
static_assert(sizeof(VmHandlerTable) == 496);

// The game singleton: the address of the one ScriptVm, through which natives reach it.
inline constexpr bridge::GuestGlobal<be<uint32_t>> kGameSingleton{0x82653E0C};
extern bridge::PlacedGuestGlobal<VmHandlerTable> g_vm_handler_table;  // VmHandlerTable

orvix::LogCategoryId ScriptLog();

// The static initialiser of VmHandlerTable; runs before any script code.
void InitGlobalHandlerTable();

// Allocates the ScriptVm and its operand-stack block under HeapLock and sets them up (natives by
// BuildNameTable, wait routines 1 to 5); 0 when the heap is exhausted. The caller stores the
// result in kGameSingleton. The handler table is the start-up initialisers' (InitGlobalHandlerTable).
uint32_t ScriptVmCreate();
// Clears the native table of vm and stores the routine of every record of the table's build list
// (game/app/native_build_list.h) at its id.
void BuildNameTable(uint32_t vm);

// Node evaluation recurses once per level of operand nodes; a script nested deeper than this is
// refused before it exhausts the host stack of the thread that runs scripts.
inline constexpr uint32_t kMaxDispatchDepth = 1024;

// A handler as host code calls it.
using VmHandler = uint32_t (*)(uint32_t vm, uint32_t node);

// The host routine of each slot's own handler, beside the guest address InitGlobalHandlerTable
// stores in the slot. The function table is sealed before scripts run, so while an entry names
// that address the indirect-call path reaches this routine through its adapter: VmDispatch calls
// it directly and spares the round trip through the register context. An entry that names any
// other routine goes the indirect-call path.
//
// The leaf nodes that most expressions are made of (nops, one-word constants, one-word frame
// variables) are evaluated inline by VmDispatch, as their handler would: they push what it pushes
// and nest no node, so the call of the handler is spared too. Any other form of them calls it.
enum class VmLeaf : uint8_t { kNone, kNop, kConst, kLocalValue, kLocalAddress };

struct VmHostHandler {
  // The first eight bytes of a table entry that names the routine with no adjustment, as they lie
  // in guest memory: one compare checks both words.
  uint64_t entry_image = 0;
  VmHandler handler = nullptr;
  VmLeaf leaf = VmLeaf::kNone;

  static VmHostHandler For(uint32_t routine, VmHandler handler, VmLeaf leaf) {
    const VmHandlerEntry entry{routine, 0, {}};
    VmHostHandler host;
    std::memcpy(&host.entry_image, &entry, sizeof(host.entry_image));
    host.handler = handler;
    host.leaf = leaf;
    return host;
  }
};
extern std::array<VmHostHandler, kVmHandlerSlots> g_vm_host_handlers;

// The host routine a run whose table is whole calls for each opcode byte, as InitGlobalHandlerTable
// finds it in g_vm_host_handlers (RunHandlerOf: the native-call node's own form for runs): bits 6
// and 7 select the same slot, and a byte of no slot or of a slot without a host routine has
// none, so that a run reaches a node's routine by one index and sends any other node the checked
// way, which refuses it.
struct VmDispatchEntry {
  VmHandler handler = nullptr;
  VmLeaf leaf = VmLeaf::kNone;
};
inline constexpr uint32_t kOpcodeCount = 256;
extern std::array<VmDispatchEntry, kOpcodeCount> g_vm_dispatch;

namespace vm_internal {

__attribute__((tls_model("initial-exec"))) extern constinit thread_local uint32_t dispatch_depth;

struct DispatchDepthScope {
  DispatchDepthScope() { ++dispatch_depth; }
  ~DispatchDepthScope() { --dispatch_depth; }
  DispatchDepthScope(const DispatchDepthScope&) = delete;
  DispatchDepthScope& operator=(const DispatchDepthScope&) = delete;
};

// A guest range that a check passed, kept by a run so that the nodes' reads and stores inside it
// walk no pages and no heap index again: any part of a range passes the check the whole did.
struct CheckedSpan {
  uint32_t low = 0;
  uint64_t end = 0;  // 0: none

  [[gnu::always_inline]] bool Holds(uint32_t address, uint32_t bytes) const {
    return address >= low && uint64_t(address) + bytes <= end;
  }
};

// While ScriptRun runs a VM, what every node reads of its record is held here, on the running
// thread: the stack block, its top and the frame base as host words, and the host addresses of
// the stack and of guest memory, so that a push or a frame variable costs no translation of the
// record and no byte swap of its words. The record's stack top and frame base are written with
// every change of them, so that whatever reads the record (a native, guest code, the log of an
// error, the run's caller) finds them current; what can change the record behind the run is
// followed by RunReload: natives and guest code (through RunSuspension), and the nodes that store
// through addresses the script computed.
//
// A run holds them only for a stack block that is one accessible host span clear of the record
// (else a push could change the words held here): any other block goes the record's way, node by
// node, as a host call of VmDispatch outside a run does, which refuses it.
struct RunState {
  uint32_t vm = 0;      // the record whose words are held; 0 when none is
  bool direct = false;  // every slot's table entry named its own host routine when the run began
  uint32_t base = 0;
  uint32_t end = 0;
  uint32_t top = 0;
  uint32_t frame_base = 0;
  uint64_t bounds = 0;       // base and end as the record holds them (BoundsImage)
  uint8_t* stack = nullptr;  // host address of base
  uint8_t* membase = nullptr;
  ScriptVm* record = nullptr;
  bridge::GuestThread thread;  // the thread that runs: a run that calls directly has its context
  // What this run found checked: a range of the words that leaves read (constants' words, frame
  // variables outside the stack block) that may be read (GuestReadable) and the stack block, which
  // may be written (GuestWritable). They hold while the heap hands out and
  // takes back no block (the counts of HeapBlocksHandedOut and HeapBlockChangesTakingBack), since
  // either may move a range across a block's edge, and until the run calls a native or guest code,
  // which may change any page: DropSpans then forgets them.
  CheckedSpan words;
  bool stack_checked = false;
  uint64_t spans_blocks_handed_out = 0;
  uint64_t spans_heap_changes = 0;
  // The pages of code found readable (Memory::IsAccessible) when a node's header or a native-call
  // record's argument bytes were checked: access is a page's, so the rest of the page passed the
  // same check. They hold while the heap takes back no block (its trim may decommit the pages of
  // freed blocks; code_heap_changes is HeapBlockChangesTakingBack at the check) and until the run
  // calls a native or guest code, which may change any page: DropSpans forgets them. The statement
  // loop checks each statement's header alone (VmDispatchStatement): a statement that calls a
  // native drops the span again, and filling it for one header cost the native-call runs more than
  // the span spared.
  CheckedSpan code;
  uint64_t code_heap_changes = 0;
  // The block last found usable for the record of checked_vm in the memory of that serial, while
  // the heap takes back no block (checked_heap_changes is HeapBlockChangesTakingBack at the check):
  // one host span of readable and writable guest memory clear of that record. A reload after a
  // native that left it where it was, and the record's way on it outside a run, skip the walk over
  // its pages.
  uint64_t checked_serial = 0;
  uint64_t checked_heap_changes = 0;
  uint64_t checked_bounds = 0;          // its stackBase and stackEnd words as they lie (BoundsImage)
  uint32_t checked_base = 0;            // the same words as host values
  uint32_t checked_end = 0;
  ScriptVm* checked_record = nullptr;  // host address of the record
  uint8_t* checked_stack = nullptr;    // host address of the block
  uint32_t checked_vm = 0;
};
__attribute__((tls_model("initial-exec"))) extern constinit thread_local RunState run_state;

// The record's stackBase and stackEnd words as they lie in guest memory: one compare checks both.
static_assert(offsetof(ScriptVm, stack_end) == offsetof(ScriptVm, stack_base) + 4);
[[gnu::always_inline]] inline uint64_t BoundsImage(const ScriptVm& v) {
  uint64_t image;
  std::memcpy(&image, &v.stack_base, sizeof(image));
  return image;
}
inline uint64_t BoundsImage(uint32_t base, uint32_t end) {
  const be<uint32_t> words[2] = {base, end};
  uint64_t image;
  std::memcpy(&image, words, sizeof(image));
  return image;
}
// Whether the record of vm, at host address v, names the block last found usable on this thread.
[[gnu::always_inline]] inline bool BlockChecked(const orvix::memory::Memory& memory, const RunState& r, uint32_t vm,
                                                const ScriptVm* v) {
  return r.checked_vm == vm && r.checked_serial == memory.serial() && BoundsImage(*v) == r.checked_bounds &&
         r.checked_heap_changes == core::HeapBlockChangesTakingBack();
}

// Reads the record's words into run_state for vm; run_state.vm stays 0 when the block does not
// qualify. With check_table, the table check sets run_state.direct; without, it stays as it was.
void RunLoad(uint32_t vm, bool check_table);

// Forgets what the run found checked (RunState::words and the rest).
[[gnu::always_inline]] inline void DropSpans(RunState& r) {
  r.words.end = 0;
  r.stack_checked = false;
  r.code.end = 0;
}

// Memory::IsAccessible(address, bytes) of code a run reads, from RunState::code where it holds.
[[gnu::always_inline]] inline bool CodeReadableHeld(const RunState& r, uint32_t address, uint32_t bytes) {
  return r.code.Holds(address, bytes) && r.code_heap_changes == core::HeapBlockChangesTakingBack();
}
bool CodeReadableFill(RunState& r, uint32_t address, uint32_t bytes);
// The same, kept as RunState::code.
[[gnu::always_inline]] inline bool CodeReadable(RunState& r, uint32_t address, uint32_t bytes) {
  return CodeReadableHeld(r, address, bytes) || CodeReadableFill(r, address, bytes);
}

// Whether the spans were found under the heap's present counts; when they were not, they are
// dropped and the counts taken, for the checks that fill them again.
[[gnu::always_inline]] inline bool SpansCurrent(RunState& r) {
  const uint64_t handed_out = core::HeapBlocksHandedOut(), changes = core::HeapBlockChangesTakingBack();
  if (handed_out == r.spans_blocks_handed_out && changes == r.spans_heap_changes) [[likely]] return true;
  DropSpans(r);
  r.spans_blocks_handed_out = handed_out;
  r.spans_heap_changes = changes;
  return false;
}

// The checks that fill the spans, each giving what it would give without them: GuestReadable of a
// constant's word, GuestWritable of the stack block. They leave the counts as they are: a span
// checked after the heap changed is dropped with the others at the next SpansCurrent, as if it had
// been checked before.
bool WordReadableFill(RunState& r, uint32_t address);
bool StackCheckedFill(RunState& r);

// The checks with the spans, where the caller found them current (SpansCurrent) and has done
// nothing since that could change the heap: whether bytes at address lie in the run's stack block
// and the block is writable (GuestWritable of the whole, and so of any part); GuestReadable(address,
// 4) of the word a leaf reads, a frame variable of the stack block or a constant's word.
[[gnu::always_inline]] inline bool StackHeld(RunState& r, uint32_t address, uint32_t bytes) {
  if (address < r.base || uint64_t(address) + bytes > r.end) return false;
  return r.stack_checked || StackCheckedFill(r);
}
// CodeReadable there: the heap's count of take-backs is the one the spans were found under.
[[gnu::always_inline]] inline bool CodeReadableInSpans(RunState& r, uint32_t address, uint32_t bytes) {
  return (r.code.Holds(address, bytes) && r.code_heap_changes == r.spans_heap_changes) ||
         CodeReadableFill(r, address, bytes);
}
[[gnu::always_inline]] inline bool LeafWordReadableHeld(RunState& r, uint32_t address) {
  return StackHeld(r, address, 4) || r.words.Holds(address, 4) || WordReadableFill(r, address);
}

// The same, each on its own.
[[gnu::always_inline]] inline bool LeafWordReadable(RunState& r, uint32_t address) {
  SpansCurrent(r);
  return LeafWordReadableHeld(r, address);
}
[[gnu::always_inline]] inline bool InCheckedStack(RunState& r, uint32_t vm, uint32_t address, uint32_t bytes) {
  if (r.vm != vm || address < r.base || uint64_t(address) + bytes > r.end) return false;
  return (r.stack_checked && SpansCurrent(r)) || StackCheckedFill(r);
}

[[gnu::always_inline]] inline void RunReload(uint32_t vm) {
  RunState& r = run_state;
  if (r.vm != vm) return;
  const ScriptVm& v = *r.record;
  // A block the heap took back since the run's check is checked again, as a moved one is.
  if (BoundsImage(v) != r.bounds || r.checked_heap_changes != core::HeapBlockChangesTakingBack()) [[unlikely]] {
    return RunLoad(vm, false);
  }
  r.top = v.stack_top;
  r.frame_base = v.frame_base;
}

// The run of vm on this thread for its lifetime; the enclosing run's state is put back after it.
// A run nested in a run of the same VM (a called function) takes the enclosing run's table check.
class RunScope {
 public:
  explicit RunScope(uint32_t vm) : enclosing_(run_state) { RunLoad(vm, enclosing_.vm != vm); }
  ~RunScope() {
    run_state = enclosing_;
    DropSpans(run_state);  // the nested run may have called natives
    if (enclosing_.vm != 0) RunReload(enclosing_.vm);
  }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;

 private:
  RunState enclosing_;
};

// Around a call of a native or of guest code: the call sees and changes only the record, and the
// run reads it again afterwards.
class RunSuspension {
 public:
  // Inline: every native call makes one.
  [[gnu::always_inline]] RunSuspension() : vm_(run_state.vm) { run_state.vm = 0; }
  [[gnu::always_inline]] ~RunSuspension() {
    if (vm_ == 0) return;
    run_state.vm = vm_;
    DropSpans(run_state);
    RunReload(vm_);
  }
  RunSuspension(const RunSuspension&) = delete;
  RunSuspension& operator=(const RunSuspension&) = delete;

 private:
  uint32_t vm_;
};

// Whether a store of bytes at address can reach the record of vm.
constexpr bool StoreReachesRecord(uint32_t vm, uint32_t address, uint32_t bytes) {
  return uint64_t(address) + bytes > vm && address < uint64_t(vm) + sizeof(ScriptVm);
}
[[gnu::always_inline]] inline void AfterStore(uint32_t vm, uint32_t address, uint32_t bytes) {
  if (StoreReachesRecord(vm, address, bytes)) [[unlikely]] RunReload(vm);
}

[[gnu::always_inline]] inline be<uint32_t>& StackWord(const RunState& r, uint32_t address) {
  return *reinterpret_cast<be<uint32_t>*>(r.stack + (address - r.base));
}
[[gnu::always_inline]] inline uint32_t FreeWords(const RunState& r) {
  if (r.top < r.base || r.top > r.end) return 0;
  return (r.end - r.top) / 4;
}
[[gnu::always_inline]] inline uint32_t UsedWords(const RunState& r) {
  if (r.top < r.base || r.top > r.end) return 0;
  return (r.top - r.base) / 4;
}
[[gnu::always_inline]] inline void SetTop(RunState& r, uint32_t top) {
  r.top = top;
  r.record->stack_top = top;
}

// The checked dispatch through the guest register context and the indirect-call path.
uint32_t DispatchThroughTable(uint32_t vm, uint32_t node);
// Logged, and the run stopped: a node whose header is not readable guest memory (a jump or an
// operand count of damaged code). The address behind its header.
uint32_t NodeRefused(uint32_t vm, uint32_t node);
// Logged, and the run stopped: the words that did not fit, or were not there.
void StackOverflow(uint32_t vm, uint32_t words);
void StackUnderflow(uint32_t vm, uint32_t words);
// Logged, and the run stopped: an operation of the record's way that moved nothing since its block
// may not be used (CheckRecordBlock).
void StackBlockRefused(uint32_t vm, uint32_t words);

// Guest memory for the inline routines below, looked up once per routine: each access through
// GuestRef would look it up again.
inline const orvix::memory::Memory& GuestMemory() { return *orvix::memory::Memory::active(); }

// Logged, and the run stopped: a node's access of bytes at address, which is not guest memory of
// that access (GuestReadable, GuestWritable). The node goes on with the returned host sink: zeros
// to read, and stores that reach no guest memory.
inline constexpr uint32_t kAccessSinkBytes = 1024;  // the largest record a node reads: a class
void* RefusedAccess(uint32_t vm, uint32_t address, uint32_t bytes, bool write);

}  // namespace vm_internal

// The one way the nodes reach guest memory at an address that script code named or computed
// (variables, their elements, the stores of assignments and results, the operands of operators):
// the T at address when the whole record may be read (const T) or written (T); else the run stops
// with a line and the node works on a sink. Script code comes from the disc's archive.
// VmGuestBytes gives the host address of bytes to read (or read and write), or of the sink.
[[gnu::always_inline]] inline uint8_t* VmGuestBytes(uint32_t vm, uint32_t address, uint32_t bytes, bool write) {
  vm_internal::RunState& r = vm_internal::run_state;
  if (vm_internal::InCheckedStack(r, vm, address, bytes)) return orvix::memory::Translate(r.membase, address);
  if (write ? core::GuestWritable(address, bytes) : core::GuestReadable(address, bytes)) [[likely]] {
    return vm_internal::GuestMemory().At<uint8_t>(address);
  }
  return static_cast<uint8_t*>(vm_internal::RefusedAccess(vm, address, bytes, write));
}
template <typename T>
[[gnu::always_inline]] inline T& VmGuestRef(uint32_t vm, uint32_t address) {
  static_assert(sizeof(T) <= vm_internal::kAccessSinkBytes);
  return *reinterpret_cast<T*>(VmGuestBytes(vm, address, uint32_t(sizeof(T)), !std::is_const_v<T>));
}
// The same check of a range that a routine of guest addresses moves or compares: false, logged and
// with the run stopped, when it may not be read (or written).
[[gnu::always_inline]] inline bool VmGuestRange(uint32_t vm, uint32_t address, uint32_t bytes, bool write) {
  if (bytes == 0 || (write ? core::GuestWritable(address, bytes) : core::GuestReadable(address, bytes))) [[likely]] {
    return true;
  }
  vm_internal::RefusedAccess(vm, address, bytes, write);
  return false;
}

namespace vm_internal {

// The leaf node at node evaluated inline; false, with nothing done, for a form its handler
// evaluates.
bool DispatchLeaf(uint32_t vm, uint32_t node, const ScriptNode& header, VmLeaf leaf, uint32_t& next);

// The one word that a leaf node of the inline forms pushes: read from guest memory at from (a
// constant's inline word, a frame variable), or value itself (a frame variable's address).
struct LeafWord {
  bool from_memory = false;
  uint32_t from = 0;
  uint32_t value = 0;
  uint32_t next = 0;  // the address behind the node
};
bool OneWordLeaf(uint32_t frame_base, uint8_t subscript_pending, uint32_t node, const ScriptNode& header, VmLeaf leaf,
                 LeafWord& word);

// Two operand nodes in a row evaluated as their dispatches would push them, store for store, with
// the stack block read once and the words kept in locals: kBoth when both are one-word leaves;
// kFirst when only the first is (it is pushed, second names the node still to evaluate); kNone,
// with nothing done, when the first is not, or the stack has no room for both words or its block
// may not be used (CheckRecordBlock).
enum class LeafPairPushed : uint8_t { kNone, kFirst, kBoth };
struct LeafPair {
  uint32_t top = 0;     // stackTop before the pushes: the first word's address
  uint32_t first = 0;   // the words pushed
  uint32_t second = 0;
  uint32_t next = 0;    // kFirst: the second node; kBoth: the address behind it
};
LeafPairPushed PushLeafPair(uint32_t vm, uint32_t node, LeafPair& pair);

// Words on the stack below stackTop, or 0 when stackTop lies outside its block.
[[gnu::always_inline]] inline uint32_t UsedWords(const ScriptVm& v) {
  const uint32_t top = v.stack_top, base = v.stack_base, end = v.stack_end;
  if (top < base || top > end) return 0;
  return (top - base) / 4;
}

// The record's stack words as one operation of the record's way read them, once: the operation
// checks and uses these and never the record's again, so that nothing it stores can move the
// bounds it checked.
struct RecordStack {
  uint32_t base = 0;
  uint32_t end = 0;
  uint32_t top = 0;
  uint8_t* stack = nullptr;  // host address of base: the block is one host span
};
[[gnu::always_inline]] inline be<uint32_t>& StackWord(const RecordStack& s, uint32_t address) {
  return *reinterpret_cast<be<uint32_t>*>(s.stack + (address - s.base));
}
[[gnu::always_inline]] inline uint32_t FreeWords(const RecordStack& s) {
  if (s.top < s.base || s.top > s.end) return 0;
  return (s.end - s.top) / 4;
}
[[gnu::always_inline]] inline uint32_t UsedWords(const RecordStack& s) {
  if (s.top < s.base || s.top > s.end) return 0;
  return (s.top - s.base) / 4;
}

// The record of vm when its block may hold the operand stack, else null: clear of the record, and
// one host span of readable and writable guest memory, as a run asks of it. The block is then the
// one last found usable (RunState::checked_vm and the rest). Logs nothing.
ScriptVm* CheckRecordBlock(const orvix::memory::Memory& memory, uint32_t vm);

// The record of vm with its stack words in s, for one operation of the record's way, or null when
// its block may not be used (CheckRecordBlock). The record and the block last found usable are not
// translated or walked again.
[[gnu::always_inline]] inline ScriptVm* RecordStackOf(const orvix::memory::Memory& memory, const RunState& r,
                                                      uint32_t vm, RecordStack& s) {
  ScriptVm* v = r.checked_record;  // that of vm, when checked_vm is vm
  if (!BlockChecked(memory, r, vm, v)) [[unlikely]] {
    v = CheckRecordBlock(memory, vm);
    if (v == nullptr) return nullptr;
  }
  // The bounds as host values: the record's words are the ones checked.
  s = {r.checked_base, r.checked_end, v->stack_top, r.checked_stack};
  return v;
}

}  // namespace vm_internal

namespace vm_internal {

// Whether host, the host routine of the slot, may evaluate a node by a plain host call: the slot's
// table entry still names it, and the node need not go the checked indirect-call path.
[[gnu::always_inline]] inline bool CallsDirectly(const orvix::memory::Memory& memory, bool guest_thread, uint32_t slot,
                                                 const VmHostHandler& host) {
  uint64_t entry_image;
  std::memcpy(&entry_image, &memory.At<VmHandlerTable>(g_vm_handler_table.address())->entries[slot],
              sizeof(entry_image));
  // An entry with an adjustment goes the indirect-call path, which applies it.
  return entry_image == host.entry_image && host.handler != nullptr && dispatch_depth < kMaxDispatchDepth &&
         guest_thread;
}

// The host routine that CallsDirectly allows for the node, or null.
[[gnu::always_inline]] inline const VmHostHandler* DirectHandler(const orvix::memory::Memory& memory, bool guest_thread,
                                                                 const ScriptNode& header) {
  const uint32_t slot = header.slot();
  if (slot >= kVmHandlerSlots) return nullptr;
  const VmHostHandler& host = g_vm_host_handlers[slot];
  return CallsDirectly(memory, guest_thread, slot, host) ? &host : nullptr;
}

// The node's header in a run.
[[gnu::always_inline]] inline const ScriptNode& NodeInRun(const RunState& r, uint32_t node) {
  return *reinterpret_cast<const ScriptNode*>(orvix::memory::Translate(r.membase, node));
}

// The host routine of the node in a run whose table is whole, or null for the checked way. The
// table was checked when the run began; what is left per node is the nesting bound.
[[gnu::always_inline]] inline const VmDispatchEntry* DirectInRun(const ScriptNode& header) {
  const VmDispatchEntry& entry = g_vm_dispatch[header.opcode];
  return entry.handler != nullptr && dispatch_depth < kMaxDispatchDepth ? &entry : nullptr;
}

// The one word of a leaf pushed in a run, as VmPush and VmPushWords push it.
[[gnu::always_inline]] inline bool PushLeafInRun(RunState& r, uint32_t vm, uint32_t node, const ScriptNode& header,
                                                 VmLeaf leaf, uint32_t& next) {
  if (leaf == VmLeaf::kNop) {
    next = node;  // as VmOpNop: the node behind is the caller's to find
    return true;
  }
  LeafWord word;
  if (!OneWordLeaf(r.frame_base, r.record->subscript_pending, node, header, leaf, word)) return false;
  if (word.from_memory && !LeafWordReadable(r, word.from)) [[unlikely]] return false;  // its handler refuses it
  next = word.next;
  if (FreeWords(r) < 1) [[unlikely]] {
    StackOverflow(vm, 1);
    return true;
  }
  const uint32_t top = r.top;
  StackWord(r, top) =
      word.from_memory ? uint32_t(*reinterpret_cast<const be<uint32_t>*>(orvix::memory::Translate(r.membase, word.from)))
                       : word.value;
  SetTop(r, top + 4);
  return true;
}

// kStatement: the statement loop's dispatch, whose header is checked alone, without RunState::code.
template <bool kStatement = false>
[[gnu::always_inline]] inline uint32_t DispatchInRun(RunState& r, uint32_t vm, uint32_t node) {
  const bool readable =
      kStatement ? GuestMemory().IsAccessible(node, kNodeHeaderBytes) : CodeReadable(r, node, kNodeHeaderBytes);
  if (!readable) [[unlikely]] return NodeRefused(vm, node);
  const ScriptNode& header = NodeInRun(r, node);
  const VmDispatchEntry* entry = DirectInRun(header);
  if (entry == nullptr) [[unlikely]] return DispatchThroughTable(vm, node);
  uint32_t next = 0;
  if (entry->leaf != VmLeaf::kNone && PushLeafInRun(r, vm, node, header, entry->leaf, next)) return next;
  const DispatchDepthScope depth;
  return entry->handler(vm, node);
}

// Whether a run holds the words of vm with its handler table whole.
[[gnu::always_inline]] inline bool InDirectRun(const RunState& r, uint32_t vm) { return r.vm == vm && r.direct; }

// VmDispatch with what it looks up found by the caller: guest memory, and whether the calling
// thread has a guest context. For a handler that evaluates several operand nodes.
[[gnu::always_inline]] inline uint32_t DispatchWith(const orvix::memory::Memory& memory, bool guest_thread, uint32_t vm,
                                                    uint32_t node) {
  RunState& r = run_state;
  if (InDirectRun(r, vm)) [[likely]] return DispatchInRun(r, vm, node);
  if (!memory.IsAccessible(node, kNodeHeaderBytes)) [[unlikely]] return NodeRefused(vm, node);
  const ScriptNode& header = *memory.At<ScriptNode>(node);
  const uint32_t slot = header.slot();
  if (slot < kVmHandlerSlots) [[likely]] {
    const VmHostHandler& host = g_vm_host_handlers[slot];
    if (CallsDirectly(memory, guest_thread, slot, host)) [[likely]] {
      uint32_t next = 0;
      if (host.leaf != VmLeaf::kNone && DispatchLeaf(vm, node, header, host.leaf, next)) return next;
      const DispatchDepthScope depth;
      return host.handler(vm, node);
    }
  }
  return DispatchThroughTable(vm, node);
}

// The frame base of vm, from the run when one holds it.
[[gnu::always_inline]] inline uint32_t FrameBase(uint32_t vm) {
  const RunState& r = run_state;
  if (r.vm == vm) [[likely]] return r.frame_base;
  return GuestMemory().At<ScriptVm>(vm)->frame_base;
}

// Stores of the stack top and the frame base by host code that sets them outright.
inline void SetStackTop(uint32_t vm, uint32_t top) {
  GuestMemory().At<ScriptVm>(vm)->stack_top = top;
  RunState& r = run_state;
  if (r.vm == vm) r.top = top;
}
inline void SetFrameBase(uint32_t vm, uint32_t frame_base) {
  GuestMemory().At<ScriptVm>(vm)->frame_base = frame_base;
  RunState& r = run_state;
  if (r.vm == vm) r.frame_base = frame_base;
}

}  // namespace vm_internal

// Evaluates the node at node through the handler of its slot and returns the address behind it.
// A slot of 31 or more is invalid code: logged, the run is stopped and node + 4 is returned; so is
// a slot without a handler, nesting past kMaxDispatchDepth and a thread without a guest context.
// Inline: every handler with operand nodes dispatches them.
[[gnu::always_inline]] inline uint32_t VmDispatch(uint32_t vm, uint32_t node) {
  vm_internal::RunState& r = vm_internal::run_state;
  if (vm_internal::InDirectRun(r, vm)) [[likely]] return vm_internal::DispatchInRun(r, vm, node);
  return vm_internal::DispatchWith(vm_internal::GuestMemory(), bridge::CurrentGuestThread().ctx != nullptr, vm, node);
}
// VmDispatch of a statement by the statement loop.
[[gnu::always_inline]] inline uint32_t VmDispatchStatement(uint32_t vm, uint32_t node) {
  vm_internal::RunState& r = vm_internal::run_state;
  if (vm_internal::InDirectRun(r, vm)) [[likely]] return vm_internal::DispatchInRun<true>(r, vm, node);
  return vm_internal::DispatchWith(vm_internal::GuestMemory(), bridge::CurrentGuestThread().ctx != nullptr, vm, node);
}

// VmDispatch as one call, for handlers that recurse into a run (the call node): each copy of the
// inline dispatch would widen the handler's frame, which every level of a script's recursion adds.
uint32_t VmDispatchOutOfLine(uint32_t vm, uint32_t node);

// The operand stack. An overflow past stackEnd drops the word, an underflow below stackBase reads
// 0; both are logged and stop the run, and neither moves stackTop out of its block. Outside a run
// that holds the block, each operation reads the record's stack words once (RecordStackOf), and
// one on a block it may not use moves nothing, logged, with the run stopped.
namespace vm_internal {
// VmPush with guest memory found by the caller.
[[gnu::always_inline]] inline void PushWith(const orvix::memory::Memory& memory, uint32_t vm, uint32_t word) {
  RunState& r = run_state;
  if (r.vm == vm) [[likely]] {
    if (FreeWords(r) < 1) [[unlikely]] return StackOverflow(vm, 1);
    const uint32_t top = r.top;
    StackWord(r, top) = word;
    return SetTop(r, top + 4);
  }
  RecordStack s;
  ScriptVm* const v = RecordStackOf(memory, r, vm, s);
  if (v == nullptr) [[unlikely]] return StackBlockRefused(vm, 1);
  if (FreeWords(s) < 1) [[unlikely]] return StackOverflow(vm, 1);
  StackWord(s, s.top) = word;
  v->stack_top = s.top + 4;
}
}  // namespace vm_internal

[[gnu::always_inline]] inline void VmPush(uint32_t vm, uint32_t word) {
  vm_internal::PushWith(vm_internal::GuestMemory(), vm, word);
}

[[gnu::always_inline]] inline uint32_t VmPop(uint32_t vm) {
  vm_internal::RunState& r = vm_internal::run_state;
  if (r.vm == vm) [[likely]] {
    if (vm_internal::UsedWords(r) < 1) [[unlikely]] {
      vm_internal::StackUnderflow(vm, 1);
      return 0;
    }
    const uint32_t top = r.top - 4;
    vm_internal::SetTop(r, top);
    return vm_internal::StackWord(r, top);
  }
  const orvix::memory::Memory& memory = vm_internal::GuestMemory();
  vm_internal::RecordStack s;
  ScriptVm* const v = vm_internal::RecordStackOf(memory, r, vm, s);
  if (v == nullptr) [[unlikely]] {
    vm_internal::StackBlockRefused(vm, 1);
    return 0;
  }
  if (vm_internal::UsedWords(s) < 1) [[unlikely]] {
    vm_internal::StackUnderflow(vm, 1);
    return 0;
  }
  const uint32_t top = s.top - 4;
  v->stack_top = top;
  return vm_internal::StackWord(s, top);
}

// The two top words, the deeper one into first: what two VmPops give, with one write of stackTop.
[[gnu::always_inline]] inline void VmPopTwo(uint32_t vm, uint32_t& first, uint32_t& second) {
  vm_internal::RunState& r = vm_internal::run_state;
  if (r.vm == vm && vm_internal::UsedWords(r) >= 2) [[likely]] {
    const uint32_t top = r.top - 8;
    first = vm_internal::StackWord(r, top);
    second = vm_internal::StackWord(r, top + 4);
    return vm_internal::SetTop(r, top);
  }
  const orvix::memory::Memory& memory = vm_internal::GuestMemory();
  vm_internal::RecordStack s;
  ScriptVm* const v = r.vm == vm ? nullptr : vm_internal::RecordStackOf(memory, r, vm, s);
  if (v == nullptr || vm_internal::UsedWords(s) < 2) [[unlikely]] {
    second = VmPop(vm);
    first = VmPop(vm);
    return;
  }
  const uint32_t top = s.top - 8;
  first = vm_internal::StackWord(s, top);
  second = vm_internal::StackWord(s, top + 4);
  v->stack_top = top;
}

// The two top words replaced by combine(deeper, top): what VmPopTwo and then VmPush give, with
// the stack looked up once.
template <typename Combine>
[[gnu::always_inline]] inline void VmCombineTwo(uint32_t vm, Combine combine) {
  vm_internal::RunState& r = vm_internal::run_state;
  if (r.vm == vm && vm_internal::UsedWords(r) >= 2) [[likely]] {
    const uint32_t top = r.top - 8;
    be<uint32_t>& first = vm_internal::StackWord(r, top);
    first = combine(uint32_t(first), uint32_t(vm_internal::StackWord(r, top + 4)));
    return vm_internal::SetTop(r, top + 4);
  }
  const orvix::memory::Memory& memory = vm_internal::GuestMemory();
  vm_internal::RecordStack s;
  ScriptVm* const v = r.vm == vm ? nullptr : vm_internal::RecordStackOf(memory, r, vm, s);
  if (v == nullptr || vm_internal::UsedWords(s) < 2) [[unlikely]] {
    uint32_t first = 0, second = 0;
    VmPopTwo(vm, first, second);
    return VmPush(vm, combine(first, second));
  }
  const uint32_t top = s.top - 8;
  be<uint32_t>& first = vm_internal::StackWord(s, top);
  first = combine(uint32_t(first), uint32_t(vm_internal::StackWord(s, top + 4)));
  v->stack_top = top + 4;
}

[[gnu::always_inline]] inline void VmPushFloat(uint32_t vm, float value) { VmPush(vm, std::bit_cast<uint32_t>(value)); }
[[gnu::always_inline]] inline float VmPopFloat(uint32_t vm) { return std::bit_cast<float>(VmPop(vm)); }
// Copies words from guest memory to the top of the stack, or takes count words off it into out
// (the deepest word first); false, with nothing moved, when they do not fit.
[[gnu::always_inline]] inline bool VmPushWords(uint32_t vm, uint32_t from, uint32_t count) {
  const orvix::memory::Memory& memory = vm_internal::GuestMemory();
  vm_internal::RunState& r = vm_internal::run_state;
  if (r.vm == vm) [[likely]] {
    if (vm_internal::FreeWords(r) < count) [[unlikely]] {
      vm_internal::StackOverflow(vm, count);
      return false;
    }
    if (!VmGuestRange(vm, from, 4 * count, false)) [[unlikely]] return false;
    const uint32_t top = r.top;
    // Word by word: the source may be the stack's own words.
    for (uint32_t i = 0; i < count; ++i) {
      vm_internal::StackWord(r, top + 4 * i) = uint32_t(*memory.At<be<uint32_t>>(from + 4 * i));
    }
    vm_internal::SetTop(r, top + 4 * count);
    return true;
  }
  vm_internal::RecordStack s;
  ScriptVm* const v = vm_internal::RecordStackOf(memory, r, vm, s);
  if (v == nullptr) [[unlikely]] {
    vm_internal::StackBlockRefused(vm, count);
    return false;
  }
  if (vm_internal::FreeWords(s) < count) [[unlikely]] {
    vm_internal::StackOverflow(vm, count);
    return false;
  }
  if (!VmGuestRange(vm, from, 4 * count, false)) [[unlikely]] return false;
  const uint32_t top = s.top;
  for (uint32_t i = 0; i < count; ++i)
    vm_internal::StackWord(s, top + 4 * i) = uint32_t(*memory.At<be<uint32_t>>(from + 4 * i));
  v->stack_top = top + 4 * count;
  return true;
}

[[gnu::always_inline]] inline bool VmPopWords(uint32_t vm, uint32_t* out, uint32_t count) {
  vm_internal::RunState& r = vm_internal::run_state;
  if (r.vm == vm) [[likely]] {
    if (vm_internal::UsedWords(r) < count) [[unlikely]] {
      vm_internal::StackUnderflow(vm, count);
      return false;
    }
    const uint32_t first = r.top - 4 * count;
    for (uint32_t i = 0; i < count; ++i) out[i] = vm_internal::StackWord(r, first + 4 * i);
    vm_internal::SetTop(r, first);
    return true;
  }
  const orvix::memory::Memory& memory = vm_internal::GuestMemory();
  vm_internal::RecordStack s;
  ScriptVm* const v = vm_internal::RecordStackOf(memory, r, vm, s);
  if (v == nullptr) [[unlikely]] {
    vm_internal::StackBlockRefused(vm, count);
    return false;
  }
  if (vm_internal::UsedWords(s) < count) [[unlikely]] {
    vm_internal::StackUnderflow(vm, count);
    return false;
  }
  const uint32_t first = s.top - 4 * count;
  for (uint32_t i = 0; i < count; ++i) out[i] = vm_internal::StackWord(s, first + 4 * i);
  v->stack_top = first;
  return true;
}

namespace vm_internal {

// As VmOpConst and VmOpLocal evaluate these forms: a constant of one inline word, and the value or
// the address of a one-word frame variable at a 16-bit offset, unsubscripted. Reads only.
[[gnu::always_inline]] inline bool OneWordLeaf(uint32_t frame_base, uint8_t subscript_pending, uint32_t node,
                                               const ScriptNode& header, VmLeaf leaf, LeafWord& word) {
  constexpr auto kOneWord = [](uint8_t type) {
    return type == uint8_t(ScriptValueType::kInt32) || type == uint8_t(ScriptValueType::kUInt32) ||
           type == uint8_t(ScriptValueType::kFloat);
  };
  const uint8_t flags = header.flags;
  const uint16_t operand = header.operand;
  if (leaf == VmLeaf::kConst) {
    const bool one_word = flags == uint8_t(ScriptValueType::kInt32) || flags == uint8_t(ScriptValueType::kUInt32) ||
                          (flags == uint8_t(ScriptValueType::kFloat) && operand != kFixedConstantOperand);
    if (!one_word) return false;
    word = {true, node + kNodeHeaderBytes, 0, node + kNodeHeaderBytes + 4};
    return true;
  }
  if (leaf != VmLeaf::kLocalValue && leaf != VmLeaf::kLocalAddress) return false;
  if (!kOneWord(flags & kVariableTypeMask) || operand == kWideOffsetOperand || subscript_pending != 0) return false;
  const uint32_t address = frame_base + uint32_t(int32_t(int16_t(operand)));
  word = {leaf == VmLeaf::kLocalValue, address, address, node + kNodeHeaderBytes};
  return true;
}

[[gnu::always_inline]] inline bool DispatchLeaf(uint32_t vm, uint32_t node, const ScriptNode& header, VmLeaf leaf,
                                                uint32_t& next) {
  if (leaf == VmLeaf::kNop) {
    next = node;  // as VmOpNop: the node behind is the caller's to find
    return true;
  }
  LeafWord word;
  const ScriptVm& v = *GuestMemory().At<ScriptVm>(vm);
  if (!OneWordLeaf(v.frame_base, v.subscript_pending, node, header, leaf, word)) return false;
  if (word.from_memory) {
    VmPushWords(vm, word.from, 1);
  } else {
    VmPush(vm, word.value);
  }
  next = word.next;
  return true;
}

// PushLeafPair in a run whose table is whole: the stack is clear of the record by the run's terms.
[[gnu::always_inline]] inline LeafPairPushed PushLeafPairInRun(RunState& r, uint32_t node, LeafPair& pair) {
  SpansCurrent(r);
  // A node that is not there is its own dispatch's to refuse.
  if (!CodeReadableInSpans(r, node, kNodeHeaderBytes)) [[unlikely]] return LeafPairPushed::kNone;
  const ScriptNode& first_header = NodeInRun(r, node);
  const VmDispatchEntry* first_entry = DirectInRun(first_header);
  const uint8_t subscript_pending = r.record->subscript_pending;
  LeafWord first;
  if (first_entry == nullptr ||
      !OneWordLeaf(r.frame_base, subscript_pending, node, first_header, first_entry->leaf, first)) {
    return LeafPairPushed::kNone;
  }
  if (FreeWords(r) < 2) return LeafPairPushed::kNone;
  auto word = [&](uint32_t address) -> const be<uint32_t>& {
    return *reinterpret_cast<const be<uint32_t>*>(orvix::memory::Translate(r.membase, address));
  };
  const uint32_t top = r.top;
  if (first.from_memory && !LeafWordReadableHeld(r, first.from)) return LeafPairPushed::kNone;  // its dispatch refuses it
  pair.top = top;
  pair.first = first.from_memory ? uint32_t(word(first.from)) : first.value;
  StackWord(r, top) = pair.first;
  SetTop(r, top + 4);
  // The second node is read behind the first one's push, as its own dispatch would read it.
  if (!CodeReadableInSpans(r, first.next, kNodeHeaderBytes)) [[unlikely]] {
    pair.next = first.next;
    return LeafPairPushed::kFirst;
  }
  const ScriptNode& second_header = NodeInRun(r, first.next);
  const VmDispatchEntry* second_entry = DirectInRun(second_header);
  LeafWord second;
  if (second_entry == nullptr ||
      !OneWordLeaf(r.frame_base, subscript_pending, first.next, second_header, second_entry->leaf, second) ||
      (second.from_memory && !LeafWordReadableHeld(r, second.from))) {
    pair.next = first.next;
    return LeafPairPushed::kFirst;
  }
  pair.second = second.from_memory ? uint32_t(word(second.from)) : second.value;
  StackWord(r, top + 4) = pair.second;
  SetTop(r, top + 8);
  pair.next = second.next;
  return LeafPairPushed::kBoth;
}

// Up to count operand nodes in a row from node evaluated as their dispatches would push them, as
// long as each is a one-word leaf and its word fits: the words pushed with the top kept in a local
// and written to the record once (no node among them reads it), a constant's word copied as it
// lies. The count pushed; node is left at the first node not evaluated.
[[gnu::always_inline]] inline uint32_t PushLeavesInRun(RunState& r, uint32_t& node, uint32_t count) {
  if (dispatch_depth >= kMaxDispatchDepth) [[unlikely]] return 0;
  const uint8_t subscript_pending = r.record->subscript_pending;
  uint32_t top = r.top;
  uint32_t pushed = 0;
  SpansCurrent(r);
  while (pushed < count) {
    if (!CodeReadableInSpans(r, node, kNodeHeaderBytes)) [[unlikely]] break;
    const ScriptNode& header = NodeInRun(r, node);
    const VmDispatchEntry& entry = g_vm_dispatch[header.opcode];
    if (entry.leaf == VmLeaf::kNone || entry.leaf == VmLeaf::kNop || entry.handler == nullptr) break;
    LeafWord word;
    if (!OneWordLeaf(r.frame_base, subscript_pending, node, header, entry.leaf, word)) break;
    if (top < r.base || top >= r.end || r.end - top < 4) break;  // the node's own dispatch traps
    if (word.from_memory && !LeafWordReadableHeld(r, word.from)) break;
    uint8_t* const slot = r.stack + (top - r.base);
    if (word.from_memory) {
      std::memcpy(slot, orvix::memory::Translate(r.membase, word.from), 4);
    } else {
      *reinterpret_cast<be<uint32_t>*>(slot) = word.value;
    }
    top += 4;
    node = word.next;
    ++pushed;
  }
  if (pushed != 0) SetTop(r, top);
  return pushed;
}

[[gnu::always_inline]] inline LeafPairPushed PushLeafPair(uint32_t vm, uint32_t node, LeafPair& pair) {
  RunState& r = run_state;
  if (InDirectRun(r, vm)) [[likely]] return PushLeafPairInRun(r, node, pair);
  const orvix::memory::Memory& memory = GuestMemory();
  const bool guest_thread = bridge::CurrentGuestThread().ctx != nullptr;
  ScriptVm& v = *memory.At<ScriptVm>(vm);
  if (!memory.IsAccessible(node, kNodeHeaderBytes)) [[unlikely]] return LeafPairPushed::kNone;
  const ScriptNode& first_header = *memory.At<ScriptNode>(node);
  const VmHostHandler* first_host = DirectHandler(memory, guest_thread, first_header);
  LeafWord first;
  if (first_host == nullptr ||
      !OneWordLeaf(v.frame_base, v.subscript_pending, node, first_header, first_host->leaf, first)) {
    return LeafPairPushed::kNone;
  }
  RecordStack s;
  if (RecordStackOf(memory, r, vm, s) == nullptr || FreeWords(s) < 2) return LeafPairPushed::kNone;
  const uint32_t top = s.top;
  // A run that holds the stack but not the table keeps its top in step.
  auto set_top = [&](uint32_t t) {
    v.stack_top = t;
    if (r.vm == vm) r.top = t;
  };
  auto word = [&](uint32_t address) -> be<uint32_t>& { return *memory.At<be<uint32_t>>(address); };
  if (first.from_memory && !core::GuestReadable(first.from, 4)) return LeafPairPushed::kNone;
  pair.top = top;
  pair.first = first.from_memory ? uint32_t(word(first.from)) : first.value;
  word(top) = pair.first;
  set_top(top + 4);
  // The second node is read behind the first one's push, as its own dispatch would read it.
  if (!memory.IsAccessible(first.next, kNodeHeaderBytes)) [[unlikely]] {
    pair.next = first.next;
    return LeafPairPushed::kFirst;
  }
  const ScriptNode& second_header = *memory.At<ScriptNode>(first.next);
  const VmHostHandler* second_host = DirectHandler(memory, guest_thread, second_header);
  LeafWord second;
  if (second_host == nullptr ||
      !OneWordLeaf(v.frame_base, v.subscript_pending, first.next, second_header, second_host->leaf, second) ||
      (second.from_memory && !core::GuestReadable(second.from, 4))) {
    pair.next = first.next;
    return LeafPairPushed::kFirst;
  }
  pair.second = second.from_memory ? uint32_t(word(second.from)) : second.value;
  word(top + 4) = pair.second;
  set_top(top + 8);
  pair.next = second.next;
  return LeafPairPushed::kBoth;
}

}  // namespace vm_internal

// Takes count words off the stack unread; false, with nothing moved, when there are fewer.
bool VmDropWords(uint32_t vm, uint32_t count);
namespace vm_internal {
// The words on the stack of vm, from the run when one holds them.
[[gnu::always_inline]] inline uint32_t UsedWordsOf(uint32_t vm) {
  const RunState& r = run_state;
  return r.vm == vm ? UsedWords(r) : UsedWords(*GuestMemory().At<ScriptVm>(vm));
}
}  // namespace vm_internal

// Whether the stack holds at least count words; when it does not, logged and the run stopped.
[[gnu::always_inline]] inline bool VmHoldsWords(uint32_t vm, uint32_t count) {
  if (vm_internal::UsedWordsOf(vm) >= count) [[likely]] return true;
  vm_internal::StackUnderflow(vm, count);
  return false;
}
// Makes room for count words above the top, leaving them as they are; false, logged and with the
// run stopped, when they do not fit.
bool VmReserveWords(uint32_t vm, uint32_t count);

// The slot-0 node: no effect.
uint32_t VmOpNop(uint32_t vm, uint32_t node);
// The native-call node of slot 15.
uint32_t VmOpCallNative(uint32_t vm, uint32_t node);

}  // namespace tarn::script
