// The nodes that every expression starts from: constants, the value or the address of a variable
// of the running frame (locals and parameters), of a component data block of the target set
// (members) or of the target's class (statics), and the subscript nodes that let the variable
// node behind them address one element of an array.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::script {

// A variable node's operand that says its offset is the signed word behind the node.
inline constexpr uint16_t kWideOffsetOperand = 0xFF7F;
// The bits of a variable node's flags that hold its value type.
inline constexpr uint8_t kVariableTypeMask = 0x7F;
// A constant node's operand that names the fixed float or the global vector instead of inline words.
inline constexpr uint16_t kFixedConstantOperand = 0xFFFF;
// The fixed float of a float constant with the operand kFixedConstantOperand.
inline constexpr float kFixedFloatConstant = 0.0f;

// The game's one 3-float global that a vector constant with the operand kFixedConstantOperand reads.
struct GlobalVector {
  orvix::be<float> x, y, z;
};
static_assert(sizeof(GlobalVector) == 12);
extern bridge::PlacedGuestGlobal<GlobalVector> g_global_vector;

uint32_t VmOpConst(uint32_t vm, uint32_t node);
// Value form in slots 2, 3 and 4, address form in slots 7, 8 and 9.
uint32_t VmOpLocal(uint32_t vm, uint32_t node);
uint32_t VmOpMember(uint32_t vm, uint32_t node);
uint32_t VmOpStatic(uint32_t vm, uint32_t node);
uint32_t VmOpSubscript(uint32_t vm, uint32_t node);
uint32_t VmOpSubscript2(uint32_t vm, uint32_t node);

}  // namespace tarn::script
