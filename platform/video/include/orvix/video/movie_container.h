// The movie container of this project: a little-endian header, an index of frame lengths and
// run-length coded RGBA frames.
//
//   0  "TMV1" or "TMV2"
//   4  u16 width, u16 height (1 to kMaxDimension)
//   8  u32 frame count (1 to kMaxFrames)
//  12  u32 rate numerator, u32 rate denominator: numerator frames per denominator seconds, from
//      one frame an hour to kMaxFramesPerSecond
//  20  TMV2 only: u16 flags (kMovieFlagAlpha: the alpha plane is decoded), u16 sound track count
//      (0 to kMaxSoundTracks; the tracks are numbered from 0)
//  20 or 24  u32 byte length of each frame, then the frames one after the other
//
// A frame is a sequence of runs {u8 length 1 to 255, u8 red, green, blue, alpha} that covers its
// width × height pixels exactly, row by row from the top.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvix::video {

inline constexpr std::array<char, 4> kMovieMagic = {'T', 'M', 'V', '1'};
inline constexpr std::array<char, 4> kMovieMagic2 = {'T', 'M', 'V', '2'};
inline constexpr uint32_t kMovieHeaderSize = 20;
inline constexpr uint32_t kMovieHeaderSize2 = 24;
inline constexpr uint32_t kMovieFlagAlpha = 0x1;
inline constexpr uint32_t kMaxSoundTracks = 8;
inline constexpr uint32_t kMaxDimension = 4096;
inline constexpr uint32_t kMaxFrames = 100000;
// Movies run at 24 to 60 frames a second. Past a frame a millisecond (five a pass of the game's
// playback thread) nearly every frame would be passed over unseen, and below a frame an hour a
// movie stands still: such rates are damage.
inline constexpr uint32_t kMaxFramesPerSecond = 1000;
inline constexpr uint32_t kMinSecondsPerFrame = 3600;
// Whether numerator frames per denominator seconds lies within those bounds.
bool FrameRateInRange(uint32_t numerator, uint32_t denominator);
inline constexpr uint32_t kMaxMovieBytes = 256u << 20;
inline constexpr uint32_t kBytesPerPixel = 4;
inline constexpr uint32_t kRunBytes = 5;

struct MovieInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t frame_count = 0;
  uint32_t rate_numerator = 0;
  uint32_t rate_denominator = 0;
  bool alpha = false;
  uint32_t sound_tracks = 0;
};

// One 8-bit plane to write: rows pitch bytes apart, at least the plane's width each. A null
// plane is not written.
struct PlaneTarget {
  uint8_t* data = nullptr;
  uint32_t pitch = 0;
};
// Y and A at the frame's size; Cr and Cb at half its width and height, rounded up, each sample
// from the mean colour of its 2 × 2 pixels (full-range BT.601).
struct FramePlanes {
  PlaneTarget y, cr, cb, a;
};
uint32_t ChromaExtent(uint32_t luma_extent);
// Converts a width × height RGBA frame into the planes.
void RgbaToPlanes(std::span<const uint8_t> rgba, uint32_t width, uint32_t height, const FramePlanes& planes);

class MovieContainer {
 public:
  // The container over bytes (kept by the container), or nothing with *error saying why.
  static std::optional<MovieContainer> Parse(std::vector<uint8_t> bytes, std::string* error);

  const MovieInfo& info() const { return info_; }
  size_t size() const { return bytes_.size(); }
  // Where frame index's bytes end in the file; the file's size past the last frame.
  uint32_t FrameEnd(uint32_t index) const { return index < info_.frame_count ? offsets_[index + 1] : uint32_t(bytes_.size()); }
  uint32_t FrameStart(uint32_t index) const { return index < info_.frame_count ? offsets_[index] : uint32_t(bytes_.size()); }
  // Decodes frame index (0-based) into rgba, width × height × 4 bytes; false, rgba unspecified,
  // when the frame's runs do not cover it exactly.
  bool DecodeFrame(uint32_t index, std::span<uint8_t> rgba) const;

 private:
  MovieContainer() = default;
  std::vector<uint8_t> bytes_;
  MovieInfo info_;
  std::vector<uint32_t> offsets_;  // frame i is [offsets_[i], offsets_[i + 1])
};

}  // namespace orvix::video
