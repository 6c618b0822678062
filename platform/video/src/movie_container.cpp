#include "orvix/video/movie_container.h"

#include <algorithm>
#include <cstring>

namespace orvix::video {
namespace {

uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }


}  // namespace

std::optional<MovieContainer> MovieContainer::Parse(std::vector<uint8_t> bytes, std::string* error) {
  auto fail = [error](const char* why) {
    if (error) *error = why;
    return std::nullopt;
  };
  if (bytes.size() > kMaxMovieBytes) return fail("larger than a movie may be");
  if (bytes.size() < kMovieHeaderSize || !std::equal(kMovieMagic.begin(), kMovieMagic.end(), bytes.begin())) {
    return fail("not a movie container");
  }
  MovieContainer movie;
  MovieInfo& info = movie.info_;
  info.width = Le16(&bytes[4]);
  info.height = Le16(&bytes[6]);
  info.frame_count = Le32(&bytes[8]);
  info.rate_numerator = Le32(&bytes[12]);
  info.rate_denominator = Le32(&bytes[16]);
  if (info.width == 0 || info.width > kMaxDimension || info.height == 0 || info.height > kMaxDimension) {
    return fail("frame size out of range");
  }
  if (info.frame_count == 0 || info.frame_count > kMaxFrames) return fail("frame count out of range");
  if (info.rate_numerator == 0 || info.rate_denominator == 0) return fail("no frame rate");
  const uint64_t index_end = kMovieHeaderSize + uint64_t(info.frame_count) * 4;
  if (index_end > bytes.size()) return fail("frame index past the end");
  movie.offsets_.reserve(info.frame_count + 1);
  uint64_t at = index_end;
  for (uint32_t i = 0; i < info.frame_count; ++i) {
    movie.offsets_.push_back(uint32_t(at));
    const uint32_t length = Le32(&bytes[kMovieHeaderSize + 4 * i]);
    if (length > bytes.size() - at) return fail("frame past the end");
    at += length;
  }
  movie.offsets_.push_back(uint32_t(at));
  movie.bytes_ = std::move(bytes);
  return movie;
}

bool MovieContainer::DecodeFrame(uint32_t index, std::span<uint8_t> rgba) const {
  const uint64_t pixels = uint64_t(info_.width) * info_.height;
  if (index >= info_.frame_count || rgba.size() != pixels * kBytesPerPixel) return false;
  const uint8_t* p = bytes_.data() + offsets_[index];
  const uint8_t* const end = bytes_.data() + offsets_[index + 1];
  uint64_t done = 0;
  while (p != end) {
    if (size_t(end - p) < kRunBytes) return false;
    const uint32_t run = p[0];
    if (run == 0 || run > pixels - done) return false;
    for (uint32_t k = 0; k < run; ++k) std::memcpy(&rgba[(done + k) * kBytesPerPixel], p + 1, kBytesPerPixel);
    done += run;
    p += kRunBytes;
  }
  return done == pixels;
}

}  // namespace orvix::video
