// Frames compared with reference images: PNG files read as RGBA bytes, a per-channel tolerance and
// a bound on the pixels past it, and a difference image written when the bound is passed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarn::render::test {

struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // rows packed, four bytes a pixel
};

// nullopt when the file is missing or not a PNG.
std::optional<RgbaImage> ReadPng(const std::filesystem::path& path);

struct ImageTolerance {
  int channel = 2;              // a pixel differs when a channel is further than this from the reference's
  size_t differing_pixels = 0;  // the most pixels that may differ
};

struct ImageComparison {
  bool sizes_match = false;
  size_t differing_pixels = 0;
  int largest_difference = 0;
  bool matches = false;
  std::string summary;  // for a failing test's message
};

// Compares actual with reference. When they do not match and the sizes agree, writes a difference
// image to difference_file: the differing pixels red, the rest the reference's brightness dimmed.
ImageComparison CompareWithReference(const RgbaImage& actual, const RgbaImage& reference, ImageTolerance tolerance,
                                     const std::filesystem::path& difference_file);

}  // namespace tarn::render::test
