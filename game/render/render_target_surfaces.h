// The colour and depth surfaces of a render target: EDRAM tiles from the device record's lists,
// the library surfaces at those tiles, and the surface records that hold them.
#pragma once

#include <cstdint>

namespace tarn::render {

// Engine format ids the surfaces are made with.
inline constexpr uint32_t kColourId33 = 33;        // asked for; surfaces use kColourIdWide
inline constexpr uint32_t kColourIdWide = 37;
inline constexpr uint32_t kDepthSurfaceCode = 0x1A220197;
inline constexpr uint32_t kSurfaceAlignment = 32;

// A surface record of a library surface and its byte size, counted in the GPU memory count, with no
// reference and no EDRAM tiles; 0 for no surface and (logged) when the heap has no room.
uint32_t SurfaceRecordCreate(uint32_t surface, uint32_t byte_size);

// Makes the description's depth surface (depth_id 0: none) and colour surface, their sizes rounded
// up to 32. The colour surface goes to the shared list, right after the depth tiles unless
// colour_independent. 1, or 0 with no new surfaces when EDRAM or the library has no room.
uint32_t RenderTargetSurfacesCreate(uint32_t record, uint32_t description, uint32_t colour_id, uint32_t depth_id,
                                    uint32_t category, uint8_t depth_shared, uint8_t colour_independent);

// The library surfaces at an EDRAM tile; the byte size goes to byte_size. 0 when the library has none.
uint32_t ColourSurfaceCreate(uint32_t record, uint32_t& byte_size, uint32_t width, uint32_t height,
                             uint32_t colour_id, uint32_t category, uint32_t edram_base);
uint32_t DepthSurfaceCreate(uint32_t record, uint32_t& byte_size, uint32_t width, uint32_t height,
                            uint32_t colour_id, uint32_t category, uint32_t edram_base);
// The width of a description whose mode byte is 0: its own width.
uint32_t RenderTargetDescWidth(uint32_t description, uint32_t colour_id);
// The engine format of a texture that follows the surface in the display mode: the one asked for.
uint32_t TextureFormatForSurface(uint32_t surface, uint32_t display_mode, uint32_t format);

}  // namespace tarn::render
