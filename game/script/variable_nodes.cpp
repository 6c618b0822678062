#include "game/script/variable_nodes.h"

#include <array>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/script/component_descriptor.h"
#include "game/script/component_set.h"
#include "game/script/script_vm.h"
#include "game/script/value_type.h"

namespace tarn::script {

bridge::PlacedGuestGlobal<GlobalVector> g_global_vector{"script.global_vector"};

namespace {

using core::GuestRef;
using Type = ScriptValueType;

constexpr uint16_t kStringSwapped = 0x8000;  // the inline string's words are in reading order
constexpr uint16_t kStringWordsMask = 0x7FFF;
constexpr uint32_t kBitsPerByte = 8;
constexpr uint32_t kSinkBytes = 256;  // the largest block a node can name is 255 bytes

// Where a variable that names no storage reads and writes: the run stops at its statement's end,
// and the enclosing node's store lands here instead of at a stray address.
bridge::PlacedGuestGlobal<std::array<uint8_t, kSinkBytes>> g_variable_sink{"script.variable_sink"};

enum class Storage { kFrame, kMember, kClass };

struct Variable {
  uint8_t type;
  int32_t offset;
  uint32_t next;         // the node behind the variable node
  uint8_t block_bytes;   // of a ValueBlock
};

Variable DecodeVariable(uint32_t vm, uint32_t node) {
  const ScriptNode& h = GuestRef<ScriptNode>(node);
  Variable var{uint8_t(h.flags & kVariableTypeMask), int16_t(uint16_t(h.operand)), node + kNodeHeaderBytes,
               uint8_t(h.operand & 0xFF)};
  if (var.type == uint8_t(Type::kBlock) || h.operand == kWideOffsetOperand) {
    var.offset = VmGuestRef<const be<int32_t>>(vm, node + kNodeHeaderBytes);
    var.next = node + kNodeHeaderBytes + 4;
  }
  return var;
}

bool IsByteType(uint8_t t) { return t == uint8_t(Type::kBit) || t == uint8_t(Type::kInt8) || t == uint8_t(Type::kUInt8); }
bool IsHalfType(uint8_t t) {
  return t == uint8_t(Type::kInt16) || t == uint8_t(Type::kUInt16) || t == uint8_t(Type::kHalf);
}

uint32_t NoStorage(uint32_t vm, uint32_t node, const char* what, uint32_t value) {
  ORVIX_LOG_REPEATED_ERROR(ScriptLog(), "variable node at {:08X}: {} ({:#x}); the run stops", node, what, value);
  GuestRef<ScriptVm>(vm).stop_flag = 1;
  return g_variable_sink.address();
}

// The variable's address before any subscript.
uint32_t VariableAddress(uint32_t vm, uint32_t node, Storage storage, const Variable& var) {
  const ScriptVm& v = GuestRef<ScriptVm>(vm);
  switch (storage) {
    case Storage::kFrame: {
      uint32_t address = vm_internal::FrameBase(vm) + uint32_t(var.offset);
      // A parameter is one big-endian word: a narrow one sits in its low-order end.
      if (var.offset < 0 && IsByteType(var.type)) address += 3;
      if (var.offset < 0 && IsHalfType(var.type)) address += 2;
      return address;
    }
    case Storage::kMember: {
      const uint32_t set = v.target_set;
      if (set == 0) return NoStorage(vm, node, "member variable without a target set", 0);
      uint32_t c = v.target_component_index;
      const uint32_t entry = set + ComponentSetBytes(v.thread_index);
      if (!VmGuestRange(vm, set, sizeof(ComponentSet), false) ||
          (c == kComponentOfThreadEntry && !VmGuestRange(vm, entry, sizeof(ComponentEntry), false))) {
        return g_variable_sink.address();
      }
      if (c == kComponentOfThreadEntry) c = GuestRef<ComponentEntry>(entry).component;
      if (c >= kMaxComponents) return NoStorage(vm, node, "member variable of no component", c);
      const uint32_t block = GuestRef<ComponentSet>(set).data_blocks[c];
      if (block == 0) return NoStorage(vm, node, "member variable of a component without data", c);
      return block + uint32_t(var.offset);
    }
    case Storage::kClass: {
      const uint32_t d = v.target_descriptor;
      if (d == 0) return NoStorage(vm, node, "class variable without a target class", 0);
      // A with-target's class word comes from the code: each class on its base chain is checked.
      uint32_t steps = 0;
      for (uint32_t c = d; c != 0; c = GuestRef<ComponentDescriptor>(c).base) {
        if (++steps > kClassTableCapacity) return NoStorage(vm, node, "class variable of a base chain without end", d);
        if (!VmGuestRange(vm, c, sizeof(ComponentDescriptor), false)) return g_variable_sink.address();
      }
      return DescriptorClassDataAddress(d, uint32_t(var.offset));
    }
  }
  return 0;
}

// A block's n bytes as words in order; a last partial word holds the remaining bytes first, then zeros.
void PushBlock(uint32_t vm, uint32_t address, uint32_t n) {
  if (!VmGuestRange(vm, address, n, false)) address = g_variable_sink.address();
  VmPushWords(vm, address, n / 4);
  if (n % 4 == 0) return;
  uint32_t word = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    word = word << 8 | (i < n % 4 ? GuestRef<uint8_t>(address + 4 * (n / 4) + i) : 0u);
  }
  VmPush(vm, word);
}

void PushValue(uint32_t vm, uint32_t address, const Variable& var) {
  switch (Type(var.type)) {
    case Type::kBit:
      return VmPush(vm, VmGuestRef<const uint8_t>(vm, address) != 0 ? 1 : 0);
    case Type::kInt8:
      return VmPush(vm, uint32_t(int32_t(VmGuestRef<const int8_t>(vm, address))));
    case Type::kUInt8:
      return VmPush(vm, VmGuestRef<const uint8_t>(vm, address));
    case Type::kInt16:
      return VmPush(vm, uint32_t(int32_t(int16_t(VmGuestRef<const be<uint16_t>>(vm, address)))));
    case Type::kUInt16:
    case Type::kHalf:
      return VmPush(vm, VmGuestRef<const be<uint16_t>>(vm, address));
    case Type::kBlock:
      PushBlock(vm, address, var.block_bytes);
      VmPush(vm, var.block_bytes);
      GuestRef<ScriptVm>(vm).extra_arg_words++;
      return;
    case Type::kInt32:
    case Type::kUInt32:
    case Type::kFloat:
      VmPushWords(vm, address, 1);  // the common case, without the loop over a count
      return;
    default:
      VmPushWords(vm, address, ValueWords(var.type));
  }
}

uint32_t VariableNode(uint32_t vm, uint32_t node, Storage storage) {
  const Variable var = DecodeVariable(vm, node);
  const bool value_form = GuestRef<ScriptNode>(node).slot() <= uint32_t(VmSlot::kStatic);
  uint32_t address = VariableAddress(vm, node, storage, var);
  ScriptVm& v = GuestRef<ScriptVm>(vm);
  if (v.subscript_pending != 0) {
    v.subscript_pending = 0;
    const uint32_t index = v.subscript_index;
    // A variable without storage stays on its sink, whatever element it names.
    const bool on_sink = address == g_variable_sink.address();
    if (v.subscript_stride == 0) {
      const uint32_t byte = address + (on_sink ? 0 : index / kBitsPerByte);
      const uint32_t bit = index % kBitsPerByte;
      if (value_form) {
        VmPush(vm, (VmGuestRef<const uint8_t>(vm, byte) >> bit) & 1);
      } else {
        VmPush(vm, byte);
        VmPush(vm, bit);
      }
      return var.next;
    }
    if (!on_sink) address += uint32_t(v.subscript_stride) * index;
  }
  if (value_form) {
    PushValue(vm, address, var);
  } else {
    VmPush(vm, address);
    if (var.type == uint8_t(Type::kBlock)) {
      VmPush(vm, var.block_bytes);
      v.extra_arg_words++;
    }
  }
  return var.next;
}

// Evaluates an index node with the running object's set as the target, and pops the index.
uint32_t EvaluateIndex(uint32_t vm, uint32_t node, uint32_t* index) {
  ScriptVm& v = GuestRef<ScriptVm>(vm);
  const uint32_t saved = v.target_set;
  v.target_set = uint32_t(v.self_set);
  const uint32_t next = VmDispatch(vm, node);
  v.target_set = saved;
  *index = VmPop(vm);
  return next;
}

uint32_t SubscriptedVariable(uint32_t vm, uint32_t variable, uint8_t stride, uint32_t index) {
  ScriptVm& v = GuestRef<ScriptVm>(vm);
  v.subscript_pending = 1;
  v.subscript_stride = stride;
  v.subscript_index = uint16_t(index);
  const uint32_t next = VmDispatch(vm, variable);
  v.subscript_pending = 0;
  return next;
}

}  // namespace

