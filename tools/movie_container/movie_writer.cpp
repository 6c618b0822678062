/*
 * Makes test frames and packs them into the movie container in memory. The generators derive each
 * frame from its size and index alone, so the same arguments give the same bytes. EncodeMovie
 * run-length codes the frames first, because the table of their coded sizes comes before their
 * data; a reader can find a frame by adding up the sizes ahead of it.
 */
#include "tools/movie_container/movie_writer.h"

#include <cstring>

namespace tarn::tools {
namespace {

void PutLe16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
// Low half first, each half low byte first: 0x12345678 becomes 78 56 34 12.
void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
  PutLe16(out, v & 0xFFFF);
  PutLe16(out, v >> 16);
}

}  // namespace

std::vector<uint8_t> EncodeMovie(const orvix::video::MovieInfo& info, std::span<const std::vector<uint8_t>> frames) {
  std::vector<std::vector<uint8_t>> coded;
  // Each frame is coded by itself and no run crosses into the next, so a frame can be decoded
  // without its neighbours.
  for (const std::vector<uint8_t>& frame : frames) {
    std::vector<uint8_t>& out = coded.emplace_back();
    for (size_t i = 0; i + orvix::video::kBytesPerPixel <= frame.size();) {
      uint32_t run = 1;
      // The count is stored in one byte, hence the cap: 600 equal pixels become runs of 255, 255
      // and 90. The bounds test must come before the memcmp, which would otherwise read past the
      // frame.
      while (run < 255 && i + (run + 1) * orvix::video::kBytesPerPixel <= frame.size() &&
             std::memcmp(&frame[i], &frame[i + run * orvix::video::kBytesPerPixel], orvix::video::kBytesPerPixel) == 0) {
        ++run;
      }
      out.push_back(uint8_t(run));
      out.insert(out.end(), frame.begin() + i, frame.begin() + i + orvix::video::kBytesPerPixel);
      i += run * orvix::video::kBytesPerPixel;
    }
  }
  // The first form while it says all: no alpha plane and no sound.
  const bool second = info.alpha || info.sound_tracks != 0;
  // The magic tells the reader whether the flags and the track count follow the rate, so it and
  // the later block must depend on the same condition.
  const auto& magic = second ? orvix::video::kMovieMagic2 : orvix::video::kMovieMagic;
  std::vector<uint8_t> out(magic.begin(), magic.end());
  PutLe16(out, info.width);
  PutLe16(out, info.height);
  // The count comes from the frames given, not from info.frame_count, and so agrees with the size
  // table.
  PutLe32(out, uint32_t(frames.size()));
  PutLe32(out, info.rate_numerator);
  PutLe32(out, info.rate_denominator);
  if (second) {
    PutLe16(out, info.alpha ? orvix::video::kMovieFlagAlpha : 0);
    PutLe16(out, info.sound_tracks);
  }
  for (const auto& frame : coded) PutLe32(out, uint32_t(frame.size()));
  for (const auto& frame : coded) out.insert(out.end(), frame.begin(), frame.end());
  return out;
}

std::vector<uint8_t> SyntheticFrame(uint32_t width, uint32_t height, uint32_t index, bool alpha) {
  std::vector<uint8_t> rgba(size_t(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
      // The bar wraps round: at width 64, frame 70 has it in column 6.
      const bool bar = x == index % width;
      // Dividing by height - 1 makes the last row exactly 255; a single row divides by 1 instead
      // of 0.
      p[0] = bar ? 255 : uint8_t(y * 255 / (height > 1 ? height - 1 : 1));
      p[1] = bar ? 255 : uint8_t(index * 16);
      p[2] = bar ? 255 : 64;
      p[3] = alpha ? uint8_t(x * 255 / (width > 1 ? width - 1 : 1)) : 255;
    }
  }
  return rgba;
}

std::vector<uint8_t> SyntheticMovie(const orvix::video::MovieInfo& info) {
  std::vector<std::vector<uint8_t>> frames;
  for (uint32_t i = 0; i < info.frame_count; ++i) frames.push_back(SyntheticFrame(info.width, info.height, i, info.alpha));
  return EncodeMovie(info, frames);
}

std::vector<uint8_t> NoiseFrame(uint32_t width, uint32_t height, uint32_t index) {
  std::vector<uint8_t> rgba(size_t(width) * height * 4);
  // Adding 1 keeps frame 0 from starting at a zero seed.
  uint32_t seed = 0x9E3779B9u * (index + 1);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    seed = seed * 1664525u + 1013904223u;
    // The lowest byte of the seed is not used, as the low bits of such a generator repeat after
    // short periods.
    rgba[i] = uint8_t(seed >> 24);
    rgba[i + 1] = uint8_t(seed >> 16);
    rgba[i + 2] = uint8_t(seed >> 8);
    rgba[i + 3] = 255;
  }
  return rgba;
}

std::vector<uint8_t> NoiseMovie(const orvix::video::MovieInfo& info) {
  std::vector<std::vector<uint8_t>> frames;
  for (uint32_t i = 0; i < info.frame_count; ++i) frames.push_back(NoiseFrame(info.width, info.height, i));
  return EncodeMovie(info, frames);
}

}  // namespace tarn::tools
