// Script code through the VM: the input is a function's statements, evaluated one after another
// until the code ends, the run stops or a bound of statements is reached. Every native id and wait
// index has a routine, so native-call nodes of every signature and result kind and waits run their
// whole path, and the statements run as a thread of a scripted object whose class has states to
// change to. The variable and subscript nodes are left out: they address memory at the offsets the
// code gives, which script code is trusted with; so are the nodes that read or write through an
// address on the operand stack (assignment, unary and binary operators, calls, with-target).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/app/world_record.h"
#include "game/script/component_descriptor.h"
#include "game/script/component_set.h"
#include "game/script/script_runner.h"
#include "game/script/script_vm.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/guest_program.h"

namespace tarn::script {

uint32_t FuzzNative(uint32_t a, uint32_t b) { return a * 31 + b; }
TARN_GUEST_FUNCTION(FuzzNative);
uint32_t FuzzNativeAddress() { return TARN_GUEST_ADDRESS(FuzzNative); }

}  // namespace tarn::script

namespace {

using namespace tarn;

constexpr uint32_t kStackSize = 0x100000;
constexpr size_t kMaxInput = 1 << 14;
constexpr uint32_t kMaxStatements = 4096;
// Zero words before and behind the code: slot-0 nodes, which end the argument loops that run past
// the end. Jumps reach 32767 words either way and an inline string is at most 0x7FFF words long,
// so neither leaves the block.
constexpr uint32_t kPadding = 0x20000;
constexpr uint32_t kStates = 4;
constexpr uint32_t kStateWords = 8;  // a head without locals, then slot-0 nodes
constexpr script::VmSlot kAddressingSlots[] = {
    script::VmSlot::kLocal,         script::VmSlot::kMember,        script::VmSlot::kStatic,
    script::VmSlot::kLocalAddress,  script::VmSlot::kMemberAddress, script::VmSlot::kStaticAddress,
    script::VmSlot::kSubscript,     script::VmSlot::kSubscript2,     script::VmSlot::kAssign,
    script::VmSlot::kUnary,         script::VmSlot::kBinary,        script::VmSlot::kCall,
    script::VmSlot::kWithTarget,
};

uint32_t NewZeroed(uint32_t size) {
  const uint32_t block = core::NewLocked(size);
  if (block != 0) orvix::console::GuestMemset(block, 0, size);
  return block;
}

struct Environment {
  test::GuestProgram program{"script code fuzz", kStackSize};
  uint32_t vm = 0;
  uint32_t set = 0;

  Environment() {
    if (!program.memory().Commit(script::kGameSingleton.address() & ~0xFFFFu, 0x10000)) program.Fail("no image page");
    if (!program.memory().Commit(app::kCurrentWorld.address() & ~0xFFFFu, 0x10000)) program.Fail("no world page");
    script::InitGlobalHandlerTable();
    vm = script::ScriptVmCreate();
    if (vm == 0) program.Fail("no VM");
    *script::kGameSingleton = vm;
    auto& v = core::GuestRef<script::ScriptVm>(vm);
    for (auto& native : v.natives) native = script::FuzzNativeAddress();
    for (auto& wait : v.wait_routines) wait = script::FuzzNativeAddress();
    for (const script::VmSlot slot : kAddressingSlots) script::g_vm_handler_table->entries[uint32_t(slot)].routine = 0;

    const uint32_t cls = NewZeroed(sizeof(script::ComponentDescriptor));
    const uint32_t states = NewZeroed(4 * kStates);
    if (cls == 0 || states == 0) program.Fail("no class");
    for (uint32_t f = 0; f < kStates; ++f) {
      const uint32_t record = NewZeroed(4 * kStateWords);
      if (record == 0) program.Fail("no state function");
      core::GuestRef<orvix::be<uint32_t>>(states + 4 * f) = record;
    }
    auto& c = core::GuestRef<script::ComponentDescriptor>(cls);
    c.slots_a = states;
    c.slot_count_a = kStates;
    set = script::ComponentSetCreate(1);
    if (set == 0 || script::ComponentSetFindOrAdd(set, cls, 0) != 0) program.Fail("no component set");
    auto& s = core::GuestRef<script::ComponentSet>(set);
    s.entry_mask = 1;
    s.active_mask = 1;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Environment env;
  if (size > kMaxInput) return 0;
  const uint32_t code_size = uint32_t(size) & ~3u;
  const uint32_t block = core::NewLocked(kPadding + code_size + kPadding);
  if (block == 0) return 0;
  orvix::console::GuestMemset(block, 0, kPadding + code_size + kPadding);
  const uint32_t code = block + kPadding;
  std::memcpy(&core::GuestRef<uint8_t>(code), data, code_size);

  script::ScriptVm& v = core::GuestRef<script::ScriptVm>(env.vm);
  auto& entry = core::GuestRef<script::ComponentEntry>(env.set + script::ComponentSetBytes(0));
  entry = script::ComponentEntry{0, 0, 0, script::EntrySlotByte::kNoSlot, script::kEntryNotWaiting, 0};
  v.self_set = env.set;
  v.target_set = env.set;
  v.thread_index = 0;
  v.stack_top = uint32_t(v.stack_base);
  script::ScriptFrameEnter(env.vm);
  v.stop_flag = 0;
  uint32_t p = code;
  for (uint32_t n = 0; n < kMaxStatements && v.stop_flag == 0 && p - code < code_size; ++n) {
    const uint32_t next = script::VmDispatch(env.vm, p);
    p = next == p ? p + 4 : next;  // a slot-0 statement stays where it is
  }
  if (v.stack_top < v.stack_base || v.stack_top > v.stack_end) std::abort();
  core::HeapFreeLocked(block);
  return 0;
}