uint32_t VmOpConst(uint32_t vm, uint32_t node) {
  const ScriptNode& h = GuestRef<ScriptNode>(node);
  const uint16_t operand = h.operand;
  const uint32_t inline_words = node + kNodeHeaderBytes;
  // Inline at each count: most constants are one word, which then costs a single push.
  const auto push_inline = [&](uint32_t count) __attribute__((always_inline)) {
    VmPushWords(vm, inline_words, count);
    return inline_words + 4 * count;
  };
  switch (Type(h.flags)) {
    case Type::kBit:
      VmPush(vm, operand != 0 ? 1 : 0);
      return inline_words;
    case Type::kInt8:
    case Type::kInt16:
      VmPush(vm, uint32_t(int32_t(int16_t(operand))));
      return inline_words;
    case Type::kUInt8:
    case Type::kUInt16:
    case Type::kHalf:
      VmPush(vm, operand);
      return inline_words;
    case Type::kInt32:
    case Type::kUInt32:
      return push_inline(1);
    case Type::kFloat:
      if (operand != kFixedConstantOperand) return push_inline(1);
      VmPushFloat(vm, kFixedFloatConstant);
      return inline_words;
    case Type::kVector:
      if (operand != kFixedConstantOperand) return push_inline(kVectorWords);
      VmPushWords(vm, g_global_vector.address(), kVectorWords);
      return inline_words;
    case Type::kString: {
      const uint32_t n = operand & kStringWordsMask;
      // The compiler stores the words reversed; they are turned into reading order once per node.
      if ((operand & kStringSwapped) == 0) {
        if (!VmGuestRange(vm, node, kNodeHeaderBytes + 4 * n, true)) return inline_words + 4 * n;
        for (uint32_t i = 0; i < n; ++i) {
          be<uint32_t>& word = GuestRef<be<uint32_t>>(inline_words + 4 * i);
          word = __builtin_bswap32(word);
        }
        GuestRef<ScriptNode>(node).operand = uint16_t(operand | kStringSwapped);
        // Code is wherever the script's loader put it.
        vm_internal::AfterStore(vm, node, kNodeHeaderBytes + 4 * n);
      }
      VmPush(vm, inline_words);
      return inline_words + 4 * n;
    }
    default:
      if (operand != kFixedConstantOperand) return push_inline(1);
      VmPush(vm, 0);
      return inline_words;
  }
}
TARN_GUEST_FUNCTION(VmOpConst);

