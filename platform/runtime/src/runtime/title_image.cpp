#include "orvix/runtime/title_image.h"

#include <zlib.h>

#include <cstring>

#include <fmt/format.h>

namespace orvix::runtime {
namespace {

uint32_t Crc32(std::span<const uint8_t> bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes at most 4 GiB - 1 per call; an image is far smaller.
  crc = crc32(crc, bytes.data(), static_cast<uInt>(bytes.size()));
  return static_cast<uint32_t>(crc);
}

bool Fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

}  // namespace

bool ParseTitleImage(std::span<const uint8_t> file, const PPCImageInfo& expected, TitleImage* image,
                     std::string* error) {
  if (file.size() < sizeof(TitleImageHeader)) {
    return Fail(error, fmt::format("{} bytes are too few for a title image header ({} bytes)", file.size(),
                                   sizeof(TitleImageHeader)));
  }
  TitleImageHeader header;
  std::memcpy(&header, file.data(), sizeof(header));
  if (header.magic != kTitleImageMagic) {
    return Fail(error, fmt::format("not a title image: magic {:08X}, expected {:08X}", uint32_t(header.magic),
                                   kTitleImageMagic));
  }
  if (header.version != kTitleImageVersion) {
    return Fail(error, fmt::format("title image version {} is not {}", uint32_t(header.version), kTitleImageVersion));
  }
  if (header.image_base != expected.image_base) {
    return Fail(error, fmt::format("image base {:08X}, the program's image is at {:08X}", uint32_t(header.image_base),
                                   expected.image_base));
  }
  if (header.image_size != expected.image_size) {
    return Fail(error, fmt::format("image size {:X}, the program's image is {:X} bytes", uint32_t(header.image_size),
                                   expected.image_size));
  }
  const uint64_t data_size = header.data_size;
  if (data_size > header.image_size) {
    return Fail(error, fmt::format("{:X} bytes of data do not fit the {:X}-byte image", data_size,
                                   uint32_t(header.image_size)));
  }
  const uint64_t expected_file_size = sizeof(TitleImageHeader) + data_size;
  if (file.size() != expected_file_size) {
    return Fail(error, fmt::format("the file has {} bytes; its header announces {}", file.size(), expected_file_size));
  }
  const std::span<const uint8_t> data = file.subspan(sizeof(TitleImageHeader));
  const uint32_t crc = Crc32(data);
  if (crc != header.data_crc32) {
    return Fail(error, fmt::format("damaged image: data checksum {:08X}, header says {:08X}", crc,
                                   uint32_t(header.data_crc32)));
  }
  const uint32_t entry = header.entry_point;
  if (entry % 4 != 0 || entry < expected.code_base || entry - expected.code_base >= expected.code_size) {
    return Fail(error, fmt::format("entry point {:08X} is not an instruction of the code ({:08X} to {:08X})", entry,
                                   expected.code_base, expected.code_base + expected.code_size));
  }
  if (image) {
    image->image_base = header.image_base;
    image->image_size = header.image_size;
    image->entry_point = entry;
    image->title_id = header.title_id;
    image->stack_size = header.stack_size;
    image->data = data;
  }
  return true;
}

std::vector<uint8_t> BuildTitleImage(const TitleImageDescription& description, std::span<const uint8_t> data) {
  TitleImageHeader header;
  header.magic = kTitleImageMagic;
  header.version = kTitleImageVersion;
  header.image_base = description.image_base;
  header.image_size = description.image_size;
  header.entry_point = description.entry_point;
  header.title_id = description.title_id;
  header.stack_size = description.stack_size;
  header.data_size = static_cast<uint32_t>(data.size());
  header.data_crc32 = Crc32(data);
  std::vector<uint8_t> file(sizeof(header) + data.size());
  std::memcpy(file.data(), &header, sizeof(header));
  if (!data.empty()) std::memcpy(file.data() + sizeof(header), data.data(), data.size());
  return file;
}

}  // namespace orvix::runtime
