// The console side of texture records: creation of a record's texture (through the graphics
// library, or as a texture header over physical memory of its own) and its destruction.
#pragma once

#include <cstdint>

namespace tarn::render {

// Usage bits of a texture record's creation.
struct TextureUsage {
  static constexpr uint8_t kIgnored = 0x01;
  static constexpr uint8_t kRenderTarget = 0x02;  // creation usage 1
  static constexpr uint8_t kDepthTarget = 0x08;   // creation usage 2
};

// Fills the record's first 28 bytes and creates its texture of format (an engine id; 0 makes
// none). With own != 0 the texture is a header over physical memory of its own. The level-drop
// switch (g_texture_creation_mode) drops the top level of textures of two or more levels. pool and
// owner are not read.
void TextureCreateGpu(uint32_t record, uint32_t width, uint32_t height, uint32_t levels, uint32_t format,
                      uint32_t usage, uint32_t pool, uint32_t owner, uint32_t own);

// Creates the texture and returns it (0 on failure); the counted byte size goes to the word at
// size_out. With header_out the texture is a header from the game heap over physical memory whose
// address goes to header_out and whose size to memory_size_out (each when not 0).
uint32_t DeviceTextureCreate(uint32_t device_record, uint32_t size_out, uint32_t width, uint32_t height,
                             uint32_t levels, uint32_t format, uint32_t usage, uint32_t pool, uint32_t owner,
                             uint32_t header_out, uint32_t memory_size_out);

// Destroys the record's texture: a header is freed with its own memory, any other texture drops
// its library reference; the texture, memory and size fields are cleared and the size leaves the
// GPU memory count. Nothing when the record holds no texture.
void DeviceTextureDestroy(uint32_t record);

// Drops one reference of the record; the last destroys its texture and frees it.
void DeviceTextureRelease(uint32_t record);

}  // namespace tarn::render
