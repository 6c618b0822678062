// make_movie: writes the synthetic test movie in the project's movie container.
//   make_movie --output FILE [--width W] [--height H] [--frames N] [--rate NUM/DEN] [--alpha 0|1]
//              [--tracks N] [--noise 0|1] [--nut 0|1]
// --nut 1 writes the movie as lossless video in a NUT file instead, as FFmpeg reads it.
#include <charconv>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "tools/movie_container/ffmpeg_writer.h"
#include "tools/movie_container/movie_writer.h"

namespace {

// Accepts the text only if all of it is a decimal number that fits 32 bits. "12a" stops after the
// 12 and fails the end test; empty text, a sign, a leading space or an overflow fails as well.
bool ParseNumber(std::string_view text, uint32_t* out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return ec == std::errc() && end == text.data() + text.size();
}

int Usage() {
  std::fprintf(stderr,
               "usage: make_movie --output FILE [--width W] [--height H] [--frames N] [--rate NUM/DEN] [--alpha 0|1] "
               "[--tracks N] [--noise 0|1] [--nut 0|1]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  orvix::video::MovieInfo info{64, 48, 30, 30, 1};
  std::string output;
  uint32_t alpha = 0, noise = 0, nut = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Each option takes a value, so a name in last place is a usage error. The loop body advances
    // i a second time, which is why argv[i - 1] is the option's name in the error message.
    if (i + 1 >= argc) return Usage();
    const std::string_view value = argv[++i];
    bool ok = true;
    if (arg == "--output") {
      output = value;
    } else if (arg == "--width") {
      ok = ParseNumber(value, &info.width) && info.width >= 1 && info.width <= orvix::video::kMaxDimension;
    } else if (arg == "--height") {
      ok = ParseNumber(value, &info.height) && info.height >= 1 && info.height <= orvix::video::kMaxDimension;
    } else if (arg == "--frames") {
      ok = ParseNumber(value, &info.frame_count) && info.frame_count >= 1 && info.frame_count <= orvix::video::kMaxFrames;
    } else if (arg == "--rate") {
      const size_t slash = value.find('/');
      // Both sides of the slash are needed: "30000/1001" gives numerator 30000 and denominator
      // 1001, while a plain "30" is refused. The range test sees the pair only after both have
      // parsed.
      ok = slash != std::string_view::npos && ParseNumber(value.substr(0, slash), &info.rate_numerator) &&
           ParseNumber(value.substr(slash + 1), &info.rate_denominator) &&
           orvix::video::FrameRateInRange(info.rate_numerator, info.rate_denominator);
    } else if (arg == "--alpha") {
      ok = ParseNumber(value, &alpha) && alpha <= 1;
    } else if (arg == "--tracks") {
      ok = ParseNumber(value, &info.sound_tracks) && info.sound_tracks <= orvix::video::kMaxSoundTracks;
    } else if (arg == "--noise") {
      ok = ParseNumber(value, &noise) && noise <= 1;
    } else if (arg == "--nut") {
      ok = ParseNumber(value, &nut) && nut <= 1;
    } else {
      ok = false;
    }
    if (!ok) {
      // A string_view need not end in a null, so its length is passed along with the pointer.
      std::fprintf(stderr, "make_movie: bad %s '%.*s'\n", argv[i - 1], int(value.size()), value.data());
      return Usage();
    }
  }
  if (output.empty()) return Usage();
  // Must be settled before the frames are made, because SyntheticFrame and both encoders read it.
  info.alpha = alpha != 0;
  std::vector<std::vector<uint8_t>> frames;
  for (uint32_t i = 0; i < info.frame_count; ++i) {
    // All frames are held in memory at once: 30 frames of 64 by 48 take 30 × 12288 = 368640 bytes.
    // Noise frames are opaque whatever --alpha says.
    frames.push_back(noise != 0 ? tarn::tools::NoiseFrame(info.width, info.height, i)
                                : tarn::tools::SyntheticFrame(info.width, info.height, i, info.alpha));
  }
  // The NUT path writes a single video stream and does not read sound_tracks, so --tracks matters
  // only to EncodeMovie.
  const std::vector<uint8_t> movie =
      nut != 0 ? tarn::tools::EncodeNutMovie(info, frames) : tarn::tools::EncodeMovie(info, frames);
  // Empty is how EncodeNutMovie reports failure. EncodeMovie's result is never empty, since it has
  // a header even with no frames.
  if (movie.empty()) {
    std::fprintf(stderr, "make_movie: the movie cannot be encoded\n");
    return 1;
  }
  std::ofstream file(output, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(movie.data()), std::streamsize(movie.size()));
  // The flush pushes out buffered bytes, so a late write error shows here. A file that could not
  // be opened is caught here too, because the stream stays in its failed state.
  if (!file.flush()) {
    std::fprintf(stderr, "make_movie: cannot write %s\n", output.c_str());
    return 1;
  }
  std::printf("make_movie: %s: %u frames of %ux%u\n", output.c_str(), info.frame_count, info.width, info.height);
  return 0;
}
