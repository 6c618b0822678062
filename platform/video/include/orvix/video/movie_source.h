// What the codec decodes a movie from: the project's own container, or a title's movie file
// demuxed and decoded through FFmpeg. Both come from the file's bytes, read whole at the open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "orvix/video/movie_container.h"

namespace orvix::video {

class MovieSource {
 public:
  virtual ~MovieSource() = default;
  virtual const MovieInfo& info() const = 0;
  // The file's size in bytes.
  virtual size_t size() const = 0;
  // Where frame index's bytes start and end in the file; the file's size past the last frame.
  virtual uint32_t FrameStart(uint32_t index) const = 0;
  virtual uint32_t FrameEnd(uint32_t index) const = 0;
  // Decodes frame index (0-based) into rgba, width × height × 4 bytes; false, rgba unspecified,
  // when the index is past the last frame, rgba is not the frame's size or the frame is damaged.
  virtual bool DecodeFrame(uint32_t index, std::span<uint8_t> rgba) = 0;
};

// The movie of a file's bytes: the project's container by its magic, any other file through
// FFmpeg; null with *error saying why it is refused.
std::unique_ptr<MovieSource> OpenMovieSource(std::vector<uint8_t> bytes, std::string* error);

}  // namespace orvix::video
