// The handler that recompiled code calls when a guest trap instruction's condition holds.
#pragma once

#include <cstdint>

#include "orvix/ppc/context.h"

namespace orvix::ppc {
inline constexpr uint16_t kTrapDivisionGuard = 0;
inline constexpr uint16_t kTrapServiceDebugPrint = 20;
inline constexpr uint16_t kTrapDebugBreak = 22;
inline constexpr uint16_t kTrapIgnored = 25;
inline constexpr uint16_t kTrapServiceDebugPrintAlt = 26;
}  // namespace orvix::ppc

// Logs the trap to the "cpu" category; execution always continues after it.
void ppc_trap(PPCContext& ctx, uint8_t* base, uint16_t type);
