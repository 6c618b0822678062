// A title's own movie file, demuxed by libavformat from the bytes already read (a reader over
// memory: the demuxer opens no path and no second file) and decoded by libavcodec, each frame
// converted to RGBA by libswscale. Only the title's movie format and codec and the lossless
// format the project's tools write are taken; anything else is refused.
//
// Frames are decoded in order; a frame before the last one decoded, or past a key frame ahead of
// it, is reached by decoding again from the key frame at or before it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orvix/video/movie_source.h"

namespace orvix::video {

// The demuxers and decoders taken (FFmpeg's names, comma-separated).
inline constexpr char kFfmpegDemuxers[] = "bink,nut";
inline constexpr char kFfmpegDecoders[] = "binkvideo,ffv1";
// A video packet larger than this is damage: a frame of the largest movie compresses to less.
inline constexpr uint32_t kMaxPacketBytes = 16u << 20;

// The movie of bytes, or null with *error saying why it is refused.
std::unique_ptr<MovieSource> OpenFfmpegMovie(std::vector<uint8_t> bytes, std::string* error);

}  // namespace orvix::video
