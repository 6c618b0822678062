/*
 * Picks the reader for a movie by its leading magic and hands it out as a MovieSource. Bytes with
 * either container magic go to MovieContainer::Parse, and all others go to OpenFfmpegMovie.
 */
#include "orvix/video/movie_source.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "orvix/video/ffmpeg_movie.h"

namespace orvix::video {
namespace {

// Owns the parsed container and forwards to it, so callers need not know which reader they hold.
class ContainerMovie final : public MovieSource {
 public:
  explicit ContainerMovie(MovieContainer container) : container_(std::move(container)) {}
  const MovieInfo& info() const override { return container_.info(); }
  size_t size() const override { return container_.size(); }
  uint32_t FrameStart(uint32_t index) const override { return container_.FrameStart(index); }
  uint32_t FrameEnd(uint32_t index) const override { return container_.FrameEnd(index); }
  bool DecodeFrame(uint32_t index, std::span<uint8_t> rgba) override { return container_.DecodeFrame(index, rgba); }

 private:
  MovieContainer container_;
};

bool StartsWith(const std::vector<uint8_t>& bytes, const std::array<char, 4>& magic) {
  // The size is tested first, as std::equal would read past a shorter file.
  return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

}  // namespace

std::unique_ptr<MovieSource> OpenMovieSource(std::vector<uint8_t> bytes, std::string* error) {
  if (!StartsWith(bytes, kMovieMagic) && !StartsWith(bytes, kMovieMagic2)) return OpenFfmpegMovie(std::move(bytes), error);
  std::optional<MovieContainer> container = MovieContainer::Parse(std::move(bytes), error);
  // A container that fails to parse is refused here with Parse's reason in error; FFmpeg is not
  // tried on it.
  if (!container) return nullptr;
  return std::make_unique<ContainerMovie>(std::move(*container));
}

}  // namespace orvix::video
