// The screen-sized set-up of a render layer's texture record: the same surfaces and description as
// an ordinary layer's, for the screen-sized layers.
#pragma once

#include <cstdint>

namespace tarn::render {

// Sets a screen-sized layer's record up as TextureRecordSetup does an ordinary one.
void TextureRecordSetupScreen(uint32_t record, uint32_t width, uint32_t height, uint32_t format, uint32_t depth_format,
                              uint32_t levels, uint32_t setup_word, uint32_t zero_word, uint8_t setup_byte);

}  // namespace tarn::render
