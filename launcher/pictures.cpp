/*
 * Turns a PNG or WebP file into an RGBA8 picture that owns its pixels. The file is read whole
 * under a size limit, decoded by the library its extension selects, and copied out of that
 * library's buffer, which is then released.
 */
#include "launcher/pictures.h"

#include <webp/decode.h>

#include <fstream>
#include <memory>
#include <system_error>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
// Must precede the include to take effect: stb_image then refuses larger sides itself, and the
// assertion below keeps both limits equal.
#define STBI_MAX_DIMENSIONS 8192
#include <stb/stb_image.h>
static_assert(STBI_MAX_DIMENSIONS == tarn::launcher::kMaxPictureSide);

namespace tarn::launcher {

namespace {

std::optional<std::vector<uint8_t>> ReadBounded(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  const uintmax_t size = std::filesystem::file_size(file, error);
  // The limit of 33554432 bytes also keeps the size within the int that stb_image takes.
  if (error || size == 0 || size > kMaxPictureFile) return std::nullopt;
  std::vector<uint8_t> bytes(size);
  std::ifstream in(file, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) return std::nullopt;
  return bytes;
}

std::optional<Picture> Adopt(uint8_t* pixels, int width, int height, void (*release)(void*)) {
  if (pixels == nullptr) return std::nullopt;
  // Owned from here on, so the decoder's buffer is released on every return, with the function
  // belonging to that decoder.
  std::unique_ptr<uint8_t, void (*)(void*)> owned(pixels, release);
  if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) return std::nullopt;
  Picture picture{static_cast<uint32_t>(width), static_cast<uint32_t>(height), {}};
  picture.pixels.assign(pixels, pixels + size_t{picture.width} * picture.height * 4);
  return picture;
}

}  // namespace

std::optional<Picture> loadPicture(const std::filesystem::path& file) {
  const std::optional<std::vector<uint8_t>> bytes = ReadBounded(file);
  if (!bytes) return std::nullopt;
  int width = 0;
  int height = 0;
  // The comparison is case-sensitive: a file ending in .WEBP yields no picture.
  if (file.extension() == ".webp") {
    // The header is checked first, so an oversized image is turned away before its pixels are
    // allocated.
    if (!WebPGetInfo(bytes->data(), bytes->size(), &width, &height) || width > kMaxPictureSide ||
        height > kMaxPictureSide) {
      return std::nullopt;
    }
    uint8_t* pixels = WebPDecodeRGBA(bytes->data(), bytes->size(), &width, &height);
    return Adopt(pixels, width, height, WebPFree);
  }
  if (file.extension() == ".png") {
    int channels = 0;
    uint8_t* pixels =
        stbi_load_from_memory(bytes->data(), static_cast<int>(bytes->size()), &width, &height, &channels, 4);
    return Adopt(pixels, width, height, stbi_image_free);
  }
  return std::nullopt;
}

}  // namespace tarn::launcher
