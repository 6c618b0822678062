/*
 * Forwards a screen-sized layer's set-up to TextureRecordSetup, keeping only the low byte of the
 * set-up word (0x0102 becomes 0x02) and passing 0 for two arguments.
 */
#include "game/render/resources/render_layer_services.h"

#include "game/render/resources/texture_setup.h"

namespace tarn::render {

void TextureRecordSetupScreen(uint32_t record, uint32_t width, uint32_t height, uint32_t format, uint32_t depth_format,
                              uint32_t levels, uint32_t setup_word, uint32_t, uint8_t setup_byte) {
  TextureRecordSetup(record, width, height, format, depth_format, levels, uint8_t(setup_word), 0, setup_byte, 0);
}

}  // namespace tarn::render
