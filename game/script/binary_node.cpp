// The binary operator node: the left operand, then (unless a logical operator is decided by the
// left value) the right operand, and the result in place of the two. The left operand's type
// selects the family of operations.
#include <bit>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/script/expression_nodes.h"
#include "game/script/pooled_strings.h"
#include "game/script/string_cell_pool.h"
#include "game/script/script_arithmetic.h"

namespace tarn::script {
namespace {

using core::GuestRef;
using Op = BinaryOperator;
using Type = ScriptValueType;

// The word of an operation that its family does not define: one word still replaces the operands.
constexpr uint32_t kUndefinedResult = 0;

bool IsLogical(Op op) { return op == Op::kLogicalAnd || op == Op::kLogicalOr; }
bool IsEquality(Op op) { return op == Op::kEqual || op == Op::kNotEqual; }

// The six comparisons, 1 or 0 (NaN compares false but for not-equal); other operators are undefined.
template <typename T>
[[gnu::always_inline]] inline uint32_t Comparison(Op op, T a, T b) {
  switch (op) {
    case Op::kEqual:
      return a == b;
    case Op::kLess:
      return a < b;
    case Op::kGreater:
      return a > b;
    case Op::kLessOrEqual:
      return a <= b;
    case Op::kGreaterOrEqual:
      return a >= b;
    case Op::kNotEqual:
      return a != b;
    default:
      return kUndefinedResult;
  }
}

// Inline in the integer node: the one call per operator otherwise costs as much as the operation.
[[gnu::always_inline]] inline uint32_t IntegerResult(Op op, int32_t a, int32_t b) {
  const uint32_t ua = uint32_t(a), ub = uint32_t(b);
  switch (op) {
    case Op::kAdd:
      return ua + ub;
    case Op::kSubtract:
      return ua - ub;
    case Op::kMultiply:
      return ua * ub;
    case Op::kDivide:
      return uint32_t(ScriptQuotient(a, b));
    case Op::kRemainder:
      return ua - uint32_t(ScriptQuotient(a, b)) * ub;
    case Op::kAnd:
      return ua & ub;
    case Op::kOr:
      return ua | ub;
    case Op::kXor:
      return ua ^ ub;
    case Op::kShiftLeft:
      return ScriptShiftLeft(ua, ub);
    case Op::kShiftRight:
      return uint32_t(ScriptShiftRight(a, ub));
    case Op::kLogicalAnd:
      return a != 0 && b != 0;
    case Op::kLogicalOr:
      return a != 0 || b != 0;
    case Op::kPower:
      return ScriptPower(ua, b);
    default:
      return Comparison(op, a, b);
  }
}

uint32_t FloatResult(Op op, float a, float b) {
  switch (op) {
    case Op::kAdd:
      return std::bit_cast<uint32_t>(ScriptFloatAdd(a, b));
    case Op::kSubtract:
      return std::bit_cast<uint32_t>(ScriptFloatSubtract(a, b));
    case Op::kMultiply:
      return std::bit_cast<uint32_t>(ScriptFloatMultiply(a, b));
    case Op::kDivide:
      return std::bit_cast<uint32_t>(ScriptFloatDivide(a, b));
    default:
      return Comparison(op, a, b);
  }
}

struct Vector {
  uint32_t w[kVectorWords] = {};
  float at(uint32_t i) const { return std::bit_cast<float>(w[i]); }
};

Vector LoadVector(uint32_t vm, uint32_t address) {
  using Words = orvix::be<uint32_t>[kVectorWords];
  const orvix::be<uint32_t>* const words = VmGuestRef<const Words>(vm, address);
  Vector v;
  for (uint32_t i = 0; i < kVectorWords; ++i) v.w[i] = words[i];
  return v;
}

void PushVector(uint32_t vm, const Vector& v) {
  for (uint32_t word : v.w) VmPush(vm, word);
}

Vector Combine(Op op, const Vector& l, const Vector& r) {
  Vector out;
  for (uint32_t i = 0; i < kVectorWords; ++i) {
    const float c = op == Op::kAdd ? ScriptFloatAdd(l.at(i), r.at(i)) : ScriptFloatSubtract(l.at(i), r.at(i));
    out.w[i] = std::bit_cast<uint32_t>(c);
  }
  return out;
}

Vector Scale(Op op, const Vector& l, float s) {
  const float k = op == Op::kMultiply ? s : VectorDivideFactor(s);
  Vector out;
  for (uint32_t i = 0; i < kVectorWords; ++i) out.w[i] = std::bit_cast<uint32_t>(ScriptFloatMultiply(l.at(i), k));
  return out;
}

uint32_t SameBits(Op op, const Vector& l, const Vector& r) {
  const bool same = l.w[0] == r.w[0] && l.w[1] == r.w[1] && l.w[2] == r.w[2];
  return op == Op::kEqual ? same : !same;
}

// The left vector is three words. An operator that the right operand's shape does not combine
// with leaves every operand word where it is.
void VectorOperation(uint32_t vm, Op op, bool vector_right) {
  if (vector_right) {
    if (op != Op::kAdd && op != Op::kSubtract && !IsEquality(op)) return;
    Vector l, r;
    if (!VmPopWords(vm, r.w, kVectorWords) || !VmPopWords(vm, l.w, kVectorWords)) return;
    if (IsEquality(op)) return VmPush(vm, SameBits(op, l, r));
    return PushVector(vm, Combine(op, l, r));
  }
  if (op != Op::kMultiply && op != Op::kDivide) return;
  const float s = VmPopFloat(vm);
  Vector l;
  if (!VmPopWords(vm, l.w, kVectorWords)) return;
  PushVector(vm, Scale(op, l, s));
}

// The left operand is the address of three floats; the pairs that the node's types leave without
// a result push three zero words in place of a vector.
void VectorRefOperation(uint32_t vm, Op op, Type right_type) {
  const uint32_t r = VmPop(vm);
  const uint32_t l = VmPop(vm);
  if (right_type == Type::kVectorRef) {
    if (IsEquality(op)) VmPush(vm, (op == Op::kEqual) == (l == r));
    return;
  }
  if (right_type == Type::kVector) {
    if (IsEquality(op)) return VmPush(vm, SameBits(op, LoadVector(vm, l), LoadVector(vm, r)));
    if (op == Op::kAdd || op == Op::kSubtract) {
      return PushVector(vm, Combine(op, LoadVector(vm, l), LoadVector(vm, r)));
    }
    return PushVector(vm, Vector{});
  }
  if (op == Op::kMultiply || op == Op::kDivide) {
    return PushVector(vm, Scale(op, LoadVector(vm, l), std::bit_cast<float>(r)));
  }
  PushVector(vm, Vector{});
}

// Byte by byte up to the first difference or the end of a; address 0 reads as the empty string. A
// byte that is not guest memory stops the run and reads as 0, which ends the walk.
bool SameText(uint32_t vm, uint32_t a, uint32_t b) {
  for (uint32_t i = 0;; ++i) {
    const uint8_t ca = a != 0 ? VmGuestRef<const uint8_t>(vm, a + i) : 0;
    const uint8_t cb = b != 0 ? VmGuestRef<const uint8_t>(vm, b + i) : 0;
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

void StringOperation(uint32_t vm, Op op) {
  const uint32_t b = VmPop(vm);
  const uint32_t a = VmPop(vm);
  if (op == Op::kAdd) return VmPush(vm, StringConcat(a, b));
  if (!IsEquality(op)) return;
  const bool same = SameText(vm, a, b);
  // A temporary compared is given back, as its reader takes it to be.
  StringTempRelease(a);
  StringTempRelease(b);
  VmPush(vm, (op == Op::kEqual) == same);
}

void WideStringOperation(uint32_t vm, Op op) {
  const uint32_t b = VmPop(vm);
  const uint32_t a = VmPop(vm);
  if (op == Op::kAdd) VmPush(vm, WideStringConcat(a, b));
}

void WordOperation(uint32_t vm, Op op) {
  const uint32_t b = VmPop(vm);
  const uint32_t a = VmPop(vm);
  VmPush(vm, op == Op::kEqual ? a == b : op == Op::kNotEqual ? a != b : kUndefinedResult);
}

}  // namespace

uint32_t VmOpBinary(uint32_t vm, uint32_t node) {
  const ScriptNode& header = GuestRef<ScriptNode>(node);
  const Type right_type = Type(OperandByte0(header));
  const Type left_type = Type(OperandByte1(header));
  const Op op = Op(header.flags);
  const bool integer = left_type == Type::kInt32 || left_type == Type::kHalf;
  vm_internal::LeafPair leaves;
  const vm_internal::LeafPairPushed pushed = integer && !IsLogical(op)
                                                 ? vm_internal::PushLeafPair(vm, node + kNodeHeaderBytes, leaves)
                                                 : vm_internal::LeafPairPushed::kNone;
  if (pushed == vm_internal::LeafPairPushed::kBoth) {
    // What the combine below leaves: the result in the first word's place.
    const uint32_t result = IntegerResult(op, int32_t(leaves.first), int32_t(leaves.second));
    vm_internal::RunState& r = vm_internal::run_state;
    if (r.vm == vm) [[likely]] {
      vm_internal::StackWord(r, leaves.top) = result;
      vm_internal::SetTop(r, leaves.top + 4);
    } else {
      core::GuestRef<orvix::be<uint32_t>>(leaves.top) = result;
      core::GuestRef<ScriptVm>(vm).stack_top = leaves.top + 4;
    }
    return leaves.next;
  }
  uint32_t p = leaves.next;
  if (pushed == vm_internal::LeafPairPushed::kNone) {
    p = VmDispatch(vm, node + kNodeHeaderBytes);
    if (IsLogical(op)) {
      // The left value decides on its own when it is exactly 0 under and, or exactly 1 under or: it
      // stays as the result and the node behind it jumps past the right operand.
      const uint32_t t = VmPop(vm);
      VmPush(vm, t);
      if (t == (op == Op::kLogicalAnd ? 0u : 1u)) return VmDispatch(vm, p);
      p += kNodeHeaderBytes;
    }
  }
  const uint32_t q = VmDispatch(vm, p);
  switch (left_type) {
    case Type::kInt32:
    case Type::kHalf: {
      VmCombineTwo(vm, [op](uint32_t a, uint32_t b) __attribute__((always_inline)) {
        return IntegerResult(op, int32_t(a), int32_t(b));
      });
      break;
    }
    case Type::kFloat: {
      const float b = VmPopFloat(vm);
      const float a = VmPopFloat(vm);
      VmPush(vm, FloatResult(op, a, b));
      break;
    }
    case Type::kVector:
      VectorOperation(vm, op, right_type == Type::kVector);
      break;
    case Type::kVectorRef:
      VectorRefOperation(vm, op, right_type);
      break;
    case Type::kString:
      StringOperation(vm, op);
      break;
    case Type::kWideString:
      WideStringOperation(vm, op);
      break;
    default:
      WordOperation(vm, op);
      break;
  }
  return q;
}
TARN_GUEST_FUNCTION(VmOpBinary);

}  // namespace tarn::script
