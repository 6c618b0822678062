/*
 * Reads PNG files into RGBA byte images and compares two such images pixel by pixel. The
 * comparison first checks that both have the same shape, then counts the pixels past the channel
 * tolerance while painting a difference image beside them. Only when that count exceeds the bound
 * is the painting turned into a Metal texture and written as a PNG, and the summary says whether
 * the write succeeded.
 */
#include "tests/game/render_metal/reference_image.h"

#include <algorithm>
#include <cstdlib>

#include "Metal/Metal.hpp"
#include "fmt/format.h"
#include "orvix/metal/ref.h"
#include "orvix/metal/system.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace tarn::render::test {
namespace {

// The difference image goes through the stand-in's own PNG writer, as frames are dumped.
bool WriteRgbaPng(const RgbaImage& image, const std::filesystem::path& path) {
  orvix::metal::Ref<MTL::Device> device = orvix::metal::Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
  if (!device) return false;
  // Unlike the device and the texture, the descriptor comes from a factory method that by Metal's
  // naming convention gives the caller no ownership, so it stays a plain pointer.
  MTL::TextureDescriptor* descriptor =
      MTL::TextureDescriptor::texture2DDescriptor(MTL::PixelFormatRGBA8Unorm, image.width, image.height, false);
  orvix::metal::Ref<MTL::Texture> texture = orvix::metal::Ref<MTL::Texture>::Adopt(device->newTexture(descriptor));
  if (!texture) return false;
  texture->replaceRegion(MTL::Region::Make2D(0, 0, image.width, image.height), 0, image.rgba.data(),
                         size_t{image.width} * 4);
  return orvix::metal::WriteTexturePng(texture.get(), path);
}

}  // namespace

std::optional<RgbaImage> ReadPng(const std::filesystem::path& path) {
  int width = 0, height = 0, components = 0;
  // The final 4 makes stb expand every picture to RGBA, whatever channels the file has; components
  // receives the file's own count and is not used.
  stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &components, 4);
  if (!pixels) return std::nullopt;
  RgbaImage image;
  image.width = uint32_t(width);
  image.height = uint32_t(height);
  image.rgba.assign(pixels, pixels + size_t(width) * size_t(height) * 4);
  stbi_image_free(pixels);
  return image;
}

ImageComparison CompareWithReference(const RgbaImage& actual, const RgbaImage& reference, ImageTolerance tolerance,
                                     const std::filesystem::path& difference_file) {
  ImageComparison result;
  // The last clause ties the byte count to width times height, so the loop below cannot index past
  // either buffer.
  result.sizes_match = actual.width == reference.width && actual.height == reference.height &&
                       actual.rgba.size() == reference.rgba.size() &&
                       actual.rgba.size() == size_t{actual.width} * actual.height * 4;
  if (!result.sizes_match) {
    result.summary = fmt::format("the image is {}x{}, the reference {}x{}", actual.width, actual.height,
                                 reference.width, reference.height);
    return result;
  }
  // Copying the reference only provides the right size; the loop overwrites every pixel.
  RgbaImage difference = reference;
  for (size_t pixel = 0; pixel < size_t{actual.width} * actual.height; ++pixel) {
    const uint8_t* a = &actual.rgba[pixel * 4];
    const uint8_t* r = &reference.rgba[pixel * 4];
    int largest = 0;
    for (int c = 0; c < 4; ++c) largest = std::max(largest, std::abs(int(a[c]) - int(r[c])));
    // Taken before the tolerance test, so differences within the tolerance are reported too.
    result.largest_difference = std::max(result.largest_difference, largest);
    uint8_t* d = &difference.rgba[pixel * 4];
    if (largest > tolerance.channel) {
      ++result.differing_pixels;
      d[0] = 255, d[1] = 0, d[2] = 0;
    } else {
      // Dividing the sum of three channels by 12 gives a quarter of their mean: grey 120 becomes
      // 360 / 12 = 30, and white only 63, so red stands out.
      const auto dim = uint8_t((int(r[0]) + int(r[1]) + int(r[2])) / 12);
      d[0] = d[1] = d[2] = dim;
    }
    // Opaque even where the images differ in alpha alone, so the mark stays visible.
    d[3] = 255;
  }
  result.matches = result.differing_pixels <= tolerance.differing_pixels;
  result.summary = fmt::format("{} of {} pixels differ by more than {} (at most {} may), the largest difference {}",
                               result.differing_pixels, size_t{actual.width} * actual.height, tolerance.channel,
                               tolerance.differing_pixels, result.largest_difference);
  if (!result.matches) {
    result.summary += WriteRgbaPng(difference, difference_file)
                          ? fmt::format("; the difference image is {}", difference_file.string())
                          : fmt::format("; the difference image {} could not be written", difference_file.string());
  }
  return result;
}

}  // namespace tarn::render::test
