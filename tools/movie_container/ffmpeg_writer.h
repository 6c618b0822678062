// Writes movies FFmpeg reads: frames encoded by one of libavcodec's encoders into a NUT file in
// memory, for the tests and seeds of the codec's FFmpeg path.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "orvix/video/movie_container.h"

namespace tarn::tools {

// frames: each info.width × info.height × 4 RGBA bytes, stored 4:2:0 (with the alpha plane when
// info.alpha) at info's rate by the encoder named codec; empty when it cannot be written.
std::vector<uint8_t> EncodeNutMovie(const orvix::video::MovieInfo& info, std::span<const std::vector<uint8_t>> frames,
                                    const char* codec = "ffv1");

}  // namespace tarn::tools
