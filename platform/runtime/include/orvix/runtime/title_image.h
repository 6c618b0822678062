// The title's executable image in the runtime's own format (docs/title-image.md): a 36-byte
// big-endian header and the image's initial bytes, which load at the image base; the rest of the
// image is zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "orvix/memory/byte_order.h"
#include "orvix/runtime/image_info.h"

namespace orvix::runtime {

inline constexpr uint32_t kTitleImageMagic = 0x4F585449;  // "OXTI"
inline constexpr uint32_t kTitleImageVersion = 1;

struct TitleImageHeader {
  be<uint32_t> magic;
  be<uint32_t> version;
  be<uint32_t> image_base;
  be<uint32_t> image_size;
  be<uint32_t> entry_point;  // guest address of the entry, inside the code
  be<uint32_t> title_id;
  be<uint32_t> stack_size;  // guest stack of the main thread; 0: the default
  be<uint32_t> data_size;   // bytes after the header, loaded at image_base
  be<uint32_t> data_crc32;  // CRC-32 (as zlib computes it) of those bytes
};
static_assert(sizeof(TitleImageHeader) == 36);
static_assert(offsetof(TitleImageHeader, entry_point) == 16);
static_assert(offsetof(TitleImageHeader, data_crc32) == 32);

// A checked image: the header's values and the bytes to load.
struct TitleImage {
  uint32_t image_base = 0;
  uint32_t image_size = 0;
  uint32_t entry_point = 0;
  uint32_t title_id = 0;
  uint32_t stack_size = 0;
  std::span<const uint8_t> data;  // inside the file's bytes
};

// Checks file against the program's image description: magic and version, the same image base
// and size, data that fits the image and fills the rest of the file exactly, its checksum, and an
// entry point on an instruction inside the code. False with the reason in *error.
bool ParseTitleImage(std::span<const uint8_t> file, const PPCImageInfo& expected, TitleImage* image,
                     std::string* error);

struct TitleImageDescription {
  uint32_t image_base = 0;
  uint32_t image_size = 0;
  uint32_t entry_point = 0;
  uint32_t title_id = 0;
  uint32_t stack_size = 0;
};
// The file of an image with these values and data.
std::vector<uint8_t> BuildTitleImage(const TitleImageDescription& description, std::span<const uint8_t> data);

}  // namespace orvix::runtime
