/*
 * Parses a run-length coded movie held in memory, decodes its frames to RGBA and converts RGBA
 * frames to luma, chroma and alpha planes. Parse checks the header and the table of frame lengths
 * once and turns the lengths into offsets. DecodeFrame relies on those offsets and has just the
 * runs left to check. RgbaToPlanes stands apart from the container and works on an RGBA frame from
 * any source.
 */
#include "orvix/video/movie_container.h"

#include <algorithm>
#include <cstring>

namespace orvix::video {
namespace {

// Built byte by byte, so the fields read the same on a host of either byte order and need no
// alignment.
uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

// Chroma can step one past a byte: pure blue gives ((128 * 255 + 128) >> 8) + 128 = 256, which
// becomes 255.
uint8_t Clamp(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }
// The weights add up to 0, so a grey pixel lands on 128, the neutral chroma value.
uint8_t ChromaB(int32_t r, int32_t g, int32_t b) { return Clamp(((-43 * r - 85 * g + 128 * b + 128) >> 8) + 128); }
uint8_t ChromaR(int32_t r, int32_t g, int32_t b) { return Clamp(((128 * r - 107 * g - 21 * b + 128) >> 8) + 128); }

}  // namespace

// Rounds up so that an odd last column or row keeps a chroma sample: 5 luma samples need 3.
uint32_t ChromaExtent(uint32_t luma_extent) { return (luma_extent + 1) / 2; }

bool FrameRateInRange(uint32_t numerator, uint32_t denominator) {
  // Cross-multiplied in 64 bits instead of divided, so no fraction is rounded away at the limits.
  // Zeros are refused first, as the rate is divided by later.
  return numerator != 0 && denominator != 0 && uint64_t(numerator) <= uint64_t(denominator) * kMaxFramesPerSecond &&
         uint64_t(denominator) <= uint64_t(numerator) * kMinSecondsPerFrame;
}

void RgbaToPlanes(std::span<const uint8_t> rgba, uint32_t width, uint32_t height, const FramePlanes& planes) {
  // A frame whose size does not match is dropped without touching the planes.
  if (width == 0 || height == 0 || rgba.size() != size_t(width) * height * kBytesPerPixel) return;
  const size_t row_bytes = size_t(width) * kBytesPerPixel;
  for (uint32_t y = 0; y < height; ++y) {
    // The planes never overlap the frame: restrict lets the loops go wide.
    const uint8_t* __restrict p = rgba.data() + y * row_bytes;
    if (planes.y.data) {
      uint8_t* __restrict luma = planes.y.data + size_t(y) * planes.y.pitch;
      // The weights add up to 256: no clamp needed.
      for (size_t x = 0; x < width; ++x) {
        const uint8_t* q = p + x * kBytesPerPixel;
        // The 128 rounds to nearest. White gives (255 * 256 + 128) >> 8 = 255, the largest result.
        luma[x] = uint8_t((77u * q[0] + 150u * q[1] + 29u * q[2] + 128u) >> 8);
      }
    }
    if (planes.a.data) {
      uint8_t* __restrict alpha = planes.a.data + size_t(y) * planes.a.pitch;
      for (size_t x = 0; x < width; ++x) alpha[x] = p[x * kBytesPerPixel + 3];
    }
  }
  if (!planes.cr.data && !planes.cb.data) return;
  const uint32_t chroma_width = ChromaExtent(width);
  const uint32_t pairs = width / 2;
  for (uint32_t cy = 0; cy < ChromaExtent(height); ++cy) {
    // An odd last row or column pairs with itself.
    const uint8_t* __restrict row0 = rgba.data() + size_t(cy * 2) * row_bytes;
    // With height 5 the last chroma row has cy = 2: row0 is row 4 and row1 is min(5, 4) = 4, so
    // nothing past the frame is read.
    const uint8_t* __restrict row1 = rgba.data() + size_t(std::min(cy * 2 + 1, height - 1)) * row_bytes;
    // The mean of one channel over the 2 x 2 pixels whose left column is a and right column b.
    auto mean = [&](size_t a, size_t b, size_t channel) {
      // The 2 rounds the division by 4: samples 1, 2, 2, 2 give 9 >> 2 = 2.
      return int32_t(row0[a + channel] + row0[b + channel] + row1[a + channel] + row1[b + channel] + 2) >> 2;
    };
    // Whole pairs first, in loops of their own per plane so that they go wide.
    if (planes.cr.data) {
      uint8_t* __restrict cr = planes.cr.data + size_t(cy) * planes.cr.pitch;
      for (uint32_t cx = 0; cx < pairs; ++cx) {
        const size_t a = size_t(cx) * 2 * kBytesPerPixel;
        cr[cx] = ChromaR(mean(a, a + kBytesPerPixel, 0), mean(a, a + kBytesPerPixel, 1), mean(a, a + kBytesPerPixel, 2));
      }
      // True for odd widths: width 5 has 2 pairs and 3 chroma columns, and the third is taken from
      // pixel column 4 alone.
      if (pairs != chroma_width) {
        const size_t a = size_t(pairs) * 2 * kBytesPerPixel;
        cr[pairs] = ChromaR(mean(a, a, 0), mean(a, a, 1), mean(a, a, 2));
      }
    }
    if (planes.cb.data) {
      uint8_t* __restrict cb = planes.cb.data + size_t(cy) * planes.cb.pitch;
      for (uint32_t cx = 0; cx < pairs; ++cx) {
        const size_t a = size_t(cx) * 2 * kBytesPerPixel;
        cb[cx] = ChromaB(mean(a, a + kBytesPerPixel, 0), mean(a, a + kBytesPerPixel, 1), mean(a, a + kBytesPerPixel, 2));
      }
      if (pairs != chroma_width) {
        const size_t a = size_t(pairs) * 2 * kBytesPerPixel;
        cb[pairs] = ChromaB(mean(a, a, 0), mean(a, a, 1), mean(a, a, 2));
      }
    }
  }
}

std::optional<MovieContainer> MovieContainer::Parse(std::vector<uint8_t> bytes, std::string* error) {
  auto fail = [error](const char* why) {
    if (error) *error = why;
    return std::nullopt;
  };
  if (bytes.size() > kMaxMovieBytes) return fail("larger than a movie may be");
  if (bytes.size() < kMovieHeaderSize) return fail("not a movie container");
  const bool second = std::equal(kMovieMagic2.begin(), kMovieMagic2.end(), bytes.begin());
  if (!second && !std::equal(kMovieMagic.begin(), kMovieMagic.end(), bytes.begin())) {
    return fail("not a movie container");
  }
  const uint32_t header_size = second ? kMovieHeaderSize2 : kMovieHeaderSize;
  // The size check above covered the first header form; the longer one needs its own before bytes
  // 20 to 23 are read.
  if (bytes.size() < header_size) return fail("header past the end");
  MovieContainer movie;
  MovieInfo& info = movie.info_;
  if (second) {
    const uint32_t flags = Le16(&bytes[20]);
    if (flags & ~kMovieFlagAlpha) return fail("unknown flags");
    info.alpha = (flags & kMovieFlagAlpha) != 0;
    info.sound_tracks = Le16(&bytes[22]);
    if (info.sound_tracks > kMaxSoundTracks) return fail("too many sound tracks");
  }
  info.width = Le16(&bytes[4]);
  info.height = Le16(&bytes[6]);
  info.frame_count = Le32(&bytes[8]);
  info.rate_numerator = Le32(&bytes[12]);
  info.rate_denominator = Le32(&bytes[16]);
  if (info.width == 0 || info.width > kMaxDimension || info.height == 0 || info.height > kMaxDimension) {
    return fail("frame size out of range");
  }
  if (info.frame_count == 0 || info.frame_count > kMaxFrames) return fail("frame count out of range");
  if (!FrameRateInRange(info.rate_numerator, info.rate_denominator)) return fail("frame rate out of range");
  // Widened to 64 bits before multiplying, so a large frame count cannot wrap past the size check.
  const uint64_t index_end = header_size + uint64_t(info.frame_count) * 4;
  if (index_end > bytes.size()) return fail("frame index past the end");
  movie.offsets_.reserve(info.frame_count + 1);
  uint64_t at = index_end;
  for (uint32_t i = 0; i < info.frame_count; ++i) {
    movie.offsets_.push_back(uint32_t(at));
    const uint32_t length = Le32(&bytes[header_size + 4 * i]);
    // Compared with what is left, not added first: at never exceeds the size, so the subtraction
    // cannot wrap.
    if (length > bytes.size() - at) return fail("frame past the end");
    at += length;
  }
  // One more offset than frames, so that a frame's end is the next one's start. Lengths 10, 0, 5
  // after an index ending at 100 give 100, 110, 110, 115.
  movie.offsets_.push_back(uint32_t(at));
  // Moved last, because the loop above still reads the lengths from bytes.
  movie.bytes_ = std::move(bytes);
  return movie;
}

bool MovieContainer::DecodeFrame(uint32_t index, std::span<uint8_t> rgba) const {
  const uint64_t pixels = uint64_t(info_.width) * info_.height;
  // The size must match exactly, since the runs are checked against the pixel count and not
  // against the span.
  if (index >= info_.frame_count || rgba.size() != pixels * kBytesPerPixel) return false;
  const uint8_t* p = bytes_.data() + offsets_[index];
  const uint8_t* const end = bytes_.data() + offsets_[index + 1];
  uint64_t done = 0;
  while (p != end) {
    if (size_t(end - p) < kRunBytes) return false;
    const uint32_t run = p[0];
    // A run longer than the pixels left would write past the frame.
    if (run == 0 || run > pixels - done) return false;
    // The colour once, then doubled into the rest of the run.
    uint8_t* to = &rgba[done * kBytesPerPixel];
    std::memcpy(to, p + 1, kBytesPerPixel);
    for (size_t filled = kBytesPerPixel, total = size_t(run) * kBytesPerPixel; filled < total;) {
      // At most what is already filled is copied, so source and destination never overlap. A run
      // of 5 pixels grows from 4 to 8, 16 and 20 bytes.
      const size_t n = std::min(filled, total - filled);
      std::memcpy(to + filled, to, n);
      filled += n;
    }
    done += run;
    p += kRunBytes;
  }
  // Runs that stop short of the frame are a failure too, and the pixels written until then stay in
  // rgba.
  return done == pixels;
}

}  // namespace orvix::video