uint32_t VmOpLocal(uint32_t vm, uint32_t node) { return VariableNode(vm, node, Storage::kFrame); }
TARN_GUEST_FUNCTION(VmOpLocal);

uint32_t VmOpMember(uint32_t vm, uint32_t node) { return VariableNode(vm, node, Storage::kMember); }
TARN_GUEST_FUNCTION(VmOpMember);

uint32_t VmOpStatic(uint32_t vm, uint32_t node) { return VariableNode(vm, node, Storage::kClass); }
TARN_GUEST_FUNCTION(VmOpStatic);

uint32_t VmOpSubscript(uint32_t vm, uint32_t node) {
  uint32_t index = 0;
  const uint32_t variable = EvaluateIndex(vm, node + kNodeHeaderBytes, &index);
  return SubscriptedVariable(vm, variable, GuestRef<ScriptNode>(node).flags, index);
}
TARN_GUEST_FUNCTION(VmOpSubscript);

uint32_t VmOpSubscript2(uint32_t vm, uint32_t node) {
  const ScriptNode& h = GuestRef<ScriptNode>(node);
  const uint8_t stride = h.flags;
  uint32_t row = 0, column = 0;
  const uint32_t column_node = EvaluateIndex(vm, node + kNodeHeaderBytes, &row);
  const uint32_t variable = EvaluateIndex(vm, column_node, &column);
  // Every row of a bit array starts on a byte.
  uint32_t width = h.operand;
  if (stride == 0) width = (width + kBitsPerByte - 1) / kBitsPerByte * kBitsPerByte;
  return SubscriptedVariable(vm, variable, stride, row * width + column);
}
TARN_GUEST_FUNCTION(VmOpSubscript2);

}  // namespace tarn::script
