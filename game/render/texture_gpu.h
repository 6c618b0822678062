// The console side of texture records: creation of a record's texture (through the graphics
// library, or as a texture header over physical memory of its own) and its destruction.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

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

// A library texture of width x height that follows a library surface: in the engine format, or
// the surface's own when format is 0, as the texture format check takes it for the current display
// mode. Its byte size (the top level's) goes to the word at size_out (0 when nothing is made).
// Returns the texture, or 0 (logged) when the surface has no description or the library refuses.
uint32_t SurfaceTextureCreate(uint32_t record, uint32_t size_out, uint32_t surface, uint32_t width, uint32_t height,
                              uint32_t levels, uint32_t usage, uint32_t format);
// The same without the display mode's check; a 16_16 float target texture takes its 32-bit form.
uint32_t SurfaceTextureCreateB(uint32_t record, uint32_t size_out, uint32_t surface, uint32_t width,
                               uint32_t height, uint32_t levels, uint32_t usage, uint32_t format);
// A six-face texture of engine format 31 with the edge (rounded up to a power of two when the
// device's capability record asks for it); the bytes of its six faces go to the word at size_out.
// The texture, or 0 when the library refuses it.
uint32_t CubeTextureCreate(uint32_t record, uint32_t size_out, uint32_t edge, uint32_t levels);

// Destroys the record's texture: a header is freed with its own memory, any other texture drops
// its library reference; the texture, memory and size fields are cleared and the size leaves the
// GPU memory count. Nothing when the record holds no texture.
void DeviceTextureDestroy(uint32_t record);

// Drops one reference of the record; the last destroys its texture and frees it.
void DeviceTextureRelease(uint32_t record);

// Locks the level of the record's texture: its address goes to the guest word data_out and its row
// pitch to the 16-bit word pitch_out. 1, or 0 when the record has no texture or levels or the
// library refuses the lock.
uint32_t TextureLockLevel(uint32_t record, uint32_t data_out, uint32_t pitch_out, uint32_t level);

// A caller's record that a one-level 32-bit texture header is made for, over its buffer's memory.
struct TextureHeaderOwner {
  orvix::be<uint32_t> width;
  orvix::be<uint32_t> height;
  orvix::be<uint32_t> buffer;  // TextureHeaderBuffer
  orvix::be<uint32_t> header;  // made on the first call
};
static_assert(sizeof(TextureHeaderOwner) == 16);
struct TextureHeaderBuffer {
  uint8_t words[20];
  orvix::be<uint32_t> memory;  // the sixth word
};
static_assert(sizeof(TextureHeaderBuffer) == 24);
// The owner's header word, made (and attached to the buffer's memory) when it is 0.
uint32_t TextureHeaderAttach(uint32_t owner);

// The engine pixel format of a library surface's format; 0 when unknown or unreadable.
uint32_t SurfaceEngineFormat(uint32_t surface);

}  // namespace tarn::render
