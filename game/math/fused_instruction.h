// Loops that are mostly fused multiply-adds are built twice: for processors with the fused
// instruction, where std::fma is that instruction, and without it, where it is a library call
// that also spills every live float around it. The choice is made once, at start-up, from the
// processor's features; no resolver runs before the program's own start-up, which the sanitizers'
// start-up does not allow.
#pragma once

namespace tarn::math {

// Read once by the static initialisers, as a plain word, so that each dispatch tests one byte.
inline const bool kHostFusedInstruction = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("fma") != 0;
}();

}  // namespace tarn::math

// A function built for the fused instruction: what it inlines computes std::fma with it.
#define TARN_FUSED_BUILD [[gnu::target("fma"), gnu::noinline]]
// A step that must be inlined into both builds of its caller, so that each gets its own code.
#define TARN_INLINED_STEP [[gnu::always_inline]] inline
