// Movies are read from the game folder: any bytes must be refused cleanly or parse (either form of
// the header), and every frame of a parsed movie decodes or is refused without reading past its
// bytes, and converts into its planes without writing past them.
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
  // The codec's planes, each exactly as large as its pitch and rows need, so that a write past one
  // is caught.
  const uint32_t chroma_width = orvix::video::ChromaExtent(info.width);
  const uint32_t chroma_height = orvix::video::ChromaExtent(info.height);
  std::vector<uint8_t> y(size_t(info.width) * info.height), a(y.size());
  std::vector<uint8_t> cr(size_t(chroma_width) * chroma_height), cb(cr.size());
  const orvix::video::FramePlanes planes{{y.data(), info.width},
                                         {cr.data(), chroma_width},
                                         {cb.data(), chroma_width},
                                         {info.alpha ? a.data() : nullptr, info.width}};
  for (uint32_t i = 0; i < info.frame_count && i < 16; ++i) {
    if (movie->DecodeFrame(i, rgba)) orvix::video::RgbaToPlanes(rgba, info.width, info.height, planes);
  }
  return 0;
}
