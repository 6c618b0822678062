// The handlers of the expression and call nodes: assignment with its twelve operators (slot 12),
// one-operand operators (13), two-operand operators (14), calls of script functions (16),
// conversions (18), evaluation against another call target (22) and the return from a called
// function (25). Each is reached through VmHandlerTable only.
#pragma once

#include <cstdint>

namespace tarn::script {

uint32_t VmOpAssign(uint32_t vm, uint32_t node);
uint32_t VmOpUnary(uint32_t vm, uint32_t node);
uint32_t VmOpBinary(uint32_t vm, uint32_t node);
uint32_t VmOpCall(uint32_t vm, uint32_t node);
uint32_t VmOpConvert(uint32_t vm, uint32_t node);
uint32_t VmOpWithTarget(uint32_t vm, uint32_t node);
uint32_t VmOpReturn(uint32_t vm, uint32_t node);

// Takes a block value of byte_count bytes (its whole words, the count itself already popped) off
// the operand stack and copies its bytes to destination; false, with nothing copied, when the
// stack holds fewer words.
bool VmPopBlockInto(uint32_t vm, uint32_t byte_count, uint32_t destination);

// The component set of a game object that a script word names, each record on the way checked
// (VmGuestRef); 0 when it has none or a record is refused.
uint32_t VmObjectComponentSet(uint32_t vm, uint32_t object);

}  // namespace tarn::script
