// Routines that are mostly fused multiply-adds, built twice and chosen once from the processor's
// features (game/math/fused_instruction.h).
#pragma once

#include "game/math/fused_instruction.h"

// Defines type name params, which returns body args from a build of body for the fused
// instruction or from a plain build; body must be always_inline so that each build gets its own.
#define TARN_AMBIENT_BUILT_TWICE(type, name, body, params, args)                                    \
  namespace {                                                                                       \
  __attribute__((target("fma"), noinline)) type name##Fused params { return body args; }           \
  __attribute__((noinline)) type name##Plain params { return body args; }                           \
  }                                                                                                 \
  type name params { return ::tarn::math::kHostFusedInstruction ? name##Fused args : name##Plain args; }
