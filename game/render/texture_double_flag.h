// TextureDoubleFlag: while it is not 0, textures created with two or more levels are made with
// twice the width and height and one more level. Scripts set it; start-up clears it.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"

namespace tarn::render {

extern bridge::PlacedGuestGlobal<uint8_t> g_texture_double_flag;  // TextureDoubleFlag

}  // namespace tarn::render
