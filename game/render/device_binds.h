// Small device routines that the render passes call around their draws: binding a built-in shader
// pair, binding the noise texture (filling both noise textures on first use), and polling a query.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarn::render {

inline constexpr uint32_t kNoiseTextureSize = 64;
inline constexpr uint32_t kNoiseTextureFormat = 0x18280086;
// The states of a sampler's two address modes.
inline constexpr uint32_t kSamplerAddressU = 388;
inline constexpr uint32_t kSamplerAddressV = 392;

// The read-only scale factors of the noise: a random value of 0 to 32767 times both is a texel.
inline constexpr float kNoiseScaleA = 1.0f / 32767.0f;
inline constexpr float kNoiseScaleB = 255.0f;

// Level 0 of a texture locked for the CPU to write rows of row_bytes: its pitch and first texel, or
// a pitch of 0 when the lock failed, gave shorter rows or rows outside writable memory (logged under
// caller's name, and a lock that was taken is undone).
struct LockedLevel {
  uint32_t pitch, bits;
};
LockedLevel TextureLevelLockRows(std::string_view caller, uint32_t texture, uint32_t rows, uint32_t row_bytes);

// Binds pair k of the record's built-in shader pairs (with vertex declaration A for its vertex
// shader) and makes k the RenderStageId; nothing for k of 31 or more.
void ShaderPairBind(uint32_t record, uint16_t k);
// Binds the first noise texture to sampler with wrapping address modes 0; nothing without one.
void AuxTextureBind(uint32_t record, uint32_t sampler);
// Fills level 0 of a 64 x 64 texture with grey noise of opaque texels.
void AuxTextureFill(uint32_t device, uint32_t texture);
// 1 when the query's result is ready (stored at out_data); 0 while it is not, and 0 with the word
// at out_data (when given) cleared when the query failed.
uint32_t DeviceFormatQueryOk(uint32_t ignored, uint32_t query, uint32_t out_data);

}  // namespace tarn::render
