// Script code through the VM: the input is a function's statements, evaluated one after another
// until the code ends, the run stops or a bound of statements is reached. Every native id has a
// routine, so native-call nodes of every signature and result kind run their whole path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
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
// Zero words behind the code: slot-0 nodes, which end the argument loops that run past the end.
constexpr uint32_t kPadding = 0x8000;

struct Environment {
  test::GuestProgram program{"script code fuzz", kStackSize};
  uint32_t vm = 0;

  Environment() {
    if (!program.memory().Commit(script::kGameSingleton.address() & ~0xFFFFu, 0x10000)) program.Fail("no image page");
    vm = script::ScriptVmCreate();
    if (vm == 0) program.Fail("no VM");
    *script::kGameSingleton = vm;
    for (auto& native : core::GuestRef<script::ScriptVm>(vm).natives) native = script::FuzzNativeAddress();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Environment env;
  if (size > kMaxInput) return 0;
  const uint32_t code_size = uint32_t(size) & ~3u;
  const uint32_t code = core::NewLocked(code_size + kPadding);
  if (code == 0) return 0;
  orvix::console::GuestMemset(code, 0, code_size + kPadding);
  std::memcpy(&core::GuestRef<uint8_t>(code), data, code_size);

  script::ScriptVm& v = core::GuestRef<script::ScriptVm>(env.vm);
  v.stack_top = uint32_t(v.stack_base);
  v.stop_flag = 0;
  uint32_t p = code;
  for (uint32_t n = 0; n < kMaxStatements && v.stop_flag == 0 && p - code < code_size; ++n) {
    const uint32_t next = script::VmDispatch(env.vm, p);
    p = next == p ? p + 4 : next;  // a slot-0 statement stays where it is
  }
  if (v.stack_top < v.stack_base || v.stack_top > v.stack_end) std::abort();
  core::HeapFreeLocked(code);
  return 0;
}
