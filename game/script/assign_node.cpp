// The assignment node: a destination node that leaves a variable's address, a value node, and the
// store of the value, plain or combined with the variable's value by the node's operator.
#include <bit>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/math/matrix_product.h"
#include "game/script/expression_nodes.h"
#include "game/script/pooled_strings.h"
#include "game/script/script_arithmetic.h"
#include "orvix/console/memory_routines.h"

namespace tarn::script {
namespace {

using core::GuestRef;
using Op = AssignOperator;
using Type = ScriptValueType;

// A destination word below 8 under a bit assignment is a bit index, with the byte's address below.
constexpr uint32_t kBitsPerByte = 8;
constexpr uint32_t kBlockHeaderWords = 2;  // the destination address and a word that is skipped

// The whole words that hold a block of n bytes.
uint32_t BlockWords(uint32_t n) { return uint32_t((uint64_t(n) + 3) / 4); }

// Inline in the node, as the binary node's operators are.
[[gnu::always_inline]] inline int32_t CombineInteger(Op op, int32_t c, int32_t v) {
  const uint32_t uc = uint32_t(c), uv = uint32_t(v);
  switch (op) {
    case Op::kAssign:
      return v;
    case Op::kAdd:
      return int32_t(uc + uv);
    case Op::kSubtract:
      return int32_t(uc - uv);
    case Op::kMultiply:
      return int32_t(uc * uv);
    case Op::kDivide:
      return ScriptQuotient(c, v);
    case Op::kAnd:
      return int32_t(uc & uv);
    case Op::kOr:
      return int32_t(uc | uv);
    case Op::kXor:
      return int32_t(uc ^ uv);
    case Op::kShiftLeft:
      return int32_t(ScriptShiftLeft(uc, uv));
    case Op::kShiftRight:
      return ScriptShiftRight(c, uv);
    case Op::kLogicalAnd:
      return c != 0 && v != 0;
    case Op::kLogicalOr:
      return c != 0 || v != 0;
  }
  return c;
}

void AssignInteger(uint32_t vm, Type type, Op op) {
  uint32_t d = 0, v = 0;
  VmPopTwo(vm, d, v);
  uint8_t* const variable = IntegerVariable(vm, type, d);
  StoreInteger(type, variable, CombineInteger(op, LoadInteger(type, variable), int32_t(v)));
}

void AssignBit(uint32_t vm, Op op) {
  const uint8_t b = VmPop(vm) != 0;
  const uint32_t x = VmPop(vm);
  const bool indexed = x < kBitsPerByte;
  if (indexed && !VmHoldsWords(vm, 1)) return;
  const uint32_t d = indexed ? VmPop(vm) : x;
  uint8_t& byte = VmGuestRef<uint8_t>(vm, d);
  const uint8_t mask = indexed ? uint8_t(1u << x) : 0;
  const uint8_t cur = indexed ? uint8_t((byte & mask) != 0) : byte;
  uint8_t r = cur;
  switch (op) {
    case Op::kAssign:
      r = b;
      break;
    case Op::kAnd:
    case Op::kLogicalAnd:
      r = b & cur;
      break;
    case Op::kOr:
    case Op::kLogicalOr:
      r = b | cur;
      break;
    case Op::kXor:
      r = b ^ cur;
      break;
    default:
      break;
  }
  if (!indexed) {
    byte = r;
  } else if (r != 0) {
    byte = byte | mask;
  } else {
    byte = byte & uint8_t(~mask);
  }
}

void AssignFloat(uint32_t vm, Op op) {
  const float s = VmPopFloat(vm);
  const uint32_t d = VmPop(vm);
  orvix::be<float>& var = VmGuestRef<orvix::be<float>>(vm, d);
  const float c = var;
  switch (op) {
    case Op::kAssign:
      var = s;
      return;
    case Op::kAdd:
      var = ScriptFloatAdd(c, s);
      return;
    case Op::kSubtract:
      var = ScriptFloatSubtract(c, s);
      return;
    case Op::kMultiply:
      var = ScriptFloatMultiply(s, c);
      return;
    case Op::kDivide:
      var = ScriptFloatDivide(c, s);
      return;
    default:
      return;
  }
}

// The combinations of a vector with a one-word right-hand side under =, += and -=, and with a
// three-word one under *= and /=, store nothing.
void AssignVector(uint32_t vm, Op op, bool vector_right) {
  uint32_t u[kVectorWords] = {};
  float s = 0;
  if (vector_right) {
    if (!VmPopWords(vm, u, kVectorWords)) return;
  } else {
    s = VmPopFloat(vm);
  }
  const uint32_t d = VmPop(vm);
  const bool stores = vector_right ? op == Op::kAssign || op == Op::kAdd || op == Op::kSubtract
                                   : op == Op::kMultiply || op == Op::kDivide;
  if (!stores) return;
  using Components = orvix::be<uint32_t>[kVectorWords];
  orvix::be<uint32_t>* const var = VmGuestRef<Components>(vm, d);
  auto at = [&](uint32_t i) { return std::bit_cast<float>(uint32_t(var[i])); };
  auto right = [&](uint32_t i) { return std::bit_cast<float>(u[i]); };
  const float k = vector_right ? 0.0f : op == Op::kMultiply ? s : VectorDivideFactor(s);
  for (uint32_t i = 0; i < kVectorWords; ++i) {
    switch (vector_right ? op : Op::kMultiply) {
      case Op::kAssign:
        var[i] = u[i];  // the bits as they are
        break;
      case Op::kAdd:
        var[i] = std::bit_cast<uint32_t>(ScriptFloatAdd(at(i), right(i)));
        break;
      case Op::kSubtract:
        var[i] = std::bit_cast<uint32_t>(ScriptFloatSubtract(at(i), right(i)));
        break;
      default:
        var[i] = std::bit_cast<uint32_t>(ScriptFloatMultiply(at(i), k));
        break;
    }
  }
}

void AssignMatrix(uint32_t vm, Op op) {
  uint32_t words[kMatrixWords];
  if (!VmPopWords(vm, words, kMatrixWords)) return;
  const uint32_t d = VmPop(vm);
  if (op == Op::kAssign) {
    using Words = orvix::be<uint32_t>[kMatrixWords];
    orvix::be<uint32_t>* const dest = VmGuestRef<Words>(vm, d);
    for (uint32_t i = 0; i < kMatrixWords; ++i) dest[i] = words[i];
  } else if (op == Op::kMultiply) {
    math::Matrix44 right;
    for (uint32_t i = 0; i < kMatrixWords; ++i) right.m[i / 4][i % 4] = std::bit_cast<float>(words[i]);
    math::Matrix44& dest = VmGuestRef<math::Matrix44>(vm, d);
    math::Matrix44Multiply(&dest, &dest, &right);
  }
}

void AssignString(uint32_t vm, Type type, Op op) {
  const uint32_t s = VmPop(vm);
  const uint32_t d = VmPop(vm);
  if (!VmGuestRange(vm, d, 4, true)) return;  // the variable holds the string's address
  const ScriptVm& v = GuestRef<ScriptVm>(vm);
  // A variable of the operand stack: its run is freed by the sweep after the tick.
  const uint8_t deferred = d >= v.stack_base && d < v.stack_end;
  const bool wide = type == Type::kWideString;
  if (op == Op::kAssign) {
    wide ? WideStringAssign(d, s, deferred) : StringAssign(d, s, deferred);
  } else if (op == Op::kAdd) {
    wide ? WideStringAppend(d, s, deferred) : StringAppend(d, s, deferred);
  }
}

void AssignHalf(uint32_t vm, Op op) {
  const uint32_t value = VmPop(vm);
  const uint32_t d = VmPop(vm);
  if (op == Op::kAssign) VmGuestRef<orvix::be<uint16_t>>(vm, d) = uint16_t(value);
}

// Under the block's words lie one word that is skipped and, under it, the destination address.
void AssignBlock(uint32_t vm) {
  const uint32_t n = VmPop(vm);
  if (!VmDropWords(vm, BlockWords(n) + kBlockHeaderWords)) return;
  const uint32_t a = GuestRef<ScriptVm>(vm).stack_top;
  const uint32_t destination = GuestRef<orvix::be<uint32_t>>(a);
  if (!VmGuestRange(vm, destination, n, true)) return;
  orvix::console::GuestMemmove(destination, a + 4 * kBlockHeaderWords, n);
}

// The words a type's assignment pops at least: the destination under its value (a block's byte
// count is checked with its words).
uint32_t OperandWords(Type type, bool vector_right) {
  switch (type) {
    case Type::kVector:
      return 1 + (vector_right ? kVectorWords : 1);
    case Type::kMatrix:
      return 1 + kMatrixWords;
    case Type::kBlock:
      return 1;
    default:
      return 2;
  }
}

}  // namespace

bool VmPopBlockInto(uint32_t vm, uint32_t byte_count, uint32_t destination) {
  if (!VmDropWords(vm, BlockWords(byte_count))) return false;
  if (!VmGuestRange(vm, destination, byte_count, true)) return false;
  orvix::console::GuestMemmove(destination, GuestRef<ScriptVm>(vm).stack_top, byte_count);
  return true;
}

uint32_t VmOpAssign(uint32_t vm, uint32_t node) {
  const ScriptNode& header = GuestRef<ScriptNode>(node);
  const bool vector_right = Type(OperandByte0(header)) == Type::kVector;
  const Type type = Type(OperandByte1(header));
  const Op op = Op(header.flags);
  const bool integer = IsIntegerType(type);
  vm_internal::LeafPair leaves;
  const vm_internal::LeafPairPushed pushed = integer ? vm_internal::PushLeafPair(vm, node + kNodeHeaderBytes, leaves)
                                                     : vm_internal::LeafPairPushed::kNone;
  if (pushed == vm_internal::LeafPairPushed::kBoth) {
    // What AssignInteger leaves: both words taken off, the variable stored.
    vm_internal::SetStackTop(vm, leaves.top);
    uint8_t* const variable = IntegerVariable(vm, type, leaves.first);
    StoreInteger(type, variable, CombineInteger(op, LoadInteger(type, variable), int32_t(leaves.second)));
    vm_internal::AfterStore(vm, leaves.first, 4);
    return leaves.next;
  }
  // The words under this node's operands; a first leaf pushed above counts as one of them.
  const uint32_t used_before = vm_internal::UsedWordsOf(vm) -
                               (pushed == vm_internal::LeafPairPushed::kFirst ? 1 : 0);
  const uint32_t p = pushed == vm_internal::LeafPairPushed::kFirst ? leaves.next
                                                                   : VmDispatch(vm, node + kNodeHeaderBytes);
  const uint32_t q = VmDispatch(vm, p);
  // Missing words would leave the destination 0: store nothing.
  const uint32_t needed = OperandWords(type, vector_right);
  if (!VmHoldsWords(vm, needed)) return q;
  // An operand whose push failed (the stack full) stopped the run: the words under it are not this
  // node's, and the store through them is refused.
  if (GuestRef<ScriptVm>(vm).stop_flag != 0 && vm_internal::UsedWordsOf(vm) < used_before + needed) return q;
  switch (type) {
    case Type::kBit:
      AssignBit(vm, op);
      break;
    case Type::kInt8:
    case Type::kUInt8:
    case Type::kInt16:
    case Type::kUInt16:
    case Type::kInt32:
    case Type::kUInt32:
      AssignInteger(vm, type, op);
      break;
    case Type::kFloat:
      AssignFloat(vm, op);
      break;
    case Type::kVector:
      AssignVector(vm, op, vector_right);
      break;
    case Type::kMatrix:
      AssignMatrix(vm, op);
      break;
    case Type::kString:
    case Type::kWideString:
      AssignString(vm, type, op);
      break;
    case Type::kHalf:
      AssignHalf(vm, op);
      break;
    case Type::kBlock:
      AssignBlock(vm);
      break;
    default: {
      const uint32_t value = VmPop(vm);
      VmGuestRef<orvix::be<uint32_t>>(vm, VmPop(vm)) = value;
      break;
    }
  }
  // The store went where the script said, the VM's own record not excepted.
  vm_internal::RunReload(vm);
  return q;
}
TARN_GUEST_FUNCTION(VmOpAssign);

}  // namespace tarn::script
