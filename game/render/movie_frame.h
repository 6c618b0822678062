// Movie frames: the plane textures the codec decodes into (single-channel linear textures in
// physical memory whose addresses and pitches the codec is handed), their flush for the GPU, the
// draw of the current frame buffer's Y, Cr and Cb planes as one quad with the movie shaders, and
// the three movie shaders, compiled from their HLSL texts at engine start-up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// Single-channel 8-bit, linear.
inline constexpr uint32_t kMoviePlaneFormat = 0x28000002;
inline constexpr uint32_t kMoviePlaneAlignment = 4096;
// The frame quad: a strip of four vertices of position xyz and one texture coordinate pair.
inline constexpr uint32_t kMovieQuadPrimitive = 6;
inline constexpr uint32_t kMovieQuadCull = 0;  // no face culled
inline constexpr uint32_t kMovieQuadVertices = 4;
// The quad's vertex format word: a position xyz and one two-component texture coordinate.
inline constexpr uint32_t kMovieQuadVertexFormat = 0x102;

struct MovieQuadVertex {
  orvix::be<float> x, y, z, u, v;
};
static_assert(sizeof(MovieQuadVertex) == 20);

// The shaders, in slot order: the frame's pixel shader, the second pixel shader (with the A
// plane; made, not drawn with), the vertex shader.
enum MovieShaderSlot : uint32_t { kMoviePixelShader = 0, kMoviePixelShaderAlpha = 1, kMovieVertexShader = 2,
                                  kMovieShaderCount = 3 };
struct MovieShaders {
  orvix::be<uint32_t> slots[kMovieShaderCount];
};
extern bridge::PlacedGuestGlobal<MovieShaders> g_movie_shaders;
// The pixel shaders' colour conversion: c0 to c2 the weights of Y, Cr and Cb per channel, c3 the
// offsets (its w, the alpha, set to 1 before every upload).
struct MovieConversionTable {
  orvix::be<float> vectors[4][4];
};
extern bridge::PlacedGuestGlobal<MovieConversionTable> g_movie_conversion_table;
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_movie_device;  // the Direct3D device the movies draw with

// 1 when every plane the codec asks for was made (else 0, with all released).
uint32_t MovieFrameTexturesCreate(uint32_t frame_set);
uint32_t MoviePlaneTextureCreate(uint32_t width, uint32_t height, uint32_t format, uint32_t header_slot,
                                 uint32_t plane_buffer, uint32_t plane_pitch, uint32_t size_slot);
void MovieFrameTexturesRelease(uint32_t frame_set);
// Waits (bounded, logged) until the GPU is done with the frame buffer after the current one: the
// codec decodes into it next, and closing frees it.
void MovieFrameBufferWaitIdle(uint32_t frame_set);
// Writes the planes' data-cache lines back for the GPU.
void MovieFramePlanesFlush(uint32_t frame_set);
// The movie class's draw: the current frame into the current render target, or a clear before
// the first frame.
void MovieDraw(uint32_t movie);
void MovieFrameDraw(uint32_t device, uint32_t frame_set, uint32_t width, uint32_t height);

// 1 when the three shaders exist afterwards (filled slots are kept); else 0 with all released.
uint32_t MovieShadersCreate();
void MovieShadersRelease();

}  // namespace tarn::render
