// Writes movies in the project's movie container (orvix/video/movie_container.h), and makes the
// synthetic test movie: a gradient with a bar that moves one step a frame (alpha rising from left
// to right when the movie has an alpha plane); and a movie of noise, which the runs do not
// shorten: five bytes a pixel, for movies of a given size.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "orvix/video/movie_container.h"

namespace tarn::tools {

// frames: each width × height × 4 RGBA bytes.
std::vector<uint8_t> EncodeMovie(const orvix::video::MovieInfo& info, std::span<const std::vector<uint8_t>> frames);

// Frame index of the synthetic movie.
std::vector<uint8_t> SyntheticFrame(uint32_t width, uint32_t height, uint32_t index, bool alpha = false);
std::vector<uint8_t> SyntheticMovie(const orvix::video::MovieInfo& info);
std::vector<uint8_t> NoiseFrame(uint32_t width, uint32_t height, uint32_t index);
std::vector<uint8_t> NoiseMovie(const orvix::video::MovieInfo& info);

}  // namespace tarn::tools
