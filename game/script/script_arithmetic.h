// The operators of the assignment and binary operator nodes and the arithmetic they share: 32-bit
// two's-complement integers whose faulting divisions give 0 with a division-trap report, shifts by
// counts taken modulo 64, and float results computed in double precision and rounded to single.
#pragma once

#include <algorithm>
#include <cstdint>

#include "game/core/guest_ref.h"
#include "game/script/script_vm.h"
#include "game/script/value_type.h"

namespace tarn::script {

enum class AssignOperator : uint8_t {
  kAssign = 1,
  kAdd = 2,
  kSubtract = 3,
  kMultiply = 4,
  kDivide = 5,
  kAnd = 6,
  kOr = 7,
  kXor = 8,
  kShiftLeft = 9,
  kShiftRight = 10,
  kLogicalAnd = 11,
  kLogicalOr = 12,
};

enum class BinaryOperator : uint8_t {
  kAdd = 1,
  kSubtract = 2,
  kMultiply = 3,
  kDivide = 4,
  kRemainder = 5,
  kAnd = 6,
  kOr = 7,
  kXor = 8,
  kShiftLeft = 9,
  kShiftRight = 10,
  kLogicalAnd = 11,
  kLogicalOr = 12,
  kPower = 13,
  kEqual = 14,
  kLess = 15,
  kGreater = 16,
  kLessOrEqual = 17,
  kGreaterOrEqual = 18,
  kNotEqual = 19,
};

// Byte 0 and byte 1 of a node: the high and the low byte of its big-endian operand.
inline uint8_t OperandByte0(const ScriptNode& node) { return uint8_t(uint16_t(node.operand) >> 8); }
inline uint8_t OperandByte1(const ScriptNode& node) { return uint8_t(uint16_t(node.operand)); }

// The numerator of a vector's division by a scalar: the vector is multiplied by this over the
// scalar, rounded to single precision once.
inline constexpr float kVectorDivideNumerator = 1.0f;

// a ÷ b truncated toward zero; 0, with the division trap reported, for b = 0 and for the most
// negative value ÷ -1.
int32_t ScriptQuotient(int32_t a, int32_t b);
// a shifted left by (count AND 63), 0 when that is 32 or more. Inline, as the other operators of
// the integer nodes are: out of line the call costs more than the shift.
inline uint32_t ScriptShiftLeft(uint32_t a, uint32_t count) {
  const uint32_t n = count & 63;
  return n >= 32 ? 0 : a << n;
}
// a shifted right arithmetically by the smaller of (count AND 63) and 31.
inline int32_t ScriptShiftRight(int32_t a, uint32_t count) { return a >> std::min<uint32_t>(count & 63, 31); }
// The low 32 bits of a to the power b, by squaring; b below 1 leaves a, as b - 1 multiplications
// of a by itself would.
uint32_t ScriptPower(uint32_t a, int32_t b);

// Integer variables of types 2 to 7: the value at a variable's bytes, sign-extended for the signed
// types and zero-extended for the others, and the store of a value's low 8, 16 or 32 bits there.
// The variable's own bytes only are read and written, reached once through IntegerVariable for
// both. Inline: every assignment and increment of an integer makes one of each, and the call
// would cost as much as the access.
inline bool IsIntegerType(ScriptValueType type) {
  return type >= ScriptValueType::kInt8 && type <= ScriptValueType::kUInt32;
}
inline uint32_t IntegerBytes(ScriptValueType type) {
  switch (type) {
    case ScriptValueType::kInt8:
    case ScriptValueType::kUInt8:
      return 1;
    case ScriptValueType::kInt16:
    case ScriptValueType::kUInt16:
      return 2;
    default:
      return 4;
  }
}
// The bytes of the integer variable at address, to load and store (VmGuestBytes).
[[gnu::always_inline]] inline uint8_t* IntegerVariable(uint32_t vm, ScriptValueType type, uint32_t address) {
  return VmGuestBytes(vm, address, IntegerBytes(type), true);
}
inline int32_t LoadInteger(ScriptValueType type, const uint8_t* variable) {
  switch (type) {
    case ScriptValueType::kInt8:
      return int8_t(*variable);
    case ScriptValueType::kUInt8:
      return *variable;
    case ScriptValueType::kInt16:
      return int16_t(uint16_t(*reinterpret_cast<const orvix::be<uint16_t>*>(variable)));
    case ScriptValueType::kUInt16:
      return uint16_t(*reinterpret_cast<const orvix::be<uint16_t>*>(variable));
    default:
      return int32_t(uint32_t(*reinterpret_cast<const orvix::be<uint32_t>*>(variable)));
  }
}
inline void StoreInteger(ScriptValueType type, uint8_t* variable, int32_t value) {
  switch (type) {
    case ScriptValueType::kInt8:
    case ScriptValueType::kUInt8:
      *variable = uint8_t(value);
      return;
    case ScriptValueType::kInt16:
    case ScriptValueType::kUInt16:
      *reinterpret_cast<orvix::be<uint16_t>*>(variable) = uint16_t(value);
      return;
    default:
      *reinterpret_cast<orvix::be<uint32_t>*>(variable) = uint32_t(value);
      return;
  }
}

// Single-precision results computed in double precision from single-precision operands.
inline float ScriptFloatAdd(float a, float b) { return float(double(a) + double(b)); }
inline float ScriptFloatSubtract(float a, float b) { return float(double(a) - double(b)); }
inline float ScriptFloatMultiply(float a, float b) { return float(double(a) * double(b)); }
inline float ScriptFloatDivide(float a, float b) { return float(double(a) / double(b)); }
// What a vector is multiplied by to divide it by s.
inline float VectorDivideFactor(float s) { return ScriptFloatDivide(kVectorDivideNumerator, s); }

}  // namespace tarn::script
