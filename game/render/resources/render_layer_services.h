// What the render layer table needs of the texture records until the texture records' own
// routines take these over: the screen-sized set-up, the depth-surface switch and the release of
// a record's resources. Each records its call.
#pragma once

#include <cstdint>

namespace tarn::render {

// Sets a screen-sized layer's record up as TextureRecordSetup does an ordinary one.
void TextureRecordSetupScreen(uint32_t record, uint32_t width, uint32_t height, uint32_t format, uint32_t depth_format,
                              uint32_t levels, uint32_t setup_word, uint32_t zero_word, uint8_t setup_byte);
// Makes surface (a GpuResourceRecord) the depth surface of the texture's render target, references
// moved: 1, or 0 when it is narrower or lower than the texture (or the texture has no target).
uint32_t TextureSetDepthSurface(uint32_t texture, uint32_t surface, uint8_t mode);
// The texture records' release of a record's GPU storage (TextureRecordReleaseResources).
void TextureReleaseGpu(uint32_t texture, uint8_t mode);

}  // namespace tarn::render
