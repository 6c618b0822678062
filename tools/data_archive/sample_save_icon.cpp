/*
 * Paints the crate face into an RGBA buffer, then encodes it as a PNG in memory and returns the
 * encoded bytes.
 */
#include "tools/data_archive/sample_save_icon.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC  // the program's other users of the header keep their own copy
#include <stb/stb_image_write.h>

namespace tarn::tools {

std::vector<uint8_t> SampleSaveIcon() {
  constexpr int kSize = kSampleSaveIconSize, kFrame = 4, kPlank = 16;
  std::vector<uint8_t> rgba(size_t(kSize) * kSize * 4);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const bool frame = x < kFrame || y < kFrame || x >= kSize - kFrame || y >= kSize - kFrame;
      const bool seam = y % kPlank == 0;
      // The frame wins over a seam, so row 0 is all frame. A plank pixel at x 10, y 17 gets 168 +
      // 47 % 24 = 191, the lightest shade, stored as 191, 143, 95.
      const uint8_t shade = uint8_t(frame ? 48 : seam ? 120 : 168 + (x * 3 + y) % 24);
      uint8_t* p = &rgba[(size_t(y) * kSize + size_t(x)) * 4];
      p[0] = shade, p[1] = uint8_t(shade * 3 / 4), p[2] = uint8_t(shade / 2), p[3] = 255;
    }
  }
  std::vector<uint8_t> png;
  // The callback appends, so the encoded data may arrive in pieces.
  stbi_write_png_to_func(
      [](void* out, void* data, int size) {
        auto* bytes = static_cast<std::vector<uint8_t>*>(out);
        bytes->insert(bytes->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
      },
      &png, kSize, kSize, 4, rgba.data(), kSize * 4);
  return png;
}

}  // namespace tarn::tools
