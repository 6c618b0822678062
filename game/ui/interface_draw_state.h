// The interface's quad batcher: one global record with three rotating dynamic vertex buffers, four
// textured quad batches and the overlay batch, each in its own region of the locked buffer, the
// batch descriptors (shaders, blend, sampler values, texture) and the device state last bound, so
// that a flush rebinds only what changed. Element draws write InterfaceVertex quads straight into
// the locked buffer through InterfaceBatchQuadsAt / OverlayQuadsAt, which keep every region within
// its room.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/float_util.h"
#include "orvix/memory/byte_order.h"

namespace tarn::ui {

// Device state of one batch; equal descriptors (all four words) share a draw.
struct InterfaceBatchDesc {
  uint8_t vertex_shader;  // EngineVertexShaderTable index (bound with GpuBindShaderB)
  uint8_t pixel_shader;   // EnginePixelShaderTable index (bound with GpuBindShaderA)
  uint8_t blend;          // kInterfaceBlendDepthMask, or any other value: normal drawing
  uint8_t mode;           // the element draw mode that chose the blend values
  orvix::be<int16_t> blend_value_1;  // render state 72
  orvix::be<int16_t> blend_value_2;  // render state 76
  orvix::be<int16_t> sampler_value_1;  // sampler state 388 of sampler 0
  orvix::be<int16_t> sampler_value_2;  // sampler state 392 of sampler 0
  orvix::be<uint32_t> texture;         // TextureRecord of sampler 0; 0 = none
};
static_assert(offsetof(InterfaceBatchDesc, blend_value_1) == 4 && offsetof(InterfaceBatchDesc, sampler_value_1) == 8);
static_assert(offsetof(InterfaceBatchDesc, texture) == 12 && sizeof(InterfaceBatchDesc) == 16);

bool InterfaceDescEqual(const InterfaceBatchDesc& a, const InterfaceBatchDesc& b);

// The GPU vertex of every interface quad (stride 16), described by this entry of the device
// record's declaration table.
inline constexpr uint32_t kInterfaceVertexDeclaration = 52;
struct InterfaceVertex {
  orvix::be<int16_t> x;  // screen pixels
  orvix::be<int16_t> y;
  orvix::be<int16_t> z;  // depth x 32,768
  orvix::be<int16_t> w;  // always 1
  orvix::be<uint32_t> colour;  // ARGB
  orvix::be<int16_t> u;  // texture coordinate x 1,024
  orvix::be<int16_t> v;
};
static_assert(offsetof(InterfaceVertex, colour) == 8 && offsetof(InterfaceVertex, u) == 12);
static_assert(sizeof(InterfaceVertex) == 16);

inline constexpr uint32_t kInterfaceBatchCount = 4;
inline constexpr uint32_t kInterfaceBufferCount = 3;
inline constexpr uint32_t kInterfaceQuadVertices = 4;
inline constexpr uint32_t kInterfaceQuadBytes = kInterfaceQuadVertices * sizeof(InterfaceVertex);
inline constexpr uint32_t kInterfaceBufferVertices = 14800;
inline constexpr uint32_t kInterfaceBufferBytes = kInterfaceBufferVertices * sizeof(InterfaceVertex);  // 236,800

// A batch's region of the vertex buffer: its first vertex and its room in quads.
struct InterfaceBatchRegion {
  uint32_t first_vertex;
  uint32_t room_quads;
};
inline constexpr InterfaceBatchRegion kInterfaceBatchRegions[kInterfaceBatchCount] = {
    {0, 500}, {2000, 500}, {4000, 1300}, {9200, 1300}};
inline constexpr InterfaceBatchRegion kOverlayRegion = {14400, 100};

struct InterfaceDrawState {
  orvix::be<uint32_t> buffers[kInterfaceBufferCount];  // render::GpuBufferRecord (+ its size word)
  orvix::be<uint32_t> current_buffer;                  // one of buffers
  orvix::be<uint32_t> write_pointers[kInterfaceBatchCount];  // guest addresses in the locked buffer
  orvix::be<uint32_t> quad_counts[kInterfaceBatchCount];     // written, not yet drawn
  orvix::be<uint32_t> start_vertices[kInterfaceBatchCount];  // first vertex of the pending quads
  orvix::be<uint32_t> overlay_write_pointer;
  orvix::be<uint32_t> overlay_quad_count;
  orvix::be<uint32_t> overlay_start_vertex;
  orvix::be<float> scale_x;  // interface units to pixels
  orvix::be<float> scale_y;
  orvix::be<float> offset_x;  // pixels added to every position
  orvix::be<float> offset_y;
  orvix::be<float> extent_x;  // the unit of a box's outline width
  orvix::be<float> extent_y;
  uint8_t cached_blend;
  int8_t cached_mode;
  uint8_t cached_vertex_shader;
  uint8_t cached_pixel_shader;
  orvix::be<int32_t> cached_sampler_value_1;
  orvix::be<int32_t> cached_sampler_value_2;
  orvix::be<uint32_t> cached_texture;
  InterfaceBatchDesc descriptors[kInterfaceBatchCount];
  orvix::be<uint32_t> overlay_blend;
  orvix::be<uint32_t> overlay_mode;
};
static_assert(offsetof(InterfaceDrawState, current_buffer) == 12 && offsetof(InterfaceDrawState, write_pointers) == 16);
static_assert(offsetof(InterfaceDrawState, quad_counts) == 32 && offsetof(InterfaceDrawState, start_vertices) == 48);
static_assert(offsetof(InterfaceDrawState, overlay_write_pointer) == 64 && offsetof(InterfaceDrawState, scale_x) == 76);
static_assert(offsetof(InterfaceDrawState, offset_x) == 84 && offsetof(InterfaceDrawState, extent_x) == 92);
static_assert(offsetof(InterfaceDrawState, cached_blend) == 100 && offsetof(InterfaceDrawState, cached_sampler_value_1) == 104);
static_assert(offsetof(InterfaceDrawState, cached_texture) == 112 && offsetof(InterfaceDrawState, descriptors) == 116);
static_assert(offsetof(InterfaceDrawState, overlay_blend) == 180 && offsetof(InterfaceDrawState, overlay_mode) == 184);
static_assert(sizeof(InterfaceDrawState) == 188);

extern bridge::PlacedGuestGlobal<InterfaceDrawState> g_interface_draw_state;  // InterfaceDrawState

// The values InterfaceDrawBegin resets descriptors and cache to: no real batch carries them.
inline constexpr uint8_t kInterfaceResetVertexShader = 16;
inline constexpr uint8_t kInterfaceResetPixelShader = 13;
inline constexpr uint8_t kInterfaceResetBlend = 3;
inline constexpr uint8_t kInterfaceResetMode = 26;
inline constexpr int32_t kInterfaceResetSamplerValue = 0x7FFFFFFF;
inline constexpr uint8_t kInterfaceBlendDepthMask = 1;

// Shader table entries of the interface.
inline constexpr uint8_t kInterfaceQuadVertexShader = 9;     // images and text
inline constexpr uint8_t kInterfaceOverlayVertexShader = 7;  // overlay and run line
inline constexpr uint8_t kInterfaceOverlayPixelShader = 1;

// The game data's values of the screen mapping and the element draws.
inline constexpr float kInterfaceScreenFactorX = 1.0f / 640.0f;  // k1
inline constexpr float kInterfaceScreenFactorY = 1.0f / 480.0f;  // k2
inline constexpr float kInterfaceZero = 0.0f;
inline constexpr float kInterfaceHalf = 0.5f;          // h
inline constexpr float kInterfaceDepthBase = 1.0f;     // k3
inline constexpr float kInterfaceDepthScale = 0.5f;    // k4
inline constexpr float kInterfaceDepthToInt = 32768.0f;   // kz
inline constexpr float kInterfaceCoordToInt = 1024.0f;    // ku
inline constexpr float kInterfaceAngleFactor = 0.0174532924f;  // ka: degrees to radians

// Four floats: red, green, blue, alpha.
struct InterfaceColourVector {
  orvix::be<float> v[4];
};
static_assert(sizeof(InterfaceColourVector) == 16);
// ColourPackBias: (3.0, 3.0, 3.0, 3.0), set by a start-up initialiser.
extern bridge::PlacedGuestGlobal<InterfaceColourVector> g_colour_pack_bias;
// InterfaceColourScale: the global interface colour scale.
extern bridge::PlacedGuestGlobal<InterfaceColourVector> g_interface_colour_scale;
void InterfaceColourStaticInit();

// Start-up: three 236,800-byte dynamic vertex buffers, one reference each, the first current.
void InterfaceBuffersCreate();
// Collector relocation of the three buffer records (and the current one with them).
void InterfaceBuffersRelocate();
// At render core shutdown: each buffer's reference given back, its device buffer dropped and its
// record freed; no buffer is current.
void InterfaceBuffersRelease();
// Prepares one interface pass: batches and cache reset, screen mapping from the element owner,
// vertex format and states, the next buffer locked and bound.
void InterfaceDrawBegin(uint32_t state);
// Binds what differs of descriptor k and draws batch k's pending quads.
void InterfaceBatchFlush(uint32_t state, uint32_t k);
// Flushes every non-empty batch, 0 to 3.
void InterfaceBatchFlushAll(uint32_t state);
// Binds the overlay's fixed shader pair and blend words and draws its pending quads.
void OverlayDraw(uint32_t state);

// Makes desc batch k's descriptor, flushing the batch first when it holds quads under another.
void InterfaceBatchUseDesc(uint32_t state, uint32_t k, const InterfaceBatchDesc& desc);
// Where n more quads of batch k are written. When they would pass the batch's region the pending
// quads are flushed and 0 is returned (logged): nothing may be written past the room.
uint32_t InterfaceBatchQuadsAt(uint32_t state, uint32_t k, uint32_t n);
// Counts n quads written at InterfaceBatchQuadsAt's address.
void InterfaceBatchQuadsAdded(uint32_t state, uint32_t k, uint32_t n);
// The same for the overlay batch (drawn when the quads would not fit).
uint32_t OverlayQuadsAt(uint32_t state, uint32_t n);
void OverlayQuadsAdded(uint32_t state, uint32_t n);

// Conversions of the vertex words: toward zero, saturated to 16 bits; and toward zero with 32-bit
// saturation, keeping the low 16 bits (the rotated path and the run line).
// The first is one clamp into 16 bits, then the truncation: for every float (a NaN gives 0) the
// same as the saturating 32-bit conversion followed by the 16-bit pack.
inline int16_t InterfaceToInt16(float x) {
  if (std::isnan(x)) return 0;
  return int16_t(int32_t(std::min(std::max(x, -32768.0f), 32767.0f)));
}
inline int16_t InterfaceToLow16(float x) { return int16_t(uint16_t(uint32_t(math::VectorTruncateToInt32Saturated(x)))); }

inline InterfaceVertex InterfaceVertexMake(int16_t x, int16_t y, int16_t z, uint32_t colour, int16_t u, int16_t v) {
  return {x, y, z, int16_t{1}, colour, u, v};
}

// The 3.0 bias packing of one ARGB colour: each channel scaled by layer x InterfaceColourScale x K
// (halved) and packed back to a byte, saturated.
uint32_t InterfaceColourConvert(uint32_t argb, const InterfaceColourVector& layer);

}  // namespace tarn::ui
