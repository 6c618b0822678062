// The pictures of the launcher's window, read from the bundle's resources: PNG and WebP files,
// decoded to RGBA8 within bounds on their size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace tarn::launcher {

inline constexpr uintmax_t kMaxPictureFile = 32 << 20;
inline constexpr int kMaxPictureSide = 8192;

struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // width * height RGBA8, rows from the top
};

// The picture in `file` by its extension (".png" or ".webp"); none when it is missing, too large or
// cannot be decoded.
std::optional<Picture> loadPicture(const std::filesystem::path& file);

}  // namespace tarn::launcher
