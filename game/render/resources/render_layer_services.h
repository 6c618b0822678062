// What the render layer table needs of the texture records until the texture records' own
// routine takes it over: the screen-sized set-up. It records its call.
#pragma once

#include <cstdint>

namespace tarn::render {

// Sets a screen-sized layer's record up as TextureRecordSetup does an ordinary one.
void TextureRecordSetupScreen(uint32_t record, uint32_t width, uint32_t height, uint32_t format, uint32_t depth_format,
                              uint32_t levels, uint32_t setup_word, uint32_t zero_word, uint8_t setup_byte);

}  // namespace tarn::render
