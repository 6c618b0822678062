// Setting the device up for one pass of a material: the shader key from the material's options
// and the draw's lighting environment, the pixel then the vertex shader variant with their
// parameter constants, the texture transforms, the lights spread over the two variants' light
// slots (the rest folded into a light-sum block) and the pass's render states and texture stages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/console/graphics.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// What a caller hands the pass for one draw, often on its stack. The object code reads the same
// record as a PassLightSet.
struct DrawEnvironment {
  orvix::be<uint32_t> options_a;   // DrawOptionBitsA; key word 0's environment bits
  orvix::be<uint32_t> options_b;   // DrawOptionBitsB; key word 1
  orvix::be<uint32_t> light_sum;   // scene::LightingVectors: six registers and the lit position
  orvix::be<uint32_t> lights;      // light_count LoadedRecord pointers
  uint8_t light_count;
  uint8_t query_flags;             // kDrawQueryDevice
  uint8_t padding18[2];
};
static_assert(offsetof(DrawEnvironment, light_sum) == 8 && offsetof(DrawEnvironment, lights) == 12);
static_assert(offsetof(DrawEnvironment, light_count) == 16 && offsetof(DrawEnvironment, query_flags) == 17);
static_assert(sizeof(DrawEnvironment) == 20);

struct DrawOptionBitsA {
  static constexpr uint32_t kKeyBits = 0xC80007FF;      // bits 0-10, 27, 30 and 31 go into key word 0
  static constexpr uint32_t kNoLightSum = 0x1;
  static constexpr uint32_t kNoPixelShader = 0x40000000;  // also keeps the texture stages away
  static constexpr uint32_t kSpecialLight = 0x80000000;
};
struct DrawOptionBitsB {
  static constexpr uint32_t kSpecialLight = 0x2;
  static constexpr uint32_t kNoVertexSide = 0x2000;
};
inline constexpr uint8_t kDrawQueryDevice = 0x80;
// What the pass asks the device before it chooses a pixel shader: the state-call entry at byte
// 0x294 of the device, which in the console library's tables is a state's getter. A zero answer
// draws the pass without a pixel shader.
inline constexpr uint32_t kPixelShaderQueryEntry = 0x294;
inline constexpr uint32_t kPixelShaderQueryState =
    kPixelShaderQueryEntry - uint32_t(offsetof(orvix::console::GpuDevice, get_state));

// The material's option bits that go into key word 0; kLitOption only for a draw with lights.
struct MaterialKeyBits {
  static constexpr uint32_t kOptions = 0x377FF800;  // bits 11-22, 24-26, 28 and 29
  static constexpr uint32_t kLitOption = 0x800000;
};
// Key bits the pass rewrites.
struct PassKeyBits {
  static constexpr uint32_t kLit = 0x2;                // word 0
  static constexpr uint32_t kShadowModes = 0x30000;    // word 0: with kNoPixelShader, keep the pixel shader
  static constexpr uint32_t kReducedSpecial = 0x1;     // word 1: cleared with word 0's kSpecialLight
  static constexpr uint32_t kPerPixelLights = 0x1000;  // word 1
};

inline constexpr uint32_t kLightSumRegisters = 6;
// A light's constant block is its view-space matrix in the record matrix table, by its slot
// (render::RecordSlotMatrix): row 1 its direction, row 3 its position.
inline constexpr uint32_t kLightConstantBlockBytes = 64;
inline constexpr uint32_t kLightBlockDirection = 16;  // kinds 2 and 3
inline constexpr uint32_t kLightBlockPosition = 48;   // kinds 1 and 2
// A light id cache entry of a slot whose values belong to no light.
inline constexpr uint16_t kNoCachedLight = 0xFFFF;
// Slots per stage: up to 7 + 7 + 3 lights, and the split light's vertex slot.
inline constexpr uint32_t kLightSlotCount = 18;
inline constexpr uint32_t kLightRegisterBases = 4;  // A to D

// The light slots' first registers, by value uploaded: A the light block's position (kinds 1, 2),
// B its direction (2, 3), C the light's colour (all), D its falloff register (1, 2).
struct LightRegisterBases {
  orvix::be<uint32_t> a, b, c, d;
};
static_assert(sizeof(LightRegisterBases) == 16);

extern bridge::PlacedGuestGlobal<orvix::be<int32_t>> g_lighting_mode_word;
extern bridge::PlacedGuestGlobal<orvix::be<float>> g_pixel_light_fade_start;
extern bridge::PlacedGuestGlobal<orvix::be<float>> g_pixel_light_fade_end;
extern bridge::PlacedGuestGlobal<LightRegisterBases> g_ps_light_registers;
extern bridge::PlacedGuestGlobal<LightRegisterBases> g_vs_light_registers;
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_vs_light_sum_register;
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_tex_transform_registers[2];
extern bridge::PlacedGuestGlobal<orvix::be<uint16_t>[kLightSlotCount]> g_ps_light_id_cache;
extern bridge::PlacedGuestGlobal<orvix::be<uint16_t>[kLightSlotCount]> g_vs_light_id_cache;
// The renderer's switch that draws a pass whose key asks for it without a pixel shader.
extern bridge::PlacedGuestGlobal<uint8_t> g_renderer_pixel_shader_off;

// Register bases, fade distances and empty light id caches (the render core's start-up values).
void MaterialPassStaticInit();
// Marks every light slot of both caches as holding no light's values.
void LightIdCachesReset();

// 1 when the pass is set up and may be drawn, 0 when a shader table is missing or its entry has no
// shader (what was set stays set). object (a RenderObject) may be 0 for a draw without lights.
uint32_t MaterialPassSetup(uint32_t material, uint32_t object, uint32_t environment, float time);
// The same on device, the current device record's, which a draw already holds.
uint32_t MaterialPassSetupOn(uint32_t device, uint32_t material, uint32_t object, uint32_t environment, float time);

}  // namespace tarn::render
