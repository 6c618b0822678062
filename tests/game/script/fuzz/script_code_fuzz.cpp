// Script code through the VM: the input is a function's statements, evaluated one after another
// until the code ends, the run stops or a bound of statements is reached. Every native id and wait
// index has a routine, so native-call nodes of every signature and result kind and waits run their
// whole path, and the statements run as a thread of a scripted object whose class has states to
// change to. Every node kind runs, those that address memory at the offsets or through the
// addresses the code gives among them (variables, subscripts, assignments, operators, calls,
// with-targets): script code comes from the disc's archive. Each input starts from the same VM,
// handler table and class, whatever the one before stored.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/app/world_record.h"
#include "game/script/component_descriptor.h"
#include "game/script/component_set.h"
#include "game/script/script_runner.h"
#include "game/script/script_vm.h"
#include "game/script/string_cell_pool.h"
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

uint32_t NewZeroed(uint32_t size) {
  const uint32_t block = core::NewLocked(size);
  if (block != 0) orvix::console::GuestMemset(block, 0, size);
  return block;
}

struct Environment {
  test::GuestProgram program{"script code fuzz", kStackSize};
  uint32_t vm = 0;
  uint32_t stack = 0;
  uint32_t cls = 0;
  uint32_t states = 0;
  uint32_t records[kStates] = {};
  uint32_t set = 0;
  std::vector<uint8_t> set_bytes;  // the set as made, with its one entry present and active

  Environment() {
    if (!program.memory().Commit(script::kGameSingleton.address() & ~0xFFFFu, 0x10000)) program.Fail("no image page");
    if (!program.memory().Commit(app::kCurrentWorld.address() & ~0xFFFFu, 0x10000)) program.Fail("no world page");
    vm = script::ScriptVmCreate();
    if (vm == 0) program.Fail("no VM");
    // The string operators' cells, which the program's start-up makes.
    *script::g_string_cell_pool = script::StringCellPoolCreate();
    if (*script::g_string_cell_pool == 0) program.Fail("no string cell pool");
    stack = core::GuestRef<script::ScriptVm>(vm).stack_base;
    cls = NewZeroed(sizeof(script::ComponentDescriptor));
    states = NewZeroed(4 * kStates);
    if (cls == 0 || states == 0) program.Fail("no class");
    for (uint32_t& record : records) {
      record = NewZeroed(4 * kStateWords);
      if (record == 0) program.Fail("no state function");
    }
    set = script::ComponentSetCreate(1);
    if (set == 0 || script::ComponentSetFindOrAdd(set, cls, 0) != 0) program.Fail("no component set");
    auto& s = core::GuestRef<script::ComponentSet>(set);
    s.entry_mask = 1;
    s.active_mask = 1;
    const uint8_t* bytes = &core::GuestRef<uint8_t>(set);
    set_bytes.assign(bytes, bytes + script::ComponentSetBytes(1));
  }

  // What an input's stores may have changed, as the first input found it.
  void Reset() {
    script::InitGlobalHandlerTable();
    *script::kGameSingleton = vm;
    auto& v = core::GuestRef<script::ScriptVm>(vm);
    std::memset(&v, 0, sizeof(v));
    v.stack_base = stack;
    v.stack_end = stack + script::kOperandStackBytes;
    v.stack_top = stack;
    v.frame_byte = script::kFrameByteIdle;
    for (auto& native : v.natives) native = script::FuzzNativeAddress();
    for (auto& wait : v.wait_routines) wait = script::FuzzNativeAddress();
    orvix::console::GuestMemset(cls, 0, sizeof(script::ComponentDescriptor));
    auto& c = core::GuestRef<script::ComponentDescriptor>(cls);
    c.slots_a = states;
    c.slot_count_a = kStates;
    for (uint32_t f = 0; f < kStates; ++f) {
      orvix::console::GuestMemset(records[f], 0, 4 * kStateWords);
      core::GuestRef<orvix::be<uint32_t>>(states + 4 * f) = records[f];
    }
    std::memcpy(&core::GuestRef<uint8_t>(set), set_bytes.data(), set_bytes.size());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Environment env;
  if (size > kMaxInput) return 0;
  env.Reset();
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
