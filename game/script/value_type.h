// ScriptValueType: the one-byte value type that the variable, assignment, operator, call and
// conversion nodes carry. Every code not named here is a plain 32-bit word.
#pragma once

#include <cstdint>

namespace tarn::script {

enum class ScriptValueType : uint8_t {
  kBit = 1,     // ValueBit: zero or non-zero; one bit of a byte, or a whole byte
  kInt8 = 2,    // ValueInt8
  kUInt8 = 3,   // ValueUInt8
  kInt16 = 4,   // ValueInt16
  kUInt16 = 5,  // ValueUInt16
  kInt32 = 6,   // ValueInt32
  kUInt32 = 7,  // ValueUInt32
  kFloat = 8,   // ValueFloat: single precision
  kVector = 9,  // ValueVector: three floats
  kMatrix = 10,  // ValueMatrix: sixteen floats
  kString = 11,  // ValueString: address of an 8-bit string
  kHalf = 32,    // ValueHalf: 16 bits
  kWideString = 34,  // ValueWideString: address of a 16-bit string
  kBlock = 35,       // ValueBlock: n bytes, pushed as their words and then n
  kVectorRef = 73,   // ValueVectorRef: address of three floats
};

inline constexpr uint32_t kVectorWords = 3;
inline constexpr uint32_t kMatrixWords = 16;

// Operand-stack words of a value of the type; a block's count depends on its size.
constexpr uint32_t ValueWords(uint8_t type) {
  switch (ScriptValueType(type)) {
    case ScriptValueType::kVector:
      return kVectorWords;
    case ScriptValueType::kMatrix:
      return kMatrixWords;
    default:
      return 1;
  }
}

}  // namespace tarn::script
