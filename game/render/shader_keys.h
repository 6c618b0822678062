// Shader keys: the two-word render-state key from which the pass set-up picks and compiles a
// shader variant. Before a lookup the bits that cannot matter are cleared and the three light
// counts limited, so that equivalent states share one shader; for a compile the define builders
// turn the key into the defines that select the variant of the shader source.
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

// Word bits of the common key rules, the vertex limit step and the pass define builders.
struct ShaderKeyRuleBits {
  static constexpr uint32_t kNoLightSum = 0x1;            // word0
  static constexpr uint32_t kLighting = 0x2;              // word0
  static constexpr uint32_t kCountP = 0x1C;               // word0 bits 2-4
  static constexpr uint32_t kCountQ = 0xE0;               // word0 bits 5-7
  static constexpr uint32_t kCountR = 0x300;              // word0 bits 8-9
  static constexpr uint32_t kOption400 = 0x400;           // word0
  static constexpr uint32_t kOption800 = 0x800;           // word0
  static constexpr uint32_t kOption1000 = 0x1000;         // word0
  static constexpr uint32_t kOption2000 = 0x2000;         // word0
  static constexpr uint32_t kSmallValueShift = 16;        // word0 bits 16-17
  static constexpr uint32_t kSmallValueMask = 0x3;
  static constexpr uint32_t kOption20000 = 0x20000;       // word0
  static constexpr uint32_t kOption200000 = 0x200000;     // word0
  static constexpr uint32_t kOption400000 = 0x400000;     // word0
  static constexpr uint32_t kLightsPastLimit = 0x800000;  // word0
  static constexpr uint32_t kOption1000000 = 0x01000000;  // word0
  static constexpr uint32_t kOption8000000 = 0x08000000;  // word0
  static constexpr uint32_t kOption10000000 = 0x10000000; // word0
  static constexpr uint32_t kOption20000000 = 0x20000000; // word0
  static constexpr uint32_t kOption40000000 = 0x40000000; // word0
  static constexpr uint32_t kSpecialLight = 0x80000000;   // word0
  static constexpr uint32_t kW1Option1 = 0x1;             // word1
  static constexpr uint32_t kW1SpecialShadow = 0x2;       // word1
  static constexpr uint32_t kW1PastLimit = 0x4;           // word1
  static constexpr uint32_t kW1BlendMask = 0x18;          // word1
  static constexpr uint32_t kW1BlendNoLight400 = 0x10;    // word1, of kW1BlendMask
  static constexpr uint32_t kW1Option100 = 0x100;         // word1
  static constexpr uint32_t kW1LocalLights = 0x1000;      // word1
  static constexpr uint32_t kW1NoVertexSide = 0x2000;     // word1
  static constexpr uint32_t kW1Option10000 = 0x10000;     // word1
  static constexpr uint32_t kW1Option20000 = 0x20000;     // word1
  static constexpr uint32_t kW1Option40000 = 0x40000;     // word1
};

inline uint32_t KeyWithCounts(uint32_t word0, uint32_t p, uint32_t q, uint32_t r) {
  return (word0 & ~(ShaderKeyRuleBits::kCountP | ShaderKeyRuleBits::kCountQ | ShaderKeyRuleBits::kCountR)) |
         ((p & 7) << 2) | ((q & 7) << 5) | ((r & 3) << 8);
}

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

// The 30 define names of the pass shaders (MaterialPassDefine), in the order the builders can
// append them, and the fixed value of the one that takes no number.
inline constexpr uint32_t kPassDefineNameCount = 30;
inline constexpr uint32_t kPassDefineFixedValueLength = 8;
struct PassDefineStrings {
  char names[kPassDefineNameCount][kShaderDefineNameLength];
  char fixed_value[kPassDefineFixedValueLength];
};

extern bridge::PlacedGuestGlobal<ShaderDefineStrings> g_shader_define_strings;
extern bridge::PlacedGuestGlobal<PassDefineStrings> g_pass_define_strings;
// The most lights in all a shader of each kind handles (signed). The pixel limit is the device's
// light count limit.
extern bridge::PlacedGuestGlobal<orvix::be<int32_t>> g_vertex_shader_count_limit;
inline constexpr int32_t kVertexShaderCountLimitInitial = 4;
extern bridge::PlacedGuestGlobal<uint8_t> g_render_option_byte;  // bit 0 goes to word1 kRenderOption

// Writes the define strings and the count limit (the static initialiser of that game data).
void ShaderDefineStringsStaticInit();

// The rules both tables apply to a key before the kind's limit step.
void ShaderKeyCommonRules(uint32_t key);
// Limits a vertex key's counts to the vertex count limit, sharing the total out in the order P,
// Q, R.
void VertexShaderKeyLimit(uint32_t key);
// Rebuild g_shader_define_list for the key (the table is not read), ending with a null pair.
void VertexShaderDefinesBuild(uint32_t table, uint32_t key);
void PixelShaderDefinesBuild(uint32_t table, uint32_t key);

void MaterialKeyNormalize(uint32_t ignored, uint32_t key);

void ShaderDefinesBuildA(uint32_t ignored, uint32_t key);
void ShaderDefinesBuildB(uint32_t ignored, uint32_t key);

}  // namespace tarn::render
