// Vertex-shader constant registers of the object draws (words of the game's data that nothing
// writes at run time). The camera's own registers are in camera_matrices.h; a mesh's bounds
// constant goes to g_dequant_constant_index (mesh_vertices.h).
#pragma once

#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::scene {

inline constexpr uint32_t kVsRegProjectionT = 0;       // four registers
inline constexpr uint32_t kVsRegWorldViewT = 4;        // four registers
inline constexpr uint32_t kVsRegMapCamera = 16;        // three registers: the view rotation
inline constexpr uint32_t kVsRegBlendWeights = 24;     // two registers: the eight blend weights
inline constexpr uint32_t kVsRegBlendMask = 26;
// Past the lights' registers (10 to 60) that the batch draw writes before the element's draw.
inline constexpr uint32_t kVsRegDrawParams = 36;
inline constexpr uint32_t kVsRegTextureTransform = 28;  // four registers
inline constexpr uint32_t kVsRegAlphaConst = 32;
inline constexpr uint32_t kVsRegCameraXLocal = 33;  // the camera's axes in a managed mesh's frame
inline constexpr uint32_t kVsRegCameraZLocal = 34;
// A quantised mesh's centre and scale (g_dequant_constant_index): the shaders decode its positions
// with it.
inline constexpr uint32_t kVsRegDequant = 35;
// The skin palette, three registers a slot, past every register the lights (10 to 100), the
// material pass (100 to 189) and the shadow passes (190 to 197) write. A part on one node is drawn
// as an element of a one-slot palette (the same program key): its node matrix is the first slot.
inline constexpr uint32_t kVsRegSkinMatrices = 198;
inline constexpr uint32_t kVsRegNodeMatrix = kVsRegSkinMatrices;  // three registers

inline constexpr uint32_t kMatrixRows3 = 3;
inline constexpr uint32_t kMatrixRows4 = 4;
// The palette's slots: the ten registers past them (246 to 255) take a program's literal
// constants, which the compiler places after its highest named register.
inline constexpr uint32_t kSkinPaletteSlots = 12;

// Register blocks built on the guest stack before an upload: one register, and three.
struct Float4 {
  orvix::be<float> v[4];
};
static_assert(sizeof(Float4) == 16);
struct Float4x3 {
  orvix::be<float> v[3][4];
};
static_assert(sizeof(Float4x3) == 48);

}  // namespace tarn::scene
