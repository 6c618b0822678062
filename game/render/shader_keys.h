// Shader keys: the two-word material key from which the batch code picks and compiles a shader
// permutation. The normalisation brings its three light counts within the device's limit; the
// define builders turn its bits into compile-time defines on the shared define list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

struct ShaderKey {
  orvix::be<uint32_t> word0;
  orvix::be<uint32_t> word1;
};
static_assert(sizeof(ShaderKey) == 8);

struct ShaderKeyOptionBits {
  static constexpr uint32_t kCountsUsed = 0x2;           // word0
  static constexpr uint32_t kCountBits = 0x3FC;          // word0 bits 2 to 9
  static constexpr uint32_t kFlagOverLimit = 0x800000;   // word0: set word1 kOverLimit
  static constexpr uint32_t kKeepExact = 0x80000000;     // word0: word1 kExactCounts survives
  static constexpr uint32_t kExactCounts = 0x2;          // word1
  static constexpr uint32_t kOverLimit = 0x4;            // word1
  static constexpr uint32_t kRenderOption = 0x200;       // word1
  // Define switches of the first stage.
  static constexpr uint32_t kVertexKey0400 = 0x400;      // word1
  static constexpr uint32_t kVertexKey0800 = 0x800;      // word1
  static constexpr uint32_t kVertexMaterial0400 = 0x400;     // word0
  static constexpr uint32_t kVertexMaterial100000 = 0x100000;  // word0
  static constexpr uint32_t kVertexMaterial200000 = 0x200000;  // word0
  // Define switches of the second stage (word0).
  static constexpr uint32_t kPixelMaterial2000000 = 0x2000000;
  static constexpr uint32_t kPixelMaterial4000000 = 0x4000000;
  static constexpr uint32_t kPixelMaterialNeither = 0x40000000;  // hides the two above
};

inline uint32_t KeyBlendSelector(uint32_t word1) { return (word1 >> 3) & 3; }
inline uint32_t KeyWeightSelector(uint32_t word1) { return (word1 >> 5) & 7; }
inline uint32_t KeyShadowMode(uint32_t word0) { return (word0 >> 16) & 3; }
inline uint32_t KeyShadowGroup(uint32_t word0) { return (word0 >> 18) & 3; }
inline uint32_t KeyFilterGroup(uint32_t word0) { return (word0 >> 30) & 3; }

inline uint32_t KeyCountP(uint32_t word0) { return (word0 >> 2) & 7; }
inline uint32_t KeyCountQ(uint32_t word0) { return (word0 >> 5) & 7; }
inline uint32_t KeyCountR(uint32_t word0) { return (word0 >> 8) & 3; }

inline constexpr uint32_t kShaderDefineValueCount = 16;
inline constexpr uint32_t kShaderDefineNameCount = 22;
inline constexpr uint32_t kShaderDefineNameLength = 24;
inline constexpr uint32_t kShaderDefineValueLength = 4;

// The define names (A1 to A9, B1 to B5, the B6 and B7 groups of four) and the value strings
// "0" to "15", as game data.
struct ShaderDefineStrings {
  char names[kShaderDefineNameCount][kShaderDefineNameLength];
  char values[kShaderDefineValueCount][kShaderDefineValueLength];
};

extern bridge::PlacedGuestGlobal<ShaderDefineStrings> g_shader_define_strings;
extern bridge::PlacedGuestGlobal<uint8_t> g_render_option_byte;  // bit 0 goes to word1 kRenderOption

// Writes the define strings (the static initialiser of that game data).
void ShaderDefineStringsStaticInit();

void MaterialKeyNormalize(uint32_t ignored, uint32_t key);
void ShaderDefinesBuildA(uint32_t ignored, uint32_t key);
void ShaderDefinesBuildB(uint32_t ignored, uint32_t key);

}  // namespace tarn::render
