// The build of one program pair of a material graph (a ProgramSet): the graph's colour
// parameters are refreshed, the shared program cache (the engine's program directory, keyed by
// the variant key) is asked first, and otherwise the graph's texts are generated, compiled with
// the run-time compiler and made into the two shaders; a text that does not compile takes the
// fallback material's. Runs under the program build lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/types/definition_records.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

extern bridge::PlacedGuestGlobal<uint8_t> g_shared_programs_off;                   // sharedProgramsOff
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_fallback_program_owner;   // fallbackProgramOwner
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_compile_mode;             // compileMode

// Owner flag word bits (the registered resource's header word) that the parameter refresh writes.
struct OwnerFlagBits {
  static constexpr uint32_t kEnvironment = 0x1000;
  static constexpr uint32_t kEnvironment89 = 0x2000;
  static constexpr uint32_t kEnvironment90 = 0x4000;
};
inline constexpr uint32_t kEnvironmentClassA = 89;
inline constexpr uint32_t kEnvironmentClassB = 90;
// The sources whose colour becomes the graph's colour parameters 1 to 3.
inline constexpr uint32_t kColourSourceFirstClass = 70;

// A colour source (classes 70 to 72): a colour, a fourth value and an intensity.
struct ColourSourceNode {
  types::TypeDescriptor base;
  orvix::be<float> colour[3];
  orvix::be<float> fourth;
  orvix::be<float> intensity;
};
static_assert(offsetof(ColourSourceNode, colour) == types::kClassFieldsOffset);
static_assert(offsetof(ColourSourceNode, intensity) == types::kClassFieldsOffset + 16);

// Compile levels (profile indices of the run-time compiler) of the vertex program; the pixel
// program's is the device's pixel shader profile (g_pixel_shader_profile_id).
inline constexpr uint32_t kVertexLevelDefault = 5;
inline constexpr uint32_t kVertexLevelOption3 = 6;
inline constexpr uint32_t kCompileModeBuild = 2;
// The device format whose missing render support adds the format macro, and its usage.
inline constexpr uint32_t kMacroFormat = 33;

// The build's stream list and its further words: 4 streams (normal, colour, two of kind 16).
struct GenerationOptions {
  orvix::be<uint32_t> count;
  orvix::be<uint32_t> kinds[4];
  orvix::be<uint32_t> further[16];
};
static_assert(sizeof(GenerationOptions) == 84);

// Writes the build's macro list (ShaderDefine pairs ending in a null pair) at macros for key: the
// light macro when key word B has 0x100, the level macro, and the format macro when the device
// cannot render into format 33.
void ProgramBuildMacros(uint32_t macros, uint32_t key);
// Refreshes the set's colour parameters from its colour sources and, for its owner's first set,
// the owner's environment bits.
void ProgramSetUpdateParams(uint32_t set);
// Builds the programs of entry (0: the entry of key and pass, found or added) of set; index is the
// owner's element in the object directory or -1. 1 when the entry has a complete pair afterwards;
// 0 when the build failed (the set's failed flag set when nothing compiled, even with the
// fallback) or could not start (no build buffer, no text: the flag unchanged).
uint8_t ProgramSetBuild(uint32_t set, uint32_t key, uint32_t pass, uint32_t one, int32_t index, uint32_t entry,
                        uint32_t kind);

}  // namespace tarn::render
