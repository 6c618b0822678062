// The call of a native as the VM makes it: arguments placed by their signature code, through the
// VM's native-call path.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/script/native_call.h"
#include "game/script/script_vm.h"
#include "game/script/value_type.h"
#include "orvix/console/memory_routines.h"
#include "tools/script_asm/script_assembler.h"

namespace tarn::test {

// One argument word of a native call: an integer, or a float that goes to the f registers.
struct NativeArg {
  uint32_t bits;
  bool is_float = false;
  NativeArg(uint32_t v) : bits(v) {}
  NativeArg(int32_t v) : bits(uint32_t(v)) {}
  NativeArg(float v) : bits(std::bit_cast<uint32_t>(v)), is_float(true) {}
};

// The call of a native as the VM makes it, its result word (a float's bit pattern with
// float_result).
// The signature of the arguments: a narrow code up to six words, the wide code past them (its
// floats after its integers, as the wide code has them).
inline script::NativeSignature SignatureOfArgs(const std::vector<NativeArg>& args) {
  if (args.size() > script::kMaxNativeArgs) {
    uint32_t floats = 0;
    for (const NativeArg& arg : args) floats += arg.is_float ? 1 : 0;
    return {script::kWideCode, script::WideSignatureWord(uint32_t(args.size()) - floats, floats)};
  }
  uint32_t code = 128 - (2u << args.size());
  for (size_t k = 0; k < args.size(); ++k) code += args[k].is_float ? 1u << (args.size() - 1 - k) : 0;
  return {code};
}

inline uint32_t CallNative(uint32_t routine, const std::vector<NativeArg>& args, bool float_result = false) {
  std::vector<uint32_t> words;
  for (const NativeArg& arg : args) words.push_back(arg.bits);
  return script::NativeCallBySignature(SignatureOfArgs(args), words.data(), routine, float_result);
}

// The call of a native as a script makes it: the routine at a free id of the VM's native table, a
// native-call node of the arguments' signature code with a constant node per argument word,
// evaluated by the VM (its operand stack and handler table made when it has none). The first word
// the node pushed (of kind); 0 when it pushed nothing.
inline uint32_t CallNativeByNode(uint32_t vm, uint32_t routine, const std::vector<NativeArg>& args,
                                 script::NativeResultKind kind = script::NativeResultKind::kWord) {
  constexpr uint32_t kTestNativeId = 300;
  constexpr uint32_t kStackBytes = 512;
  constexpr uint32_t kNodeBytes = 128;  // the node, its signature word and ten constants, then slot-0 nodes
  script::ScriptVm& v = core::GuestRef<script::ScriptVm>(vm);
  if (v.stack_base == 0) {
    script::InitGlobalHandlerTable();
    const uint32_t stack = core::NewLockedZeroed(kStackBytes);
    if (stack == 0) std::abort();
    v.stack_base = stack;
    v.stack_end = stack + kStackBytes;
  }
  v.stack_top = uint32_t(v.stack_base);
  v.stop_flag = 0;
  v.natives[kTestNativeId] = routine;
  tools::ScriptAssembler a;
  a.NativeCall(kTestNativeId, SignatureOfArgs(args), kind, true);
  for (const NativeArg& arg : args) {
    a.Node(script::VmSlot::kConst, 0, uint8_t(script::ScriptValueType::kInt32));
    a.Word(arg.bits);
  }
  const auto bytes = a.Finish();
  if (!bytes || bytes->size() > kNodeBytes) std::abort();
  const uint32_t node = core::NewLockedZeroed(kNodeBytes);
  if (node == 0) std::abort();
  for (size_t i = 0; i < bytes->size(); ++i) core::GuestRef<uint8_t>(node + uint32_t(i)) = (*bytes)[i];
  script::VmDispatch(vm, node);
  core::HeapFreeLocked(node);
  return uint32_t(v.stack_top) > v.stack_base ? uint32_t(core::GuestRef<orvix::be<uint32_t>>(v.stack_base)) : 0;
}

}  // namespace tarn::test
