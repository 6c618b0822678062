// Movies are read from the game folder: any bytes must be refused cleanly or parse, and every
// frame of a parsed movie decodes or is refused without reading past its bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "orvix/video/movie_container.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto movie = orvix::video::MovieContainer::Parse(std::vector<uint8_t>(data, data + size), nullptr);
  if (!movie) return 0;
  const orvix::video::MovieInfo& info = movie->info();
  // Large frames are skipped so that one input stays fast.
  if (uint64_t(info.width) * info.height > 256 * 256) return 0;
  std::vector<uint8_t> rgba(size_t(info.width) * info.height * orvix::video::kBytesPerPixel);
  for (uint32_t i = 0; i < info.frame_count && i < 16; ++i) movie->DecodeFrame(i, rgba);
  return 0;
}
