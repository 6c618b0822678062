// Routines that are mostly fused multiply-adds are built twice: for processors with the fused
// instruction, where std::fma is that instruction, and without it, where it is a library call.
// The choice is made once, at start-up, from the processor's features: no resolver runs before the
// program's own start-up, which the sanitizers' start-up does not allow.
#pragma once

namespace tarn::sound {

// Read once by the static initialisers, as a plain word, so that each call tests one byte.
inline const bool kAmbientFusedInstruction = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("fma") != 0;
}();

}  // namespace tarn::sound

// Defines type name params, which returns body args from a build of body for the fused
// instruction or from a plain build; body must be always_inline so that each build gets its own.
#define TARN_AMBIENT_BUILT_TWICE(type, name, body, params, args)                                    \
  namespace {                                                                                       \
  __attribute__((target("fma"), noinline)) type name##Fused params { return body args; }           \
  __attribute__((noinline)) type name##Plain params { return body args; }                           \
  }                                                                                                 \
  type name params { return kAmbientFusedInstruction ? name##Fused args : name##Plain args; }
