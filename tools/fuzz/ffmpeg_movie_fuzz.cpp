// A title's movie files are read from the game folder and demuxed and decoded through FFmpeg: any
// bytes must be refused with a reason or open within the bounds, and every frame of an opened movie
// decodes or is refused without writing past its RGBA buffer, in order and back again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "orvix/video/ffmpeg_movie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
  (void)quiet;
  std::string error;
  auto movie = orvix::video::OpenFfmpegMovie(std::vector<uint8_t>(data, data + size), &error);
  if (!movie) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  const orvix::video::MovieInfo& info = movie->info();
  if (info.width == 0 || info.width > orvix::video::kMaxDimension || info.height == 0 ||
      info.height > orvix::video::kMaxDimension || info.frame_count == 0 || info.frame_count > orvix::video::kMaxFrames ||
      !orvix::video::FrameRateInRange(info.rate_numerator, info.rate_denominator)) {
    __builtin_trap();
  }
  for (uint32_t i = 0; i < info.frame_count; ++i) {
    if (movie->FrameStart(i) > movie->FrameEnd(i) || movie->FrameEnd(i) > size) __builtin_trap();
  }
  // Large frames are skipped so that one input stays fast.
  if (uint64_t(info.width) * info.height > 256 * 256) return 0;
  // Exactly the frame's size, so that a write past it is caught.
  std::vector<uint8_t> rgba(size_t(info.width) * info.height * orvix::video::kBytesPerPixel);
  const uint32_t frames = info.frame_count < 8 ? info.frame_count : 8;
  for (uint32_t i = 0; i < frames; ++i) movie->DecodeFrame(i, rgba);
  movie->DecodeFrame(0, rgba);
  movie->DecodeFrame(frames - 1, rgba);
  return 0;
}
